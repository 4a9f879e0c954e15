// The entity manager: GUIDs, pending passes (wake and destruction), update phases, retirement of parents,
// whole-population services and the manager's bookkeeping under load.

#include "entity_test_support.h"

#include "support/test_support.h"
#include "systemlib/memory_accounting.h"
#include "util/string_hash.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

namespace
{

using namespace entitytest;

// Gives the tests two checks on top of ManagerTest's manager and host. Tests make entities, change
// or retire them, and let a pending pass in PostUpdate or Update carry out the wakes and
// destructions. What components and host were told is then read from the Journal, while
// ExpectConsistent compares the manager's lists with one another.
class EntityManagerTest : public ManagerTest
{
protected:
    // Every invariant of the manager's lists: entities in GUID order, awake indices equal to positions, the
    // same for each type's awake vector, and each type's all vector in GUID order over live entities only.
    void ExpectConsistent()
    {
        // Strictly rising GUIDs prove the order and also that no entity is listed twice.
        const std::vector<cEntity*> entities = manager.GetEntities().Values();
        for (size_t i = 1; i < entities.size(); ++i)
            ASSERT_LT(entities[i - 1]->GetGUID(), entities[i]->GetGUID());
        const std::vector<cEntity*>& awake = manager.GetAwakeEntities();
        for (size_t i = 0; i < awake.size(); ++i)
            ASSERT_EQ(awake[i]->GetAwakeIndex(), i);
        // Matching positions alone would not reveal an awake entity missing from the vector, so
        // the flags are counted over the full list too.
        size_t awakeCount = 0;
        for (const cEntity* entity : entities)
            awakeCount += entity->IsAwake() ? 1 : 0;
        ASSERT_EQ(awakeCount, awake.size());
        for (uint32_t id : {CompA::ComponentID(), CompB::ComponentID()})
        {
            const UpdateList* list = manager.FindUpdateList(id);
            for (size_t i = 0; i < list->mAwake.size(); ++i)
                ASSERT_EQ(list->mAwake[i]->GetAwakeIndex(), i);
            const std::vector<cComponent*> all = list->mAll.Values();
            for (size_t i = 0; i < all.size(); ++i)
            {
                const cEntity* owner = all[i]->GetEntity();
                // FindEntity does not find retired entities, so call this helper after the pending
                // pass and not between a Retire and that pass.
                ASSERT_EQ(manager.FindEntity(owner->GetGUID()), owner);
                if (i > 0)
                {
                    ASSERT_LT(all[i - 1]->GetEntity()->GetGUID(), owner->GetGUID());
                }
            }
        }
    }

    // Compares whole lines: "OnEntityWake 1" does not count "OnEntityWake 10".
    size_t Count(const std::string& line) { return size_t(std::count(Journal().begin(), Journal().end(), line)); }
};

TEST_F(EntityManagerTest, GuidsCountFromZeroAreNeverReusedAndRestartAtClear)
{
    EXPECT_EQ(manager.CreateEntity()->GetGUID(), 0u);
    cEntity* second = manager.CreateEntity();
    EXPECT_EQ(second->GetGUID(), 1u);
    EXPECT_EQ(manager.CreateEntity()->GetGUID(), 2u);

    second->Retire();
    manager.PostUpdate();
    EXPECT_EQ(manager.FindEntity(1), nullptr);
    // The destroyed entity's pool item comes back, its GUID does not.
    cEntity* next = manager.CreateEntity();
    // The same address with GUID 3 instead of 1: code that keeps a pointer across a pass may be
    // looking at a different entity.
    EXPECT_EQ(next, second);
    EXPECT_EQ(next->GetGUID(), 3u);
    EXPECT_EQ(Guids(manager.GetEntities()), (std::vector<uint32_t>{0, 2, 3}));

    manager.Clear();
    EXPECT_TRUE(manager.GetEntities().empty());
    EXPECT_EQ(manager.CreateEntity()->GetGUID(), 0u);
    EXPECT_EQ(manager.FindEntity(0)->GetGUID(), 0u);
}

TEST_F(EntityManagerTest, RetirementHidesAtOnceAndDestroysAtTheNextPendingPass)
{
    cEntity* entity = Awake();
    Add<cTransformComponent>(entity)->SetLocalPosition(5, 0, 5);
    Add<CompA>(entity);
    ASSERT_TRUE(manager.GetSpatialHash().IsFiled(entity));
    // Taken while the entity is alive, so the check after the pass shows that exactly one item
    // went back.
    const uint32_t inUse = manager.GetEntityPool().GetCurrent();

    entity->Retire();
    EXPECT_TRUE(entity->IsRetired());
    EXPECT_TRUE(entity->GetWorldNode()->mHidden);
    EXPECT_FALSE(manager.GetSpatialHash().IsFiled(entity));
    EXPECT_EQ(manager.FindEntity(0), nullptr);
    // Still in memory and in the lists until the pass.
    EXPECT_EQ(manager.GetEntities().size(), 1u);
    EXPECT_EQ(manager.GetRetireList().size(), 1u);
    EXPECT_EQ(manager.GetAwakeEntities().size(), 1u);
    // The paused phase serves to look at the time between Retire and destruction, because it runs
    // no pending pass and so leaves the entity in the lists.
    manager.RegisterPausedUpdate(CompA::ComponentID(), true);
    manager.PausedUpdate(1.0f);
    EXPECT_EQ(Count("A.PausedUpdate 0"), 0u) << "phases skip retired entities";

    // Update runs a pending pass as well, so destruction need not wait for PostUpdate.
    manager.Update(1.0f / 60);
    EXPECT_TRUE(manager.GetEntities().empty());
    EXPECT_TRUE(manager.GetAwakeEntities().empty());
    EXPECT_TRUE(manager.GetRetireList().empty());
    EXPECT_EQ(manager.GetEntityPool().GetCurrent(), inUse - 1);
    EXPECT_EQ(manager.GetComponentFactory().GetPool<CompA>()->GetCurrent(), 0u);
    EXPECT_TRUE(manager.FindUpdateList(CompA::ComponentID())->mAll.empty());
    EXPECT_TRUE(host.worldRoot.GetChildren().empty());
}

TEST_F(EntityManagerTest, RetiringTwiceQueuesOnce)
{
    cEntity* entity = Awake();
    entity->Retire();
    // A second entry in the retire list would have the pass destroy one pool item twice.
    entity->Retire();
    EXPECT_EQ(manager.GetRetireList().size(), 1u);
    manager.PostUpdate();
    EXPECT_EQ(manager.GetEntityPool().GetCurrent(), 0u);
}

TEST_F(EntityManagerTest, WakeRunsComponentsThenTheEventThenTheScriptHookInCreationOrder)
{
    // B is attached before A, yet A.OnWake is expected first: the attach order does not decide the
    // wake order within an entity. Between entities it is creation order, and the first one
    // finishes its event and hook before the second begins.
    cEntity* first = manager.CreateEntity();
    Add<CompB>(first);
    Add<CompA>(first);
    cEntity* second = manager.CreateEntity();
    Add<CompA>(second);
    // Drops what the set-up wrote, so the journal compared below starts at the pass.
    Journal().clear();

    manager.PostUpdate();
    EXPECT_EQ(Journal(), (std::vector<std::string>{"A.OnWake 0", "B.OnWake 0", "event entitywake 0", "OnEntityWake 0",
                                                   "A.OnWake 1", "event entitywake 1", "OnEntityWake 1"}));
    EXPECT_TRUE(first->IsAwake());
    EXPECT_TRUE(manager.GetNewEntities().empty());
    // A second pass wakes nobody again.
    Journal().clear();
    manager.PostUpdate();
    EXPECT_TRUE(Journal().empty());
}

TEST_F(EntityManagerTest, EntityRetiredBeforeItsFirstPassNeverWakes)
{
    manager.CreateEntity()->Retire();
    cEntity* survivor = manager.CreateEntity();
    manager.PostUpdate();
    EXPECT_EQ(Count("OnEntityWake 0"), 0u);
    EXPECT_EQ(Count("event entitywake 0"), 0u);
    EXPECT_EQ(Count("OnEntityWake 1"), 1u);
    EXPECT_EQ(Guids(manager.GetEntities()), (std::vector<uint32_t>{1}));
    // The survivor has awake index 0: the entity that was retired before waking took no place in
    // the awake list.
    EXPECT_EQ(survivor->GetAwakeIndex(), 0u);
}

TEST_F(EntityManagerTest, EntitiesMadeOrRetiredByAWakeScriptAreHandledInTheSamePass)
{
    cEntity* made = nullptr;
    cEntity* doomed = manager.CreateEntity();
    manager.CreateEntity();
    // Runs in the middle of the pass, when entity 0 has already woken and entity 1 is waking. The
    // GUID test keeps it to one call; without it the wake of each new entity would make another
    // and the pass would not end.
    host.onCall = [&](const char* function, uint32_t guid)
    {
        if (std::string(function) == "OnEntityWake" && guid == 1)
        {
            made = manager.CreateEntity();
            doomed->Retire();
        }
    };
    manager.PostUpdate();
    ASSERT_NE(made, nullptr);
    EXPECT_TRUE(made->IsAwake());
    EXPECT_EQ(Count("OnEntityWake 2"), 1u);
    // One PostUpdate has woken entity 2 and destroyed entity 0, though both requests came while it
    // was running.
    EXPECT_EQ(Guids(manager.GetEntities()), (std::vector<uint32_t>{1, 2}));
    ExpectConsistent();
}

TEST_F(EntityManagerTest, ComponentsJoinTheAwakeVectorAtTheWakeOrAtOnceWhenTheEntityIsAwake)
{
    const UpdateList* list = manager.FindUpdateList(CompA::ComponentID());
    cEntity* older = Awake();
    cEntity* pending = manager.CreateEntity();
    // The owner has not woken yet, so the component is in the all vector but has no awake index.
    CompA* early = Add<CompA>(pending);
    EXPECT_EQ(early->GetAwakeIndex(), cComponent::kNotAwake);
    EXPECT_TRUE(list->mAwake.empty());

    // The owner is awake, so this component joins at once and takes index 0, ahead of the one
    // attached earlier.
    CompA* late = Add<CompA>(older);
    EXPECT_EQ(late->GetAwakeIndex(), 0u);
    EXPECT_EQ(list->mAwake, (std::vector<cComponent*>{late}));
    // The all vector stays in owner GUID order whatever the attach order.
    EXPECT_EQ(list->mAll.Values(), (std::vector<cComponent*>{late, early}));

    // The wake appends early behind late, giving index 1. Here awake order and GUID order agree,
    // but the awake vector follows the moment of joining, not the GUID.
    manager.PostUpdate();
    EXPECT_EQ(early->GetAwakeIndex(), 1u);
    EXPECT_EQ(list->mAwake, (std::vector<cComponent*>{late, early}));
    EXPECT_EQ(Add<CompA>(pending), early) << "the adders' get-or-create finds the existing component";
}

TEST_F(EntityManagerTest, PhasesRunTheirListsInRegistrationOrder)
{
    // B is registered before A but attached after it, so B running first below must come from the
    // registration.
    manager.RegisterUpdate(CompB::ComponentID(), true);
    manager.RegisterUpdate(CompA::ComponentID(), true);
    manager.RegisterPostUpdate(CompA::ComponentID(), true);
    manager.RegisterPostUpdate(CompA::ComponentID(), true);
    cEntity* entity = manager.CreateEntity();
    Add<CompA>(entity);
    Add<CompB>(entity);
    // Wakes the entity beforehand: the phases are registered for awake components, and the wake's
    // own lines are then cleared.
    manager.PostUpdate();
    Journal().clear();

    manager.Update(1.0f / 60);
    manager.PostUpdate();
    // A type appended twice to a phase runs twice.
    EXPECT_EQ(Journal(), (std::vector<std::string>{"B.Update 0", "A.Update 0", "A.PostUpdate 0", "A.PostUpdate 0"}));
}

TEST_F(EntityManagerTest, OnlyAwakeListsSkipPendingEntitiesAndAllListsDoNot)
{
    // The flag chooses the list a phase walks: false takes all components, true the awake ones.
    // With a pending owner, A therefore runs and B does not.
    manager.RegisterPausedUpdate(CompA::ComponentID(), false);
    manager.RegisterPausedUpdate(CompB::ComponentID(), true);
    cEntity* pending = manager.CreateEntity();
    Add<CompA>(pending);
    Add<CompB>(pending);
    Journal().clear();
    manager.PausedUpdate(1.0f / 60);
    EXPECT_EQ(Journal(), (std::vector<std::string>{"A.PausedUpdate 0"}));
    EXPECT_EQ(pending->GetAwakeIndex(), cEntity::kNotAwake) << "the paused phase runs no pending pass";
}

TEST_F(EntityManagerTest, GameStateDecidesWhichPhasesRun)
{
    manager.RegisterUpdate(CompA::ComponentID(), true);
    manager.RegisterDebugPauseUpdate(CompB::ComponentID(), true);
    manager.RegisterPostUpdate(CompA::ComponentID(), true);
    cEntity* entity = manager.CreateEntity();
    Add<CompA>(entity);
    Add<CompB>(entity);
    manager.PostUpdate();

    // States 0 and 3 run the normal phases; 1 and 2 replace them with the debug-pause phase. Its
    // single line shows that one of the two calls below runs it and the other adds nothing.
    const struct
    {
        uint32_t state;
        std::vector<std::string> expected;
    } kCases[] = {
        {0, {"A.Update 0", "A.PostUpdate 0"}},
        {3, {"A.Update 0", "A.PostUpdate 0"}},
        {1, {"B.DebugPauseUpdate 0"}},
        {2, {"B.DebugPauseUpdate 0"}},
    };
    for (const auto& c : kCases)
    {
        host.gameState = c.state;
        Journal().clear();
        manager.Update(1.0f / 60);
        manager.PostUpdate();
        EXPECT_EQ(Journal(), c.expected) << "state " << c.state;
    }

    // Debug-paused, the pending passes still run.
    host.gameState = 1;
    // Made while the state is 1, and still woken by PostUpdate.
    cEntity* late = manager.CreateEntity();
    manager.PostUpdate();
    EXPECT_TRUE(late->IsAwake());
}

TEST_F(EntityManagerTest, PrePhysicsPassClosesHolesAndSkipsRetiredEntities)
{
    // Bodiless components have nothing to grow: the pass finds them done and they leave.
    std::vector<cPhysicsComponent*> bodies;
    for (int i = 0; i < 4; ++i)
    {
        cPhysicsComponent* body = Add<cPhysicsComponent>(Awake());
        manager.AddPrePhysicsComponent(body);
        bodies.push_back(body);
    }
    manager.AddPrePhysicsComponent(bodies[0]);
    EXPECT_EQ(manager.GetPrePhysicsList().size(), 4u) << "a component is listed once";

    // Removal leaves a null in place instead of moving the later entries, so positions stay valid
    // until a pass closes the hole.
    manager.RemovePrePhysicsComponent(bodies[1]);
    EXPECT_EQ(manager.GetPrePhysicsList()[1], nullptr);
    bodies[2]->GetEntity()->Retire();

    // Bodies 0 and 3 are found done and leave; body 2 belongs to a retired entity, so it is
    // neither run nor dropped.
    manager.PrePhysicsUpdate();
    // Done components left holes of their own, closed by the next pass; the retired one was passed over.
    manager.PrePhysicsUpdate();
    EXPECT_EQ(manager.GetPrePhysicsList(), std::vector<cPhysicsComponent*>{bodies[2]});
    // Its destruction takes it off the list.
    manager.PostUpdate();
    // Destroying the entity leaves one more hole, which this pass closes.
    manager.PrePhysicsUpdate();
    EXPECT_TRUE(manager.GetPrePhysicsList().empty());
}

// Sets up an awake parent with four awake children in list order, the two middle ones with a
// network component. The tests differ in what the host does when asked to remove a child, and so
// cover the outcomes a child can have when its parent retires.
class RetiredParentTest : public EntityManagerTest
{
protected:
    RetiredParentTest()
    {
        parent = Awake();
        Add<cTransformComponent>(parent);
        for (int i = 0; i < 4; ++i)
        {
            cEntity* child = Awake();
            Add<cTransformComponent>(child);
            Add<CompA>(child);
            // Index -1 adds at the end, so the list order is the order of this loop.
            child->SetParent(parent, -1);
            children.push_back(child);
        }
        Add<cNetworkComponent>(children[1]);
        Add<cNetworkComponent>(children[2]);
        Journal().clear();
    }

    cEntity* parent = nullptr;
    std::vector<cEntity*> children;
};

TEST_F(RetiredParentTest, ScriptsGetEachPlainChildInListOrderAndNetworkedChildrenAreDetached)
{
    // The scripts' RemoveEntity retires the entity, as the game's does.
    host.onRemoveEntity = [&](uint32_t guid) { manager.FindEntity(guid)->Retire(); };
    // Moves the last child to the front, so a walk in list order differs from one in creation
    // order: children 3, 0, 1, 2.
    children[3]->MoveToBack();
    Journal().clear();

    parent->Retire();
    // The journal also holds lines from components, so the RemoveEntity ones are picked out.
    // Calling rfind with position 0 looks at the start of the line alone, which makes it a prefix
    // test.
    const std::vector<std::string> removals = [&]
    {
        std::vector<std::string> lines;
        for (const std::string& line : Journal())
            if (line.rfind("RemoveEntity", 0) == 0)
                lines.push_back(line);
        return lines;
    }();
    const std::string first = "RemoveEntity " + std::to_string(children[3]->GetGUID());
    const std::string last = "RemoveEntity " + std::to_string(children[0]->GetGUID());
    EXPECT_EQ(removals, (std::vector<std::string>{first, last}));
    EXPECT_TRUE(parent->GetChildren().empty());

    // A networked child is not offered to the scripts. It stays alive, its node hangs from the
    // world root again, and its components hear of the change exactly once.
    for (cEntity* networked : {children[1], children[2]})
    {
        EXPECT_FALSE(networked->IsRetired());
        EXPECT_EQ(networked->GetParent(), nullptr);
        EXPECT_EQ(networked->GetWorldNode()->GetParent(), &host.worldRoot);
        EXPECT_EQ(Count("A.OnParentChanged none " + std::to_string(networked->GetGUID())), 1u);
    }
    manager.PostUpdate();
    EXPECT_EQ(Guids(manager.GetEntities()), (std::vector<uint32_t>{children[1]->GetGUID(), children[2]->GetGUID()}));
    ExpectConsistent();
}

TEST_F(RetiredParentTest, AChildTheScriptsLeaveAliveIsDetachedAndSurvivesItsParent)
{
    // No onRemoveEntity is set, so the removal calls are recorded but nothing retires the
    // children.
    parent->Retire();
    manager.PostUpdate();
    for (cEntity* child : children)
    {
        ASSERT_EQ(manager.FindEntity(child->GetGUID()), child);
        EXPECT_EQ(child->GetParent(), nullptr);
        EXPECT_EQ(child->GetWorldNode()->GetParent(), &host.worldRoot);
        // Retiring hid the parent, and the children must not stay hidden through it.
        EXPECT_TRUE(child->IsVisibleInHierarchy());
    }
    EXPECT_EQ(Count("RemoveEntity " + std::to_string(children[0]->GetGUID())), 1u);
}

TEST_F(RetiredParentTest, AChildMovedAwayByAScriptIsLeftWhereTheScriptPutIt)
{
    cEntity* other = Awake();
    // Changes the child list while the parent's Retire is working through it: the call for child 0
    // takes child 3 away. Retire must then neither remove child 3 nor detach it from its new
    // parent.
    host.onRemoveEntity = [&](uint32_t guid)
    {
        if (guid == children[0]->GetGUID())
            children[3]->SetParent(other, -1);
    };
    parent->Retire();
    EXPECT_EQ(Count("RemoveEntity " + std::to_string(children[3]->GetGUID())), 0u);
    EXPECT_EQ(children[3]->GetParent(), other);
    EXPECT_EQ(other->GetChildren(), (std::vector<cEntity*>{children[3]}));
}

TEST_F(EntityManagerTest, AwakeIndicesReachBeyondSixteenBits)
{
    // More than the 65536 values of 16 bits. In a field that narrow the last index, 69999, would
    // come out as 4463.
    constexpr uint32_t kCount = 70000;
    for (uint32_t i = 0; i < kCount; ++i)
        Add<CompA>(manager.CreateEntity());
    manager.PostUpdate();
    const std::vector<cEntity*>& awake = manager.GetAwakeEntities();
    ASSERT_EQ(awake.size(), kCount);
    EXPECT_EQ(awake.back()->GetAwakeIndex(), kCount - 1);
    EXPECT_EQ(awake.back()->GetComponent<CompA>()->GetAwakeIndex(), kCount - 1);
    // 65535 is the highest 16-bit value, the place where a narrow index or a marker of that width
    // would first go wrong.
    EXPECT_EQ(awake[65535]->GetAwakeIndex(), 65535u);

    // The last entity moves into the first one's place.
    cEntity* last = awake.back();
    awake.front()->Retire();
    manager.PostUpdate();
    // The hole is filled with the last element instead of shifting 69999 others, and the
    // component's awake vector does the same; both stored indices have to follow the move.
    EXPECT_EQ(last->GetAwakeIndex(), 0u);
    EXPECT_EQ(last->GetComponent<CompA>()->GetAwakeIndex(), 0u);
    ExpectConsistent();
}

TEST_F(EntityManagerTest, DestructionKeepsEveryListConsistentForSmallAndLargeRetirements)
{
    // Few retirements and many must leave the same state.
    for (size_t retire : {size_t(1), size_t(16), size_t(17), size_t(400)})
    {
        // Each round starts from an empty manager with GUIDs from 0, so the counts below belong to
        // this round alone.
        manager.Clear();
        std::vector<cEntity*> all;
        for (int i = 0; i < 1000; ++i)
        {
            cEntity* entity = manager.CreateEntity();
            Add<CompA>(entity);
            // With B on a third of the entities, the two types' vectors differ in length, and an
            // entity's index in one says nothing about its index in the other.
            if (i % 3 == 0)
                Add<CompB>(entity);
            all.push_back(entity);
        }
        manager.PostUpdate();
        std::vector<uint32_t> expected;
        size_t retired = 0;
        for (size_t i = 0; i < all.size(); ++i)
        {
            // Picks indices 0, 5, 10 and so on, up to the round's limit, so the holes are spread
            // through the lists and not gathered in one block.
            if (retired < retire && (i * 7) % 5 == 0)
            {
                all[i]->Retire();
                ++retired;
            }
            else
            {
                expected.push_back(all[i]->GetGUID());
            }
        }
        manager.PostUpdate();
        EXPECT_EQ(Guids(manager.GetEntities()), expected) << retire;
        EXPECT_EQ(manager.FindUpdateList(CompA::ComponentID())->mAll.size(), expected.size()) << retire;
        // Each entity has one CompA, so the pool must hold as many as there are survivors; a
        // larger number would mean a component was not given back.
        EXPECT_EQ(manager.GetComponentFactory().GetPool<CompA>()->GetCurrent(), expected.size()) << retire;
        ExpectConsistent();
    }
}

TEST_F(EntityManagerTest, ASecondComponentOfATypeIsRefusedAndReleased)
{
    zarntest::ClearCapturedLog();
    cEntity* entity = Awake();
    CompA* first = Add<CompA>(entity);
    // Made directly by the factory, because get-or-create would return the existing component and
    // the refusal would not be reached.
    cComponent* second = manager.GetComponentFactory().Create(CompA::ComponentID());
    EXPECT_FALSE(manager.AttachComponent(entity, second));
    EXPECT_EQ(entity->GetComponent<CompA>(), first);
    EXPECT_EQ(manager.FindUpdateList(CompA::ComponentID())->mAll.Values(), (std::vector<cComponent*>{first}));
    // A refused component goes back to its pool inside AttachComponent, so the caller must not use
    // or release second afterwards.
    EXPECT_EQ(manager.GetComponentFactory().GetPool<CompA>()->GetCurrent(), 1u);
    EXPECT_NE(zarntest::CapturedLogText().find("already has a A component"), std::string::npos);
}

TEST_F(EntityManagerTest, TypesWithoutAPoolOrAnUpdateListCannotBeAttached)
{
    zarntest::ClearCapturedLog();
    cEntity* entity = Awake();
    // No pool is registered for this id, so there is nothing to create and the call ends with
    // null.
    EXPECT_EQ(manager.GetOrCreateComponent(entity, 0x12345678u), nullptr);
    EXPECT_NE(zarntest::CapturedLogText().find("Assert failure 'ptr'"), std::string::npos);
    // This type has a pool but no update list. The component is created first and refused later,
    // which is why the pool count below must be back at 0.
    EXPECT_EQ(Add<CompUnlisted>(entity), nullptr);
    EXPECT_NE(zarntest::CapturedLogText().find("Assert failure 'list != nullptr'"), std::string::npos);
    EXPECT_TRUE(entity->GetComponents().empty());
    EXPECT_EQ(manager.GetComponentFactory().GetPool<CompUnlisted>()->GetCurrent(), 0u);
}

TEST_F(EntityManagerTest, FirstEntityWithTagPrefersAwakeOrderThenGuidOrderAndSkipsRetired)
{
    const HashedString tag("Monster");
    std::vector<cEntity*> awake;
    for (int i = 0; i < 3; ++i)
        awake.push_back(Awake());
    for (cEntity* entity : awake)
        entity->GetTags().AddTag(tag);
    // The last awake entity takes the first one's place in the awake list.
    awake[0]->Retire();
    manager.PostUpdate();
    // The awake list went from 0, 1, 2 to 2, 1, so the search gives entity 2 although entity 1 has
    // the lower GUID. The result among awake entities depends on past removals.
    ASSERT_EQ(manager.GetAwakeEntities().front(), awake[2]);
    EXPECT_EQ(manager.FindFirstEntityWithTag(HashString("MONSTER")), awake[2]);

    awake[1]->GetTags().Clear();
    awake[2]->GetTags().Clear();
    // With the awake entities' tags gone, the search goes on to entities that have not woken.
    cEntity* pending = manager.CreateEntity();
    pending->GetTags().AddTag(tag);
    EXPECT_EQ(manager.FindFirstEntityWithTag(tag.GetHash()), pending);
    // The entity is still in memory with its tag, but being retired is enough to hide it from the
    // search.
    pending->Retire();
    EXPECT_EQ(manager.FindFirstEntityWithTag(tag.GetHash()), nullptr);
}

TEST_F(EntityManagerTest, AnimLayersFollowTagsOnLiveEntitiesWithAnAnimState)
{
    const HashedString tag("player");
    const HashedString layer("hat");
    cEntity* tagged = Awake();
    tagged->GetTags().AddTag(tag);
    cAnimStateComponent* taggedAnim = Add<cAnimStateComponent>(tagged);
    cEntity* other = Awake();
    cAnimStateComponent* otherAnim = Add<cAnimStateComponent>(other);
    // Has the tag but no anim state. It has no expectation of its own; the two calls below just
    // have to pass over it.
    cEntity* noAnim = Awake();
    noAnim->GetTags().AddTag(tag);

    // A layer with no entry counts as shown, so the test does not depend on whether showing
    // removes the entry or clears its flag.
    const auto hidden = [&](const cAnimStateComponent* anim)
    {
        const auto& overrides = anim->GetNode()->GetLayerOverrides();
        const auto entry = overrides.find(layer.GetHash());
        return entry != overrides.end() && (entry->second.mFlags & AnimOverride_Hidden) != 0;
    };
    manager.HideAnimLayerForTag(tag.GetHash(), layer);
    EXPECT_TRUE(hidden(taggedAnim));
    EXPECT_FALSE(hidden(otherAnim));
    manager.ShowAnimLayerForTag(tag.GetHash(), layer);
    EXPECT_FALSE(hidden(taggedAnim));
}

TEST_F(EntityManagerTest, ReloadNotificationsReachRetiredEntitiesToo)
{
    cEntity* live = Awake();
    Add<CompA>(live);
    cEntity* retired = Awake();
    Add<CompB>(retired);
    // No pass runs after this, so the entity is retired but still holds its components, and these
    // must hear of the reload like the others.
    retired->Retire();
    Journal().clear();
    manager.NotifyPreReloadAssets();
    manager.NotifyPostReloadAssets();
    EXPECT_EQ(Journal(), (std::vector<std::string>{"A.OnPreReloadAssets 0", "B.OnPreReloadAssets 1",
                                                   "A.OnPostReloadAssets 0", "B.OnPostReloadAssets 1"}));
}

TEST_F(EntityManagerTest, SelectedAwakeEntitiesDrawTheirComponentsAndTheirNodeBounds)
{
    GraphRenderer drawer(nullptr);
    host.worldDrawer = &drawer;

    cEntity* selected = Awake();
    Add<CompA>(selected);
    Add<cTransformComponent>(selected);
    // The bounds are set by hand to a box of 1 by 2 by 3, with different sides so that no two axes
    // look alike.
    selected->GetWorldNode()->mWorldBounds = {{0, 0, 0}, {1, 2, 3}};
    selected->SetSelected(true);
    cEntity* unselected = Awake();
    Add<CompA>(unselected);
    cEntity* pending = manager.CreateEntity();
    Add<CompA>(pending);
    // Selected but never woken, so it must add neither a journal line nor a box.
    pending->SetSelected(true);
    Journal().clear();

    manager.DrawDebugForSelected();
    EXPECT_EQ(Journal(), (std::vector<std::string>{"A.DrawDebug 0"}));
    // A box has twelve edges; a second entity drawn by mistake would give 24.
    ASSERT_EQ(drawer.GetLines().size(), 12u);
    // Every edge of the box is one axis-aligned unit of the box's extent.
    for (const GraphLine& line : drawer.GetLines())
    {
        EXPECT_EQ(line.mColour, 0xFFFF0000u);
        // Adds the three comparisons as 0 or 1. An edge changes one coordinate; a diagonal would
        // give 2 or 3, and a line without length 0.
        const int axes = (line.x1 != line.x0) + (line.y1 != line.y0) + (line.z1 != line.z0);
        EXPECT_EQ(axes, 1);
    }
}

TEST_F(EntityManagerTest, CountsAwakeWorldEntitiesOnly)
{
    // This is the one that counts. The others each fail one condition: a UI transform, a retired
    // entity still in the lists, and an entity that has not woken.
    Add<cTransformComponent>(Awake());
    Add<cUITransformComponent>(Awake());
    cEntity* retired = Awake();
    Add<cTransformComponent>(retired);
    retired->Retire();
    Add<cTransformComponent>(manager.CreateEntity());
    EXPECT_EQ(manager.CountAwakeWorldEntities(), 1);
}

TEST_F(EntityManagerTest, ClearDestroysEverythingWithoutScriptsAndKeepsRegistrations)
{
    manager.RegisterUpdate(CompA::ComponentID(), true);
    for (int i = 0; i < 5; ++i)
    {
        cEntity* entity = manager.CreateEntity();
        Add<CompA>(entity);
        Add<cTransformComponent>(entity)->SetLocalPosition(float(i) * 40, 0, 0);
        // Entity 0 becomes the parent of the rest, so Clear has to take down a hierarchy and not
        // just separate entities.
        if (i > 0)
            entity->SetParent(manager.FindEntity(0), -1);
    }
    manager.PostUpdate();
    // Clear now meets the three states together: awake entities, one retired but not destroyed,
    // and one not yet woken.
    manager.FindEntity(4)->Retire();
    manager.CreateEntity();
    Journal().clear();

    manager.Clear();
    // An empty journal means no removal call, hook or parent change was reported while the
    // entities went away.
    EXPECT_TRUE(Journal().empty());
    EXPECT_EQ(manager.GetEntityPool().GetCurrent(), 0u);
    EXPECT_EQ(manager.GetComponentFactory().GetPool<CompA>()->GetCurrent(), 0u);
    EXPECT_EQ(manager.GetComponentFactory().GetPool<cTransformComponent>()->GetCurrent(), 0u);
    EXPECT_EQ(manager.GetSpatialHash().GetCellCount(), 0u);
    EXPECT_TRUE(host.worldRoot.GetChildren().empty());

    // The update registration from the start of the test still works for entities made after
    // Clear, without registering again.
    cEntity* entity = manager.CreateEntity();
    Add<CompA>(entity);
    manager.PostUpdate();
    Journal().clear();
    manager.Update(1.0f / 60);
    EXPECT_EQ(Journal(), (std::vector<std::string>{"A.Update 0"}));
}

TEST_F(EntityManagerTest, UIPicksStartAtTheLiveUIRootOnly)
{
    struct Box : IEntityBoundsProvider
    {
        // Hits for x from 0 up to but not including 10, so the point at 1 is inside and the one at
        // 20 outside.
        bool HitTest(bool, const zarn::Vector2& point, zarn::Vector3&) override { return point.x >= 0 && point.x < 10; }
        void GetBounds(zarn::AABB&, int32_t, int32_t) override {}
    } box;
    std::vector<PickRecord> results;
    // With no root set, the pick returns null and adds no record.
    EXPECT_EQ(manager.PickUIFromRoot({1, 1}, &results), nullptr);
    EXPECT_TRUE(results.empty());

    cEntity* root = Awake();
    root->SetBoundsProvider(&box);
    manager.SetUIRoot(root);
    EXPECT_EQ(manager.PickUIFromRoot({1, 1}, &results), root);
    // A miss is recorded too, as a null entity at distance 0, so there is one record per pick once
    // a root exists. Records are appended, and the first one stays.
    EXPECT_EQ(manager.PickUIFromRoot({20, 1}, &results), nullptr);
    ASSERT_EQ(results.size(), 2u);
    EXPECT_EQ(results[0].entity, root);
    EXPECT_EQ(results[1].entity, nullptr);
    EXPECT_EQ(results[1].distance, 0.0f);

    root->Retire();
    // A retired root counts as none, even before it is destroyed. Null is passed for the results
    // when the records are not wanted.
    EXPECT_EQ(manager.PickUIFromRoot({1, 1}, nullptr), nullptr);
}

// Components that do nothing, so that only the manager's own work is measured.
class Quiet1 : public cComponent
{
public:
    ZARN_COMPONENT_TYPE("Quiet1", 0x00000041u)
};
class Quiet2 : public cComponent
{
public:
    // The id must differ from that of Quiet1, because pools and update lists are found by it.
    ZARN_COMPONENT_TYPE("Quiet2", 0x00000042u)
};

// A pool item comes back as a new entity whatever its last entity set, and keeps coming back so after an
// entity that set nothing.
TEST_F(EntityManagerTest, APoolItemComesBackAsANewEntityWhateverItsLastEntitySet)
{
    struct Box : IEntityBoundsProvider
    {
        bool HitTest(bool, const zarn::Vector2&, zarn::Vector3&) override { return true; }
        void GetBounds(zarn::AABB&, int32_t, int32_t) override {}
    };
    Box box;
    const HashedString tag("crate");
    // Each case sets one thing, so the trace names the state that survived into the next entity.
    const struct
    {
        const char* what;
        std::function<void(cEntity*)> set;
    } cases[] = {
        {"name", [](cEntity* e) { e->SetName("Crate"); }},
        {"prefab name", [](cEntity* e) { e->SetPrefabName("crate"); }},
        {"tag", [&](cEntity* e) { e->GetTags().AddTag(tag); }},
        {"selected", [](cEntity* e) { e->SetSelected(true); }},
        {"not clickable", [](cEntity* e) { e->SetClickable(false); }},
        {"bounds provider", [&](cEntity* e) { e->SetBoundsProvider(&box); }},
        {"transform at a position",
         [this](cEntity* e) { Add<cTransformComponent>(e)->SetLocalPosition(40.0f, 2.0f, -70.0f); }},
        {"anim state", [this](cEntity* e) { Add<cAnimStateComponent>(e); }},
    };
    // The state a new entity must have. Clickable is the one flag here that starts as true, so
    // zeroing an item would not be enough.
    const auto expectNew = [&](const cEntity* entity, const char* what)
    {
        SCOPED_TRACE(what);
        EXPECT_TRUE(entity->GetName().empty());
        EXPECT_TRUE(entity->GetPrefabName().empty());
        EXPECT_EQ(entity->GetPrefabNameHash(), HashedString());
        EXPECT_FALSE(entity->HasTagHash(tag.GetHash()));
        EXPECT_FALSE(entity->IsSelected());
        EXPECT_TRUE(entity->IsClickable());
        EXPECT_EQ(entity->GetBoundsProvider(), nullptr);
        EXPECT_EQ(entity->GetTransform(), nullptr);
        EXPECT_EQ(entity->GetTransformComponent(), nullptr);
        EXPECT_EQ(entity->GetAnimStateComponent(), nullptr);
        EXPECT_EQ(entity->GetCachedWorldPosition().x, 0.0f);
        EXPECT_EQ(entity->GetCachedWorldPosition().z, 0.0f);
        EXPECT_FALSE(entity->IsWorldSpace());
        EXPECT_TRUE(entity->GetComponents().empty());
    };
    // Retires the entity, lets the pass destroy it and makes another. The address check matters:
    // with a different item the state checks would pass without testing any reuse.
    const auto recycle = [&](cEntity* entity)
    {
        entity->Retire();
        manager.PostUpdate();
        // The pool hands the item it was given last out first.
        cEntity* next = manager.CreateEntity();
        EXPECT_EQ(next, entity);
        return next;
    };
    cEntity* entity = Awake();
    for (const auto& c : cases)
    {
        c.set(entity);
        entity = recycle(entity);
        expectNew(entity, c.what);
        // This entity set nothing, so the second round shows that its destruction restores the
        // item just as fully.
        entity = recycle(entity);
        expectNew(entity, c.what);
    }
    // Searches around the position set in the transform case; an entry left behind in the spatial
    // lookup would turn up here.
    std::vector<cEntity*> found;
    manager.FindEntitiesInRange({40.0f, 0.0f, -70.0f}, nullptr, nullptr, nullptr, 5.0f, found);
    EXPECT_TRUE(found.empty());
}

TEST_F(EntityManagerTest, EntitiesAndComponentsComeFromPoolsWithoutHeapTrafficOnceBlocksExist)
{
    // One full round grows the pools and the manager's vectors; the rounds after it must allocate nothing.
    constexpr int kCount = 1000;
    // The test host keeps journal lines, and their strings would show up in the allocation counts.
    manager.SetHost(nullptr);
    manager.GetComponentFactory().RegisterPool<Quiet1>(64);
    manager.GetComponentFactory().RegisterPool<Quiet2>(64);
    manager.RegisterUpdate(manager.CreateUpdateList(Quiet1::ComponentID())->mComponentID, true);
    manager.CreateUpdateList(Quiet2::ComponentID());
    const HashedString tag("tag");
    std::vector<cEntity*> entities;
    // Reserved before measuring, and clear() keeps the capacity, so the test's own vector does not
    // affect the figures.
    entities.reserve(kCount);
    // Both figures are overwritten each round, so the expectations after the loop see the third
    // round, when pools and vectors have reached their size.
    int64_t liveAfterCreate = 0;
    int64_t liveAfterDestroy = 0;
    for (int round = 0; round < 3; ++round)
    {
        const int64_t before = GetLiveAllocationCount();
        for (int i = 0; i < kCount; ++i)
        {
            cEntity* entity = manager.CreateEntity();
            Add<Quiet1>(entity);
            Add<Quiet2>(entity);
            entity->GetTags().AddTag(tag);
            entities.push_back(entity);
        }
        manager.PostUpdate();
        manager.Update(1.0f / 60);
        // Measured with 1000 entities and 2000 components alive: zero means they all came from
        // memory that earlier rounds had set aside.
        liveAfterCreate = GetLiveAllocationCount() - before;
        for (cEntity* entity : entities)
            entity->Retire();
        manager.PostUpdate();
        liveAfterDestroy = GetLiveAllocationCount() - before;
        entities.clear();
    }
    EXPECT_EQ(liveAfterCreate, 0);
    EXPECT_EQ(liveAfterDestroy, 0);
}

// The world nodes lie on whole lines in the order they were made; one destroyed with a child, queued for placing
// and hidden leaves the child, the root and its queue as a deleted node did, and its item comes back as a new
// node.
TEST_F(EntityManagerTest, WorldNodesComeFromLineAlignedItemsInCreationOrderAndGoBackWhole)
{
    std::vector<cEntity*> entities;
    for (int i = 0; i < 5; ++i)
    {
        entities.push_back(Awake());
        Add<cTransformComponent>(entities.back());
    }
    for (size_t i = 0; i < entities.size(); ++i)
    {
        const uintptr_t at = reinterpret_cast<uintptr_t>(entities[i]->GetWorldNode());
        // Each address must be a multiple of 64, and neighbours lie 256 bytes apart, which is four
        // lines of 64. A node that outgrows its item changes this distance.
        EXPECT_EQ(at % 64, 0u) << i;
        if (i > 0)
            EXPECT_EQ(at - reinterpret_cast<uintptr_t>(entities[i - 1]->GetWorldNode()), 256u) << i;
    }
    ASSERT_NE(manager.GetWorldNodePool(), nullptr);
    EXPECT_EQ(manager.GetWorldNodePool()->GetCurrent(), 5u);

    cEntity* doomed = entities[2];
    SceneGraphNode* node = doomed->GetWorldNode();
    // A node on the test's own stack, which the pool does not own: destroying its parent has to
    // unlink it and must not try to free it.
    SceneGraphNode child(nullptr, HashedString("CHILD"));
    node->AddChild(&child, -1);
    doomed->GetTransformComponent()->SetLocalPosition(30.0f, 0.0f, 40.0f);
    doomed->SetVisible(false);
    // Read after the move above has queued the doomed node, so its removal must lower the count by
    // exactly one.
    const size_t queued = host.worldRoot.GetReinsertQueue().size();
    doomed->Retire();
    manager.PostUpdate();
    EXPECT_EQ(child.GetParent(), nullptr);
    EXPECT_EQ(host.worldRoot.GetReinsertQueue().size(), queued - 1);
    // Four of the five nodes remain, and the destroyed one must not be among them, or later walks
    // from the root would reach an item that has gone back to the pool.
    const std::vector<SceneGraphNode*> rootChildren = host.worldRoot.GetChildren();
    EXPECT_EQ(rootChildren.size(), 4u);
    EXPECT_EQ(std::count(rootChildren.begin(), rootChildren.end(), node), 0);
    EXPECT_EQ(manager.GetWorldNodePool()->GetCurrent(), 4u);
    // Placing what waits reaches the nodes left alone.
    host.worldRoot.ProcessReinserts(zarn::Matrix4());
    EXPECT_TRUE(host.worldRoot.GetReinsertQueue().empty());

    // The pool gives out the item just returned. The old node was moved, hidden and had a child,
    // so the checks below look for traces of each.
    cEntity* next = Awake();
    Add<cTransformComponent>(next)->SetLocalPosition(1.0f, 2.0f, 3.0f);
    SceneGraphNode* fresh = next->GetWorldNode();
    EXPECT_EQ(fresh, node);
    EXPECT_FALSE(fresh->mHidden);
    EXPECT_EQ(fresh->GetParent(), &host.worldRoot);
    EXPECT_EQ(fresh->GetFirstChild(), nullptr);
    // The name is built from the new GUID, 5 here, and not carried over from the old node, which
    // had GUID 2.
    EXPECT_EQ(fresh->GetName().GetHash(), HashString(("ENT_" + std::to_string(next->GetGUID())).c_str()));
    // Elements 3 and 11 hold the x and z of the position, so (1, 2, 3) gives 1 and 3.
    EXPECT_EQ(fresh->GetLocalTransform()[3], 1.0f);
    EXPECT_EQ(fresh->GetLocalTransform()[11], 3.0f);
    // The new node waits for placing on its own account; the old node's entry was dropped when it
    // was destroyed.
    EXPECT_EQ(host.worldRoot.GetReinsertQueue().count(fresh), 1u);

    manager.Clear();
    // Clear must give world nodes back to their pool as well as entities and components.
    EXPECT_EQ(manager.GetWorldNodePool()->GetCurrent(), 0u);
    EXPECT_EQ(host.worldRoot.GetChildCount(), 0u);
}

} // namespace
