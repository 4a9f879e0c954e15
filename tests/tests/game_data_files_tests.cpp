// The files a player's installation holds beside the game's data, as the running client sees them: mods
// under "../mods/", a "data.zip" that is damaged or no package at all, and a settings file the client cannot
// read. Nothing is skipped without a line in the log, and nothing the player had is replaced unseen.

#include "program_run.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

namespace programtest
{
namespace
{

namespace fs = std::filesystem;

RunOptions EndsByItselfAsTheSteamUser()
{
    RunOptions options;
    options.environment["ZARN_STEAM_USER_ID"] = kSteamUser;
    options.terminateAfter = std::chrono::milliseconds(0);
    return options;
}

// The mods folder lies beside the data folder; the data folder keeps its own paths inside itself, so the
// "../mods/" paths of the scripts reach the mods folder through a source held inside that folder.
TEST(ModsFolderTest, ModsAreListedAndReadThroughTheirPrefixAndNothingFurtherOut)
{
    ProgramFolder folder;
    folder.Write("mods/mymod/modinfo.lua", "name = 'My Mod'\n");
    folder.Write("mods/other/modmain.lua", "return 42\n");
    folder.Write("outside/secret.txt", "OUTSIDE SECRET");
    fs::create_directory_symlink(folder.Root() / "outside", folder.Root() / "mods" / "linked");
    folder.Write("data/scripts/main.lua", ScriptThatQuits(R"lua(
    local names = TheSim:GetModDirectoryNames()
    table.sort(names)
    print("MODS " .. table.concat(names, ","))
    local f = io.open("../mods/mymod/modinfo.lua")
    print("READ " .. (f and f:read("a") or "nothing"))
    if f then f:close() end
    print("EXISTS " .. tostring(murefileexists("../mods/other/modmain.lua")))
    print("LOADED " .. tostring(loadfile("../mods/other/modmain.lua")()))
    print("LISTED " .. table.concat(TheSim:ListFiles("../mods/mymod/", "*.lua"), ","))
    local linked = io.open("../mods/linked/secret.txt")
    print("LINKED " .. tostring(linked))
    local climbed = TheSim:FileExists("../mods/../data/scripts/main.lua")
    print("CLIMBED " .. tostring(climbed))
    local w = io.open("../mods/mymod/config.txt", "w")
    if w then w:write("kept") w:close() end)lua"));

    const zarntest::ProcessResult result = folder.Run(EndsByItselfAsTheSteamUser());
    ASSERT_FALSE(result.timedOut) << result.output;
    EXPECT_EQ(result.exitCode, 0) << result.output;
    // What the script prints goes to the program's output. A link is never taken for a mod's folder.
    for (const char* line : {"MODS mymod,other", "READ name = 'My Mod'", "EXISTS 1", "LOADED 42",
                             "LISTED modinfo.lua", "LINKED nil", "CLIMBED false"})
        EXPECT_NE(result.output.find(line), std::string::npos) << line << "\n" << result.output;
    EXPECT_EQ(result.output.find("OUTSIDE SECRET"), std::string::npos) << result.output;
    EXPECT_EQ(zarntest::ReadFile(folder.Root() / "mods" / "mymod" / "config.txt"), "kept");
}

// A "data.zip" is the game's data when it is there: whatever stands in its place is named in the log.
TEST(DataPackageTest, APackageThatCannotBeUsedIsLoggedAndTheDataFolderServes)
{
    std::string damaged = MakeStoredZip({{"scripts/main.lua", "print('FROM THE PACKAGE')"}});
    damaged[14] = char(damaged[14] ^ 0x5A); // the local header's CRC-32
    const struct
    {
        const char* what;
        std::string contents; // empty with folder set: a folder of that name
        bool folder;
        std::string logLine;
    } cases[] = {
        {"a folder", "", true, "Zip file '../data.zip' is not a readable file; it is not mounted"},
        {"an empty file", "", false, "Zip file '../data.zip' is empty!"},
        {"random bytes", std::string(4096, '\x9c'), false, "Zip file '../data.zip' is not a zip package!"},
        {"a wrong checksum", damaged, false, "Zip file entry scripts/main.lua has a wrong checksum!"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        ProgramFolder folder;
        folder.Write("data/scripts/main.lua", ScriptThatQuits("print('FROM THE DATA FOLDER')"));
        if (c.folder)
            fs::create_directories(folder.Root() / "data.zip" / "scripts");
        else
            folder.Write("data.zip", c.contents);
        const zarntest::ProcessResult result = folder.Run(EndsByItselfAsTheSteamUser());
        ASSERT_FALSE(result.timedOut) << result.output;
        EXPECT_EQ(result.exitCode, 0) << result.output;
        EXPECT_NE(result.output.find(c.logLine), std::string::npos) << result.output;
        EXPECT_NE(result.output.find("FROM THE DATA FOLDER"), std::string::npos) << result.output;
        EXPECT_EQ(result.output.find("FROM THE PACKAGE"), std::string::npos) << result.output;
    }
}

// The settings file is rewritten at every shutdown: one the client cannot read is moved aside first.
TEST(SettingsFileTest, AnUnreadableSettingsFileIsKeptAsideAndTheRunStillSavesItsOwn)
{
    ProgramFolder folder;
    folder.Write("data/scripts/main.lua", ScriptThatQuits(""));
    const char raw[] = "[graphics]\nwindow_width = 800\n\0\x7f\x80 window_x = 12\n";
    const std::string garbage(raw, sizeof(raw) - 1);
    const std::string relativeUser = fs::relative(UserFolder(folder), folder.Root()).string();
    folder.Write(relativeUser + "/settings.ini", garbage);

    const zarntest::ProcessResult result = folder.Run(EndsByItselfAsTheSteamUser());
    ASSERT_FALSE(result.timedOut) << result.output;
    EXPECT_EQ(result.exitCode, 0) << result.output;
    EXPECT_NE(folder.ReadClientLog().find("SETTINGS: SETTINGS:settings.ini is not readable; it is kept as "
                                          "SETTINGS:settings.ini.bad"),
              std::string::npos)
        << folder.ReadClientLog();
    EXPECT_EQ(zarntest::ReadFile(UserFolder(folder) / "settings.ini.bad"), garbage);
    EXPECT_NE(zarntest::ReadFile(UserFolder(folder) / "settings.ini").find("[graphics]"), std::string::npos);
}

// The sample's atlas, its map's mask atlas and the built-in font, each nested far deeper than any of them
// needs: every one is refused by name, and the client runs on until it is told to stop.
TEST(HostileDataFileTest, DeeplyNestedXmlFilesAreRefusedByNameAndTheClientRunsOn)
{
    ProgramFolder folder;
    fs::copy(fs::path(ZARN_SOURCE_DIR) / "data", folder.DataDir(),
             fs::copy_options::recursive | fs::copy_options::overwrite_existing);
    std::string deep;
    for (int i = 0; i < 100000; ++i)
        deep += "<a>";
    for (int i = 0; i < 100000; ++i)
        deep += "</a>";
    folder.Write("data/images/ui.xml", "<Atlas>" + deep + "</Atlas>");
    folder.Write("data/levels/ground_blob.xml", "<Atlas>" + deep + "</Atlas>");
    folder.Write("data/fonts/inconsolata_sdf.zip",
                 MakeStoredZip({{"font.fnt", "<?xml version=\"1.0\"?>\n<font>" + deep + "</font>"}}));

    RunOptions options;
    // Past the start-up logo, so that the scripts have loaded what they use.
    options.terminateAfter = std::chrono::milliseconds(5000);
    const zarntest::ProcessResult result = folder.Run(options);
    ASSERT_FALSE(result.timedOut) << result.output.substr(0, 4000);
    EXPECT_EQ(result.exitCode, 0) << result.output.substr(0, 4000);
    for (const char* name : {"images/ui.xml", "levels/ground_blob.xml", "fonts/inconsolata_sdf.zip"})
        EXPECT_NE(result.output.find(std::string(name) + " is refused: its XML nests elements deeper than 64 levels"),
                  std::string::npos)
            << name << "\n"
            << result.output.substr(0, 4000);
}

} // namespace
} // namespace programtest
