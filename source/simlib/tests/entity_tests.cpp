// The entity: its sorted components, hierarchy with its refusals, scene nodes, visibility, UI picking,
// network control, replicated state and debug text.

#include "entity_test_support.h"

#include "support/test_support.h"
#include "util/string_builder.h"
#include "util/string_hash.h"
#include "zarn_sys/bit_stream.h"
#include "zarn_sys/vector_stream.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace
{

using namespace entitytest;

// Adds nothing to the fixture; it gives these tests a suite name of their own.
class EntityTest : public ManagerTest
{
};

// Sees whether the entity already lists the component while it is told it was added.
class PeekingComponent : public cComponent
{
public:
    // The id lies between those of CompA (0x10) and CompB (0x20), so this component has to be
    // inserted in the middle of a sorted list.
    ZARN_COMPONENT_TYPE("Peek", 0x00000018u)
    void OnAddedToEntity() override
    {
        entitySet = GetEntity() != nullptr;
        listedDuringNotice = GetEntity()->GetComponent(ComponentID()) != nullptr;
    }
    // Both flags start at the opposite of what the test expects, so the test also fails if
    // OnAddedToEntity is not called.
    bool entitySet = false;
    bool listedDuringNotice = true;
};

// The order of adding makes the list grow at different places: D alone, A before it, C between
// them, Peek after A, B between Peek and C. The result is 0x10, 0x18, 0x20, 0x7FFFFFFF,
// 0x80000001. With signed ids D would be negative and come first.
TEST_F(EntityTest, ComponentsStaySortedByUnsignedIdAndAreFoundByIt)
{
    // The fixture does not know this type, so the test registers its pool and update list before
    // adding one.
    manager.GetComponentFactory().RegisterPool<PeekingComponent>(1);
    manager.CreateUpdateList(PeekingComponent::ComponentID());
    cEntity* entity = manager.CreateEntity();
    cComponent* d = Add<CompD>(entity);
    cComponent* a = Add<CompA>(entity);
    cComponent* c = Add<CompC>(entity);
    PeekingComponent* peek = Add<PeekingComponent>(entity);
    cComponent* b = Add<CompB>(entity);

    const ComponentList& components = entity->GetComponents();
    EXPECT_EQ(std::vector<cComponent*>(components.begin(), components.end()),
              (std::vector<cComponent*>{a, peek, b, c, d}));
    EXPECT_TRUE(peek->entitySet);
    EXPECT_FALSE(peek->listedDuringNotice);
    for (cComponent* component : entity->GetComponents())
    {
        EXPECT_EQ(entity->GetComponent(component->GetComponentID()), component);
        EXPECT_EQ(component->GetEntity(), entity);
    }
    // 0x11 falls in a gap between two listed ids and 0xFFFFFFFF lies past the last one. A sorted
    // search ends on a neighbour in the first case and at the end of the list in the second, and
    // both must come back as null.
    EXPECT_EQ(entity->GetComponent(0x00000011u), nullptr);
    EXPECT_EQ(entity->GetComponent(0xFFFFFFFFu), nullptr);
    EXPECT_EQ(entity->GetComponent<CompC>(), c);
}

TEST_F(EntityTest, EngineComponentsAreKeptAtHand)
{
    cEntity* entity = manager.CreateEntity();
    // Checked before anything is added: the getter reports an absent component as null.
    EXPECT_EQ(entity->GetNetworkComponent(), nullptr);
    cNetworkComponent* network = Add<cNetworkComponent>(entity);
    cFollowerComponent* follower = Add<cFollowerComponent>(entity);
    cTransformComponent* transform = Add<cTransformComponent>(entity);
    cAnimStateComponent* anim = Add<cAnimStateComponent>(entity);
    cPhysicsComponent* physics = Add<cPhysicsComponent>(entity);
    EXPECT_EQ(entity->GetNetworkComponent(), network);
    EXPECT_EQ(entity->GetFollowerComponent(), follower);
    EXPECT_EQ(entity->GetTransformComponent(), transform);
    EXPECT_EQ(entity->GetAnimStateComponent(), anim);
    EXPECT_EQ(entity->GetPhysicsComponent(), physics);
    // Adding the transform component also decides the entity's general transform, puts it in world
    // space and gives it a world node.
    EXPECT_EQ(entity->GetTransform(), transform);
    EXPECT_TRUE(entity->IsWorldSpace());
    EXPECT_NE(entity->GetWorldNode(), nullptr);
}

TEST_F(EntityTest, AddChildInsertsAtAnIndexInsideTheListAndAppendsOtherwise)
{
    // With three children in place the insert positions run from 0 to 3. Position 3 is reached by
    // the end index itself, by 99 beyond it and by the negative indices, none of which is an
    // error.
    const struct
    {
        int32_t index;
        size_t position;
    } kCases[] = {{0, 0}, {1, 1}, {2, 2}, {3, 3}, {99, 3}, {-1, 3}, {-5, 3}};
    for (const auto& c : kCases)
    {
        // Each case gets a new parent, so the child inserted by one case does not shift the
        // positions of the next.
        cEntity* parent = manager.CreateEntity();
        std::vector<cEntity*> existing;
        for (int i = 0; i < 3; ++i)
        {
            existing.push_back(manager.CreateEntity());
            ASSERT_TRUE(parent->AddChild(existing.back(), -1));
        }
        cEntity* child = manager.CreateEntity();
        EXPECT_TRUE(parent->AddChild(child, c.index));
        // An ASSERT, because it leaves the test before the next line could index past a list that
        // is too short.
        ASSERT_EQ(parent->GetChildren().size(), 4u);
        EXPECT_EQ(parent->GetChildren()[c.position], child) << "index " << c.index;
        EXPECT_EQ(child->GetParent(), parent);
    }
}

TEST_F(EntityTest, AddChildTakesTheChildFromItsOldParentWithoutTellingComponents)
{
    cEntity* oldParent = manager.CreateEntity();
    cEntity* newParent = manager.CreateEntity();
    cEntity* child = manager.CreateEntity();
    // Gives the child a component that would write to the journal if it were told of the move.
    Add<CompA>(child);
    oldParent->AddChild(child, -1);
    // Drops the lines left by the setup, so the empty journal checked below speaks for the second
    // AddChild alone. This is where AddChild differs from SetParent, which does send
    // OnParentChanged.
    Journal().clear();
    newParent->AddChild(child, -1);
    EXPECT_TRUE(oldParent->GetChildren().empty());
    EXPECT_EQ(newParent->GetChildren(), (std::vector<cEntity*>{child}));
    EXPECT_TRUE(Journal().empty());
}

TEST_F(EntityTest, SetParentMovesTheSceneNodesAndTellsComponentsOnlyOnAChange)
{
    cEntity* parent = manager.CreateEntity();
    Add<cTransformComponent>(parent);
    cEntity* child = manager.CreateEntity();
    Add<cTransformComponent>(child);
    Add<CompA>(child);
    // The node of an entity without a parent hangs under the host's world root. This is the
    // starting point to which the last part of the test returns.
    ASSERT_EQ(child->GetWorldNode()->GetParent(), &host.worldRoot);
    Journal().clear();

    child->SetParent(parent, -1);
    EXPECT_EQ(child->GetWorldNode()->GetParent(), parent->GetWorldNode());
    EXPECT_EQ(parent->GetChildren(), (std::vector<cEntity*>{child}));
    // The parent's guid comes first, then the child's own: guids count up from 0 in order of
    // creation, so the parent is 0 and the child 1.
    EXPECT_EQ(Journal(), (std::vector<std::string>{"A.OnParentChanged 0 1"}));

    Journal().clear();
    // Same parent with another index: no change of parent, so no notice.
    child->SetParent(parent, 0);
    EXPECT_TRUE(Journal().empty());

    // A null parent detaches the child and sends its node back to the world root. The journal was
    // found empty just above, so it needs no clearing here.
    child->SetParent(nullptr, -1);
    EXPECT_EQ(child->GetParent(), nullptr);
    EXPECT_TRUE(parent->GetChildren().empty());
    EXPECT_EQ(child->GetWorldNode()->GetParent(), &host.worldRoot);
    EXPECT_EQ(Journal(), (std::vector<std::string>{"A.OnParentChanged none 1"}));
}

TEST_F(EntityTest, AParentThatWouldMakeALoopOrIsRetiredIsRefusedAndLogged)
{
    cEntity* root = manager.CreateEntity();
    cEntity* middle = manager.CreateEntity();
    cEntity* leaf = manager.CreateEntity();
    middle->SetParent(root, -1);
    leaf->SetParent(middle, -1);
    cEntity* retired = manager.CreateEntity();
    // No manager pass runs in this test after the retirement, and the pointer is used again below
    // as a parent to be refused.
    retired->Retire();

    // The count at the end is of log lines, so it must start from an empty log.
    zarntest::ClearCapturedLog();
    root->SetParent(root, -1);
    // The leaf's ancestors are middle and root, so this would close the ring root, leaf, middle,
    // root. Checking only the direct parent would miss it; the next call is the short form, with a
    // child as the new parent.
    root->SetParent(leaf, -1);
    middle->SetParent(leaf, -1);
    EXPECT_FALSE(leaf->AddChild(root, -1));
    EXPECT_FALSE(leaf->AddChild(leaf, -1));
    leaf->SetParent(retired, -1);
    EXPECT_FALSE(retired->AddChild(root, -1));

    // The refused calls must leave the old links as they were, not just fail to make new ones.
    EXPECT_EQ(root->GetParent(), nullptr);
    EXPECT_EQ(middle->GetParent(), root);
    EXPECT_EQ(leaf->GetParent(), middle);
    EXPECT_TRUE(leaf->GetChildren().empty());
    EXPECT_TRUE(retired->GetChildren().empty());
    size_t refusals = 0;
    for (const std::string& line : zarntest::CapturedLog())
        refusals += line.find("refused") != std::string::npos ? 1 : 0;
    // Three loops through SetParent, two through AddChild, and the retired parent once through
    // each, with one log line containing the word for each call.
    EXPECT_EQ(refusals, 7u);
}

TEST_F(EntityTest, MoveToBackAndFrontReorderTheParentsListAndTheNodes)
{
    cEntity* parent = manager.CreateEntity();
    Add<cUITransformComponent>(parent);
    std::vector<cEntity*> children;
    for (int i = 0; i < 3; ++i)
    {
        children.push_back(manager.CreateEntity());
        // The component comes before SetParent, so the child already has a UI node when it is put
        // under the parent.
        Add<cUITransformComponent>(children.back());
        children.back()->SetParent(parent, -1);
    }
    children[2]->MoveToBack();
    // The back is the start of the list and the front its end: [0, 1, 2] becomes [2, 0, 1] here
    // and [0, 1, 2] again after MoveToFront. UI picking prefers the last child, so the front one
    // is tried first.
    EXPECT_EQ(parent->GetChildren(), (std::vector<cEntity*>{children[2], children[0], children[1]}));
    // The nodes keep a child list of their own, which has to be reordered in step with the
    // entities' list.
    EXPECT_EQ(parent->GetUINode()->GetChildren().front(), children[2]->GetUINode());
    children[2]->MoveToFront();
    EXPECT_EQ(parent->GetChildren(), (std::vector<cEntity*>{children[0], children[1], children[2]}));
    EXPECT_EQ(parent->GetUINode()->GetChildren().back(), children[2]->GetUINode());

    zarntest::ClearCapturedLog();
    // The message quotes the entity's name, so the name is set to make the whole text predictable.
    parent->SetName("orphan");
    parent->MoveToBack();
    parent->MoveToFront();
    const std::string log = zarntest::CapturedLogText();
    EXPECT_NE(log.find("Error: MoveToBack cannot be called on an entity(orphan) with no parent."), std::string::npos);
    EXPECT_NE(log.find("Error: MoveToFront cannot be called on an entity(orphan) with no parent."), std::string::npos);
}

TEST_F(EntityTest, VisibilityCoversTheHierarchyAndHidesNodes)
{
    cEntity* parent = manager.CreateEntity();
    cEntity* child = manager.CreateEntity();
    Add<cTransformComponent>(child);
    Add<cUITransformComponent>(parent);
    child->SetParent(parent, -1);
    EXPECT_TRUE(child->IsVisibleInHierarchy());

    // Only the parent's flag changes. The child keeps its own flag and its world node stays shown,
    // while the question about the hierarchy takes the ancestors into account and so turns false.
    parent->SetVisible(false);
    EXPECT_FALSE(child->IsVisibleInHierarchy());
    EXPECT_TRUE(child->IsVisible());
    EXPECT_TRUE(parent->GetUINode()->mHidden);
    EXPECT_FALSE(child->GetWorldNode()->mHidden);
    parent->SetVisible(true);
    EXPECT_FALSE(parent->GetUINode()->mHidden);

    // A leader that hides its follower (here one that does not exist) hides the world node of a follower with
    // a transform.
    Add<cFollowerComponent>(child)->FollowSymbol(4242, HashedString(), {});
    // The child's own flag was not touched, so this hiding comes from following guid 4242 alone.
    EXPECT_TRUE(child->GetWorldNode()->mHidden);

    // A node made while the entity is hidden starts hidden.
    cEntity* hidden = manager.CreateEntity();
    // Set before the component exists, so there is no node yet to hide; the flag has to be applied
    // when the node is made.
    hidden->SetVisible(false);
    Add<cTransformComponent>(hidden);
    EXPECT_TRUE(hidden->GetWorldNode()->mHidden);
    // The node's name is "ENT_" and the guid. This is the third entity of the test, so its guid is
    // 2.
    EXPECT_EQ(hidden->GetWorldNode()->GetName().GetHash(), HashString("ENT_2"));
}

// A vertical strip for hit tests: only x counts, and the range is half open, so an area from 0 to
// 50 contains 0 but not 50. Tests keep these on the stack and hand their address to an entity, so
// an area must live as long as picks can reach it.
class Area : public IEntityBoundsProvider
{
public:
    Area(float left, float right) : mLeft(left), mRight(right) {}
    bool HitTest(bool worldQuery, const zarn::Vector2& point, zarn::Vector3& hit) override
    {
        lastWorldQuery = worldQuery;
        // Written even when the point misses, so the return value alone tells whether there was a
        // hit.
        hit = {point.x, point.y, 0.0f};
        return point.x >= mLeft && point.x < mRight;
    }
    void GetBounds(zarn::AABB& out, int32_t, int32_t) override { out = {{mLeft, 0, 0}, {mRight, 1, 1}}; }
    // Starts as true, so finding it false after a UI pick shows that HitTest was called, and
    // called as a UI query.
    bool lastWorldQuery = true;

private:
    float mLeft;
    float mRight;
};

TEST_F(EntityTest, UIPickPrefersTheLastChildAndSkipsEntitiesThatCannotBeClicked)
{
    Area whole(0, 100);
    Area left(0, 50);
    Area alsoLeft(0, 50);
    cEntity* root = manager.CreateEntity();
    root->SetBoundsProvider(&whole);
    cEntity* first = manager.CreateEntity();
    first->SetBoundsProvider(&left);
    cEntity* second = manager.CreateEntity();
    second->SetBoundsProvider(&alsoLeft);
    first->SetParent(root, -1);
    second->SetParent(root, -1);

    // x = 10 lies in all three areas. The children go before their parent, and among them the one
    // added last wins. At 70 only the root's area is left, and at 170 none.
    EXPECT_EQ(root->PickUI({10, 0}), second);
    EXPECT_FALSE(alsoLeft.lastWorldQuery);
    EXPECT_EQ(root->PickUI({70, 0}), root);
    EXPECT_EQ(root->PickUI({170, 0}), nullptr);

    second->SetClickable(false);
    EXPECT_EQ(root->PickUI({10, 0}), first);
    // Made clickable again first, so that the tag alone can be the cause of the next result. The
    // tag is given in lower case here and in upper case in the table below: the hash ignores case.
    second->SetClickable(true);
    second->GetTags().AddTag(HashedString("noclick"));
    EXPECT_EQ(root->PickUI({10, 0}), first);

    // An entity that cannot be clicked hides its whole subtree.
    const struct
    {
        const char* what;
        std::function<void(cEntity*)> apply;
    } kExclusions[] = {
        {"not clickable", [](cEntity* e) { e->SetClickable(false); }},
        {"NOCLICK", [](cEntity* e) { e->GetTags().AddTag(HashedString("NOCLICK")); }},
        {"hidden UI node",
         [this](cEntity* e)
         {
             // The component is added first so that there is a UI node to hide.
             Add<cUITransformComponent>(e);
             e->SetVisible(false);
         }},
        {"world space", [this](cEntity* e) { Add<cTransformComponent>(e); }},
    };
    for (const auto& c : kExclusions)
    {
        // The exclusions are not undone, so each case builds its own pair of entities.
        Area area(0, 100);
        Area inner(0, 100);
        cEntity* holder = manager.CreateEntity();
        holder->SetBoundsProvider(&area);
        cEntity* child = manager.CreateEntity();
        child->SetBoundsProvider(&inner);
        child->SetParent(holder, -1);
        // Applied once the child is attached, and to the holder only; the child itself would still
        // accept the click.
        c.apply(holder);
        EXPECT_EQ(holder->PickUI({10, 0}), nullptr) << c.what;
    }
}

TEST_F(EntityTest, UIPickSearchesChildrenOnlyInsideTheScissorRectangle)
{
    // Both areas are far larger than the scissor, so the scissor alone decides whether the child
    // is reached.
    Area whole(0, 1000);
    Area inner(0, 1000);
    cEntity* panel = manager.CreateEntity();
    panel->SetBoundsProvider(&whole);
    cUITransformComponent* ui = Add<cUITransformComponent>(panel);
    // At the window's corner, unmoved, the window rectangle is the local one.
    ui->SetScissor(10, 10, 20, 20);
    cEntity* child = manager.CreateEntity();
    child->SetBoundsProvider(&inner);
    child->SetParent(panel, -1);

    // The rectangle starts at 10, 10 and is 20 wide and high, so it spans 10 to 30 on both axes.
    // Both edges count as inside: 10 and 30 reach the child, 9 and 31 do not. Outside it the panel
    // itself is still picked, since the scissor limits the search among its children and not its
    // own hit test.
    const struct
    {
        zarn::Vector2 point;
        bool reachesChild;
    } kCases[] = {{{10, 10}, true},  {{30, 30}, true}, {{20, 20}, true}, {{9, 20}, false},
                  {{31, 20}, false}, {{20, 9}, false}, {{20, 31}, false}};
    for (const auto& c : kCases)
        EXPECT_EQ(panel->PickUI(c.point), c.reachesChild ? child : panel) << c.point.x << "," << c.point.y;
}

// Scripts can stack entities as deep as a hierarchy may go, and no deeper; a pick from the top must not overflow
// the stack.
TEST_F(EntityTest, UIPickReachesTheBottomOfAVeryDeepHierarchy)
{
    // Only the leaf and the middle entity get an area, so the links between them can be searched
    // but not hit.
    Area leafArea(0, 10);
    Area middleArea(0, 100);
    cEntity* leaf = manager.CreateEntity();
    leaf->SetBoundsProvider(&leafArea);
    cEntity* top = leaf;
    cEntity* middle = nullptr;
    // Starts at 1 because the leaf is the first level. If the limit were 4, the loop would add
    // parents at depths 1, 2 and 3, making a chain of four entities with the middle one at depth
    // 2.
    for (int depth = 1; depth < cEntity::kMaxHierarchyDepth; ++depth)
    {
        cEntity* parent = manager.CreateEntity();
        // The chain grows upwards: each step puts everything built so far under a new top entity.
        top->SetParent(parent, -1);
        top = parent;
        if (depth == cEntity::kMaxHierarchyDepth / 2)
        {
            middle = parent;
            middle->SetBoundsProvider(&middleArea);
        }
    }
    cEntity* tooHigh = manager.CreateEntity();
    // The new parent stands alone, so its own depth gives no reason to refuse. The limit is kept
    // only if the levels below the moved child are counted as well.
    top->SetParent(tooHigh, -1);
    EXPECT_EQ(top->GetParent(), nullptr);
    // x = 5 lies in both areas and the deeper entity wins; 50 is only in the middle one's, and 500
    // in neither.
    EXPECT_EQ(top->PickUI({5, 0}), leaf);
    EXPECT_EQ(top->PickUI({50, 0}), middle);
    EXPECT_EQ(top->PickUI({500, 0}), nullptr);
    // Cut off at the middle: nothing below it is searched.
    middle->SetClickable(false);
    // The leaf is still clickable and its area still contains x = 5, but the search cannot get
    // past the middle entity.
    EXPECT_EQ(top->PickUI({5, 0}), nullptr);
}

TEST_F(EntityTest, BoundsAndHitTestWithoutAProvider)
{
    cEntity* entity = manager.CreateEntity();
    zarn::AABB box;
    entity->GetBounds(box, 1, 2);
    // The box is inside out, with the largest float as its minimum and the negative of it as its
    // maximum. Merging a real box into it yields that box unchanged, so an entity without bounds
    // adds nothing to a union.
    EXPECT_EQ(box.min, zarn::Vector3(3.4028235e38f, 3.4028235e38f, 3.4028235e38f));
    EXPECT_EQ(box.max, zarn::Vector3(-3.4028235e38f, -3.4028235e38f, -3.4028235e38f));
    zarn::Vector3 hit;
    EXPECT_FALSE(entity->HitTest({0, 0}, hit));
    // Without a transform component the entity answers with a default matrix.
    EXPECT_EQ(entity->GetWorldTransform(), zarn::Matrix4{});

    Area area(0, 10);
    entity->SetBoundsProvider(&area);
    entity->GetBounds(box, 0, 0);
    EXPECT_EQ(box.max.x, 10.0f);
    EXPECT_TRUE(entity->HitTest({5, 0}, hit));
    // HitTest on the entity asks as a world query, where PickUI asks the provider with false.
    EXPECT_TRUE(area.lastWorldQuery);
}

TEST_F(EntityTest, ReplicatedStateRoundTripsAndAMissingVisibleBitFails)
{
    HashStringLookup lookup;
    // The global points at a local object, so it is set back to null before the test ends. The
    // checks in between are EXPECTs, which do not leave the function early, so that line is
    // reached after a failed check too.
    gHashStringLookup = &lookup;
    NetworkTagRegistry registry;
    host.tagRegistry = &registry;

    cEntity* source = manager.CreateEntity();
    HashedString tag;
    tag.SetRegistered("Burning");
    source->GetTags().AddTag(tag);
    source->SetVisible(false);
    // Runs once for the full state and once for the minimal one. Both carry visibility, but only
    // the full one carries the tags.
    for (bool minimal : {false, true})
    {
        std::vector<uint8_t> bytes;
        {
            // The inner block ends the writer and its stream before the bytes are read, so
            // anything they hold back until destruction is in the vector by then.
            zarn::StdVectorStream out(bytes);
            zarn::BitStreamWriter writer(out);
            source->Serialize(writer, minimal);
        }
        // Through a const reference the vector can only be read, unlike the one behind the writing
        // stream above.
        const std::vector<uint8_t>& written = bytes;
        zarn::StdVectorStream stream(written);
        cEntity* target = manager.CreateEntity();
        // Gives the target a node, so the test can see that a received flag is also applied to the
        // scene and not merely stored.
        Add<cUITransformComponent>(target);
        zarn::BitStreamReader reader(stream);
        EXPECT_TRUE(target->Deserialize(reader, minimal)) << minimal;
        EXPECT_FALSE(target->IsVisible()) << minimal;
        EXPECT_TRUE(target->GetUINode()->mHidden) << minimal;
        // Added as "Burning" and looked up as "burning", which match because hashing ignores case.
        // In the minimal pass the tag must be absent.
        EXPECT_EQ(target->HasTagHash(HashString("burning")), !minimal) << minimal;
    }

    // With no bytes at all the very first read has to fail, and Deserialize must report it instead
    // of keeping a made-up value.
    const std::vector<uint8_t> nothing;
    zarn::StdVectorStream empty(nothing);
    zarn::BitStreamReader reader(empty);
    EXPECT_FALSE(source->Deserialize(reader, true));
    gHashStringLookup = nullptr;
}

TEST_F(EntityTest, NetworkControlAsksTheNetworkComponentAndTellsComponentsThenScripts)
{
    cEntity* plain = manager.CreateEntity();
    // An entity without a network component counts as both local and minimal.
    EXPECT_TRUE(plain->IsLocal());
    EXPECT_TRUE(plain->IsMinimal());
    EXPECT_TRUE(plain->IsLocalOrMinimal());

    cEntity* networked = manager.CreateEntity();
    Add<CompA>(networked);
    cNetworkComponent* network = Add<cNetworkComponent>(networked);
    // Called on the component itself, to show that the entity's answers come from there.
    network->OnBecameRemote();
    EXPECT_FALSE(networked->IsLocal());
    EXPECT_FALSE(networked->IsLocalOrMinimal());
    network->SetTypeClientAuth();
    network->SetMinimalNetworking();
    EXPECT_TRUE(networked->IsLocalOrMinimal());

    Journal().clear();
    networked->OnBecameLocal(true);
    networked->OnBecameRemote(false);
    networked->OnPermanentFlagsChanged(3, 200);
    // For each change of control the component's line precedes the script's. The two put the
    // numbers in opposite order: flag then guid for the component, guid then flag for the script.
    // The remote notice gives its flag to scripts only, and the change of permanent flags makes no
    // component line here.
    EXPECT_EQ(Journal(),
              (std::vector<std::string>{"A.OnBecameLocal 1 1", "OnEntityBecameLocal 1 1", "A.OnBecameRemote 1",
                                        "OnEntityBecameRemote 1 0", "OnEntityPermanentFlagsChanged 1 3 200"}));

    // Retirement takes an entity this machine owns off the network.
    networked->OnBecameLocal(true);
    // The entity had been told above that it was remote, so it is made local again first. The id
    // only has to differ from 0, the value expected after retirement.
    network->SetEntityID(EntityID(0, 77));
    networked->Retire();
    EXPECT_EQ(network->GetEntityID().Value(), 0u);
}

TEST_F(EntityTest, FollowersLetGoOfARetiredLeader)
{
    // GUID 0 stands for no leader: the first entity can lead nobody.
    Awake();
    cEntity* leader = Awake();
    cEntity* a = Awake();
    cEntity* b = Awake();
    cFollowerComponent* followA = Add<cFollowerComponent>(a);
    cFollowerComponent* followB = Add<cFollowerComponent>(b);
    Add<cTransformComponent>(a);
    Add<cTransformComponent>(b);
    followA->FollowSymbol(leader->GetGUID(), HashedString(), {});
    followB->FollowSymbol(leader->GetGUID(), HashedString(), {});
    // Followers are listed in the order in which they began to follow.
    EXPECT_EQ(leader->GetFollowers(), (std::vector<cFollowerComponent*>{followA, followB}));

    // Removal swaps the last follower into the gap; an unknown follower changes nothing.
    leader->RemoveFollower(followA);
    leader->RemoveFollower(followA);
    // With [A, B], removing A moves B into the first slot. The second removal finds no A and must
    // not take B out instead.
    EXPECT_EQ(leader->GetFollowers(), (std::vector<cFollowerComponent*>{followB}));
    // Put back so that the retirement has two followers to let go, now in the order B, A.
    leader->AddFollower(followA);

    leader->Retire();
    EXPECT_TRUE(leader->GetFollowers().empty());
    EXPECT_EQ(followA->GetLeader(), nullptr);
    EXPECT_EQ(followB->GetLeader(), nullptr);
    // Having lost its leader counts as having a hidden one, as with the unknown guid in the
    // visibility test.
    EXPECT_TRUE(followA->IsLeaderHidden());
    manager.PostUpdate();
    // A retired follower stops following at once.
    cEntity* leader2 = Awake();
    followA->FollowSymbol(leader2->GetGUID(), HashedString(), {});
    // A follower that lost its leader is not spent: it can follow a new one.
    EXPECT_EQ(leader2->GetFollowers(), (std::vector<cFollowerComponent*>{followA}));
    a->Retire();
    // No manager pass runs between the retirement and this check.
    EXPECT_TRUE(leader2->GetFollowers().empty());
}

TEST_F(EntityTest, DebugTextListsIdentityTagsParentAndComponents)
{
    HashStringLookup lookup;
    // The lookup lets a registered tag be printed as text, since a hash alone cannot be turned
    // back into its name. The global is set back to null at the end because the lookup is a local.
    gHashStringLookup = &lookup;
    cEntity* parent = manager.CreateEntity();
    cEntity* entity = manager.CreateEntity();
    entity->SetName("Bob");
    entity->SetPrefabName("pigman");
    HashedString tag;
    tag.SetRegistered("Hungry");
    entity->GetTags().AddTag(tag);
    entity->SetParent(parent, -1);
    // B goes in before A, yet the expected text names A first: components are printed in the
    // list's order, which is by id.
    Add<CompB>(entity);
    Add<CompA>(entity);
    StringBuilder builder(255);
    entity->GetDebugString(builder);
    // The number after "Parent:" is the parent's guid. A component with no debug text of its own
    // still gets a line with its type name.
    EXPECT_STREQ(builder.GetText(), "GUID:1 Name: Bob Tags: Hungry \nPrefab: pigman\nParent:0\nA: \nB: \n");
    // The prefab name was set in lower case; its hash equals that of the upper case spelling.
    EXPECT_EQ(entity->GetPrefabNameHash().GetHash(), HashString("PIGMAN"));
    gHashStringLookup = nullptr;
}

TEST_F(EntityTest, IdentityIsGivenOnce)
{
    cEntity* entity = manager.CreateEntity();
    zarntest::ClearCapturedLog();
    // CreateEntity has already given the entity its simulation and guid, so a second call breaks
    // the condition. The assert is read from the captured log, so it has to report and let the
    // test go on.
    entity->SetSimAndGUID(nullptr, 99);
    EXPECT_NE(zarntest::CapturedLogText().find("Assert failure '!mSim && mGUID == INVALID'"), std::string::npos);
}

} // namespace
