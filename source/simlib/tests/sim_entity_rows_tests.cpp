// TheSim's entity and prefab rows as scripts call them, and prefab spawning with skins.

#include "sim_entity_test_support.h"

#include "game/components/transform_component.h"
#include "simlib/entity_lua_proxy.h"
#include "simlib/prefab.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{

using simtest::RowCase;
using simtest::SimRowsTest;

// Each row's main path, and its argument error, through the scripts.
TEST_F(SimRowsTest, EntityRowsAnswerAndRejectBadArguments)
{
    // Two() makes two entities and tags only the first, so the rows below can tell a tagged entity
    // from an untagged one.
    ASSERT_TRUE(Start("function Two() local a = TheSim:CreateEntity() local b = TheSim:CreateEntity() "
                      "a:AddTag('Hero') return a, b end"));
    // A and B stay global because each later Run is a chunk of its own and couldn't see locals.
    Run("A, B = Two()");
    // The rows share one simulation, and the count of 2 holds only because nothing else has
    // created an entity. The lookup of 'HERO' finds the tag 'Hero', so case doesn't matter, and it
    // returns the entity's entry in Ents. Where a row uses select('#'), "0" means no value at all,
    // while the screen-point lookup returns an actual nil.
    const RowCase cases[] = {
        {"return TheSim:GetNumberOfEntities()", "2"},
        {"return TheSim:FindFirstEntityWithTag('HERO') == Ents[A:GetGUID()]", "true"},
        {"return select('#', TheSim:FindFirstEntityWithTag('nobody'))", "0"},
        {"return #TheSim:FindEntitiesXZ(0, 0, 100, {}, {}, {})", "0"},
        {"return select('#', TheSim:FindEntities())", "0"},
        {"return TheSim:GetEntityAtScreenPoint(10, 10)", "nil"},
        {"return #TheSim:GetEntitiesAtScreenPoint(10, 10, false, true)", "0"},
        {"TheSim:ShowAnimOnEntitiesWithTag('hero', 'hat') "
         "return select('#', TheSim:HideAnimOnEntitiesWithTag('hero', 'hat'))",
         "0"},
        {"return select('#', TheSim:HandleEntitySetup(A:GetGUID(), 0, {x = 1}))", "0"},
        // Without a prefab registry the prefab rows do nothing.
        {"TheSim:RegisterPrefab('p', {}, {}) TheSim:UnloadPrefabs({'p'}) TheSim:UnregisterAllPrefabs() "
         "return select('#', TheSim:LoadPrefabs({'p'}))",
         "0"},
    };
    for (const RowCase& row : cases)
        EXPECT_EQ(Run(row.script), row.expected) << row.script;

    // Each call has a missing or wrongly typed argument. The last one uses a dot in place of the
    // colon, so 5 arrives where TheSim itself is expected.
    const char* errors[] = {
        "TheSim:FindEntitiesXZ('x')",
        "TheSim:FindFirstEntityWithTag()",
        "TheSim:ShowAnimOnEntitiesWithTag('a')",
        "TheSim:RegisterPrefab()",
        "TheSim:HandleEntitySetup()",
        "TheSim:GetEntityAtScreenPoint(1)",
        "TheSim:CircleCollision(1, 2, 3)",
        "TheSim:SetActiveAreaCenterpoint(1, 2)",
        "TheSim:SpawnPrefab()",
        "TheSim:ReskinEntity('x')",
        "TheSim.GetNumberOfEntities(5)",
    };
    for (const char* script : errors)
        EXPECT_NE(luatest::FirstLine(Run(script)).find("error: "), std::string::npos) << script;
    // Ties the count to the single FindEntities() row above, so that call must log its notice
    // exactly once.
    EXPECT_EQ(luatest::CountLogged("FindEntities is deprecated"), 1u);
}

// Nearest first, filtered by the tag lists; the search-hidden tag stays out unless it is asked for.
TEST_F(SimRowsTest, FindEntitiesXZFiltersByTagsAndHidesTheReservedTag)
{
    // Make tags each entity with its own name and with 'thing', so the filters can pick one or all
    // of them. Names joins the results in the order returned, which makes the sorting visible.
    ASSERT_TRUE(Start("function Make(name) local e = TheSim:CreateEntity() e:SetName(name) e:AddTag(name) "
                      "e:AddTag('thing') return e:GetGUID() end "
                      "function Names(list) local out = {} for i, ent in ipairs(list) do "
                      "out[i] = ent.Entity:GetName() end return table.concat(out, ',') end "
                      "function OnEntityWake() end"));
    // The component type needs its pool and its update list before the loop below creates
    // transforms; four of the eight slots are used.
    Manager().GetComponentFactory().RegisterPool<cTransformComponent>(8);
    Manager().CreateUpdateList(cTransformComponent::ComponentID());
    // "far" is created before "near", so a result of "near,far" shows sorting by distance and not
    // by creation.
    const struct
    {
        const char* name;
        float x;
    } placed[] = {{"far", 6.0f}, {"near", 1.0f}, {"hidden", 2.0f}, {"outside", 40.0f}};
    for (const auto& item : placed)
    {
        cEntity* entity =
            Manager().FindEntity(uint32_t(std::stoul(Run(std::string("return Make('") + item.name + "')"))));
        Manager().GetOrCreateComponent<cTransformComponent>(entity)->SetLocalPosition(item.x, 0.0f, 0.0f);
    }
    // The reserved tag is added by its hash after all entities are placed. From here "hidden" is
    // left out of every expected list, though at 2 units it lies well inside the radius of 10.
    Entity("3 - 1")->GetTags().AddTagHash(0x321A0C13u);

    // After the centre and radius come three tag lists: required, excluded, and at least one of.
    // Nil, empty and absent lists filter nothing. In the fourth row 'hidden' names an ordinary
    // tag, which doesn't bring that entity back, and the number 7 is ignored. The radius of 100
    // takes in "outside" at 40.
    const RowCase cases[] = {
        {"return Names(TheSim:FindEntitiesXZ(0, 0, 10))", "near,far"},
        {"return Names(TheSim:FindEntitiesXZ(0, 0, 10, {}, {}, {}))", "near,far"},
        {"return Names(TheSim:FindEntitiesXZ(0, 0, 10, {'thing'}, {'near'}))", "far"},
        {"return Names(TheSim:FindEntitiesXZ(0, 0, 10, nil, nil, {'far', 'hidden', 7}))", "far"},
        {"return Names(TheSim:FindEntitiesXZ(0, 0, 100))", "near,far,outside"},
    };
    for (const RowCase& row : cases)
        EXPECT_EQ(Run(row.script), row.expected) << row.script;
}

TEST_F(SimRowsTest, RetiredEntitiesAreNotCounted)
{
    ASSERT_TRUE(Start());
    // No update runs between retiring and counting, so the entity must leave the count at once:
    // two created, one retired, one left.
    Run("E = TheSim:CreateEntity() TheSim:CreateEntity() E:Retire()");
    EXPECT_EQ(Run("return TheSim:GetNumberOfEntities()"), "1");
}

TEST_F(SimRowsTest, UIRootAndActiveAreaAreStored)
{
    ASSERT_TRUE(Start());
    const std::string guid = Run("E = TheSim:CreateEntity() TheSim:SetUIRoot(E) return E:GetGUID()");
    // The script passes the entity itself, but what the manager keeps is its GUID.
    EXPECT_EQ(Manager().GetUIRootGUID(), uint32_t(std::stoul(guid)));
    Run("TheSim:SetActiveAreaCenterpoint(1.5, 2, -3)");
    EXPECT_FLOAT_EQ(mSimulation->GetActiveAreaCentre().x, 1.5f);
    EXPECT_FLOAT_EQ(mSimulation->GetActiveAreaCentre().y, 2.0f);
    EXPECT_FLOAT_EQ(mSimulation->GetActiveAreaCentre().z, -3.0f);
}

TEST_F(SimRowsTest, CircleCollisionReportsTimeOfContactOrTheLargestFloat)
{
    ASSERT_TRUE(Start());
    // A radius-1 circle moving 10 along x towards a resting radius-1 circle 5 away touches after 3 units.
    EXPECT_EQ(Run("local hit, x, y, t = TheSim:CircleCollision(0, 0, 10, 0, 1, 5, 0, 0, 0, 1) "
                  "return hit, string.format('%.3f %.3f', y, t)"),
              "true|0.000 0.300");
    // The second circle is 50 away to the side and the radii add up to 2, so they never meet. Then
    // x, y and t all hold the largest float, and a caller must look at the hit flag first.
    EXPECT_EQ(Run("local hit, x, y, t = TheSim:CircleCollision(0, 0, 1, 0, 1, 0, 50, 0, 0, 1) "
                  "return hit, x == y and y == t, string.format('%.7g', t)"),
              "false|true|3.402823e+38");
}

// Spawning goes through the scripts' "SpawnPrefabFromSim"; skins write the entity table's fields and run
// the skin prefab's hooks.
class SpawnTest : public SimRowsTest
{
protected:
    void SetUp() override
    {
        SimRowsTest::SetUp();
        // LogText returns the notes and empties the list, so each read covers only what happened
        // since the last one. The names "nothing" and "number" make the spawn function return
        // something that is no entity. A skin is looked up by its key in Prefabs, while its name
        // field is what ends up in skinname.
        ASSERT_TRUE(Start(R"lua(
log = {}
local function note(text) log[#log + 1] = text end
function LogText() local text = table.concat(log, " ") log = {} return text end
function SpawnPrefabFromSim(name, isHost, flag)
    note(string.format("spawn(%s,%s,%s)", tostring(name), tostring(isHost), tostring(flag)))
    if name == "nothing" then return nil end
    if name == "number" then return 7 end
    return TheSim:CreateEntity()
end
local function fields(ent)
    return string.format("%s/%s/%s", tostring(ent.skinname), tostring(ent.skin_build_name), tostring(ent.skin_id))
end
Prefabs = {
    red = { name = "red_skin",
            init_fn = function(ent) note("init_red:" .. fields(ent)) end,
            clear_fn = function(ent) note("clear_red:" .. fields(ent)) end },
    blue = { name = "blue_skin", init_fn = function(ent) note("init_blue:" .. fields(ent)) end },
    plain = { name = "plain_skin", init_fn = 5 },
}
function Fields(guid) return fields(Ents[guid]) end
)lua"));
    }
};

TEST_F(SpawnTest, SpawnPrefabPassesItsArgumentsAndAppliesTheSkin)
{
    const std::string guid = Run("return TheSim:SpawnPrefab('hero', 'red', 42, 255, true)");
    ASSERT_NE(guid, "nil");
    // The hook already sees red_skin and 42, so the fields are written before init_fn runs. The
    // build name stays nil because spawning doesn't set it. The final true of the call arrives as
    // the spawn function's third argument.
    EXPECT_EQ(Run("return LogText()"), "spawn(hero,true,true) init_red:red_skin/nil/42");
    EXPECT_EQ(Run("return Fields(" + guid + ")"), "red_skin/nil/42");
    // The id must be stored as a Lua integer; as a float it would print as 42.0.
    EXPECT_EQ(Run("return math.type(Ents[" + guid + "].skin_id)"), "integer");
}

TEST_F(SpawnTest, SpawnPrefabWithoutSkinOrEntity)
{
    // An id of -1 counts as no skin, just like an absent one. 4294967297 is 2^32 + 1, so its low
    // 32 bits leave 1. When the scripts return nil or a number, the result is nil and no skin hook
    // runs.
    const RowCase cases[] = {
        // No skin id: spawned, no skin applied.
        {"local g = TheSim:SpawnPrefab('hero', 'red') return Fields(g), LogText()",
         "nil/nil/nil|spawn(hero,true,false)"},
        {"local g = TheSim:SpawnPrefab('hero', 'red', -1) return Fields(g)", "nil/nil/nil"},
        {"return TheSim:SpawnPrefab('nothing', 'red', 1), LogText()", "nil|spawn(nothing,true,false)"},
        {"return TheSim:SpawnPrefab('number', 'red', 1), LogText()", "nil|spawn(number,true,false)"},
        // A hook that is not a function is skipped.
        {"local g = TheSim:SpawnPrefab('hero', 'plain', 3) return Fields(g)", "plain_skin/nil/3"},
        // The skin id keeps its low 32 bits, unsigned.
        {"local g = TheSim:SpawnPrefab('hero', 'blue', 4294967297) return Fields(g)", "blue_skin/nil/1"},
    };
    for (const RowCase& row : cases)
    {
        // Empties the notes of the row before, since not every row reads the log itself.
        Run("LogText()");
        EXPECT_EQ(Run(row.script), row.expected) << row.script;
    }
    // A skin key that isn't in Prefabs is an error, not a spawn without a skin.
    EXPECT_NE(Run("TheSim:SpawnPrefab('hero', 'missing', 1)").find("error: "), std::string::npos);
}

TEST_F(SpawnTest, NothingSpawnsOrReskinsWhilePaused)
{
    // The entity has to exist before the pause, as nothing could be spawned afterwards to reskin.
    const std::string guid = Run("return TheSim:SpawnPrefab('hero')");
    Run("LogText()");
    mGame.state = 2;
    EXPECT_EQ(Run("return TheSim:SpawnPrefab('hero', 'red', 1)"), "nil");
    Run("TheSim:ReskinEntity(" + guid + ", nil, 'red', 1)");
    // The empty log shows that the scripts' spawn function wasn't even called, nor any skin hook.
    EXPECT_EQ(Run("return LogText()"), "");
    EXPECT_EQ(Run("return Fields(" + guid + ")"), "nil/nil/nil");
}

TEST_F(SpawnTest, ReskinClearsTheOldSkinBeforeItsHookThenAppliesTheNew)
{
    const std::string guid = Run("return TheSim:SpawnPrefab('hero', 'red', 1)");
    // Spawning leaves the build name nil, so it is set by hand; otherwise the test couldn't show
    // that the reskin clears it.
    Run("Ents[" + guid + "].skin_build_name = 'build' LogText()");
    Run("TheSim:ReskinEntity(" + guid + ", 'red', 'blue', 9)");
    // clear_red finds all three fields already nil, so they are wiped before the old skin's hook.
    // The new skin's fields are then written before init_blue runs.
    EXPECT_EQ(Run("return LogText()"), "clear_red:nil/nil/nil init_blue:blue_skin/nil/9");

    // Without an old skin the entity's own "clear_fn" runs and the fields stay.
    Run("Ents[" + guid + "].clear_fn = function(ent) log[#log + 1] = 'own:' .. Fields(" + guid + ") end");
    // With no skins named, the entity keeps blue_skin and 9, and its own hook sees them unchanged.
    Run("TheSim:ReskinEntity(" + guid + ")");
    EXPECT_EQ(Run("return LogText()"), "own:blue_skin/nil/9");

    // An unknown GUID changes nothing; a skin id that is absent is stored as its unsigned -1.
    Run("TheSim:ReskinEntity(99999, 'red', 'blue', 1)");
    EXPECT_EQ(Run("return LogText()"), "");
    Run("TheSim:ReskinEntity(" + guid + ", nil, 'red')");
    // -1 kept as an unsigned 32-bit number is 2^32 - 1 = 4294967295. Here the absent id doesn't
    // stop the skin from being applied, unlike in SpawnPrefab.
    EXPECT_EQ(Run("return Fields(" + guid + ")"), "red_skin/nil/4294967295");
}

} // namespace
