// Reference records, the preloads they start on the loading thread, and textures loaded by file name:
// finished preloads used, running ones waited for, the rest read at once.

#include "support/engine_fixture.h"
#include "support/texture_files.h"

#include "zarn/engine.h"
#include "zarn/texture_file.h"
#include "zarn/texture_loading.h"
#include "zarn/textures.h"
#include "zarn_sys/log_print.h"
#include "zarn_sys/memory_stream.h"

#include <chrono>
#include <functional>
#include <string>
#include <thread>

namespace
{

using zarntest::PlaxRecord;
using zarntest::Region;

// An 8 x 8 image with one level: 8 * 8 * 4 = 256 bytes of pixels. Dropping the last byte is enough
// to make it a damaged file, which one of the tests uses.
const std::string kPixels = zarntest::QtexVersion1(24, 1, 8, 8, 8, 8, std::string(256, '\x11'));

// Starts each search one character after the last hit, so overlapping hits count too: "aa" is
// found twice in "aaa".
size_t CountOf(const std::string& text, const std::string& part)
{
    size_t count = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        ++count;
    return count;
}

class TexturePreloadTest : public EngineTest
{
protected:
    void TearDown() override
    {
        // The base class shuts down first, then the options are switched off, so verbose lines
        // asked for by one test do not turn up in the log of the next.
        EngineTest::TearDown();
        zarn::DisableLoggingOption(zarn::LoggingOption_VerbosePreloading | zarn::LoggingOption_VerboseLoading);
    }

    int32_t References(zarn::TextureID id)
    {
        const zarninternal::TextureEntry* entry = zarninternal::FindTextureEntry(id);
        return entry != nullptr ? entry->m_refCount : 0;
    }

    // A reference record read as the engine reads a file; its texture is registered under the record's id.
    zarn::TextureID LoadRecord(const char* name, const std::string& bytes)
    {
        // The stream exists only during this call. A refused record comes back as the default
        // texture with a reference on it, which the caller has to destroy.
        auto stream = zarn::MemoryStream::CreateCopy(bytes.data(), bytes.size());
        return zarn::LoadTexture(*stream, name);
    }

    // -2 means that the record has no entry or no texture. It is kept apart from 0, which is a
    // real answer: a record whose file is missing refers to the default texture.
    int32_t ReferencedId(zarn::TextureID record)
    {
        const zarninternal::TextureEntry* entry = zarninternal::FindTextureEntry(record);
        return entry != nullptr && entry->GetTexture() != nullptr ? entry->GetTexture()->mReferencedTextureId : -2;
    }

    // Turns preloads into textures until the condition holds or the bound runs out.
    bool PreloadUntil(const std::function<bool()>& condition)
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        // The condition is tested before the clock, so one that already holds returns true without
        // any update.
        while (!condition())
        {
            if (std::chrono::steady_clock::now() > deadline)
                return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
            // The texture is made here, on the test's own thread, from what the loading thread has
            // read; waiting without this call would only run into the deadline.
            zarninternal::UpdatePreloads(10);
        }
        return true;
    }
};

TEST_F(TexturePreloadTest, RecordsKeepTheirRegionListsAndDrawWithTheDefaultTextureUntilTheirFileArrives)
{
    mData.Write("images/atlas.tex", kPixels);
    // Entry 4 is 1 in a and 5 in b, so the check of values[4] below tells the two regions apart.
    const Region a{{0.0f, 0.0f, 0.5f, 0.5f, 1, 2, 3, 4}};
    const Region b{{0.5f, 0.5f, 1.0f, 1.0f, 5, 6, 7, 8}};
    const struct
    {
        const char* name;
        std::string bytes;
        size_t first, second, third;
    } cases[] = {
        {"ui/v1.tex", PlaxRecord(1, 40, 30, "images/atlas.tex", {{a, b}}), 2, 0, 0},
        // Version 1 reads one list: what follows it is not a region list.
        {"ui/v1_trailing.tex", PlaxRecord(1, 40, 30, "images/atlas.tex", {{a}, {b, b}}), 1, 0, 0},
        {"ui/v2.tex", PlaxRecord(2, 40, 30, "images/atlas.tex", {{a}, {b, b}, {a, a, a}}), 1, 2, 3},
        {"ui/none.tex", PlaxRecord(1, 40, 30, "images/atlas.tex", {{}}), 0, 0, 0},
    };
    std::vector<zarn::TextureID> records;
    for (const auto& c : cases)
    {
        const zarn::TextureID id = LoadRecord(c.name, c.bytes);
        ASSERT_NE(id, zarn::sDefaultTextureID) << c.name;
        const zarninternal::Texture* texture = zarninternal::FindTextureEntry(id)->GetTexture();
        EXPECT_EQ(texture->mWidth, 40) << c.name;
        // A record has no pixels of its own; Count, which is no real format, marks that.
        EXPECT_EQ(texture->mFormat, bgfx::TextureFormat::Count) << c.name;
        EXPECT_EQ(texture->mRegions.size(), c.first) << c.name;
        EXPECT_EQ(texture->mSecondRegions.size(), c.second) << c.name;
        EXPECT_EQ(texture->mThirdRegions.size(), c.third) << c.name;
        EXPECT_EQ(zarn::GetTextureRegions(id).size(), c.first) << c.name;
        records.push_back(id);
    }
    EXPECT_EQ(zarn::GetTextureRegions(records[0])[1].values[4], 5.0f);

    // All four name one file: one entry with a reference of each, drawn as DEFAULT until its texture exists.
    const zarn::TextureID atlas = static_cast<zarn::TextureID>(ReferencedId(records[0]));
    EXPECT_EQ(References(atlas), 4);
    // No frame step has run yet, so the entry has no texture even if the loading thread is already
    // done with the file.
    EXPECT_EQ(zarninternal::FindTextureEntry(atlas)->GetTexture(), nullptr);
    const uint16_t defaultHandle = zarn::GetBgfxTextureHandle(zarn::sDefaultTextureID).idx;
    // The plain query shows that nothing can be drawn yet; the OrDefault one puts the default
    // texture's handle in its place.
    EXPECT_EQ(zarn::GetBgfxTextureHandle(records[0]).idx, bgfx::kInvalidHandle);
    EXPECT_EQ(zarn::GetBgfxTextureHandleOrDefault(records[0]).idx, defaultHandle);

    // The frame step makes the texture once the loading thread has read the file.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    // The time limit keeps a preload that does not finish from hanging the test; the ASSERT after
    // the loop then reports it.
    while (zarninternal::FindTextureEntry(atlas)->GetTexture() == nullptr && std::chrono::steady_clock::now() < deadline)
    {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        zarninternal::Frame();
    }
    ASSERT_NE(zarninternal::FindTextureEntry(atlas)->GetTexture(), nullptr);
    EXPECT_NE(zarn::GetBgfxTextureHandleOrDefault(records[0]).idx, defaultHandle);
    // The record's handle is looked up through the id it refers to, so both ids give the same one.
    EXPECT_EQ(zarn::GetBgfxTextureHandle(records[0]).idx, zarn::GetBgfxTextureHandle(atlas).idx);

    // The records hold the only references to the atlas: the count falls from 4 to 0 and its entry
    // disappears.
    for (zarn::TextureID id : records)
        zarn::DestroyTexture(id);
    EXPECT_EQ(zarninternal::FindTextureEntry(atlas), nullptr);
}

TEST_F(TexturePreloadTest, LoadingAFileWhosePreloadIsRunningWaitsForIt)
{
    mData.Write("images/atlas.tex", kPixels);
    const zarn::TextureID record = LoadRecord("ui/button.tex", PlaxRecord(1, 4, 4, "images/atlas.tex", {{}}));
    // No update runs between the record and this load, so the preload has not become a texture yet
    // and LoadTexture has to see it through itself.
    const zarn::TextureID atlas = zarn::LoadTexture("images/atlas.tex");
    EXPECT_EQ(atlas, static_cast<zarn::TextureID>(ReferencedId(record)));
    ASSERT_NE(zarninternal::FindTextureEntry(atlas)->GetTexture(), nullptr);
    EXPECT_EQ(References(atlas), 2);
    // The number of milliseconds varies, so the line is checked in two parts around it.
    EXPECT_NE(zarntest::CapturedLogText().find("HAD TO WAIT "), std::string::npos);
    EXPECT_NE(zarntest::CapturedLogText().find(" msec FOR PRELOAD TO COMPLETE: 'images/atlas.tex'"), std::string::npos);
    zarn::DestroyTexture(atlas);
    zarn::DestroyTexture(record);
}

TEST_F(TexturePreloadTest, APreloadThatIsNoTextureFailsAtOnceAndItsWaitGivesMinusOne)
{
    const struct
    {
        const char* file;
        std::string bytes;
    } cases[] = {
        {"images/garbage.tex", "this is no texture"},
        {"images/cut.tex", kPixels.substr(0, kPixels.size() - 1)},
        // A record whose file is itself a record would draw with something that has no pixels.
        {"images/chained.tex", PlaxRecord(1, 4, 4, "images/other.tex", {{}})},
    };
    for (const auto& c : cases)
    {
        mData.Write(c.file, c.bytes);
        // Written for the chained record, whose own target has to exist; otherwise the row could
        // fail for a missing file instead of for the chain.
        mData.Write("images/other.tex", kPixels);
        zarntest::ClearCapturedLog();
        const zarn::TextureID record = LoadRecord("ui/record.tex", PlaxRecord(1, 4, 4, c.file, {{}}));
        const auto start = std::chrono::steady_clock::now();
        // A waited-for preload that fails gives INVALID_ID, unlike a broken file read directly,
        // which gives the default texture. No reference comes with it, so the record is the only
        // thing to destroy.
        EXPECT_EQ(zarn::LoadTexture(c.file), zarn::INVALID_ID) << c.file;
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5)) << c.file;
        EXPECT_NE(zarntest::CapturedLogText().find("Failed to load texture '" + std::string(c.file) + "'"),
                  std::string::npos)
            << c.file;
        EXPECT_EQ(zarn::GetBgfxTextureHandleOrDefault(record).idx, zarn::GetBgfxTextureHandle(0).idx) << c.file;
        zarn::DestroyTexture(record);
    }
    // GetTextureIdForFile gives the name's id without registering an entry. A null entry here
    // shows that the chained record did not start a preload of its own target.
    EXPECT_EQ(zarninternal::FindTextureEntry(zarninternal::GetTextureIdForFile("images/other.tex")), nullptr);
}

TEST_F(TexturePreloadTest, RecordsThatNameThemselvesOrARecordOrNothingAreRefused)
{
    mData.Write("images/atlas.tex", kPixels);
    const zarn::TextureID first = LoadRecord("ui/first.tex", PlaxRecord(1, 4, 4, "images/atlas.tex", {{}}));
    ASSERT_NE(first, zarn::sDefaultTextureID);
    // The first row spells its own name in capitals, and names are compared without case. The
    // second names a record that is already loaded. The fourth is cut to 40 bytes, so its data
    // ends too early, and the last has the largest signed 32-bit height.
    const struct
    {
        const char* name;
        std::string bytes;
    } cases[] = {
        {"ui/self.tex", PlaxRecord(1, 4, 4, "UI/SELF.TEX", {{}})},
        {"ui/second.tex", PlaxRecord(1, 4, 4, "ui/first.tex", {{}})},
        {"ui/nameless.tex", PlaxRecord(1, 4, 4, "", {{}})},
        {"ui/cut.tex", PlaxRecord(2, 4, 4, "images/atlas.tex", {{}, {Region{}}}).substr(0, 40)},
        {"ui/huge.tex", PlaxRecord(1, 4, 0x7fffffff, "images/atlas.tex", {{}})},
    };
    for (const auto& c : cases)
    {
        zarntest::ClearCapturedLog();
        EXPECT_EQ(LoadRecord(c.name, c.bytes), zarn::sDefaultTextureID) << c.name;
        EXPECT_NE(zarntest::CapturedLogText().find("Failed to load texture"), std::string::npos) << c.name;
        zarn::DestroyTexture(zarn::sDefaultTextureID);
    }
    // The refused records must leave no reference behind: ui/second.tex named this one, ui/cut.tex
    // and ui/huge.tex named the atlas, and both counts are still 1.
    EXPECT_EQ(References(first), 1);
    EXPECT_EQ(References(zarninternal::GetTextureIdForFile("images/atlas.tex")), 1);
    zarn::DestroyTexture(first);
}

TEST_F(TexturePreloadTest, ATextureReleasedBeforeItsDataArrivesIsNotBroughtBack)
{
    mData.Write("images/atlas.tex", kPixels);
    const zarn::TextureID record = LoadRecord("ui/button.tex", PlaxRecord(1, 4, 4, "images/atlas.tex", {{}}));
    // Read before the record is destroyed; afterwards ReferencedId would give -2.
    const zarn::TextureID atlas = static_cast<zarn::TextureID>(ReferencedId(record));
    // The record's reference was the only one, so the atlas entry goes with it before any update
    // has used the preload.
    zarn::DestroyTexture(record);
    EXPECT_EQ(zarninternal::FindTextureEntry(atlas), nullptr);
    // The data still arrives; nothing is registered for it.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    // Repeated updates give the late data several chances to be registered by mistake.
    for (int i = 0; i < 20; ++i)
        zarninternal::UpdatePreloads(10);
    EXPECT_EQ(zarninternal::FindTextureEntry(atlas), nullptr);
}

TEST_F(TexturePreloadTest, MissingFilesGiveTheDefaultTexture)
{
    mData.Write("images/broken.tex", "not a texture");
    const struct
    {
        const char* file;
        const char* line;
    } cases[] = {
        {"images/missing.tex", "LoadTexture: MISSING texture 'images/missing.tex'.\n"},
        {"images/broken.tex", "Failed to load texture 'images/broken.tex'\n"},
    };
    for (const auto& c : cases)
    {
        zarntest::ClearCapturedLog();
        const int32_t before = References(zarn::sDefaultTextureID);
        EXPECT_EQ(zarn::LoadTexture(c.file), zarn::sDefaultTextureID) << c.file;
        EXPECT_EQ(References(zarn::sDefaultTextureID), before + 1) << c.file;
        EXPECT_NE(zarntest::CapturedLogText().find(c.line), std::string::npos) << zarntest::CapturedLogText();
        zarn::DestroyTexture(zarn::sDefaultTextureID);
    }
    // A record naming a missing file draws with DEFAULT, of which it holds a reference.
    const int32_t before = References(zarn::sDefaultTextureID);
    const zarn::TextureID record = LoadRecord("ui/lost.tex", PlaxRecord(1, 4, 4, "images/missing.tex", {{}}));
    EXPECT_EQ(ReferencedId(record), 0);
    EXPECT_EQ(References(zarn::sDefaultTextureID), before + 1);
    zarn::DestroyTexture(record);
    EXPECT_EQ(References(zarn::sDefaultTextureID), before);
}

TEST_F(TexturePreloadTest, AFileKeepsItsIdAndCountsItsReferences)
{
    mData.Write("images/a.tex", kPixels);
    const zarn::TextureID first = zarn::LoadTexture("images/a.tex");
    const zarn::TextureID second = zarn::LoadTexture("IMAGES/A.TEX");
    ASSERT_NE(first, zarn::sDefaultTextureID);
    EXPECT_EQ(first, second);
    EXPECT_EQ(References(first), 2);

    zarn::DestroyTexture(first);
    EXPECT_EQ(References(first), 1);
    zarn::DestroyTexture(first);
    EXPECT_EQ(zarninternal::FindTextureEntry(first), nullptr);

    // Loaded again after it went away: the same id.
    EXPECT_EQ(zarn::LoadTexture("images/a.tex"), first);
    zarn::DestroyTexture(first);
}

class VerbosePreloadTest : public TexturePreloadTest, public ::testing::WithParamInterface<bool>
{
protected:
    VerbosePreloadTest()
    {
        // Googletest sets the parameter before it builds the fixture, so GetParam works here, and
        // the argument is in place before SetUp runs.
        if (GetParam())
            mArguments = {"--verbosepreloading"};
    }
};

TEST_P(VerbosePreloadTest, PreloadLinesNeedTheOptionAndTheThreadsOwnLinesStaySilent)
{
    mData.Write("images/atlas.tex", kPixels);
    const zarn::TextureID one = LoadRecord("ui/one.tex", PlaxRecord(1, 4, 4, "images/atlas.tex", {{}}));
    const zarn::TextureID two = LoadRecord("ui/two.tex", PlaxRecord(1, 4, 4, "images/atlas.tex", {{}}));
    const zarn::TextureID atlas = static_cast<zarn::TextureID>(ReferencedId(one));
    EXPECT_EQ(ReferencedId(two), ReferencedId(one));
    ASSERT_TRUE(PreloadUntil([&] { return zarninternal::FindTextureEntry(atlas)->GetTexture() != nullptr; }));
    // One request served both records: the file was made into a texture once.
    const std::string log = zarntest::CapturedLogText();
    // With the option the line must appear exactly once, not once per record; without it the count
    // has to be 0.
    EXPECT_EQ(CountOf(log, "PRELOAD: Adding texture images/atlas.tex to texture library\n"), GetParam() ? 1u : 0u);
    // These lines must be missing in both runs, even with the option on.
    EXPECT_EQ(log.find("PRELOAD THREAD:"), std::string::npos);
    EXPECT_EQ(log.find("PRELOAD: Adding images/atlas.tex to queue"), std::string::npos);
    zarn::DestroyTexture(one);
    zarn::DestroyTexture(two);
}

INSTANTIATE_TEST_SUITE_P(Option, VerbosePreloadTest, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& info) { return info.param ? "On" : "Off"; });

} // namespace
