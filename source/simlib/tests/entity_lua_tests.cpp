// Entities as scripts see them: the "Entity" class over its proxy, the "Ents" table, the wake and removal
// entry points, and the stale report once an entity is gone.

#include "entity_test_support.h"
#include "lua_test_support.h"

#include "simlib/entity_lua_proxy.h"
#include "simlib/simulation.h"
#include "support/test_support.h"
#include "util/string_hash.h"

#include <gtest/gtest.h>
#include <lua.hpp>

#include <string>
#include <vector>

namespace
{

using namespace entitytest;

// Calls the scripts' entity entry points in the test's Lua state, as the simulation does in its own.
class ScriptHost : public IEntityHost
{
public:
    // The state is borrowed: the fixture that creates it also closes it.
    explicit ScriptHost(lua_State* L) : mState(L) {}

    uint32_t GetGameState() const override { return gameState; }
    void PushEntityEvent(const char* name, uint32_t guid) override
    {
        // A script that does not define the function is no error; the event is dropped and the
        // stack is left as it was.
        if (!Fetch("PushEntityEvent"))
            return;
        // The script function takes the GUID before the name, the reverse of this method's
        // parameters, and gets nil as its data.
        lua_pushinteger(mState, guid);
        lua_pushstring(mState, name);
        lua_pushnil(mState);
        Call(3);
    }
    void RemoveEntity(uint32_t guid) override
    {
        if (!Fetch("RemoveEntity"))
            return;
        lua_pushinteger(mState, guid);
        Call(1);
    }
    void CallEntityFunction(EntityHook hook, uint32_t guid, const int64_t* arguments, int count) override
    {
        if (!Fetch(EntityHookName(hook)))
            return;
        lua_pushinteger(mState, guid);
        for (int i = 0; i < count; ++i)
            lua_pushinteger(mState, arguments[i]);
        // One more than count, because the GUID goes ahead of the hook's own arguments.
        Call(count + 1);
    }

    uint32_t gameState = 0;
    // Script errors raised inside a manager pass have no caller to return to, so they are kept
    // here until the fixture's destructor checks them.
    std::vector<std::string> errors;

private:
    // On success the function stays on the stack for the arguments to be pushed above it; on
    // failure the value found is popped, so the caller can simply return.
    bool Fetch(const char* name)
    {
        if (lua_getglobal(mState, name) == LUA_TFUNCTION)
            return true;
        lua_pop(mState, 1);
        return false;
    }
    // Uses up the function and its arguments. A failure leaves one message on the stack, which is
    // copied into a std::string before the pop, since Lua may free the text afterwards.
    void Call(int arguments)
    {
        if (lua_pcall(mState, arguments, 0, 0) != LUA_OK)
        {
            errors.push_back(lua_tostring(mState, -1));
            lua_pop(mState, 1);
        }
    }

    lua_State* mState;
};

// Gives each test its own Lua state, wired to the manager of ManagerTest in both directions:
// scripts make entities through CreateEntity, and the manager calls back through scripts as its
// host.
class EntityLuaTest : public ManagerTest
{
protected:
    EntityLuaTest() : L(luaL_newstate()), scripts(L)
    {
        luaL_openlibs(L);
        // Each new entity is entered in Ents, so the table has to exist before the first
        // CreateEntity.
        lua_newtable(L);
        lua_setglobal(L, "Ents");
        EntityLuaProxy::RegisterLuaClass(L);
        // A lambda can become a lua_CFunction only without captures, so the manager travels as the
        // closure's upvalue.
        lua_pushlightuserdata(L, &manager);
        lua_pushcclosure(
            L,
            [](lua_State* state) -> int
            {
                cEntityManager* owner = static_cast<cEntityManager*>(lua_touserdata(state, lua_upvalueindex(1)));
                return EntityLuaProxy::PushNewEntity(state, *owner);
            },
            1);
        lua_setglobal(L, "CreateEntity");
        manager.SetHost(&scripts);
        zarntest::ClearCapturedLog();
    }

    ~EntityLuaTest() override
    {
        // The streamed message is evaluated only when the expectation fails, so front() is not
        // called on an empty list.
        EXPECT_TRUE(scripts.errors.empty()) << scripts.errors.front();
        // Closing the state finalises the remaining userdata, which let go of their entities; the
        // manager belongs to the base class and is still alive here.
        lua_close(L);
        // The scripts member is destroyed before the base class, so the manager must stop pointing
        // at it first.
        manager.SetHost(&host);
    }

    // Runs the chunk as "entity_test.lua"; returns the error text, empty on success.
    std::string Run(const std::string& code)
    {
        // The '=' makes Lua use the rest of the name as it stands, which is how reports come to
        // read "entity_test.lua:5". If loading fails the call is skipped, and either failure
        // leaves one message on top.
        if (luaL_loadbuffer(L, code.data(), code.size(), "=entity_test.lua") != LUA_OK ||
            lua_pcall(L, 0, 0, 0) != LUA_OK)
        {
            std::string error = lua_tostring(L, -1);
            lua_pop(L, 1);
            return error;
        }
        return "";
    }

    // Counts lines and not occurrences: a line holding the text twice adds 1.
    size_t CountLogged(const std::string& text)
    {
        size_t count = 0;
        for (const std::string& line : zarntest::CapturedLog())
            count += line.find(text) != std::string::npos ? 1 : 0;
        return count;
    }

    // Declared before scripts because members are initialised in declaration order and ScriptHost
    // takes this pointer.
    lua_State* L;
    ScriptHost scripts;
};

TEST_F(EntityLuaTest, GuidsCountFromZeroWithTheirEntsEntriesAndRestartAfterAReset)
{
    // The entity with GUID 1 is retired here and destroyed by the pass below, yet the next entity
    // gets 2. The rawequal check shows that Ents holds the very same userdata, not just one that
    // compares equal.
    ASSERT_EQ(Run(R"(
        local a = CreateEntity()
        local b = CreateEntity()
        assert(a:GetGUID() == 0 and b:GetGUID() == 1)
        assert(Ents[0].Entity == a and Ents[1].Entity == b)
        assert(rawequal(Ents[1].Entity, b))
        assert(tostring(a):match("^Entity %(.+%)$"))
        b:Retire()
    )"),
              "");
    manager.PostUpdate();
    ASSERT_EQ(Run("assert(CreateEntity():GetGUID() == 2)"), "");

    // Clear starts the GUIDs again at 0, and the new entity takes over the Ents[0] entry left by
    // the old one.
    manager.Clear();
    ASSERT_EQ(Run(R"(
        local again = CreateEntity()
        assert(again:GetGUID() == 0)
        assert(Ents[0].Entity == again)
    )"),
              "");
}

TEST_F(EntityLuaTest, RetirementIsDeferredAndEveryLaterCallIsReportedStale)
{
    ASSERT_EQ(Run(R"(
        gone = CreateEntity()
        gone:Retire()
        assert(not gone:IsValid())
        assert(select('#', gone:GetGUID()) == 0)
    )"),
              "");
    // Still in memory until the pending pass, but no lookup finds it.
    EXPECT_EQ(manager.GetEntities().size(), 1u);
    EXPECT_EQ(manager.FindEntity(0), nullptr);
    EXPECT_EQ(CountLogged("Stale Entity Reference: GUID 0, entity_test.lua:5"), 1u) << zarntest::CapturedLogText();
    manager.PostUpdate();
    EXPECT_TRUE(manager.GetEntities().empty());

    // The stale check comes before any argument is looked at, so even bad arguments only report.
    zarntest::ClearCapturedLog();
    ASSERT_EQ(Run(R"(
        local calls = {
            {"GetGUID"}, {"Retire"}, {"SetName", "x"}, {"GetName"}, {"SetPrefabName", "p"}, {"GetPrefabName"},
            {"AddTag", "t"}, {"HasTag", "t"}, {"IsAwake"}, {"SetParent", 12}, {"AddChild"}, {"GetParent"},
            {"MoveToFront"}, {"MoveToBack"}, {"Show"}, {"Hide"}, {"IsVisible"},
        }
        for _, call in ipairs(calls) do
            assert(select('#', gone[call[1]](gone, call[2])) == 0, call[1])
        end
    )"),
              "");
    EXPECT_EQ(CountLogged("Stale Entity Reference: GUID 0, entity_test.lua:8"), 17u) << zarntest::CapturedLogText();
}

TEST_F(EntityLuaTest, WakeSendsTheEventBeforeCallingOnEntityWakeAndWakesEntitiesMadeMeanwhile)
{
    // The wake of entity 0 creates entity 2 while entity 1 still waits. The new one joins the end
    // of the queue and wakes in the same pass, after 1. The GUID test in the hook stops each new
    // entity from making another.
    ASSERT_EQ(Run(R"(
        order = {}
        function PushEntityEvent(guid, name, data)
            assert(data == nil)
            table.insert(order, "event " .. name .. " " .. guid)
        end
        function OnEntityWake(guid)
            table.insert(order, "wake " .. guid)
            if guid == 0 then CreateEntity() end
        end
        CreateEntity()
        CreateEntity()
    )"),
              "");
    manager.PostUpdate();
    ASSERT_EQ(Run(R"(
        local expected = {"event entitywake 0", "wake 0", "event entitywake 1", "wake 1", "event entitywake 2", "wake 2"}
        assert(#order == #expected, #order)
        for i = 1, #expected do assert(order[i] == expected[i], order[i]) end
    )"),
              "");
}

TEST_F(EntityLuaTest, TagsMatchByNameInAnyCaseAndByTheirHash)
{
    lua_pushinteger(L, HashString("player"));
    lua_setglobal(L, "PLAYER_HASH");
    // A hash may come as an integer, as a float with a whole value, or less 4294967296, which is
    // 2^32 and leaves the low 32 bits alone. 1e300 fits no integer and simply does not match,
    // while a table raises.
    ASSERT_EQ(Run(R"(
        local e = CreateEntity()
        e:AddTag("Player")
        for _, name in ipairs({"player", "PLAYER", "PlAyEr"}) do assert(e:HasTag(name), name) end
        assert(e:HasTag(PLAYER_HASH))
        assert(e:HasTag(PLAYER_HASH + 0.0))
        assert(e:HasTag(PLAYER_HASH - 4294967296))
        assert(not e:HasTag("monster"))
        assert(not e:HasTag(PLAYER_HASH + 1))
        assert(not e:HasTag(1e300))
        assert(not pcall(e.HasTag, e, {}))
    )"),
              "");
    EXPECT_EQ(manager.FindFirstEntityWithTag(HashString("PLAYER")), manager.FindEntity(0));
}

TEST_F(EntityLuaTest, HierarchyAndVisibilityFromScripts)
{
    // p, a and b get GUIDs 0, 1 and 2. Making p a child of its own child a would close a loop, so
    // that is refused with a log line and p stays without a parent. Arguments of a wrong type
    // raise instead.
    ASSERT_EQ(Run(R"(
        p = CreateEntity()
        a = CreateEntity()
        b = CreateEntity()
        a:SetParent(p)
        assert(a:GetParent() == Ents[p:GetGUID()])
        assert(select('#', p:GetParent()) == 0)
        p:AddChild(b, 0)
        p:Hide()
        assert(not a:IsVisible() and not p:IsVisible())
        p:Show()
        assert(a:IsVisible())
        p:SetParent(a)
        assert(select('#', p:GetParent()) == 0)
        assert(not pcall(a.SetParent, a, 5))
        assert(not pcall(p.AddChild, p, {}))
    )"),
              "");
    cEntity* p = manager.FindEntity(0);
    // b went in at index 0, ahead of a, which gives 2 before 1.
    EXPECT_EQ(Guids(p->GetChildren()), (std::vector<uint32_t>{2, 1}));
    EXPECT_EQ(CountLogged("refused"), 1u);

    // nil with an index unparents too; no argument at all as well.
    ASSERT_EQ(Run(R"(
        a:SetParent(nil, 3)
        b:SetParent()
        assert(select('#', a:GetParent()) == 0 and select('#', b:GetParent()) == 0)
    )"),
              "");
    EXPECT_TRUE(p->GetChildren().empty());
}

// The scene graph and the interface walk a hierarchy by recursion, so a script's endless chain of parents would
// run the stack out at the next frame: a parent that makes any hierarchy deeper than the bound is refused,
// whether the entity is a leaf or brings a subtree, through SetParent and AddChild alike.
TEST_F(EntityLuaTest, AHierarchyDeeperThanTheBoundIsRefused)
{
    // The script below has 1024 written into it, so this stops the test if the bound is changed
    // without the script.
    ASSERT_EQ(cEntity::kMaxHierarchyDepth, 1024);
    // chain[i] stands on level i. Under chain[1023], top would be level 1024 and its child level
    // 1025, one too deep; under chain[1022] they take 1023 and 1024 and fit.
    ASSERT_EQ(Run(R"(
        local function under(e, p) return e:GetParent() == Ents[p:GetGUID()] end
        chain = {CreateEntity()}
        for i = 2, 1024 do
            local e = CreateEntity()
            e:SetParent(chain[i - 1])
            chain[i] = e
        end
        assert(under(chain[1024], chain[1023]))
        leaf = CreateEntity()
        leaf:SetParent(chain[1024])
        assert(leaf:GetParent() == nil)
        chain[1024]:AddChild(leaf, -1)
        assert(leaf:GetParent() == nil)

        -- Two levels fit where two are left, not where one is.
        top, below = CreateEntity(), CreateEntity()
        below:SetParent(top)
        top:SetParent(chain[1023])
        assert(top:GetParent() == nil)
        chain[1023]:AddChild(top, 0)
        assert(top:GetParent() == nil)
        top:SetParent(chain[1022])
        assert(under(top, chain[1022]) and under(below, top))

        -- The whole chain under one more root.
        chain[1]:SetParent(CreateEntity())
        assert(chain[1]:GetParent() == nil)
    )"),
              "");
    // Two refusals for leaf, two for top and one for the whole chain, each made without raising.
    EXPECT_EQ(CountLogged("which would make a hierarchy deeper than 1024 levels"), 5u);
}

TEST_F(EntityLuaTest, ARetiredParentHandsItsChildrenToRemoveEntityInListOrder)
{
    // The kids have GUIDs 1, 2 and 3. MoveToBack puts 3 at the front of the list, so the order is
    // 3, 1, 2. The calls happen inside parent:Retire(), since the asserts right after it already
    // see them.
    ASSERT_EQ(Run(R"(
        removed = {}
        function RemoveEntity(guid)
            table.insert(removed, guid)
            if guid ~= 2 then Ents[guid].Entity:Retire() end
        end
        parent = CreateEntity()
        kids = {}
        for i = 1, 3 do
            kids[i] = CreateEntity()
            kids[i]:SetParent(parent)
        end
        kids[3]:MoveToBack()
        parent:Retire()
        assert(#removed == 3 and removed[1] == 3 and removed[2] == 1 and removed[3] == 2)
        assert(not kids[1]:IsValid() and not kids[3]:IsValid())
        -- The child the script left alive is detached from its retired parent.
        assert(kids[2]:IsValid() and select('#', kids[2]:GetParent()) == 0)
    )"),
              "");
    manager.PostUpdate();
    EXPECT_EQ(Guids(manager.GetEntities()), (std::vector<uint32_t>{2}));
    EXPECT_EQ(manager.FindEntity(2)->GetParent(), nullptr);
}

TEST_F(EntityLuaTest, RetireDoesNothingWhileTheGameStateIsTwo)
{
    // In state 2 Retire is ignored without an error; the same call on the same entity works once
    // the state is 1.
    scripts.gameState = 2;
    ASSERT_EQ(Run("e = CreateEntity(); e:Retire(); assert(e:IsValid())"), "");
    scripts.gameState = 1;
    ASSERT_EQ(Run("e:Retire(); assert(not e:IsValid())"), "");
}

TEST_F(EntityLuaTest, CollectingTheUserdataLetsGoOfTheEntity)
{
    ASSERT_EQ(Run("CreateEntity()"), "");
    cEntity* entity = manager.FindEntity(0);
    // Makes sure there is a proxy to lose, so that the null found after the collection means
    // something.
    ASSERT_NE(entity->GetLuaProxy(), nullptr);
    // The script kept no variable, so the Ents entry is the last reference; clearing it lets the
    // collector finalise the userdata.
    ASSERT_EQ(Run("Ents[0] = nil; collectgarbage(); collectgarbage()"), "");
    EXPECT_EQ(entity->GetLuaProxy(), nullptr);
    // The entity goes on without scripts holding it.
    entity->Retire();
    manager.PostUpdate();
    EXPECT_TRUE(manager.GetEntities().empty());
}

// The same, through the simulation's own host: TheSim makes the entities, and the simulation's pending passes
// call the scripts' entry points.
class EntitySimulationTest : public luatest::SimulationTest
{
};

TEST_F(EntitySimulationTest, ScriptsMakeEntitiesThroughTheSimAndHearOfTheirWakeAndRemoval)
{
    // The functions are defined in the start script because the first wake comes before Start
    // returns, too early for a later Run.
    ASSERT_TRUE(Start(R"lua(
heard = {}
function OnEntityWake(guid) heard[#heard + 1] = "wake " .. guid end
function PushEntityEvent(guid, name, data) heard[#heard + 1] = name .. " " .. guid end
function RemoveEntity(guid) heard[#heard + 1] = "remove " .. guid; Ents[guid].Entity:Retire() end
first = TheSim:CreateEntity()
)lua"));
    // Reset's pending pass woke the entity that main.lua made.
    EXPECT_EQ(Run("return first:GetGUID(), Ents[0].Entity == first, table.concat(heard, ',')"),
              "0|true|entitywake 0,wake 0");

    // parent has GUID 1 and child 2. Neither has been through a pending pass, so the fresh heard
    // table gets the removal and no wake.
    EXPECT_EQ(Run(R"(
        heard = {}
        parent = TheSim:CreateEntity()
        child = TheSim:CreateEntity()
        child:SetParent(parent)
        parent:Retire()
        return child:IsValid(), table.concat(heard, ',')
    )"),
              "false|remove 2");
    // One tick runs the pending pass that destroys parent and child, leaving first as the single
    // entity.
    mSimulation->Update(cSimulation::kTickSeconds, false, false);
    EXPECT_EQ(Run("return select('#', parent:GetGUID())"), "0");
    EXPECT_EQ(luatest::CountLogged("Stale Entity Reference: GUID 1, test:1"), 1u) << zarntest::CapturedLogText();
    EXPECT_EQ(mSimulation->GetEntityManager()->GetEntities().size(), 1u);

    // A reset empties the manager, and GUIDs start again at 0.
    ASSERT_TRUE(mSimulation->Reset());
    // The reset runs the start script again, so first is now a new entity.
    EXPECT_EQ(Run("return first:GetGUID()"), "0");
}

} // namespace
