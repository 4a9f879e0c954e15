// The Transform component: matrices through parents and children, facings chosen against the camera, the
// network record of a local entity and the history of a remote one.

#include "component_test_support.h"

#include "game/render/scene_graph_node.h"
#include "util/string_builder.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <vector>

namespace
{

using componenttest::ComponentTest;

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

// For results that pass through a sine or cosine, which are not exact. The tolerance is absolute
// and fits the small coordinates used here; near 10 a float's own spacing is already about 1e-6.
// Plain moves by whole numbers are compared exactly instead.
void ExpectNear(const zarn::Vector3& actual, const zarn::Vector3& expected)
{
    EXPECT_NEAR(actual.x, expected.x, 1e-5f);
    EXPECT_NEAR(actual.y, expected.y, 1e-5f);
    EXPECT_NEAR(actual.z, expected.z, 1e-5f);
}

// Adds nothing to the base but a name for the tests. From the base, NewEntity gives an entity to
// which components are added one by one, NewTransform one that already has a transform, and
// NewRemoteEntity one with a network component.
class TransformTest : public ComponentTest
{
};

TEST_F(TransformTest, ANewTransformIsUnturnedUnscaledAndShowsNoFacing)
{
    cEntity* entity = NewEntity();
    cTransformComponent* transform = Add<cTransformComponent>(entity);
    // The entity holds the transform through its interface, whose address inside the object may
    // differ from the component's, hence the cast before comparing.
    EXPECT_EQ(entity->GetTransform(), static_cast<IEntityTransform*>(transform));
    EXPECT_NE(entity->GetWorldNode(), nullptr);
    EXPECT_EQ(transform->GetFacing(), 0);
    EXPECT_EQ(transform->GetFacingMode(), NoFaced);
    EXPECT_EQ(transform->GetScale(), zarn::Vector3(1, 1, 1));
    // A Matrix4 made without values is the identity, which the inverse tests below use as well.
    EXPECT_EQ(transform->GetWorldMatrix(), zarn::Matrix4{});

    // Without facings a turn is stored and the facing stays 0.
    transform->SetRotation(90.0f, false);
    EXPECT_FLOAT_EQ(transform->GetRotationDegrees(), 90.0f);
    EXPECT_EQ(transform->GetFacing(), 0);
    // The largest of the three axes, not a product or an average: with (0.5, 3, 2) below it is 3.
    EXPECT_FLOAT_EQ(transform->GetLargestScale(), 1.0f);
    transform->SetScale(0.5f, 3.0f, 2.0f);
    EXPECT_FLOAT_EQ(transform->GetLargestScale(), 3.0f);
}

TEST_F(TransformTest, LocalMatrixIsTranslationTimesScaleTimesRotation)
{
    cEntity* entity = NewEntity();
    cTransformComponent* transform = Add<cTransformComponent>(entity);
    // All the values differ, so that a swapped axis or order shows. The point (1, 0, 0) turns to
    // (0, 0, -1), is scaled by the z factor 4 to (0, 0, -4) and moved to (1, 2, -1). Scaling first
    // would use the x factor 2 and end at z 1.
    transform->SetLocalPosition(1, 2, 3);
    transform->SetScale(2, 3, 4);
    transform->SetRotation(90.0f, false);

    // Rotation first: the local x axis turns onto -z, then the scale, then the move.
    ExpectNear(zarn::Matrix4::TransformPoint(transform->GetLocal(), {1, 0, 0}), {1, 2, 3 - 4});
    // The turn is about y and leaves this point alone: 1 is scaled to 3 and moved up by 2, to 5.
    ExpectNear(zarn::Matrix4::TransformPoint(transform->GetLocal(), {0, 1, 0}), {1, 2 + 3, 3});
    zarn::Matrix4 product;
    // A matrix times its inverse has to be the identity, which tests the inverse without working
    // out its elements by hand.
    zarn::Matrix4::Multiply(product, transform->GetLocal(), transform->GetInverseLocalMatrix());
    for (int i = 0; i < 16; ++i)
        EXPECT_NEAR(product[i], zarn::Matrix4{}[i], 1e-5f) << i;
    // The entity's cached position and the scene node's matrix are both up to date straight after
    // the setters, without an Update.
    EXPECT_EQ(entity->GetCachedWorldPosition(), zarn::Vector3(1, 2, 3));
    EXPECT_EQ(entity->GetWorldNode()->GetLocalTransform(), transform->GetLocal());

    // A zero scale has no inverse: the inverse is all zero rather than infinite.
    transform->SetScale(0, 1, 1);
    // With a factor of 0 the determinant is 0, and dividing by it would fill the matrix with
    // infinities or NaN.
    EXPECT_EQ(transform->GetInverseLocalMatrix(), zarn::Matrix4::Zero());
}

TEST_F(TransformTest, ParentsCarryTheirChildren)
{
    cEntity* parent = NewEntity();
    cEntity* child = NewEntity();
    cTransformComponent* parentTransform = Add<cTransformComponent>(parent);
    cTransformComponent* childTransform = Add<cTransformComponent>(child);
    // Set before the child gets its parent: SetParent keeps these numbers and reads them as
    // relative to the parent from then on.
    childTransform->SetLocalPosition(1, 0, 0);
    child->SetParent(parent, -1);
    parentTransform->SetLocalPosition(10, 0, 0);
    parentTransform->SetRotation(90.0f, false);

    // The parent's turn takes the child's (1, 0, 0) to (0, 0, -1), and its move adds 10 in x.
    // Entity and component each answer, and have to agree.
    ExpectNear(child->GetCachedWorldPosition(), {10, 0, -1});
    ExpectNear(childTransform->GetCachedWorldPosition(), {10, 0, -1});
    // GetPosition gives the local position, which nothing done to the parent changes.
    EXPECT_EQ(childTransform->GetPosition(), zarn::Vector3(1, 0, 0));
    // The inverse world matrix takes the child's own world position to its origin.
    ExpectNear(zarn::Matrix4::TransformPoint(childTransform->GetInverseWorldMatrix(), {10, 0, -1}), {0, 0, 0});

    // A world position is taken into the parent's space.
    childTransform->SetWorldPosition(10, 0, -3);
    ExpectNear(childTransform->GetPosition(), {3, 0, 0});
    ExpectNear(child->GetCachedWorldPosition(), {10, 0, -3});

    // Leaving the parent keeps the local position, which becomes the world position.
    child->SetParent(nullptr, -1);
    ExpectNear(child->GetCachedWorldPosition(), {3, 0, 0});
}

// A script may chain parents as deep as a hierarchy may go: moving the root still carries the deepest child, on a
// stack far smaller than a walk of one frame a level would need.
TEST_F(TransformTest, AParentChainDeeperThanTheStackHoldsCarriesItsDeepestChild)
{
    // The root counts as one level of the hierarchy, so the loop below starts at 1 and adds one
    // child fewer than the limit.
    cTransformComponent* root = NewTransform();
    cTransformComponent* deepest = root;
    // The deepest hierarchy an entity may be in.
    for (int i = 1; i < cEntity::kMaxHierarchyDepth; ++i)
    {
        cTransformComponent* child = NewTransform();
        // Each child stands one unit further along x than its parent, so the deepest one's
        // position shows whether every level was carried.
        child->SetLocalPosition(1, 0, 0);
        child->GetEntity()->SetParent(deepest->GetEntity(), -1);
        deepest = child;
    }
    // Only the move runs on the small stack of 128 KiB; the chain is built and checked on the
    // test's usual one.
    ASSERT_TRUE(componenttest::RunOnStackOf(128 * 1024, [&] { root->SetLocalPosition(5, 0, 2); }));
    // The root stands at 5 and the children add the depth less 1, which together is the depth plus
    // 4. Whole numbers this small add up exactly in a float, so the comparison needs no tolerance.
    const zarn::Vector3 placed(float(cEntity::kMaxHierarchyDepth + 4), 0, 2);
    EXPECT_EQ(deepest->GetCachedWorldPosition(), placed);
    EXPECT_EQ(deepest->GetEntity()->GetCachedWorldPosition(), placed);
}

// The inverses are made when read; every change before a read shows in them, the parent's included.
TEST_F(TransformTest, InversesFollowEveryChangeReadAfterIt)
{
    cEntity* parent = NewEntity();
    cEntity* child = NewEntity();
    cTransformComponent* parentTransform = Add<cTransformComponent>(parent);
    cTransformComponent* childTransform = Add<cTransformComponent>(child);
    child->SetParent(parent, -1);
    // Checks both transforms, the local and the world matrix each against its inverse. The check
    // itself reads the inverses and so leaves them freshly made: the next change has to mark them
    // out of date again, or the next check fails on an old one.
    const auto expectInverses = [&](const char* after)
    {
        SCOPED_TRACE(after);
        for (cTransformComponent* transform : {parentTransform, childTransform})
        {
            zarn::Matrix4 local;
            zarn::Matrix4::Multiply(local, transform->GetLocal(), transform->GetInverseLocalMatrix());
            zarn::Matrix4 world;
            zarn::Matrix4::Multiply(world, transform->GetWorld(), transform->GetInverseWorldMatrix());
            for (int i = 0; i < 16; ++i)
            {
                // Wider than ExpectNear's tolerance, since larger moves and uneven scales multiply
                // the rounding.
                EXPECT_NEAR(local[i], zarn::Matrix4{}[i], 1e-4f) << i;
                EXPECT_NEAR(world[i], zarn::Matrix4{}[i], 1e-4f) << i;
            }
        }
    };
    expectInverses("nothing");
    childTransform->SetLocalPosition(1, 2, 3);
    expectInverses("a move of the child");
    // Two turns with no read between them: the inverse has to match the second, not the first.
    childTransform->SetRotation(30.0f, false);
    childTransform->SetRotation(45.0f, false);
    expectInverses("two turns of the child");
    childTransform->SetScale(2, 0.5f, 4);
    expectInverses("a scale of the child");
    // Only the parent is touched here, yet the child's inverse world matrix has to change too.
    parentTransform->SetLocalPosition(-40, 0, 7);
    parentTransform->SetRotation(-90.0f, false);
    expectInverses("a move and a turn of the parent");
    // Here the child changes before its parent, and neither is read in between.
    childTransform->SetLocalPosition(5, 0, 5);
    parentTransform->SetScale(3, 3, 3);
    expectInverses("moves of both before the read");
    ExpectNear(zarn::Matrix4::TransformPoint(childTransform->GetInverseWorldMatrix(), child->GetCachedWorldPosition()),
               {0, 0, 0});
}

TEST_F(TransformTest, AChildThatFollowsALeaderIsNotMovedByItsParent)
{
    cEntity* parent = NewEntity();
    cEntity* child = NewEntity();
    cEntity* leader = NewEntity();
    cTransformComponent* parentTransform = Add<cTransformComponent>(parent);
    // The child's position is set before it has a parent or a leader, so it starts at x 1 in the
    // world.
    Add<cTransformComponent>(child)->SetLocalPosition(1, 0, 0);
    Add<cTransformComponent>(leader);
    child->SetParent(parent, -1);
    // Following starts before the parent moves. The child keeps its parent all along, but its
    // placement no longer comes from there.
    Add<cFollowerComponent>(child)->FollowSymbol(leader->GetGUID(), HashedString(), {});

    // Carried along, the child would be at 6; it has to stay at 1.
    parentTransform->SetLocalPosition(5, 0, 0);
    EXPECT_EQ(child->GetCachedWorldPosition(), zarn::Vector3(1, 0, 0));

    // Without its leader it goes with its parent again.
    child->GetFollowerComponent()->StopFollowing();
    // The parent's new 6 and the child's untouched local 1 make 7. The check comes after a move of
    // the parent, so it does not say where the child stands right after it stops following.
    parentTransform->SetLocalPosition(6, 0, 0);
    EXPECT_EQ(child->GetCachedWorldPosition(), zarn::Vector3(7, 0, 0));
}

TEST_F(TransformTest, LocalEntitiesRecordTheirPlacementForTheNetwork)
{
    cEntity* entity = NewEntity();
    cNetworkComponent* network = Add<cNetworkComponent>(entity);
    cTransformComponent* transform = Add<cTransformComponent>(entity);
    transform->SetLocalPosition(1, 2, 3);
    transform->SetRotation(45.0f, false);
    // Spoils the recorded position, so that the check below passes only if Update writes it again
    // and not because a setter did so earlier.
    network->CurrentEntryForTesting().position = {99, 99, 99};
    transform->Update(cSimulation::kTickSeconds);
    EXPECT_EQ(network->GetCurrentEntry().position, zarn::Vector3(1, 2, 3));
    EXPECT_NEAR(network->GetCurrentEntry().heading, 45.0f, 1e-4f);

    // A jump changes the counter, which puts the new placement into every history slot at once.
    transform->TeleportTo(7, 0, 7);
    EXPECT_EQ(transform->GetTeleportCounter(), 1);
    // Every slot is checked, not just the current one, so no slot still holds a placement from
    // before the jump.
    for (uint32_t slot = 0; slot < cNetworkComponent::kHistorySlots; ++slot)
    {
        const cNetworkComponent::HistoryEntry& entry = network->GetHistoryEntry(slot);
        EXPECT_EQ(entry.position, zarn::Vector3(7, 0, 7));
        EXPECT_EQ(entry.teleportCounter, 1);
    }
}

TEST_F(TransformTest, SetScaleWithTheSameValuesRecordsWithoutRebuilding)
{
    cEntity* entity = NewEntity();
    cNetworkComponent* network = Add<cNetworkComponent>(entity);
    cTransformComponent* transform = Add<cTransformComponent>(entity);
    transform->SetScale(2, 2, 2);

    // A rebuild would hand the node the local matrix again.
    zarn::Matrix4 marker;
    // The identity with one odd element, which the local matrix of this transform cannot equal, so
    // any rebuild would be noticed.
    marker[3] = 123.0f;
    entity->GetWorldNode()->SetTransform(marker);
    // Cleared so that the call with unchanged values has to record the scale again.
    network->CurrentEntryForTesting().scale = {0, 0, 0};
    transform->SetScale(2, 2, 2);
    EXPECT_EQ(entity->GetWorldNode()->GetLocalTransform(), marker);
    EXPECT_EQ(network->GetCurrentEntry().scale, zarn::Vector3(2, 2, 2));

    // A change on one axis is enough for a rebuild, which replaces the marker.
    transform->SetScale(2, 2, 3);
    EXPECT_EQ(entity->GetWorldNode()->GetLocalTransform(), transform->GetLocal());
}

TEST_F(TransformTest, PositionSettersOfARemoteEntityChangeNothing)
{
    cEntity* entity = NewEntity();
    cTransformComponent* transform = Add<cTransformComponent>(entity);
    // Has to come before the entity becomes remote, since the setter would be refused afterwards.
    transform->SetLocalPosition(1, 0, 1);
    Add<cNetworkComponent>(entity)->OnBecameRemote();

    // All three ways of placing the entity are tried, with a position it does not have. The
    // refused jump must leave the teleport counter alone as well.
    transform->SetLocalPosition(5, 5, 5);
    transform->SetWorldPosition(5, 5, 5);
    transform->TeleportTo(5, 5, 5);
    EXPECT_EQ(transform->GetPosition(), zarn::Vector3(1, 0, 1));
    EXPECT_EQ(transform->GetTeleportCounter(), 0);
    // Scale is not a position: it applies on any machine.
    transform->SetScale(3, 3, 3);
    EXPECT_EQ(transform->GetScale(), zarn::Vector3(3, 3, 3));
}

TEST_F(TransformTest, RemoteEntitiesTakeTheHistoryUnlessTold)
{
    // Each bit keeps one part of the history out: 1 the position, 2 the rotation, 4 the scale, and
    // 7 all three. 0x100 has none of its low 8 bits set and so acts like 0.
    const struct
    {
        uint32_t ignore;
        bool position, rotation, scale;
    } cases[] = {
        {0, true, true, true},
        {1, false, true, true},
        {2, true, false, true},
        {4, true, true, false},
        {7, false, false, false},
        // Only the low 8 bits are kept.
        {0x100, true, true, true},
    };
    for (const auto& c : cases)
    {
        // Each case gets its own entity, so that a part left out shows the value of a new
        // transform and not one taken in an earlier case.
        cEntity* entity = NewRemoteEntity();
        cNetworkComponent* network = entity->GetNetworkComponent();
        cTransformComponent* transform = Add<cTransformComponent>(entity);
        transform->SetFacingMode(FourFaced);
        transform->SetNetworkHistoryIgnoreFlags(c.ignore);
        cNetworkComponent::HistoryEntry& entry = network->HistoryEntryForTesting(3);
        // The values are position, heading in degrees, scale and teleport counter.
        entry = {{4, 5, 6}, 90.0f, {2, 2, 2}, 5};
        // The number goes on past the slots and wraps round them: 11 falls on slot 3, the one
        // filled above.
        network->SetPlaybackSeqNrForTesting(11);

        transform->Update(cSimulation::kTickSeconds);
        // The counter is taken whatever the flags say, even when all three parts are left out.
        EXPECT_EQ(transform->GetTeleportCounter(), 5) << c.ignore;
        EXPECT_EQ(transform->GetPosition(), c.position ? zarn::Vector3(4, 5, 6) : zarn::Vector3()) << c.ignore;
        EXPECT_EQ(entity->GetCachedWorldPosition(), transform->GetPosition()) << c.ignore;
        EXPECT_NEAR(transform->GetRotationDegrees(), c.rotation ? 90.0f : 0.0f, 1e-4f) << c.ignore;
        // The facing follows the rotation in use: 90 degrees gives 2, and the untouched 0 degrees
        // gives 3.
        EXPECT_EQ(transform->GetFacing(), c.rotation ? 2 : 3) << c.ignore;
        EXPECT_EQ(transform->GetScale(), c.scale ? zarn::Vector3(2, 2, 2) : zarn::Vector3(1, 1, 1)) << c.ignore;
    }
}

TEST_F(TransformTest, APeersNonFiniteValuesAreNotTaken)
{
    cEntity* entity = NewRemoteEntity();
    cNetworkComponent* network = entity->GetNetworkComponent();
    cTransformComponent* transform = Add<cTransformComponent>(entity);
    transform->SetFacingMode(FourFaced);
    const float infinity = std::numeric_limits<float>::infinity();
    // Just x is NaN, but the position is refused as a whole: y and z stay 0 too. The infinite
    // heading is refused as well, while the finite scale and the counter of the same entry are
    // taken, so each part is judged by itself.
    network->HistoryEntryForTesting(0) = {{kNaN, 1, 1}, infinity, {3, 3, 3}, 2};
    transform->ApplyRemoteHistory();

    EXPECT_EQ(transform->GetPosition(), zarn::Vector3(0, 0, 0));
    EXPECT_EQ(transform->GetRotationRadians(), 0.0f);
    EXPECT_EQ(transform->GetScale(), zarn::Vector3(3, 3, 3));
    EXPECT_EQ(transform->GetTeleportCounter(), 2);
    // The matrices are checked as well as the values, because a single NaN would spread through
    // every product made with them, down to the children.
    EXPECT_FALSE(zarn::Matrix4::HasNaN(transform->GetWorld()));
    EXPECT_FALSE(zarn::Matrix4::HasNaN(transform->GetInverseWorldMatrix()));
}

TEST_F(TransformTest, HistoryOnALocalEntityIsRefused)
{
    cEntity* entity = NewEntity();
    cNetworkComponent* network = Add<cNetworkComponent>(entity);
    cTransformComponent* transform = Add<cTransformComponent>(entity);
    // The entry differs from the transform's position, so taking it by mistake would show.
    network->HistoryEntryForTesting(0).position = {9, 9, 9};
    transform->ApplyRemoteHistory();
    EXPECT_EQ(transform->GetPosition(), zarn::Vector3(0, 0, 0));
    // The refusal is logged with the text of the failed condition, once, and the call returns with
    // the transform unchanged.
    EXPECT_EQ(luatest::CountLogged("!GetEntity()->IsLocal()"), 1u);
}

// The facing that a rotation gives in each mode, seen from a fixed camera heading. Ties and flips that
// depend on the facing before are left to the tests below.
TEST_F(TransformTest, RotationsMapToFacingsPerModeAndCameraHeading)
{
    // What counts is the rotation plus the camera heading, taken round the circle. Heading 90 with
    // rotation 0 gives the same as heading 0 with 90, and 270 with 45 comes to 315, or -45, which
    // EightFaced shows as 6. With four facings the exact borders go to 3 and 1: 45 and -45 give 3,
    // 135 and -135 give 1.
    const struct
    {
        float heading;
        FacingMode mode;
        float rotation;
        // Round the circle, 3 stands at 0 degrees, 7 at 45, 2 at 90, 5 at 135, 1 at 180, 4 at
        // -135, 0 at -90 and 6 at -45. Each mode uses some of these, EightFaced all of them, and
        // NoFaced always gives 0.
        int32_t facing;
    } cases[] = {
        {0, TwoFaced, 30, 2},       {0, TwoFaced, -30, 0},       {0, TwoFaced, 170, 2},
        {0, TwoFaced, -170, 0},     {90, TwoFaced, 45, 2},       {90, TwoFaced, -135, 0},
        {180, TwoFaced, 30, 0},     {0, FourFaced, 30, 3},       {0, FourFaced, 60, 2},
        {0, FourFaced, 120, 2},     {0, FourFaced, 150, 1},      {0, FourFaced, -60, 0},
        {0, FourFaced, -150, 1},    {0, FourFaced, 45, 3},       {0, FourFaced, -45, 3},
        {0, FourFaced, -135, 1},    {0, FourFaced, 135, 1},      {0, FourFaced, 0, 3},
        {0, FourFaced, 180, 1},     {90, FourFaced, 0, 2},       {90, FourFaced, -90, 3},
        {90, FourFaced, 90, 1},     {90, FourFaced, 180, 0},     {180, FourFaced, 0, 1},
        {270, FourFaced, 0, 0},     {0, DiagonalFaced, 30, 7},   {0, DiagonalFaced, -30, 6},
        {0, DiagonalFaced, 150, 5}, {0, DiagonalFaced, -150, 4}, {0, DiagonalFaced, 90, 7},
        {0, DiagonalFaced, -90, 6}, {0, SixFaced, 50, 7},        {0, SixFaced, 70, 2},
        {0, SixFaced, -50, 6},      {0, SixFaced, -70, 0},       {0, SixFaced, 150, 5},
        {0, SixFaced, -150, 4},     {0, SixFaced, 90, 2},        {0, SixFaced, -90, 0},
        {90, SixFaced, -40, 7},     {0, EightFaced, 20, 3},      {0, EightFaced, 45, 7},
        {0, EightFaced, 70, 2},     {0, EightFaced, -20, 3},     {0, EightFaced, -45, 6},
        {0, EightFaced, -70, 0},    {0, EightFaced, 160, 1},     {0, EightFaced, 135, 5},
        {0, EightFaced, -135, 4},   {0, EightFaced, 110, 2},     {270, EightFaced, 45, 6},
        {0, NoFaced, 90, 0},
    };
    for (const auto& c : cases)
    {
        // The heading has to be set first: the facing is chosen when the rotation is set and does
        // not follow the camera by itself.
        SetCameraHeading(c.heading);
        // A new transform for each row, so that no facing from an earlier row takes part in the
        // choice.
        cTransformComponent* transform = NewTransform();
        transform->SetFacingMode(c.mode);
        transform->SetRotation(c.rotation, false);
        EXPECT_EQ(transform->GetFacing(), c.facing)
            << "heading " << c.heading << " mode " << c.mode << " rotation " << c.rotation;
    }
}

TEST_F(TransformTest, TiesKeepTheFacingBeforeWhereTheModeSaysSo)
{
    // TwoFaced straight toward or away from the camera: left and right stay, anything else becomes right.
    cTransformComponent* two = NewTransform();
    two->SetFacingMode(TwoFaced);
    // Puts the facing at 2. The exact 0 and 180 that follow point to neither side and have to keep
    // it.
    two->SetRotation(30, false);
    two->SetRotation(0, false);
    EXPECT_EQ(two->GetFacing(), 2);
    two->SetRotation(180, false);
    EXPECT_EQ(two->GetFacing(), 2);
    // The same tie from the other side: -30 gives 0, and 180 then keeps 0 where it kept 2 before.
    two->SetRotation(-30, false);
    two->SetRotation(180, false);
    EXPECT_EQ(two->GetFacing(), 0);

    cTransformComponent* four = NewTransform();
    four->SetFacingMode(FourFaced);
    EXPECT_EQ(four->GetFacing(), 3);
    // The rotation is still 0, a tie for TwoFaced. The facing before, 3, is neither of its two
    // sides, so 0 is chosen.
    four->SetFacingMode(TwoFaced);
    EXPECT_EQ(four->GetFacing(), 0);

    // DiagonalFaced straight ahead or behind keeps an upward diagonal, else goes down.
    cTransformComponent* diagonal = NewTransform();
    diagonal->SetFacingMode(DiagonalFaced);
    EXPECT_EQ(diagonal->GetFacing(), 6);
    // From 5 the turn to 180 changes nothing. Turning to 0 gives 7, the downward diagonal on the
    // side of the positive rotations, and not the 6 a new transform starts with.
    diagonal->SetRotation(150, false);
    EXPECT_EQ(diagonal->GetFacing(), 5);
    diagonal->SetRotation(180, false);
    EXPECT_EQ(diagonal->GetFacing(), 5);
    diagonal->SetRotation(0, false);
    EXPECT_EQ(diagonal->GetFacing(), 7);
    // The mirrored case: -150 gives 4, and 180 keeps it, although the same 180 kept 5 above.
    diagonal->SetRotation(-150, false);
    diagonal->SetRotation(180, false);
    EXPECT_EQ(diagonal->GetFacing(), 4);
}

TEST_F(TransformTest, FlipSwapsLeftAndRightOnlyWhenTwoFaced)
{
    cEntity* entity = NewEntity();
    cAnimStateComponent* animState = Add<cAnimStateComponent>(entity);
    cTransformComponent* transform = Add<cTransformComponent>(entity);
    transform->SetFacingMode(TwoFaced);
    transform->SetRotation(30, false);
    ASSERT_EQ(transform->GetFacing(), 2);
    EXPECT_EQ(animState->GetCurrentFacing(), 2u) << "the animation follows every facing change";

    // The flip goes by the facing shown now, not by the angle: the same 30 degrees gives 0 now and
    // 2 again on the next call. The stored rotation stays 30 throughout.
    transform->SetRotation(30, true);
    EXPECT_EQ(transform->GetFacing(), 0);
    EXPECT_NEAR(transform->GetRotationDegrees(), 30.0f, 1e-4f);
    EXPECT_EQ(animState->GetCurrentFacing(), 0u);
    transform->SetRotation(30, true);
    EXPECT_EQ(transform->GetFacing(), 2);
    EXPECT_EQ(animState->GetCurrentFacing(), 2u);

    // With four facings the flip has no effect: 30 degrees gives 3, just as without it.
    transform->SetFacingMode(FourFaced);
    transform->SetRotation(30, true);
    EXPECT_EQ(transform->GetFacing(), 3);
}

// The same turn set again chooses as a transform set up fresh in the same conditions would, whatever came
// between: a flip, a spell without facings, a camera turned, the animation laid on the ground.
TEST_F(TransformTest, TheSameTurnAgainChoosesAsAFreshTransformWould)
{
    // Each step in between changes something the choice depends on while the angle stays 30. A
    // shortcut that did nothing for an equal angle would keep an outdated facing.
    const struct
    {
        const char* name;
        FacingMode mode;
        std::function<void(cAnimStateComponent*, cTransformComponent*)> between;
    } cases[] = {
        {"flipped", TwoFaced, [](cAnimStateComponent*, cTransformComponent* t) { t->SetRotation(30, true); }},
        {"no facings for a while", FourFaced,
         [](cAnimStateComponent*, cTransformComponent* t) {
             // Gives up the facing and returns to the same mode, so the mode compares equal
             // although the facing was reset between.
             t->SetFacingMode(NoFaced);
             t->SetFacingMode(FourFaced);
         }},
        {"camera turned", FourFaced, [this](cAnimStateComponent*, cTransformComponent*) { SetCameraHeading(180); }},
        {"laid on the ground", FourFaced,
         [](cAnimStateComponent* a, cTransformComponent*) { a->SetOrientation(2); }},
        {"nothing", EightFaced, [](cAnimStateComponent*, cTransformComponent*) {}},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        // The case that turns the camera leaves it at 180, so every case starts from 0 again.
        SetCameraHeading(0);
        cEntity* entity = NewEntity();
        cAnimStateComponent* animState = Add<cAnimStateComponent>(entity);
        cTransformComponent* transform = Add<cTransformComponent>(entity);
        transform->SetFacingMode(c.mode);
        transform->SetRotation(30, false);
        // Kept just for the failure message.
        const int32_t before = transform->GetFacing();
        c.between(animState, transform);
        // After the flip this has to give 2 again instead of the flipped 0. After the camera's
        // turn to 180 it has to give 1, since 30 + 180 is 210, or -150, where the first call gave
        // 3.
        transform->SetRotation(30, false);

        cEntity* freshEntity = NewEntity();
        cAnimStateComponent* freshAnim = Add<cAnimStateComponent>(freshEntity);
        // The fresh pair gets the orientation as the step left it, written to the node before its
        // transform is added. The camera also stays as it is, so both choose under the same
        // conditions.
        freshAnim->GetNode()->mOrientation = animState->GetNode()->mOrientation;
        cTransformComponent* fresh = Add<cTransformComponent>(freshEntity);
        fresh->SetFacingMode(c.mode);
        fresh->SetRotation(30, false);
        EXPECT_EQ(transform->GetFacing(), fresh->GetFacing()) << "first chose " << before;
        EXPECT_EQ(animState->GetCurrentFacing(), uint32_t(fresh->GetFacing()));
    }
    // Puts the heading back to 0 after the last case.
    SetCameraHeading(0);
}

TEST_F(TransformTest, AGroundAnimationChoosesAgainstItsOwnHeading)
{
    SetCameraHeading(90);
    cEntity* entity = NewEntity();
    // An orientation of 2 means lying on the ground. It is written to the node directly, before
    // the transform exists, so the transform has to pick it up when it is added.
    Add<cAnimStateComponent>(entity)->GetNode()->mOrientation = 2;
    cTransformComponent* transform = Add<cTransformComponent>(entity);
    transform->SetFacingMode(FourFaced);
    // An upright animation would show 2 here, as heading 90 with rotation 0 does in the table
    // above.
    EXPECT_EQ(transform->GetFacing(), 0);
}

// The transform holds whether its animation lies on the ground; every way the node's orientation is written, in
// either order of adding the two components, leaves the two agreeing and the facing chosen as a fresh pair would.
TEST_F(TransformTest, TheHeldGroundFlagFollowsEveryWriteOfTheOrientation)
{
    // Gives a step that builds a second entity with the wanted orientation, writes out its
    // animation state and reads that into the one under test. The returned function runs after
    // this call has ended, so it holds the orientation by value.
    const auto fromPeer = [this](uint32_t orientation)
    {
        return [this, orientation](cAnimStateComponent* a)
        {
            cEntity* owner = NewEntity();
            Add<cTransformComponent>(owner);
            cAnimStateComponent* ownerAnim = Add<cAnimStateComponent>(owner);
            ownerAnim->SetOrientation(orientation);
            const std::vector<uint8_t> bytes = componenttest::Section(*ownerAnim);
            zarn::StdVectorStream stream(bytes);
            zarn::BitStreamReader reader(stream);
            // ASSERT leaves only this function when it fails; the test goes on to its checks.
            ASSERT_TRUE(a->Deserialize(reader));
        };
    };
    // The steps run in this order on one animation, each from the orientation the step before
    // left. They go to the ground and off it both by the setter and by reading, and "set as it is"
    // writes the 2 already there, which must not upset the held flag.
    const struct
    {
        const char* name;
        std::function<void(cAnimStateComponent*)> write;
    } steps[] = {
        {"set on the ground", [](cAnimStateComponent* a) { a->SetOrientation(2); }},
        {"set upright", [](cAnimStateComponent* a) { a->SetOrientation(1); }},
        {"set on the ground again", [](cAnimStateComponent* a) { a->SetOrientation(2); }},
        {"set flat on the billboard plane", [](cAnimStateComponent* a) { a->SetOrientation(0); }},
        {"read from a peer on the ground", fromPeer(2)},
        {"read from a peer upright", fromPeer(1)},
        {"read from a peer on the ground again", fromPeer(2)},
        {"set as it is", [](cAnimStateComponent* a) { a->SetOrientation(2); }},
        {"read from a peer flat", fromPeer(0)},
    };
    // At this heading the test above finds a ground facing that differs from the upright one, so a
    // wrong flag can show in the facing too.
    SetCameraHeading(90);
    for (const bool transformFirst : {true, false})
    {
        SCOPED_TRACE(transformFirst ? "transform added first" : "animation added first");
        cEntity* entity = NewEntity();
        cTransformComponent* transform = nullptr;
        if (transformFirst)
            transform = Add<cTransformComponent>(entity);
        cAnimStateComponent* animState = Add<cAnimStateComponent>(entity);
        if (!transformFirst)
        {
            // Laid on the ground before there was a transform to tell.
            animState->GetNode()->mOrientation = 2;
            // Here nothing is written after the transform arrives, so it has to read the
            // orientation from the animation when it is added.
            transform = Add<cTransformComponent>(entity);
        }
        transform->SetFacingMode(FourFaced);
        // First compares the held flag with the node, then sets the rotation so that the facing is
        // chosen again with that flag, and compares it with a pair made from scratch. The rotation
        // has to be set on both before their facings are compared.
        const auto agree = [&](const char* step)
        {
            SCOPED_TRACE(step);
            EXPECT_EQ(transform->IsAnimOnGround(), animState->GetNode()->mOrientation == 2);
            transform->SetRotation(30, false);
            cEntity* freshEntity = NewEntity();
            cAnimStateComponent* freshAnim = Add<cAnimStateComponent>(freshEntity);
            // Written before the fresh transform is added, so the comparison does not rely on the
            // setter or on the reading that the steps test.
            freshAnim->GetNode()->mOrientation = animState->GetNode()->mOrientation;
            cTransformComponent* fresh = Add<cTransformComponent>(freshEntity);
            fresh->SetFacingMode(FourFaced);
            fresh->SetRotation(30, false);
            EXPECT_EQ(transform->GetFacing(), fresh->GetFacing());
        };
        // Checks the state right after adding, before any step has written the orientation and
        // could hide a missed start value.
        agree("added");
        for (const auto& step : steps)
        {
            step.write(animState);
            agree(step.name);
        }
    }
    SetCameraHeading(0);
}

TEST_F(TransformTest, ReapplyRotationFollowsTheCamera)
{
    cEntity* entity = NewEntity();
    cAnimStateComponent* animState = Add<cAnimStateComponent>(entity);
    cTransformComponent* transform = Add<cTransformComponent>(entity);
    // Taken after both components are added, so that only what ReapplyRotation does is counted.
    const uint32_t invalidations = animState->GetNode()->GetBoundsInvalidations();
    transform->ReapplyRotation();
    EXPECT_EQ(animState->GetNode()->GetBoundsInvalidations(), invalidations + 1) << "no facings: the bounds only";
    EXPECT_TRUE(animState->GetNode()->AreBoundsDirty());

    transform->SetFacingMode(FourFaced);
    EXPECT_EQ(transform->GetFacing(), 3);
    // Turning the camera alone changes no facing: it stays 3 until ReapplyRotation chooses again,
    // and 0 + 180 then gives 1.
    SetCameraHeading(180);
    EXPECT_EQ(transform->GetFacing(), 3);
    transform->ReapplyRotation();
    EXPECT_EQ(transform->GetFacing(), 1);
    EXPECT_EQ(animState->GetCurrentFacing(), 1u);
}

TEST_F(TransformTest, FacingRotationIsTheFacingsAngleFromTheCamera)
{
    // The result is the angle at which the facing stands, less the camera heading: 3 stands at 0,
    // 2 at 90, 1 at 180 and 0 at -90. With heading 45 and facing 3 that is -45; with heading 90
    // and facing 2 it is 0.
    const struct
    {
        float heading;
        float rotation;
        int32_t facing;
        int32_t degrees;
    } cases[] = {
        {45, -45, 3, -45},
        // The heading 359.6 counts as 360: up is then -180, given as 180.
        {359.6f, 180.4f, 1, 180},
        {0, 90, 2, 90},
        {0, -90, 0, -90},
        {90, 0, 2, 0},
    };
    for (const auto& c : cases)
    {
        SetCameraHeading(c.heading);
        cTransformComponent* transform = NewTransform();
        transform->SetFacingMode(FourFaced);
        transform->SetRotation(c.rotation, false);
        // Stops at a wrong facing, as the expected angle holds just for this one.
        ASSERT_EQ(transform->GetFacing(), c.facing) << c.heading;
        EXPECT_EQ(transform->GetFacingRotation(), c.degrees) << c.heading;
    }
}

TEST_F(TransformTest, DebugStringShowsPositionScaleAndHeading)
{
    cTransformComponent* transform = NewTransform();
    // A fraction and a negative number, so that the sign and the two decimals can be seen in the
    // text.
    transform->SetLocalPosition(1, 2.5f, -3);
    transform->SetScale(2, 2, 2);
    transform->SetRotation(90, false);
    StringBuilder builder(0);
    transform->GetDebugString(builder);
    // The heading is given in degrees, and two decimals hide the rounding that comes with
    // converting angles.
    EXPECT_EQ(std::string(builder.GetText()), "Pos=(1.00,2.50,-3.00) Scale=(2.00,2.00,2.00) Heading=90.00");
}

} // namespace
