// Component classes as scripts reach them: the adders on "Entity", the proxies they hand out, and the stale
// reports once a proxy has lost its component; also what the binder gives every class.

#include "lua_test_support.h"

#include "game/components/follower_component.h"
#include "simlib/component_lua_class.h"
#include "simlib/entity_manager.h"
#include "simlib/lua_proxy_slots.h"
#include "simlib/lunar.h"
#include "systemlib/memory_accounting.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace
{

using testing::HasSubstr;
using testing::MatchesRegex;

constexpr char kFollowerLuaName[] = "Follower";

// A proxy with one method, so that a test can tell a live proxy from a stale one.
class FollowerProbe : public ComponentLuaProxyOf<cFollowerComponent, kFollowerLuaName>
{
public:
    using ComponentLuaProxyOf::ComponentLuaProxyOf;
    static const Lunar<FollowerProbe>::RegType sMethods[];

    int GetLeader(lua_State* L)
    {
        cFollowerComponent* follower = Live(L);
        if (follower == nullptr)
            return 0;
        lua_pushinteger(L, lua_Integer(follower->GetLeaderGUID()));
        return 1;
    }
};

const Lunar<FollowerProbe>::RegType FollowerProbe::sMethods[] = {
    {"GetLeader", &FollowerProbe::GetLeader, nullptr},
    {nullptr, nullptr, nullptr},
};

constexpr char kWideFollowerLuaName[] = "WideFollower";
// A proxy with state of its own, more than a slot holds.
class WideFollowerProxy : public ComponentLuaProxyOf<cFollowerComponent, kWideFollowerLuaName>
{
public:
    using ComponentLuaProxyOf::ComponentLuaProxyOf;
    double mExtra[4] = {};
};
static_assert(sizeof(WideFollowerProxy) > kLuaProxySlotBytes);

constexpr char kUnboundLuaName[] = "Unbound";
// A type without a pool: its adder cannot make the component.
class cUnboundComponent : public cComponent
{
public:
    ZARN_COMPONENT_TYPE("Unbound", 0x0BADF00Du)
};
using UnboundProxy = ComponentLuaProxyOf<cUnboundComponent, kUnboundLuaName>;

class ProbeSimulation : public cSimulation
{
public:
    explicit ProbeSimulation(cSimulationGame* game) : cSimulation(game)
    {
        GetEntityManager()->GetComponentFactory().RegisterPool<cFollowerComponent>(4);
        GetEntityManager()->CreateUpdateList(cFollowerComponent::ComponentID());
    }
    void RegisterLua() override
    {
        RegisterComponentLuaClass<FollowerProbe>(GetLuaState());
        RegisterComponentLuaClass<UnboundProxy>(GetLuaState());
    }
};

class ComponentLuaClassTest : public luatest::DataFolderTest
{
protected:
    void TearDown() override
    {
        mSimulation.reset();
        cSimulation::ClearLuaError();
        DataFolderTest::TearDown();
    }

    void Start(const std::string& main)
    {
        mData.Write("scripts/main.lua",
                    std::string(luatest::kRecordingEntryPoints) + "function StackTraceToLog() end\n" + main);
        mSimulation = std::make_unique<ProbeSimulation>(&mGame);
        ASSERT_TRUE(mSimulation->Reset());
    }
    std::string Run(const std::string& code) { return luatest::Run(mSimulation->GetLuaState(), code); }
    void Collect() { lua_gc(mSimulation->GetLuaState(), LUA_GCCOLLECT, 0); }

    luatest::TestGame mGame;
    std::unique_ptr<ProbeSimulation> mSimulation;
};

TEST_F(ComponentLuaClassTest, AddersExistBeforeTheMainScriptRuns)
{
    Start("seen = { Entity.AddFollower ~= nil, Entity.AddUnbound ~= nil, Follower.new, Follower ~= nil }");
    EXPECT_EQ(Run("return seen[1], seen[2], seen[3], seen[4]"), "true|true|nil|true");
}

TEST_F(ComponentLuaClassTest, AdderAttachesOnceAndRecordsTheProxyInEnts)
{
    Start("Ents = {}");
    EXPECT_EQ(Run("e = TheSim:CreateEntity() f = e:AddFollower() "
                  "return f:GetLeader() == 0, rawequal(Ents[e:GetGUID()].Follower, f)"),
              "true|true");
    cEntity* entity = mSimulation->GetEntityManager()->FindEntity(0);
    ASSERT_NE(entity, nullptr);
    cComponent* component = mSimulation->GetEntityManager()->GetComponent(entity, cFollowerComponent::ComponentID());
    ASSERT_NE(component, nullptr);
    EXPECT_EQ(Run("g = e:AddFollower() return rawequal(f, g), rawequal(Ents[e:GetGUID()].Follower, g)"), "false|true");
    // Still the one component, now behind the second proxy.
    EXPECT_EQ(mSimulation->GetEntityManager()->GetComponent(entity, cFollowerComponent::ComponentID()), component);
}

TEST_F(ComponentLuaClassTest, SecondAdderCallLeavesTheFirstProxyStale)
{
    Start("Ents = {}");
    zarntest::ClearCapturedLog();
    EXPECT_EQ(Run("e = TheSim:CreateEntity()\n"
                  "first = e:AddFollower()\n"
                  "second = e:AddFollower()\n"
                  "return select('#', first:GetLeader()), second:GetLeader() == 0"),
              "0|true");
    EXPECT_EQ(luatest::CountLogged("Stale Component Reference: GUID 0, test:4"), 1u);

    // The first proxy going away must not take the second one's component with it.
    Run("first = nil");
    Collect();
    zarntest::ClearCapturedLog();
    EXPECT_EQ(Run("return second:GetLeader() == 0"), "true");
    EXPECT_EQ(luatest::CountLogged("Stale Component Reference"), 0u);
}

TEST_F(ComponentLuaClassTest, ProxyOfADestroyedEntityReportsTheEntityItBelongedTo)
{
    Start("Ents = {}");
    EXPECT_EQ(Run("TheSim:CreateEntity() e = TheSim:CreateEntity() f = e:AddFollower() return e:GetGUID()"), "1");
    Run("e:Retire()");
    // The retired entity goes at the next pending pass.
    mSimulation->Update(cSimulation::kTickSeconds, true, true);
    EXPECT_EQ(mSimulation->GetEntityManager()->FindEntity(1), nullptr);
    zarntest::ClearCapturedLog();
    EXPECT_EQ(Run("return select('#', f:GetLeader())"), "0");
    EXPECT_EQ(luatest::CountLogged("Stale Component Reference: GUID 1, test:1"), 1u);
}

TEST_F(ComponentLuaClassTest, AdderOnAGoneEntityOrWithoutAPoolGivesNil)
{
    Start("Ents = {}");
    zarntest::ClearCapturedLog();
    EXPECT_EQ(Run("e = TheSim:CreateEntity() e:Retire() return e:AddFollower()"), "nil");
    EXPECT_EQ(Run("return TheSim:CreateEntity():AddUnbound()"), "nil");
    EXPECT_EQ(luatest::CountLogged("Stale Component Reference"), 0u);
    EXPECT_THAT(luatest::FirstLine(Run("return Entity.AddFollower(42)")), HasSubstr("Entity expected"));
}

TEST_F(ComponentLuaClassTest, BoundClassesPrintAndHaveNoConstructor)
{
    Start("Ents = {}");
    EXPECT_EQ(Run("return Sim.new, getmetatable(Sim).__call, Entity.new"), "nil|nil|nil");
    EXPECT_THAT(Run("return Sim()"), HasSubstr("attempt to call"));
    EXPECT_THAT(Run("return tostring(TheSim)"), MatchesRegex("Sim \\(0x[0-9a-f]+\\)"));
    EXPECT_THAT(Run("return tostring(TheSim:CreateEntity():AddFollower())"),
                MatchesRegex("Follower \\(0x[0-9a-f]+\\)"));
}

class Counter
{
public:
    static const char sClassName[];
    static const Lunar<Counter>::RegType sMethods[];
    static int sAlive;
    Counter() { ++sAlive; }
    ~Counter() { --sAlive; }
};
const char Counter::sClassName[] = "Counter";
int Counter::sAlive = 0;
const Lunar<Counter>::RegType Counter::sMethods[] = {{nullptr, nullptr, nullptr}};

// Proxies are deleted through their base, which must give the memory back where it came from: a slot for a
// proxy that fits one, the heap for a larger one.
TEST(ComponentLuaProxyMemoryTest, ProxiesThatFitASlotLeaveTheHeapAloneAndLargerOnesGoBackToIt)
{
    // The slots grow to hold one proxy first.
    delete static_cast<ComponentLuaProxy*>(new FollowerProbe(nullptr));
    const int64_t before = GetLiveAllocationCount();
    ComponentLuaProxy* narrow = new FollowerProbe(nullptr);
    EXPECT_EQ(GetLiveAllocationCount() - before, 0);
    ComponentLuaProxy* wide = new WideFollowerProxy(nullptr);
    EXPECT_EQ(GetLiveAllocationCount() - before, 1);
    delete wide;
    delete narrow;
    EXPECT_EQ(GetLiveAllocationCount() - before, 0);
}

TEST(LunarConstructorTest, NewWithoutArgumentsLeavesTheStackIntact)
{
    lua_State* L = luaL_newstate();
    luaL_openlibs(L);
    Lunar<Counter>::RegisterWithConstructor(L);
    // Without the class table below them the arguments must not lose one to the drop.
    EXPECT_EQ(luatest::Run(L, "local a = Counter.new() local b = Counter() local c = Counter:new() "
                              "return select('#', Counter.new()), getmetatable(a) == getmetatable(b), "
                              "getmetatable(c) == getmetatable(a)"),
              "1|true|true");
    EXPECT_EQ(lua_gettop(L), 0);
    lua_close(L);
    EXPECT_EQ(Counter::sAlive, 0);
}

} // namespace
