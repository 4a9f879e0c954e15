// Mods as modders leave them in the mods folder, mistakes included: odd folder names, files that are
// folders, compiled chunks, and links that lead out of the folder. Each read either works or fails
// with a message naming the file, and nothing outside the mods folder is reached.

#include "lua_test_support.h"

#include "support/test_support.h"
#include "zarn_sys/file_system.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

namespace
{

namespace fs = std::filesystem;

class ModderMistakesTest : public luatest::SimulationTest
{
protected:
    void SetUp() override
    {
        SimulationTest::SetUp();
        fs::create_directories(ModsDisk());
        ASSERT_GE(zarn::MountSubfolder("../mods/", ModsDisk().c_str(), nullptr), 0);
        ASSERT_TRUE(Start());
        zarntest::ClearCapturedLog();
    }
    fs::path ModsDisk() const { return mModsParent.Path() / "mods"; }
    void WriteModFile(const std::string& mod, const std::string& file, const std::string& text)
    {
        fs::create_directories(ModsDisk() / mod);
        std::ofstream(ModsDisk() / mod / file, std::ios::binary) << text;
    }

    zarntest::TempDir mModsParent;
    zarntest::TempDir mOutside;
};

struct ModderMistakeCase
{
    const char* code;
    const char* expected;
};

TEST_F(ModderMistakesTest, EachMistakeWorksOrNamesTheFileAndNothingOutsideIsRead)
{
    mOutside.Write("secret.lua", "return 'secret'");
    WriteModFile("my mod.v2", "modinfo.lua", "name = 'spaces and dots'");
    WriteModFile("caf\xc3\xa9", "modinfo.lua", "name = 'accented'");
    WriteModFile("big", "modinfo.lua", "description = '" + std::string(4 << 20, 'x') + "'");
    WriteModFile("runtime", "modinfo.lua", "name = nil .. 'x'");
    WriteModFile("compiled", "modmain.lua", Run("return string.dump(function() return 1 end)"));
    fs::create_directories(ModsDisk() / "folder" / "modinfo.lua");
    fs::create_directory_symlink(mOutside.Path(), ModsDisk() / "linked");
    fs::create_directories(ModsDisk() / "inner");
    fs::create_directory_symlink(mOutside.Path(), ModsDisk() / "inner" / "scripts");
    fs::create_symlink(mOutside.Path() / "secret.lua", ModsDisk() / "inner" / "modmain.lua");
    std::ofstream(ModsDisk() / "notafolder") << "x";

    const ModderMistakeCase cases[] = {
        // A link out of the folder is no mod folder; every other folder is listed as it is named.
        {"return table.concat(TheSim:GetModDirectoryNames(), ',')",
         "big,caf\xc3\xa9,compiled,folder,inner,my mod.v2,runtime"},
        {"return mureloadlua('../mods/my mod.v2/modinfo.lua')() or name", "spaces and dots"},
        {"return mureloadlua('../mods/caf\xc3\xa9/modinfo.lua')() or name", "accented"},
        {"mureloadlua('../mods/big/modinfo.lua')() return #description", "4194304"},
        {"return pcall(mureloadlua('../mods/runtime/modinfo.lua'))",
         "false|[string \"../mods/runtime/modinfo.lua\"]:1: attempt to concatenate a nil value"},
        {"return mureloadlua('../mods/compiled/modmain.lua')",
         "../mods/compiled/modmain.lua: bad binary format (Loading of binary chunks not allowed)"},
        {"return pcall(dofile, '../mods/compiled/modmain.lua')",
         "false|@../mods/compiled/modmain.lua - Compiled Lua blocked."},
        {"return select('#', mureloadlua('../mods/folder/modinfo.lua'))", "0"},
        {"return io.open('../mods/folder/modinfo.lua') == nil", "true"},
        // Links that lead out of the mods folder, whichever entry follows them.
        {"return select('#', mureloadlua('../mods/linked/secret.lua'))", "0"},
        {"return select('#', mureloadlua('../mods/inner/modmain.lua'))", "0"},
        {"return select('#', mureloadlua('../mods/inner/scripts/secret.lua'))", "0"},
        {"return select(2, loadfile('../mods/inner/scripts/secret.lua'))",
         "cannot open ../mods/inner/scripts/secret.lua: No such file or directory"},
        {"return io.open('../mods/linked/secret.lua') == nil", "true"},
        {"return murefileexists('../mods/inner/modmain.lua')", "nil"},
        {"return TheSim:FileExists('../mods/linked/secret.lua')", "false"},
        {"package.path = '../mods/inner/scripts/?.lua' return (pcall(require, 'secret'))", "false"},
        {"return #TheSim:ListFiles('../mods/linked/', '*', 3)", "0"},
    };
    for (const ModderMistakeCase& c : cases)
        EXPECT_EQ(Run(c.code), c.expected) << c.code;
    EXPECT_EQ(zarntest::CapturedLogText().find("secret"), std::string::npos);
}

} // namespace
