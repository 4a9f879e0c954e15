// The window's settings read from the player's game-settings save through the scripts' own settings
// module, in a Lua state of their own that has the host's reduced libraries.

#include "game_test_support.h"

#include "gamelib/game_settings.h"
#include "simlib/mure_envelope.h"

#include <string>

namespace gametest
{
namespace
{

// The scripts' settings module: defaults, overridden by the save's "key=value" lines.
const char* kSettingsModule = R"lua(
local M = {}
function M.CreateReadOnlySettings()
    local settings = { values = { ["graphics.fullscreen"] = false, ["graphics.max_y_resolution"] = 720 } }
    function settings:Get(key) return self.values[key] end
    function settings:LoadAsReadOnly(text)
        for key, value in text:gmatch("([%w%._]+)=([^\n]+)") do
            if value == "true" then self.values[key] = true
            elseif value == "false" then self.values[key] = false
            else self.values[key] = tonumber(value) end
        end
    end
    return settings
end
return M
)lua";

// Adds a SAVEGAME mount on <root>/saves to the mounts of GameTest. Each test writes the module,
// the save, both or neither before it calls Load; the base TearDown unmounts everything again.
class GameSettingsTest : public GameTest
{
protected:
    void SetUp() override
    {
        GameTest::SetUp();
        zarn::MountDirectory((mRoot.Path() / "saves").c_str(), "SAVEGAME", true);
    }

    void WriteModule(const std::string& text) { mRoot.Write("data/scripts/settings/gamesettings.lua", text); }
    void WriteSave(const std::string& text) { mRoot.Write("saves/gamesettings", text); }
};

TEST_F(GameSettingsTest, WithoutASaveTheScriptsDefaultsHold)
{
    WriteModule(kSettingsModule);
    GameSettings settings;
    // A missing save is no failure: Load succeeds and the module's own values stay as they were.
    EXPECT_TRUE(settings.Load());
    EXPECT_FALSE(settings.GetBool("graphics.fullscreen"));
    EXPECT_EQ(settings.GetInt("graphics.max_y_resolution"), 720);
}

TEST_F(GameSettingsTest, SavedValuesAreReadPlainOrEnveloped)
{
    WriteModule(kSettingsModule);
    // The fraction tests the conversion as well: the script turns the text into the number 1080.9,
    // and GetInt cuts it to 1080.
    const std::string save = "graphics.fullscreen=true\ngraphics.max_y_resolution=1080.9\n";
    // The same text goes in plain and in both forms EncodeMureData can make, and all three have to
    // read alike.
    for (const std::string& file : {save, EncodeMureData(save, false), EncodeMureData(save, true)})
    {
        WriteSave(file);
        GameSettings settings;
        ASSERT_TRUE(settings.Load());
        EXPECT_TRUE(settings.GetBool("graphics.fullscreen"));
        EXPECT_EQ(settings.GetInt("graphics.max_y_resolution"), 1080);
        // Close gives up the Lua state, after which GetLuaState returns null.
        settings.Close();
        EXPECT_EQ(settings.GetLuaState(), nullptr);
    }
}

TEST_F(GameSettingsTest, ModuleWithoutLoadAsReadOnlyFailsOnceASaveExists)
{
    WriteModule(R"lua(
return { CreateReadOnlySettings = function()
    return { Get = function(self, key) return 5 end }
end })lua");
    {
        // Without a save LoadAsReadOnly is not needed, so its absence goes unnoticed here; the
        // same module fails below only because a save exists.
        GameSettings settings;
        EXPECT_TRUE(settings.Load());
    }
    WriteSave("graphics.fullscreen=true\n");
    GameSettings settings;
    EXPECT_FALSE(settings.Load());
    EXPECT_EQ(CountLogLines("Error: 'LoadAsReadOnly' function not found in the settings table."), 1u);
    // The state stays open and answers from what the scripts made.
    EXPECT_EQ(settings.GetInt("graphics.max_y_resolution"), 5);
}

TEST_F(GameSettingsTest, ScriptFailuresAreLoggedAndValuesReadAsNone)
{
    const struct
    {
        const char* what;
        const char* module; // null: no module file
        const char* save;
        // Only the start of the expected line, since FindInOrder matches by prefix; the Lua error
        // text after it is left open.
        const char* logged;
    } cases[] = {
        {"no module", nullptr, nullptr, "Error running Lua: "},
        {"module raises", "error('broken module')", nullptr, "Error running Lua: "},
        {"load raises",
         "return { CreateReadOnlySettings = function() return { Get = function() return true end, "
         "LoadAsReadOnly = function() error('bad save') end } end }",
         "x=1", "Error calling LoadAsReadOnly function: "},
    };
    for (const auto& c : cases)
    {
        // Clears what the previous case wrote, so that a null module or save really means no file.
        // Removing a file that does not exist is not an error.
        std::filesystem::remove(mRoot.Path() / "data/scripts/settings/gamesettings.lua");
        std::filesystem::remove(mRoot.Path() / "saves/gamesettings");
        if (c.module != nullptr)
            WriteModule(c.module);
        if (c.save != nullptr)
            WriteSave(c.save);
        GameSettings settings;
        EXPECT_FALSE(settings.Load()) << c.what;
        EXPECT_GE(FindInOrder({c.logged})[0], 0) << c.what;
    }
    // Without a settings table the getters say so and give nothing.
    std::filesystem::remove(mRoot.Path() / "data/scripts/settings/gamesettings.lua");
    GameSettings settings;
    // The result is ignored because the failure is intended: with no module there is no settings
    // table for the getters to ask.
    settings.Load();
    EXPECT_FALSE(settings.GetBool("graphics.fullscreen"));
    EXPECT_EQ(settings.GetInt("graphics.max_y_resolution"), 0);
    // At least two, as each of the two getters above logs the line once.
    EXPECT_GE(CountLogLines("Error: 'TheGameSettings' doesn't exist. Did we fail earlier?"), 2u);
}

TEST_F(GameSettingsTest, GettersKeepTheStackAndSurviveOddValues)
{
    // The values that do not convert plainly: 1e300 is beyond an int and NaN has no integer value,
    // so both read as 0; the string "1080" is not parsed and reads as 0 too; -7.9 is cut towards
    // zero to -7, not rounded down to -8. The key "raise" makes Get itself fail.
    WriteModule(R"lua(
return { CreateReadOnlySettings = function()
    local values = { huge = 1e300, nan = 0/0, text = "1080", negative = -7.9 }
    return {
        LoadAsReadOnly = function() end,
        Get = function(self, key)
            if key == "raise" then error("no such key") end
            return values[key]
        end,
    }
end })lua");
    GameSettings settings;
    ASSERT_TRUE(settings.Load());
    lua_State* L = settings.GetLuaState();
    const int depth = lua_gettop(L);
    // Six getter calls a round, 300 in all, so even one value left behind per call would show in
    // the stack depth compared afterwards.
    for (int i = 0; i < 50; ++i)
    {
        EXPECT_EQ(settings.GetInt("huge"), 0);
        EXPECT_EQ(settings.GetInt("nan"), 0);
        EXPECT_EQ(settings.GetInt("text"), 0);
        EXPECT_EQ(settings.GetInt("negative"), -7);
        // Lua would treat this number as true in a condition, but GetBool does not.
        EXPECT_FALSE(settings.GetBool("negative"));
        EXPECT_FALSE(settings.GetBool("raise"));
    }
    EXPECT_EQ(lua_gettop(L), depth);
    EXPECT_GE(FindInOrder({"Error calling Get function: "})[0], 0);
}

// The module's functions can reach the engine functions that call them (debug.getinfo) and call those with
// any value; the engine's side must take nothing from such a call as a pointer.
TEST_F(GameSettingsTest, TheEnginesCallersCalledByTheScriptsTakeNoPointers)
{
    // Level 3 in getinfo is the function that called LoadAsReadOnly or Get: level 0 is getinfo, 1
    // is prod and 2 the method. Calling it again can lead back into prod, so the count stops the
    // recursion after four rounds. The junk covers a full userdata, a number, a string, no
    // argument and a light userdata that points to something else.
    WriteModule(R"lua(
return { CreateReadOnlySettings = function()
    local calls = 0
    local function prod()
        local caller = debug.getinfo(3, "f").func
        calls = calls + 1
        if calls > 4 then return end
        for _, junk in ipairs({ io.stdout, 42, "text" }) do pcall(caller, junk) end
        pcall(caller)
        pcall(caller, debug.upvalueid(prod, 1))
    end
    return {
        LoadAsReadOnly = function(self, text) prod() end,
        Get = function(self, key) prod() return calls end,
    }
end })lua");
    // The save has to exist for Load to call LoadAsReadOnly, the first way into prod.
    WriteSave("graphics.fullscreen=true\n");
    GameSettings settings;
    ASSERT_TRUE(settings.Load());
    // Get returns the number of prod calls, so a positive value shows that the calls took place
    // and that the getter still works after them.
    EXPECT_GT(settings.GetInt("any"), 0);
}

TEST_F(GameSettingsTest, StateHasTheHostsReducedLibraries)
{
    // Each probe is true when its condition holds. The loadlib probe accepts a missing function as
    // well as one that raises or returns no library. The binary probe dumps a function to bytecode
    // and expects load to refuse it by returning nil.
    WriteModule(R"lua(
return { CreateReadOnlySettings = function()
    local probes = {
        execute = os.execute == nil, getenv = os.getenv == nil, popen = io.popen == nil,
        clock = type(os.clock) == "function", loadlib = package.loadlib == nil or (function()
            local ok, library = pcall(package.loadlib, "x", "y")
            return not ok or library == nil
        end)(),
        binary = not load(string.dump(function() end)),
        platform = PLATFORM ~= nil,
    }
    return { LoadAsReadOnly = function() end, Get = function(self, key) return probes[key] end }
end })lua");
    GameSettings settings;
    ASSERT_TRUE(settings.Load());
    for (const char* probe : {"execute", "getenv", "popen", "clock", "loadlib", "binary", "platform"})
        EXPECT_TRUE(settings.GetBool(probe)) << probe;
}

} // namespace
} // namespace gametest
