// Scripts and mods are untrusted: every snippet here reached freed or foreign memory, undefined behaviour,
// a process crash or a deadlock through the game's own bindings. Each is refused with a Lua error or
// handled, and the game goes on running (the sanitizer build checks every step).

#include "game_test_support.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

namespace gametest
{
namespace
{

using testing::HasSubstr;
using testing::StartsWith;

// The counting script, plus a trap on the global table that keeps the engine's own functions that look up
// the entry points (it runs the trap for each entry point the script leaves out) and an optional global by
// name (the profiler's capture header).
const std::string kTrappingScript = std::string(kCountingScript) + R"(
local kept = {OnGesture = "grabbed", GetProfilerMetaData = "byName"}
setmetatable(_G, {__index = function(t, key)
    local as = kept[key]
    if as ~= nil and rawget(t, as) == nil then rawset(t, as, debug.getinfo(2, "f").func) end
end})
)";

struct Snippet
{
    const char* what;
    const char* code;
    // A Lua error holding this text, or (refused false) results beginning with it.
    const char* expected;
    bool refused;
};

const Snippet kSnippets[] = {
    // The binder's finaliser and text form given values of other types.
    {"a file as the simulation", "getmetatable(TheSim).__gc(io.stdout)", "Sim expected, got FILE*", true},
    {"an entity as the simulation", "getmetatable(TheSim).__gc(TheSim:CreateEntity())", "Sim expected, got Entity",
     true},
    {"the simulation as an entity", "getmetatable(TheSim:CreateEntity()).__gc(TheSim)", "Entity expected, got Sim",
     true},
    {"a file's text form", "return getmetatable(TheSim).__tostring(io.stdout)", "Sim expected, got FILE*", true},
    // Type confusion through the debug library.
    {"the simulation as a file", "debug.setmetatable(TheSim, getmetatable(io.stdout)) return TheSim:read('l')",
     "the metatable of a userdata cannot be changed", true},
    {"a file as the simulation, by metatable",
     "local f = io.tmpfile() debug.setmetatable(f, getmetatable(TheSim)) return f:GetTick()",
     "the metatable of a userdata cannot be changed", true},
    {"a raw pointer as the simulation", "local _, row = debug.getupvalue(TheSim.GetTick, 1) return TheSim.GetSimTime(row)",
     "Sim expected", true},
    {"a raw pointer given the simulation's metatable",
     "local _, row = debug.getupvalue(TheSim.GetTick, 1) debug.setmetatable(row, getmetatable(TheSim)) "
     "return TheSim.GetSimTime(row)",
     "the metatable of a userdata cannot be changed", true},
    {"an upvalue address as the simulation", "return TheSim.GetSimTime(debug.upvalueid(TheSim.GetTick, 1))",
     "Sim expected", true},
    // Method closures whose row was replaced.
    {"a row replaced by a number", "debug.setupvalue(TheSim.GetTimeScale, 1, 0) return TheSim:GetTimeScale()",
     "Sim method closure was altered", true},
    {"an entity row in a simulation method",
     "local _, row = debug.getupvalue(Entity.GetName, 1) debug.setupvalue(TheSim.GetRealTime, 1, row) "
     "return TheSim:GetRealTime()",
     "Sim method closure was altered", true},
    // Numbers that cannot be whole seconds.
    {"a profile of NaN seconds", "TheSim:Profile(0/0)", "(not a number)", true},
    // The engine's own protected functions, reached through the debug library and called with junk.
    {"the entry-point lookup called by a script", "return type(grabbed), select('#', grabbed(nil)), "
                                                  "select('#', grabbed(io.stdout))",
     "function|18|18", false},
    // The interpreter's unbounded C recursion in nested closes.
    {"nested coroutine closes", R"lua(
        local coro = false
        for i = 1, 20000 do
            local previous = coro
            coro = coroutine.create(function()
                local cc <close> = setmetatable({}, {__close = function()
                    if previous then assert(coroutine.close(previous)) end end})
                coroutine.yield()
            end)
            assert(coroutine.resume(coro))
        end
        return coroutine.close(coro))lua",
     "false|", false},
    // A capture toggled from inside the capture's own header.
    {"the profiler toggled while writing its capture",
     "function GetProfilerMetaData() TheSim:ToggleFrameProfiler() return {depth = 1} end "
     "TheSim:ToggleFrameProfiler() TheSim:ToggleFrameProfiler() GetProfilerMetaData = nil return 'written'",
     "written", false},
    {"the lookup of a global by name called by a script",
     "TheSim:ToggleFrameProfiler() TheSim:ToggleFrameProfiler() "
     "return type(byName), select('#', byName(nil)), select('#', byName(io.stdout)), select('#', byName(7))",
     "function|0|0|0", false},
    // Script numbers off the int range where the engine wants an int.
    {"cursor hot spot", "TheSim:CreateCursor('x', 'y', 0/0, 0/0) return 'ok'", "ok", false},
    {"gamepad rumble", "TheSim:GamepadRumble(-2147483649, 0, 0) return 'ok'", "ok", false},
    {"gamepad appearance", "return select('#', TheSim:GetGamepadAppearance(-2147483649))", "1", false},
    {"mouse constraint", "TheSim:SetMouseConstrainMode(0/0) return 'ok'", "ok", false},
    {"maximum resolution", "TheSim:SetMaxYResolution(-2147483649) return 'ok'", "ok", false},
    {"stashed play instance", "TheSim:StashPlayInstance(-2147483649) return TheSim:GetStashedPlayInstance()",
     "-2147483648", false},
    {"memory report interval", "TheSim:SetMemInfoTrackingInterval(-2147483649) return 'ok'", "ok", false},
    {"reskin of the largest id", "TheSim:ReskinEntity(math.maxinteger) return 'ok'", "ok", false},
    {"profile of a huge negative time", "TheSim:Profile(-2147483649) TheSim:Profile(0) return 'ok'", "ok", false},
    {"display name", "return options:GetDisplayName(-2147483649)", "", false},
    {"display modes", "return options:GetNumDisplayModes(1e300)", "-1", false},
    {"utf8 position", "return select('#', require('lua-utf8').codepoint('abc', math.mininteger))", "0", false},
};

using HostileScriptTest = GameTest;

TEST_F(HostileScriptTest, EverySnippetIsRefusedOrHandledAndTheGameRunsOn)
{
    WriteScript(kTrappingScript);
    StartGame();
    ASSERT_EQ(Run("options = TheSim:CreateEntity():AddGraphicsOptions() return type(grabbed)"), "function");
    for (const Snippet& snippet : kSnippets)
    {
        SCOPED_TRACE(snippet.what);
        const std::string result = Run(snippet.code);
        if (snippet.refused)
        {
            EXPECT_THAT(result, StartsWith("error: ")) << snippet.code;
            EXPECT_THAT(result, HasSubstr(snippet.expected)) << snippet.code;
        }
        else
        {
            EXPECT_THAT(result, StartsWith(snippet.expected)) << snippet.code;
        }
        EXPECT_EQ(Run("return math.type(TheSim:GetTick()), tostring(TheSim):sub(1, 5)"), "float|Sim (");
        ASSERT_TRUE(Frame());
    }
    EXPECT_GT(ScriptCount("ticks"), 0);
}

// Every row of the game's classes called with numbers of every kind (NaN, the infinities, values past the
// int and integer ranges) and as many of them as a row may read. A number converted unchecked to an
// integer is undefined behaviour, which the sanitizer build stops at.
TEST_F(HostileScriptTest, EveryRowTakesNumbersOfAnySize)
{
    StartGame();
    const std::string counts = Run(R"lua(
        local skip = {Quit = true, Crash = true, ForceAbort = true, Reset = true, SetMemoryTracking = true,
            LaunchProfiler = true, OpenGameSaveFolder = true, OpenGameLogFolder = true, SetOnlineEnabled = true,
            SetSaveGameDirectory = true, MountSave = true, CreateFeedback = true, DebugPushJsonMessage = true}
        local sets = {{}, {0/0}, {1/0}, {-1/0}, {-2147483649}, {2147483648}, {math.mininteger}, {math.maxinteger},
            {1e308, -1e308}, {0/0, 0/0, 0/0, 0/0, 0/0, 0/0, 0/0, 0/0}, {2^63, -2^63, 1e300, -1e300, 2^31, -2^31},
            {-1, -1, -1, -1, -1, -1, -1, -1}}
        local function fuzz(object, class)
            local names = {}
            for name, row in pairs(class) do
                if type(row) == 'function' and not skip[name] then names[#names + 1] = name end
            end
            table.sort(names)
            for _, name in ipairs(names) do
                for _, args in ipairs(sets) do
                    pcall(class[name], object, table.unpack(args, 1, 8))
                end
            end
            return #names
        end
        local entity = TheSim:CreateEntity()
        local options = entity:AddGraphicsOptions()
        return fuzz(TheSim, Sim), fuzz(options, GraphicsOptions), fuzz(entity, Entity)
    )lua");
    // The rows reached, at least as many as the classes had when this was written less the skipped ones.
    int simRows = 0;
    int optionRows = 0;
    int entityRows = 0;
    ASSERT_EQ(std::sscanf(counts.c_str(), "%d|%d|%d", &simRows, &optionRows, &entityRows), 3) << counts;
    EXPECT_GE(simRows, 235);
    EXPECT_GE(optionRows, 24);
    EXPECT_GE(entityRows, 93);
    Run("TheSim:Profile(0) TheSim:SetTimeScale(1)");
    EXPECT_EQ(Run("return math.type(TheSim:GetTick())"), "float");
    EXPECT_TRUE(Frame());
}

} // namespace
} // namespace gametest
