// Effects: the effect file's two names, the effect's name, loading through the "QFX" manager with its
// failures, sharing, and reloading in place.

#include "engine_renderer_fixture.h"
#include "renderlib/effect_file.h"
#include "renderlib/effect_manager.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>

namespace
{

using renderertest::EngineRendererTest;
using testing::Contains;
using testing::StartsWith;

// Follows an effect from the text of its file to a program and back. ParseEffectFile turns the
// text into two shader names, and the manager loads those shaders and hands out a counted handle.
// The first two tests need no engine; the others write effect files into the scratch folder and go
// through the manager of a running renderer. Failures are judged by the returned handle or the
// effect's state, and where the load itself fails also by the captured log.
TEST(EffectFile, ReadsTwoPlainNamesFromItsFirstBytes)
{
    struct Case
    {
        // A std::string, so that the case with a zero byte inside reaches the parser at its full
        // 16 bytes.
        std::string text;
        bool ok;
        // Left empty in a successful case, it means that the vertex name is not compared.
        const char* vertex;
        const char* fragment;
    };
    // The two long cases sit on either side of the limit. 255 letters and a space put the second
    // name at offset 256, while 254 letters put it at 255, the last byte that is read.
    const std::string longName(255, 'v');
    const Case cases[] = {
        {"line.vs line.fs", true, "line.vs", "line.fs"},
        {"line.vs\nline.fs\n", true, "line.vs", "line.fs"},
        {"line.vs\r\n\tline.fs trailing words", true, "line.vs", "line.fs"},
        {"   line.vs line.fs", true, "line.vs", "line.fs"},
        {"\xEF\xBB\xBFline.vs line.fs", true, "line.vs", "line.fs"},
        {longName + " f", false, "", ""}, // the second name starts at byte 256, which is never read
        {std::string(254, 'v') + " f", true, "", "f"},
        {"line.vs", false, "", ""},
        {"", false, "", ""},
        {"   \n ", false, "", ""},
        {"../line.vs line.fs", false, "", ""},
        {"dx11/line.vs line.fs", false, "", ""},
        {"line.vs C:line.fs", false, "", ""},
        {"line.vs sub\\line.fs", false, "", ""},
        {std::string("line.vs\0 line.fs", 16), false, "", ""},
        {"line.vs li\x01ne.fs", false, "", ""},
    };
    for (const Case& c : cases)
    {
        EffectFileNames names;
        // The text is passed with its length and no terminator is relied on. The refused names
        // show the rule: no folder, drive or parent part, and no control characters.
        const bool ok = ParseEffectFile(reinterpret_cast<const uint8_t*>(c.text.data()), c.text.size(), names);
        EXPECT_EQ(ok, c.ok) << c.text;
        if (ok && *c.vertex != '\0')
        {
            EXPECT_EQ(names.mVertexShader, c.vertex) << c.text;
        }
        if (ok)
        {
            EXPECT_EQ(names.mFragmentShader, c.fragment) << c.text;
        }
    }
}

TEST(EffectName, IsTheFileNameWithoutFolderOrExtension)
{
    EXPECT_EQ(Effect("shaders/debug_line.qsh").GetName(), "debug_line");
    EXPECT_EQ(Effect("fx").GetName(), "fx");
    // The dot belongs to a folder, so the folders have to be cut off before an extension is looked
    // for.
    EXPECT_EQ(Effect("a/b.c/d").GetName(), "d");
    // An effect that was only constructed counts as failed until a load succeeds, and its program
    // id is -1.
    EXPECT_TRUE(Effect("fx").IsFailed());
    EXPECT_EQ(Effect("fx").GetProgramId(), -1);
}

class EffectTest : public EngineRendererTest
{
protected:
    EffectManager& Effects() { return *mRenderer.GetEffectManager(); }
};

TEST_F(EffectTest, AnEffectLoadsItsTwoShadersAndIsShared)
{
    mData.Write("shaders/debug_line.qsh", "rendertest_color.vs\nrendertest_color.fs\n");
    const ResourceHandle handle = Effects().Load("shaders/debug_line.qsh", true, false);
    ASSERT_NE(handle, INVALID_RESOURCE_HANDLE);
    const Effect* effect = Effects().GetResource(handle);
    ASSERT_NE(effect, nullptr);
    EXPECT_EQ(effect->GetName(), "debug_line");
    EXPECT_FALSE(effect->IsFailed());
    EXPECT_NE(effect->GetProgramId(), -1);
    // Loading the same path again gives the same handle and adds a reference, which is why two
    // releases follow.
    EXPECT_EQ(Effects().Load("shaders/debug_line.qsh", true, false), handle);

    // Two references: the first release leaves it loaded.
    Effects().Release(handle);
    // Two frames pass before each check, so that a removal put off to a later frame would have
    // happened by then.
    Frame();
    Frame();
    EXPECT_EQ(Effects().GetResource(handle), effect);
    Effects().Release(handle);
    Frame();
    Frame();
    EXPECT_EQ(Effects().GetResource(handle), nullptr);
}

TEST_F(EffectTest, EffectsThatDoNotLoadAreReportedAndGiveNoHandle)
{
    EXPECT_EQ(Effects().Load("shaders/missing.qsh", true, false), INVALID_RESOURCE_HANDLE);
    const std::vector<std::string> missing = LinesFrom("ERROR: Missing Shader 'shaders/missing.qsh'.");
    // LinesFrom returns an empty list when no line starts with the text, so the size must be
    // checked before missing[1] is read. That entry is the line logged directly after the error.
    ASSERT_GE(missing.size(), 2u);
    EXPECT_THAT(missing[1], StartsWith("Assert failure '0' at "));
    EXPECT_TRUE(mLog.Contains("Error loading QFX resource shaders/missing.qsh. Is the filename case correct?"));

    mData.Write("shaders/unbuilt.qsh", "no_such.vs no_such.fs");
    // This file parses well but names shaders that do not exist, so the failure comes one step
    // later than for a missing file. The log text is matched letter for letter.
    EXPECT_EQ(Effects().Load("shaders/unbuilt.qsh", true, false), INVALID_RESOURCE_HANDLE);
    EXPECT_TRUE(mLog.Contains("Error initializeing shader unbuilt"));

    // Names that climb out of the folder are already refused by the parser, so the report is about
    // the effect file and not about a shader.
    mData.Write("shaders/escape.qsh", "../../secret.vs rendertest_color.fs");
    EXPECT_EQ(Effects().Load("shaders/escape.qsh", false, false), INVALID_RESOURCE_HANDLE);
    EXPECT_TRUE(mLog.Contains("Effect shaders/escape.qsh does not name two shader files"));
}

TEST_F(EffectTest, AFailedReloadLeavesAnEffectThatDrawsNothingUntilItsFileLoadsAgain)
{
    mData.Write("shaders/reloaded.qsh", "rendertest_color.vs rendertest_color.fs");
    const ResourceHandle handle = Effects().Load("shaders/reloaded.qsh", true, false);
    ASSERT_NE(handle, INVALID_RESOURCE_HANDLE);

    // With only one name the file no longer parses. The reload must fail without making the handle
    // invalid, because others may still hold it.
    mData.Write("shaders/reloaded.qsh", "rendertest_color.vs");
    Effects().HotReload(true);
    // Fetched again through the handle after each reload, so the test does not depend on the
    // object staying at the same address.
    const Effect* failed = Effects().GetResource(handle);
    ASSERT_NE(failed, nullptr);
    EXPECT_TRUE(failed->IsFailed());
    EXPECT_EQ(failed->GetProgramId(), -1);

    // A different pair of shaders than at first, so that the effect recovers from what the file
    // says now.
    mData.Write("shaders/reloaded.qsh", "rendertest_textured.vs rendertest_textured.fs");
    Effects().HotReload(true);
    const Effect* fixed = Effects().GetResource(handle);
    ASSERT_NE(fixed, nullptr);
    EXPECT_FALSE(fixed->IsFailed());
    EXPECT_NE(fixed->GetProgramId(), -1);
    Effects().Release(handle);
}

} // namespace
