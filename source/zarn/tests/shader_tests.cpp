// Shader programs from the running back end's folder, and uniforms by name, on the recording back end.

#include "support/engine_fixture.h"
#include "render_test_support.h"
#include "zarn/shaders.h"

#include <filesystem>

namespace
{

using rendertest::CountLog;
using rendertest::WriteShader;
using zarn::gfx::ShaderStage;

// Writes small shader files into the test's data folder and loads them through LoadShader(), which
// returns an id that counts references. Program and uniform ids are then checked across loading,
// sharing and release, so each test has to balance its own LoadShader() and CreateUniform() calls
// with the matching destroy calls.
class ShaderTest : public EngineTest
{
protected:
    // Both files declare u_tint and only the fragment shader declares s_tex, so a program of such
    // a pair has two uniforms from three declarations.
    void WritePair(const std::string& vertex, const std::string& fragment)
    {
        WriteShader(mData, vertex, ShaderStage::Vertex, {{"u_tint", bgfx::UniformType::Vec4}});
        WriteShader(mData, fragment, ShaderStage::Fragment,
                    {{"u_tint", bgfx::UniformType::Vec4}, {"s_tex", bgfx::UniformType::Sampler}});
    }
};

// Which of the two files exist and the errors that must follow. The number of lines is also the
// exact number of "Cannot find" errors allowed.
struct MissingCase
{
    const char* name;
    bool vertexThere;
    bool fragmentThere;
    std::vector<std::string> lines;
};

TEST_F(ShaderTest, MissingShaderFilesAreNamedWithTheRendererFolderAndVariants)
{
    // The variants are appended to each file name in order with underscores: "one.vs" with a and b
    // becomes "one.vs_a_b".
    const char* const variants[] = {"a", "b"};
    const MissingCase cases[] = {
        {"vertex missing", false, true, {"ERROR: Cannot find vertex shader 'shaders/dx11/one.vs_a_b.bin'!"}},
        {"fragment missing", true, false, {"ERROR: Cannot find fragment shader 'shaders/dx11/one.fs_a_b.bin'!"}},
        {"both missing",
         false,
         false,
         {"ERROR: Cannot find vertex shader 'shaders/dx11/one.vs_a_b.bin'!",
          "ERROR: Cannot find fragment shader 'shaders/dx11/one.fs_a_b.bin'!"}},
    };
    for (const MissingCase& c : cases)
    {
        SCOPED_TRACE(c.name);
        // Files written by the previous case would otherwise satisfy this one.
        std::filesystem::remove_all(mData.Path() / "shaders");
        if (c.vertexThere)
            WriteShader(mData, "one.vs_a_b", ShaderStage::Vertex, {});
        if (c.fragmentThere)
            WriteShader(mData, "one.fs_a_b", ShaderStage::Fragment, {});
        zarntest::ClearCapturedLog();

        EXPECT_EQ(zarn::LoadShader("one", "one.vs", "one.fs", variants, 2), zarn::INVALID_ID);
        for (const std::string& line : c.lines)
            EXPECT_EQ(CountLog(line), 1u) << line << "\n" << zarntest::CapturedLogText();
        // With both files missing this is 2: a missing vertex shader does not stop the fragment
        // shader from being looked for and named. The closing error for the whole program still
        // comes once.
        EXPECT_EQ(CountLog("ERROR: Cannot find"), c.lines.size());
        EXPECT_EQ(CountLog("ERROR loading Shader one"), 1u);
    }
}

TEST_F(ShaderTest, ASecondLoadSharesTheProgramWithoutOpeningItsFiles)
{
    WritePair("shared.vs", "shared.fs");
    const uint32_t first = zarn::LoadShader("shared", "shared.vs", "shared.fs");
    ASSERT_NE(first, zarn::INVALID_ID);
    // With the files gone, the next load can succeed only by finding the program already
    // registered.
    std::filesystem::remove_all(mData.Path() / "shaders");

    EXPECT_EQ(zarn::LoadShader("shared", "shared.vs", "shared.fs"), first);
    // Two references: the first release keeps the program.
    zarn::DestroyShader(first);
    bgfx::ProgramHandle program = BGFX_INVALID_HANDLE;
    EXPECT_TRUE(zarninternal::FindProgram(first, program));
    EXPECT_TRUE(bgfx::isValid(program));
    zarn::DestroyShader(first);
    // The second release matches the second load and removes the program, after which its id finds
    // nothing.
    EXPECT_FALSE(zarninternal::FindProgram(first, program));
    EXPECT_TRUE(zarn::GetShaderUniforms(first).empty());
    // With the program gone its files are needed again, and they are gone too.
    EXPECT_EQ(zarn::LoadShader("shared", "shared.vs", "shared.fs"), zarn::INVALID_ID);
}

TEST_F(ShaderTest, ProgramsOfOneNameFromDifferentFilesAreDifferentPrograms)
{
    // The three programs share the name "ui" and differ only in their files; the variant "anim"
    // leads to the third pair.
    WritePair("ui.vs", "ui.fs");
    WritePair("special_ui.vs", "special_ui.fs");
    WritePair("ui.vs_anim", "ui.fs_anim");
    const char* const anim[] = {"anim"};
    const uint32_t plain = zarn::LoadShader("ui", "ui.vs", "ui.fs");
    const uint32_t special = zarn::LoadShader("ui", "special_ui.vs", "special_ui.fs");
    const uint32_t variant = zarn::LoadShader("ui", "ui.vs", "ui.fs", anim, 1);
    ASSERT_NE(plain, zarn::INVALID_ID);
    ASSERT_NE(special, zarn::INVALID_ID);
    ASSERT_NE(variant, zarn::INVALID_ID);
    EXPECT_NE(plain, special);
    EXPECT_NE(plain, variant);
    EXPECT_NE(special, variant);
    bgfx::ProgramHandle a = BGFX_INVALID_HANDLE;
    bgfx::ProgramHandle b = BGFX_INVALID_HANDLE;
    ASSERT_TRUE(zarninternal::FindProgram(plain, a));
    ASSERT_TRUE(zarninternal::FindProgram(special, b));
    // Different ids alone could still lead to one program, so the underlying handles are compared
    // too.
    EXPECT_NE(a.idx, b.idx);

    // The files keep their id after the program is gone.
    zarn::DestroyShader(special);
    // Another name with the same files gives the old id back: the id belongs to the files, not to
    // the name passed with them.
    EXPECT_EQ(zarn::LoadShader("other name", "special_ui.vs", "special_ui.fs"), special);
    // This releases the program just loaded again, not the one released before it.
    zarn::DestroyShader(special);
    zarn::DestroyShader(plain);
    zarn::DestroyShader(variant);
}

TEST_F(ShaderTest, AUniformOfBothShadersIsListedOnceWithOneReference)
{
    WritePair("pair.vs", "pair.fs");
    const uint32_t program = zarn::LoadShader("pair", "pair.vs", "pair.fs");
    ASSERT_NE(program, zarn::INVALID_ID);
    const std::vector<uint32_t> uniforms = zarn::GetShaderUniforms(program);
    // u_tint, declared by both shaders, counts once, and s_tex makes two.
    ASSERT_EQ(uniforms.size(), 2u);
    // Ids in strictly rising order also rule out a duplicate.
    EXPECT_LT(uniforms[0], uniforms[1]);

    // One more reference of the shared uniform: it outlives the program by exactly that one.
    const uint32_t tint = zarn::CreateUniform("u_tint", bgfx::UniformType::Vec4, 1);
    EXPECT_TRUE(std::find(uniforms.begin(), uniforms.end(), tint) != uniforms.end());
    zarn::DestroyShader(program);
    EXPECT_TRUE(zarn::IsValidUniform(tint));
    // s_tex had only the program's reference and goes with it, while u_tint is held by the one
    // taken above.
    for (uint32_t id : uniforms)
        EXPECT_EQ(zarn::IsValidUniform(id), id == tint) << id;
    // This is the last reference. If the program had kept one for each of its shaders and given
    // back only one, the uniform would still be valid here.
    zarn::DestroyUniform(tint);
    EXPECT_FALSE(zarn::IsValidUniform(tint));
    EXPECT_EQ(zarntest::CapturedLogText().find("Assert failure"), std::string::npos) << zarntest::CapturedLogText();
}

TEST_F(ShaderTest, AProgramThatDoesNotLinkIsNotRegistered)
{
    // Two vertex shaders make no program.
    WriteShader(mData, "twice.vs", ShaderStage::Vertex, {{"u_tint", bgfx::UniformType::Vec4}});
    // The file for the fragment side exists but holds a vertex shader, so both files are found and
    // the load fails only when the program is made.
    WriteShader(mData, "twice.fs", ShaderStage::Vertex, {{"u_tint", bgfx::UniformType::Vec4}});
    EXPECT_EQ(zarn::LoadShader("twice", "twice.vs", "twice.fs"), zarn::INVALID_ID);
    EXPECT_EQ(CountLog("Assert failure 'isValid(mProgram)'"), 1u) << zarntest::CapturedLogText();
    EXPECT_EQ(CountLog("ERROR loading Shader twice"), 1u);
    // Its uniforms went with it.
    const uint32_t tint = zarn::CreateUniform("u_tint", bgfx::UniformType::Vec4, 1);
    // One release must be enough. A reference left behind by the failed load would keep the
    // uniform valid.
    zarn::DestroyUniform(tint);
    EXPECT_FALSE(zarn::IsValidUniform(tint));
}

TEST_F(ShaderTest, UniformsAreKnownByTheirWholeName)
{
    const uint32_t first = zarn::CreateUniform("SAMPLER0", bgfx::UniformType::Sampler, 1);
    const uint32_t again = zarn::CreateUniform("SAMPLER0", bgfx::UniformType::Sampler, 1);
    const uint32_t lower = zarn::CreateUniform("sampler0", bgfx::UniformType::Sampler, 1);
    // Two names of one 31-based hash.
    const uint32_t aa = zarn::CreateUniform("Aa", bgfx::UniformType::Vec4, 1);
    // 'A' * 31 + 'a' is 65 * 31 + 97 = 2112, and 'B' * 31 + 'B' is 66 * 31 + 66 = 2112. A registry
    // that compared only such hashes would take the two names for one uniform.
    const uint32_t bb = zarn::CreateUniform("BB", bgfx::UniformType::Vec4, 1);
    EXPECT_EQ(first, again);
    EXPECT_NE(first, lower);
    EXPECT_NE(aa, bb);
    EXPECT_NE(zarn::GetBgfxUniformHandle(aa).idx, zarn::GetBgfxUniformHandle(bb).idx);
    EXPECT_TRUE(bgfx::isValid(zarn::GetBgfxUniformHandle(first)));

    zarn::DestroyUniform(first);
    // The name was created twice, so one reference is left after the first release.
    EXPECT_TRUE(zarn::IsValidUniform(first));
    zarn::DestroyUniform(first);
    EXPECT_FALSE(zarn::IsValidUniform(first));
    EXPECT_FALSE(bgfx::isValid(zarn::GetBgfxUniformHandle(first)));
    // A name keeps its id.
    EXPECT_EQ(zarn::CreateUniform("SAMPLER0", bgfx::UniformType::Sampler, 1), first);
    // The name in first was created once more just above, so each of the four ids has one
    // reference to give back.
    for (uint32_t id : {first, lower, aa, bb})
        zarn::DestroyUniform(id);
}

// Ids index the registries directly: one that was never handed out, one past every id and one whose object has
// gone must all be answered as unknown, without touching anything.
TEST_F(ShaderTest, IdsThatNameNothingAreUnknownEverywhere)
{
    // Created and released at once, this id was handed out but no longer has an object behind it.
    const uint32_t gone = zarn::CreateUniform("u_gone", bgfx::UniformType::Vec4, 1);
    zarn::DestroyUniform(gone);
    const float values[4] = {1, 2, 3, 4};
    // In order: an id never handed out, one whose object is gone, one far past the registry's end,
    // and the invalid id.
    for (uint32_t id : {0u, gone, 1u << 30, zarn::INVALID_ID})
    {
        SCOPED_TRACE(id);
        EXPECT_FALSE(zarn::IsValidUniform(id));
        EXPECT_FALSE(bgfx::isValid(zarn::GetBgfxUniformHandle(id)));
        zarn::SetUniformDefaultValue(id, values, 4);
        zarn::SetSamplerDefaultTexture(id, 0, 0, 0);
        zarn::SetUniform(id, values);
        // Clearing here makes the count below belong to this id alone.
        zarntest::ClearCapturedLog();
        zarn::SetTexture(0, id, 0, 0);
        EXPECT_EQ(CountLog("zarn::SetTexture: Invalid Uniform sampler!"), 1u);
        zarn::DestroyUniform(id);

        bgfx::ProgramHandle program = BGFX_INVALID_HANDLE;
        // A uniform's id and a program's id are separate numbers; no program was loaded in this
        // test, so none of the four may find one.
        EXPECT_FALSE(zarninternal::FindProgram(id, program));
        EXPECT_TRUE(zarn::GetShaderUniforms(id).empty());
        zarn::DestroyShader(id);
    }
    EXPECT_EQ(zarntest::CapturedLogText().find("Assert failure"), std::string::npos) << zarntest::CapturedLogText();
}

// What callers read about a uniform id stays good until a uniform object is made or destroyed; references
// alone change nothing.
TEST_F(ShaderTest, TheRegistrySerialMovesWhenAUniformIsMadeOrDestroyed)
{
    // Only changes of the serial are compared, not its value, since the engine may have made
    // uniforms before this point.
    const uint32_t start = zarninternal::GetUniformRegistrySerial();
    const uint32_t id = zarn::CreateUniform("u_counted", bgfx::UniformType::Vec4, 1);
    const uint32_t made = zarninternal::GetUniformRegistrySerial();
    EXPECT_NE(made, start);
    // The same name returns the same id and adds a reference without making an object, so the
    // serial has to stay.
    EXPECT_EQ(zarn::CreateUniform("u_counted", bgfx::UniformType::Vec4, 1), id);
    zarn::DestroyUniform(id);
    EXPECT_EQ(zarninternal::GetUniformRegistrySerial(), made) << "a second reference came and went";
    zarn::DestroyUniform(id);
    // Only this release destroys the object, and the serial moves for that as it did for the
    // making.
    EXPECT_NE(zarninternal::GetUniformRegistrySerial(), made);
}

} // namespace
