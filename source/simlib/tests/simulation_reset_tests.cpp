/*
 * Starts simulations from small main scripts and checks what a reset sets up: the bound TheSim
 * object, the globals, the entity table, the script hooks and the input callbacks. A test writes
 * or passes script text, resets the simulation, then runs Lua snippets whose results come back
 * joined by a bar. Script functions note their calls in a Lua table, which Calls() returns as text
 * and empties, so a bare Calls() drops what came before. The launch count, the last Lua error and
 * the hash lookup are shared by all simulations, so tests compare or clear them.
 */
#include "lua_test_support.h"

#include "simlib/lua_host_globals.h"
#include "simlib/simulation.h"
#include "util/string_hash.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace
{

using luatest::CountLogged;
using luatest::SimulationTest;
using testing::HasSubstr;
using testing::MatchesRegex;

TEST_F(SimulationTest, TheSimIsTheOneBoundObjectOfItsClass)
{
    ASSERT_TRUE(Start());
    EXPECT_THAT(Run("return tostring(TheSim)"), MatchesRegex("Sim \\(0x[0-9a-f]+\\)"));
    // The class table offers no way to make a second object, and TheSim finds its methods through
    // __index.
    EXPECT_EQ(Run("return Sim.new, getmetatable(Sim).__call, getmetatable(TheSim).__index == Sim"), "nil|nil|true");
    // Each method checks its self argument. The second call uses a dot instead of a colon, so self
    // is missing; the error text comes back as the result of Run.
    EXPECT_THAT(Run("return Sim.GetTick(5)"), HasSubstr("Sim expected, got number"));
    EXPECT_THAT(Run("return TheSim.GetTick()"), HasSubstr("Sim expected, got no value"));
}

TEST_F(SimulationTest, InstanceParametersAreSeenOnlyWhileTheMainScriptRuns)
{
    // Built by hand because the parameters have to be in place before Reset runs the main script.
    mSimulation = std::make_unique<cSimulation>(&mGame);
    mSimulation->SetInstanceParameters("{\"seed\":7}");
    mData.Write("scripts/main.lua", std::string(luatest::kRecordingEntryPoints) + "seen = json_instance_params");
    ASSERT_TRUE(mSimulation->Reset());
    // The global is gone after the reset, so a script that needs it later must keep a copy, as
    // seen does here.
    EXPECT_EQ(Run("return seen, json_instance_params"), "{\"seed\":7}|nil");
}

TEST_F(SimulationTest, EachSimulationCountsAsALaunchAndHasItsOwnState)
{
    // The count is shared by the whole process, so only its growth is compared.
    const int32_t launches = cSimulation::GetNumLaunches();
    ASSERT_TRUE(Start("value = 1"));
    EXPECT_EQ(cSimulation::GetNumLaunches(), launches + 1);
    ASSERT_TRUE(Start());
    EXPECT_EQ(cSimulation::GetNumLaunches(), launches + 2);
    // The value set by the first simulation's script is nil here, since the second has a Lua state
    // of its own.
    EXPECT_EQ(Run("return value, type(Ents), RUN_GLOBAL_INIT"), "nil|table|true");
    mSimulation.reset();
    // Two states were closed: one when the second start replaced its simulation, one by the
    // reset() above.
    EXPECT_EQ(CountLogged("Lua allocs: "), 2u);
    EXPECT_EQ(CountLogged("lua_close took "), 2u);
}

TEST_F(SimulationTest, EntitiesCreatedByTheScriptsAreFiledInEnts)
{
    ASSERT_TRUE(Start());
    EXPECT_EQ(Run("local a, b = TheSim:CreateEntity(), TheSim:CreateEntity() "
                  "return Ents[a:GetGUID()].Entity == a, Ents[b:GetGUID()].Entity == b, a:GetGUID() ~= b:GetGUID()"),
              "true|true|true");
}

TEST_F(SimulationTest, EntityEventsReachTheirScriptEntryPoints)
{
    ASSERT_TRUE(Start(
        "function PushEntityEvent(guid, name, data) calls[#calls + 1] = 'event ' .. guid .. ' ' .. "
        "name .. ' ' .. tostring(data) end "
        "function RemoveEntity(guid) calls[#calls + 1] = 'remove ' .. guid end "
        "function OnEntityPermanentFlagsChanged(guid, a, b) calls[#calls + 1] = 'flags ' .. guid .. ' ' .. a .. ' ' .. "
        "b end"));
    Calls();
    mSimulation->PushEntityEvent("onhit", 3);
    // The writer leaves one value on the Lua stack, which becomes the third argument of
    // PushEntityEvent. The call empties the writer, so it can't be used twice.
    EntityEventDataWriter writer = [](lua_State* L) { lua_pushinteger(L, 99); };
    mSimulation->PushEntityEventWithData("ondata", 4, writer);
    EXPECT_FALSE(writer);
    mSimulation->RemoveEntity(5);
    // The GUID goes first and the array follows, so the hook receives 6, 7, -8.
    const int64_t arguments[] = {7, -8};
    mSimulation->CallEntityFunction(EntityHook::PermanentFlagsChanged, 6, arguments, 2);
    EXPECT_EQ(Calls(), "event 3 onhit nil event 4 ondata 99 remove 5 flags 6 7 -8");
}

// A hook is looked up by its name on every call: what the scripts put there last is what runs, even through
// the globals' metamethods, and a hook that fails or is missing is reported without disturbing the stack.
TEST_F(SimulationTest, EntityHooksAreFoundByNameOnEveryCall)
{
    // The script runs after the start and changes the hook; a null error means that none may be
    // reported.
    struct Case
    {
        const char* script;
        const char* calls;
        const char* error;
    };
    const Case cases[] = {
        {"", "wake 6", nullptr},
        {"OnEntityWake = function(guid) calls[#calls + 1] = 'again ' .. guid end", "again 6", nullptr},
        {"OnEntityWake = nil setmetatable(_G, {__index = function(_, name) if name == 'OnEntityWake' then "
         "return function(guid) calls[#calls + 1] = 'meta ' .. guid end end end})",
         "meta 6", nullptr},
        {"OnEntityWake = nil setmetatable(_G, {__index = function(_, name) error('undeclared ' .. name) end})", "",
         "undeclared OnEntityWake"},
        {"OnEntityWake = function() error('wake failed') end", "", "wake failed"},
        {"OnEntityWake = nil", "", "attempt to call"},
    };
    for (const Case& test : cases)
    {
        SCOPED_TRACE(test.script);
        // A fresh simulation for each case, so that a replaced hook or a metatable on _G does not
        // reach the next one.
        ASSERT_TRUE(Start("function OnEntityWake(guid) calls[#calls + 1] = 'wake ' .. guid end"));
        Run(test.script);
        Calls();
        // The last error outlives a simulation, so one left from an earlier case would be taken
        // for this one's.
        cSimulation::ClearLuaError();
        lua_State* L = mSimulation->GetLuaState();
        const int top = lua_gettop(L);
        mSimulation->CallEntityFunction(EntityHook::Wake, 6, nullptr, 0);
        EXPECT_EQ(lua_gettop(L), top);
        EXPECT_EQ(Calls(), test.calls);
        const char* error = cSimulation::GetLastLuaError();
        if (test.error != nullptr)
            EXPECT_THAT(std::string(error != nullptr ? error : ""), HasSubstr(test.error));
        else
            EXPECT_EQ(error, nullptr);
        cSimulation::ClearLuaError();
    }
}

TEST(ZoneNames, AreCutToTheirBuffer)
{
    char buffer[128];
    EXPECT_EQ(FormatZoneName(buffer, "lua: %s", "tick"), 9);
    EXPECT_STREQ(buffer, "lua: tick");
    const std::string longName(200, 'n');
    // The result is the length written, not the length wanted: 128 bytes hold 127 characters and
    // the terminator, here 5 of prefix and 122 of the name.
    EXPECT_EQ(FormatZoneName(buffer, "lua: %s", longName.c_str()), 127);
    EXPECT_EQ(std::string(buffer), "lua: " + longName.substr(0, 122));
}

TEST_F(SimulationTest, ModNamespacesAreRegisteredByName)
{
    const std::string table = "MOD_RPC = {['Mod One'] = {}, [5] = {}, [true] = {}}";
    ASSERT_TRUE(Start(table));
    // With no lookup installed the string key is reported as failed.
    EXPECT_EQ(CountLogged("Failed to register mod namespace \"Mod One\""), 1u);

    HashStringLookup lookup;
    gHashStringLookup = &lookup;
    // Drops the failure line of the first start, so the counts below belong to the second.
    zarntest::ClearCapturedLog();
    ASSERT_TRUE(Start(table));
    // Detached here because the lookup is a local of this test.
    gHashStringLookup = nullptr;
    EXPECT_EQ(CountLogged("Registering mod namespace \"Mod One\""), 1u);
    // One line for three keys: the number and the boolean are passed over.
    EXPECT_EQ(CountLogged("mod namespace"), 1u);
    // The hash ignores case, while the stored name keeps its own.
    EXPECT_STREQ(lookup.Find(HashString("mod one")), "Mod One");

    // A value of another type does not stop the start and adds no log line, so the count stays at
    // 1.
    ASSERT_TRUE(Start("MOD_RPC = 'not a table'"));
    EXPECT_EQ(CountLogged("mod namespace"), 1u);
}

// Scripts set their input callbacks through TheSim; this subclass gives them a way to set the one the
// reset reads, registered the way a game subclass registers its classes.
class CallbackSimulation : public cSimulation
{
public:
    using cSimulation::cSimulation;
    void RegisterLua() override
    {
        // The closure carries the simulation as its upvalue, which is how the static function
        // below finds its object.
        lua_pushlightuserdata(GetLuaState(), this);
        lua_pushcclosure(GetLuaState(), &SetGamepadConnected, 1);
        lua_setglobal(GetLuaState(), "SetGamepadConnectedFn");
    }

private:
    static int SetGamepadConnected(lua_State* L)
    {
        auto* self = static_cast<CallbackSimulation*>(lua_touserdata(L, lua_upvalueindex(1)));
        // Leaves exactly one value on the stack, nil if no argument was given, for luaL_ref to pop
        // and store.
        lua_settop(L, 1);
        self->SetInputCallback(kInputGamepadConnected, luaL_ref(L, LUA_REGISTRYINDEX));
        return 0;
    }
};

TEST_F(SimulationTest, ConnectedGamepadsAreAnnouncedOnceTheScriptsListen)
{
    mGame.gamepads = {{2, "second pad"}, {1, "first pad"}};
    const std::string listen = "function Start() SetGamepadConnectedFn(function(id, name) "
                               "calls[#calls + 1] = id .. ' ' .. name end) end";
    mData.Write("scripts/main.lua", std::string(luatest::kRecordingEntryPoints) + listen);
    CallbackSimulation listening(&mGame);
    ASSERT_TRUE(listening.Reset());
    // The pads were listed as 2, 1 and are announced as 1, 2. The callback is set inside Start(),
    // so the announcement comes after that call but still within Reset.
    EXPECT_EQ(luatest::Run(listening.GetLuaState(), "return CallsText()"), "1 first pad 2 second pad");

    mData.Write("scripts/main.lua", luatest::kRecordingEntryPoints);
    CallbackSimulation deaf(&mGame);
    ASSERT_TRUE(deaf.Reset());
    // Without a callback the slot holds LUA_NOREF and the connected pads are passed over silently.
    EXPECT_EQ(deaf.GetInputCallback(cSimulation::kInputGamepadConnected), LUA_NOREF);
    EXPECT_EQ(luatest::Run(deaf.GetLuaState(), "return CallsText()"), "Start()");
}

} // namespace
