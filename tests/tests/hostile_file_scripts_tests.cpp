// Scripts are untrusted: what a script names through the file, save and mount rows must stay where the game
// put it. A table of hostile snippets runs in one client: each is refused with a clear answer (a nil with
// its message, a false callback, a log line), what it aimed at is untouched afterwards, and the client runs
// on and ends cleanly under the sanitizers.

#include "program_run.h"

#include <gtest/gtest.h>

#include <zlib.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace programtest
{
namespace
{

namespace fs = std::filesystem;

std::string Base64(const std::string& bytes)
{
    static const char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    for (size_t i = 0; i < bytes.size(); i += 3)
    {
        uint32_t group = uint32_t(uint8_t(bytes[i])) << 16;
        if (i + 1 < bytes.size())
            group |= uint32_t(uint8_t(bytes[i + 1])) << 8;
        if (i + 2 < bytes.size())
            group |= uint32_t(uint8_t(bytes[i + 2]));
        out += kAlphabet[(group >> 18) & 63];
        out += kAlphabet[(group >> 12) & 63];
        out += i + 1 < bytes.size() ? kAlphabet[(group >> 6) & 63] : '=';
        out += i + 2 < bytes.size() ? kAlphabet[group & 63] : '=';
    }
    return out;
}

// A compressed persistent string whose header claims about a gigabyte of text for a megabyte of junk.
std::string ClaimingCompressedString()
{
    std::string junk(1u << 20, '\0');
    uint32_t state = 7;
    for (char& byte : junk)
    {
        state = state * 1103515245u + 12345u;
        byte = char(state >> 24);
    }
    junk[0] = char(0x78);
    junk[1] = char(0xDA);
    std::string blob;
    for (uint32_t word : {1u, 16u, uint32_t(junk.size()) * 1000u, uint32_t(junk.size())})
        for (int i = 0; i < 4; ++i)
            blob += char(word >> (8 * i));
    return "MURE     1D" + Base64(blob + junk);
}

// Each case is a function returning whether the client behaved (refused, or did the harmless thing) and
// what it answered; the prelude prints one line per case.
std::string HostileScript(const std::string& claiming)
{
    const std::string cases = R"lua(
local function get(name)
    local ok, text = "no callback", nil
    TheSim:GetPersistentString(name, function(success, data) ok, text = success, data end)
    return ok, text
end
local function set(name, data)
    local ok = "no callback"
    TheSim:SetPersistentString(name, data, false, function(success) ok = success end)
    return ok
end
local claiming = ")lua" + claiming + R"lua("
local cases = {
    {"read through a linked folder of the data", function()
        local f, err = io.open("linkout/secret.txt") return f == nil, err end},
    {"write through a linked folder of the data", function()
        local f, err = io.open("linkout/new.txt", "w") return f == nil, err end},
    {"read through a linked folder of the saves", function()
        local ok, text = get("savelink/secret.txt") return ok == false, text end},
    {"write through a linked folder of the saves", function()
        local ok = set("savelink/new.txt", "x") return ok == false, ok end},
    {"save beside a link planted as its temporary file", function()
        local ok = set("victim", "SAVE DATA") local back, text = get("victim")
        return ok == true and back == true and text == "SAVE DATA", text end},
    {"texture report over a save", function()
        TheSim:PrintTextureInfo("SAVEGAME:victim") local back, text = get("victim")
        return text == "SAVE DATA", text end},
    {"texture report over the login key", function()
        TheSim:PrintTextureInfo("AGREEMENTS:login_token.key") return true, "see the key file" end},
    {"compressed text claiming a gigabyte", function()
        local text = TheSim:DecodeMureData(claiming) return text == "", #text end},
    {"save folder sharing the hash of AGREEMENTS", function()
        TheSim:SetSaveGameDirectory("B(REEMENTS")
        local key, keyText = get("login_token.key")
        local ini = get("settings.ini")
        local listed = TheSim:ListFiles("B(REEMENTS:", "*")
        TheSim:SetOnlineEnabled(false)
        return key == false and ini == false and #listed == 0, tostring(keyText) .. " " .. #listed end},
    {"save folder sharing the hash of SETTINGS", function()
        TheSim:SetSaveGameDirectory("T&TTINGS") return true, "see settings.ini" end},
}
)lua";
    return ScriptThatQuits(R"lua(
    for _, case in ipairs(cases) do
        local ran, behaved, answer = pcall(case[2])
        print(string.format("CASE %s: %s (%s)", case[1], tostring(ran and behaved), tostring(answer)))
    end
    print("CASES DONE"))lua",
                           cases);
}

TEST(HostileFileScriptsTest, AreRefusedAndTheClientRunsOn)
{
    ProgramFolder folder;
    const fs::path user = UserFolder(folder);
    const fs::path outside = folder.Root() / "outside";
    folder.Write("outside/secret.txt", "OUTSIDE SECRET");
    folder.Write("outside/victim_target", "ORIGINAL");
    const std::string key(32, 'K');
    const std::string relativeUser = fs::relative(user, folder.Root()).string();
    folder.Write(relativeUser + "/Agreements/login_token.key", key);
    fs::permissions(user / "Agreements" / "login_token.key", fs::perms::owner_read | fs::perms::owner_write);
    folder.Write(relativeUser + "/Agreements/settings.ini", "[DATA COLLECTION]\nenabled = true\n");
    fs::create_directories(user / "saves");
    fs::create_directory_symlink(outside, folder.DataDir() / "linkout");
    fs::create_directory_symlink(outside, user / "saves" / "savelink");
    fs::create_symlink(outside / "victim_target", user / "saves" / "victim.tmp");
    folder.Write("data/scripts/main.lua", HostileScript(ClaimingCompressedString()));

    RunOptions options;
    options.environment["ZARN_STEAM_USER_ID"] = kSteamUser;
    options.terminateAfter = std::chrono::milliseconds(0);
    const zarntest::ProcessResult result = folder.Run(options);
    ASSERT_FALSE(result.timedOut) << result.output;
    EXPECT_EQ(result.exitCode, 0) << result.output;
    EXPECT_EQ(result.output.find("AddressSanitizer"), std::string::npos) << result.output;
    EXPECT_EQ(result.output.find("runtime error"), std::string::npos) << result.output;

    // What the script prints goes to the program's output, the engine's lines to the log as well.
    const std::string& output = result.output;
    ASSERT_NE(output.find("CASES DONE"), std::string::npos) << output;
    for (const char* name : {"read through a linked folder of the data", "write through a linked folder of the data",
                             "read through a linked folder of the saves", "write through a linked folder of the saves",
                             "save beside a link planted as its temporary file", "texture report over a save",
                             "texture report over the login key", "compressed text claiming a gigabyte",
                             "save folder sharing the hash of AGREEMENTS", "save folder sharing the hash of SETTINGS"})
        EXPECT_NE(output.find(std::string("CASE ") + name + ": true"), std::string::npos) << name << "\n" << output;

    // The clear answers: the io error text, and the log lines of the refused reports.
    EXPECT_NE(output.find("CASE read through a linked folder of the data: true (linkout/secret.txt: "),
              std::string::npos)
        << output;
    const std::string log = folder.ReadClientLog();
    EXPECT_NE(log.find("PrintTextureInfo: 'AGREEMENTS:login_token.key' is not a file name of LOGGING:"),
              std::string::npos)
        << log;

    // Nothing outside was read into the game or written, and the game's own files stayed its own.
    EXPECT_EQ(output.find("OUTSIDE SECRET"), std::string::npos) << output;
    EXPECT_EQ(zarntest::ReadFile(outside / "victim_target"), "ORIGINAL");
    EXPECT_FALSE(fs::exists(outside / "new.txt"));
    EXPECT_EQ(zarntest::ReadFile(user / "saves" / "victim"), "MURE     1 SAVE DATA");
    EXPECT_EQ(zarntest::ReadFile(user / "Agreements" / "login_token.key"), key);
    EXPECT_NE(zarntest::ReadFile(user / "Agreements" / "settings.ini").find("enabled = false"), std::string::npos);
    EXPECT_FALSE(fs::exists(user / "B(REEMENTS" / "settings.ini"));
    EXPECT_TRUE(fs::exists(user / "settings.ini"));
    EXPECT_FALSE(fs::exists(user / "T&TTINGS" / "settings.ini"));
}

} // namespace
} // namespace programtest
