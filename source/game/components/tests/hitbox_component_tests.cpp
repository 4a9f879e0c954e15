// The HitBox component: shapes, the circle and rectangle queries over the spatial grid with their filters and
// order, the query history and the replicated section.

#include "component_test_support.h"

#include "game/components/hitbox_component.h"
#include "util/string_builder.h"
#include "zarn_sys/bit_stream.h"
#include "zarn_sys/vector_stream.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace
{

using componenttest::ComponentTest;

// Hit boxes are placed on the ground plane, and circle and rectangle queries are run against them
// from one querier at the origin. NewHitBox builds each target, Circle and Rect run a query
// through the querier, and Entities reduces the results to entities in the order the query gave
// them. The querier starts with hit flags 0x01 and new boxes with group 0x01, so a fresh target is
// found until a test changes either side. The querier itself stays out of the results, which lets
// a test query around the origin and expect an empty list. Later tests use the same helpers for
// the query history and for writing and reading the replicated section.
class HitBoxTest : public ComponentTest
{
protected:
    void SetUp() override
    {
        ComponentTest::SetUp();
        querier = NewHitBox(0, 0, cHitBoxComponent::kCircle, 1.0f);
        querier->SetHitFlags(0x01);
    }

    // An awake entity at (x, 0, z) with a hit box in group 1.
    cHitBoxComponent* NewHitBox(float x, float z, int32_t shape, float size, cEntity* parent = nullptr)
    {
        cEntity* entity = NewEntity();
        Add<cTransformComponent>(entity);
        if (parent != nullptr)
            entity->SetParent(parent, -1);
        Manager().PostUpdate();
        // The parent is attached before this, so x and z are world coordinates for a child too: a
        // child placed at 6 under a parent at 10 stands at 6, not 16.
        entity->GetTransformComponent()->SetWorldPosition(x, 0, z);
        cHitBoxComponent* hitBox = Add<cHitBoxComponent>(entity);
        hitBox->SetShape(shape, size);
        hitBox->SetHitGroup(0x01);
        return hitBox;
    }
    std::vector<cEntity*> Circle(float x, float z, float radius, float maxSize = 1.0f)
    {
        std::vector<HitBoxResult> results;
        querier->FindHitBoxesInCircle(x, z, radius, maxSize, results);
        return Entities(results);
    }
    std::vector<cEntity*> Rect(float x1, float z1, float x2, float z2, float maxSize = 1.0f)
    {
        std::vector<HitBoxResult> results;
        querier->FindHitBoxesInRect(x1, z1, x2, z2, maxSize, results);
        return Entities(results);
    }
    static std::vector<cEntity*> Entities(const std::vector<HitBoxResult>& results)
    {
        std::vector<cEntity*> entities;
        for (const HitBoxResult& result : results)
            entities.push_back(result.entity);
        return entities;
    }

    cHitBoxComponent* querier = nullptr;
};

TEST_F(HitBoxTest, TheCircleTestIsStrict)
{
    cEntity* target = NewHitBox(10, 0, cHitBoxComponent::kCircle, 1.0f)->GetEntity();
    // Radius 1 against a circle of 1: centres 2 apart only touch.
    EXPECT_TRUE(Circle(12, 0, 1).empty());
    // The centres are now 1.99 apart, less than the summed radii of 2.
    EXPECT_EQ(Circle(11.99f, 0, 1), std::vector<cEntity*>{target});
    // With radius 0 only the target's own radius of 1 counts, and 1.99 is beyond it.
    EXPECT_TRUE(Circle(11.99f, 0, 0).empty());
}

TEST_F(HitBoxTest, BoxesAndTheirDepthsMeetCirclesAndRectangles)
{
    // A rectangle of size 2 is 2 wide and 1.5 deep (each side of its centre); a square of 1 is 1 both ways.
    cEntity* rect = NewHitBox(20, 0, cHitBoxComponent::kRectangle, 2.0f)->GetEntity();
    cEntity* square = NewHitBox(40, 0, cHitBoxComponent::kSquare, 1.0f)->GetEntity();
    // The right side lies at 20 + 2 = 22, so the centre at 22.5 is 0.5 away, inside 0.6. The box
    // is larger than the maxSize of 1 that Circle passes by default and is still found.
    EXPECT_EQ(Circle(22.5f, 0, 0.6f), std::vector<cEntity*>{rect});
    // The depth ends at z 1.5: 2.1 is 0.6 beyond it and misses with radius 0.5, while 1.9 in the
    // next check is 0.4 beyond it and hits.
    EXPECT_TRUE(Circle(20, 2.1f, 0.5f).empty());
    EXPECT_EQ(Circle(20, 1.9f, 0.5f), std::vector<cEntity*>{rect});
    // A centre inside the box is a hit whatever the radius.
    EXPECT_EQ(Circle(40.2f, 0.2f, 0.01f), std::vector<cEntity*>{square});
    // The square covers x 39 to 41, so a rectangle starting at 40.9 overlaps it by 0.1. Starting
    // at 41 it only shares the side, which is no hit, just as with circles.
    EXPECT_EQ(Rect(40.9f, -1, 42, 1), std::vector<cEntity*>{square});
    EXPECT_TRUE(Rect(41, -1, 42, 1).empty());
    EXPECT_TRUE(Rect(42, -1, 41, 1).empty()) << "an inverted rectangle finds nothing";
}

TEST_F(HitBoxTest, GroupsAndFlagsChooseWhatIsFound)
{
    cHitBoxComponent* target = NewHitBox(5, 0, cHitBoxComponent::kCircle, 1.0f);
    // A group of 0 shares no bit with any flags, so such a box cannot be found.
    target->SetHitGroup(0);
    EXPECT_TRUE(Circle(5, 0, 1).empty());
    target->SetHitGroup(0x06);
    // One common bit is enough: 0x06 & 0x04 leaves 0x04.
    querier->SetHitFlags(0x04);
    EXPECT_EQ(Circle(5, 0, 1).size(), 1u);
    querier->SetHitFlags(0);
    EXPECT_TRUE(Circle(5, 0, 1).empty());
    // The flags match again, so the next miss can come only from the box being disabled. Enabling
    // it below does the same for the hidden entity.
    querier->SetHitFlags(0x04);
    target->SetEnabled(false);
    EXPECT_TRUE(Circle(5, 0, 1).empty());
    target->SetEnabled(true);
    target->GetEntity()->SetVisible(false);
    EXPECT_TRUE(Circle(5, 0, 1).empty());
    // The querier's own hierarchy is never found.
    querier->SetHitGroup(0x04);
    // The querier's group 0x04 now matches its own flags 0x04 and it stands at the circle's
    // centre, so only the rule about its own hierarchy keeps it out.
    EXPECT_TRUE(Circle(0, 0, 1).empty());
}

TEST_F(HitBoxTest, OneResultPerHierarchyNearestFirst)
{
    cEntity* parent = NewHitBox(10, 0, cHitBoxComponent::kCircle, 1.0f)->GetEntity();
    cEntity* child = NewHitBox(6, 0, cHitBoxComponent::kCircle, 1.0f, parent)->GetEntity();
    cEntity* other = NewHitBox(8, 0, cHitBoxComponent::kCircle, 1.0f)->GetEntity();
    std::vector<HitBoxResult> results;
    // Around x 8 a radius of 3 reaches circles of 1 whose centres are less than 4 away, so parent,
    // child and other all qualify before the hierarchy is reduced to one result.
    querier->FindHitBoxesInCircle(8, 0, 3, 1.0f, results);
    ASSERT_EQ(results.size(), 2u);
    // The child is nearer the querier than its parent and stands for the hierarchy.
    EXPECT_EQ(results[0].entity, child);
    EXPECT_EQ(results[0].root, parent);
    // Distances are taken from the querier at the origin, not from the circle's centre: the child
    // gives 6 * 6 = 36, the other box 64 and the parent 100. Measured from the centre at 8, the
    // other box would have come first with 0.
    EXPECT_FLOAT_EQ(results[0].distanceSquared, 36.0f);
    EXPECT_EQ(results[1].entity, other);
    // Being returned by a query stamps the box with the current tick.
    EXPECT_EQ(child->GetHitBoxComponent()->GetLastHitTick(), int32_t(mSimulation->GetTick()));

    // A hidden parent hides its children from every query.
    parent->SetVisible(false);
    // The box at 8 is exactly 1 + 1 away and only touches, so the child at 6 was the one candidate
    // and the empty list shows that it is hidden with its parent.
    EXPECT_EQ(Circle(6, 0, 1), std::vector<cEntity*>{});
}

TEST_F(HitBoxTest, HugeOrNoNumberRadiiWalkOnlyTheCellsThatExist)
{
    // A box a million units out in both directions makes a walk over all the cells in between far
    // too long, so a query has to keep to the cells that are there.
    cEntity* far = NewHitBox(1e6f, 1e6f, cHitBoxComponent::kCircle, 1.0f)->GetEntity();
    EXPECT_EQ(Circle(0, 0, std::numeric_limits<float>::infinity()), std::vector<cEntity*>{far});
    // This radius still fits a float, but its square does not, so the distance test has to cope
    // with an infinite square.
    EXPECT_EQ(Circle(0, 0, 3e38f), std::vector<cEntity*>{far});
    EXPECT_TRUE(Circle(0, 0, std::numeric_limits<float>::quiet_NaN()).empty());
    // The one other box is far outside radius 1, so what matters here is that a maxSize that is no
    // number still lets the query end with an empty list.
    EXPECT_TRUE(Circle(0, 0, 1, std::numeric_limits<float>::quiet_NaN()).empty());
}

TEST_F(HitBoxTest, ThePhysicsShapeGivesSizeShapeAndDepth)
{
    cHitBoxComponent* target = NewHitBox(5, 0, cHitBoxComponent::kPhysicsShape, 0.25f);
    // Without Physics: a circle of its own size.
    EXPECT_FLOAT_EQ(target->GetSize(), 0.25f);
    EXPECT_FLOAT_EQ(target->GetDepth(), 0.25f);
    cPhysicsComponent* physics = Add<cPhysicsComponent>(target->GetEntity());
    // From here the physics shape decides: a round line of 2 gives size 2 and depth 1.5 in place
    // of the box's own 0.25.
    physics->SetShape(cPhysicsComponent::kRoundLine, 2.0f);
    EXPECT_FLOAT_EQ(target->GetSize(), 2.0f);
    EXPECT_FLOAT_EQ(target->GetDepth(), 1.5f);
    // Acting as a rectangle 2 wide and 1.5 deep.
    EXPECT_EQ(Circle(7.5f, 0, 0.6f).size(), 1u);
    // The depth ends at 1.5, and 2.1 is 0.6 beyond it, more than the radius of 0.5.
    EXPECT_TRUE(Circle(5, 2.1f, 0.5f).empty());
    StringBuilder text(0);
    target->GetDebugString(text);
    // The text mixes two sources: the size is the box's own 0.25, while the shape is the one taken
    // from Physics.
    EXPECT_EQ(std::string(text.GetText()),
              "Size: 0.25 Shape: Rectangle Enabled: true Invincible: false HitGroup: 1 HitFlags: 0");
}

TEST_F(HitBoxTest, TheHistoryHoldsTheQueriesOfTheLatestTick)
{
    Circle(1, 2, 3);
    Circle(4, 5, 6);
    // Rectangles go to a list of their own and do not add to the two circles counted below.
    Rect(0, 0, 1, 1);
    std::vector<HitCircleRecord> circles;
    querier->TakeHitCircles(circles);
    ASSERT_EQ(circles.size(), 2u);
    EXPECT_FLOAT_EQ(circles[1].radius, 6.0f);
    // Read in the same tick: kept.
    circles.clear();
    querier->TakeHitCircles(circles);
    EXPECT_EQ(circles.size(), 2u);

    mSimulation->Update(cSimulation::kTickSeconds, true, true);
    circles.clear();
    querier->TakeHitCircles(circles);
    // The first read after the tick has moved on still hands over both circles; only the read
    // after it finds the list empty.
    EXPECT_EQ(circles.size(), 2u);
    circles.clear();
    querier->TakeHitCircles(circles);
    EXPECT_TRUE(circles.empty()) << "read in a later tick, the list empties";

    // The first query of a later tick starts a new list.
    Rect(2, 2, 3, 3);
    std::vector<HitRectRecord> rects;
    querier->TakeHitRects(rects);
    // The rectangle of the earlier tick was not read by anyone, yet it is gone: starting the new
    // list drops it, and only the one from (2, 2) is left.
    ASSERT_EQ(rects.size(), 1u);
    EXPECT_FLOAT_EQ(rects[0].minX, 2.0f);
}

TEST_F(HitBoxTest, TheSectionIsTwentyBitsWithoutAShapeAndThirtySixWithOne)
{
    cHitBoxComponent* source = NewHitBox(0, 5, cHitBoxComponent::kPhysicsShape, 0.0f);
    EXPECT_EQ(componenttest::SectionBits(*source), 20u);
    source->SetShape(cHitBoxComponent::kSquare, 1.5f);
    source->SetInvincible(true);
    source->SetHitFlags(0x81);
    // A shape of its own adds 16 bits to the 20. The copy below starts as a circle of 3, so the
    // square of 1.5 can have come only from the section.
    EXPECT_EQ(componenttest::SectionBits(*source), 36u);

    cHitBoxComponent* copy = NewHitBox(0, 9, cHitBoxComponent::kCircle, 3.0f);
    const std::vector<uint8_t> bytes = componenttest::Section(*source);
    zarn::StdVectorStream stream(bytes);
    zarn::BitStreamReader reader(stream);
    ASSERT_TRUE(copy->Deserialize(reader));
    EXPECT_EQ(copy->GetShape(), cHitBoxComponent::kSquare);
    EXPECT_FLOAT_EQ(copy->GetOwnSize(), 1.5f);
    EXPECT_TRUE(copy->IsInvincible());
    EXPECT_EQ(copy->GetHitFlags(), 0x81);
    EXPECT_EQ(copy->GetHitGroup(), 0x01);
}

TEST_F(HitBoxTest, AShortSectionNamesItsField)
{
    componenttest::NetworkManagerScope network;
    cHitBoxComponent* source = NewHitBox(0, 5, cHitBoxComponent::kSquare, 1.5f);
    const std::vector<uint8_t> full = componenttest::Section(*source);
    // Each case cuts the section to a number of whole bytes and gives the field whose read then
    // fails. Three bytes are 24 bits: enough for the first 20, too few for the size that ends at
    // bit 36.
    const struct
    {
        size_t bytes;
        const char* line;
    } cases[] = {{0, "585: mEnabled OnLoad Error"},
                 {1, "587: mHitGroup OnLoad Error"},
                 {2, "588: mHitFlags OnLoad Error"},
                 {3, "595: size OnLoad Error"}};
    for (const auto& c : cases)
    {
        const std::vector<uint8_t> bytes(full.begin(), full.begin() + long(c.bytes));
        cHitBoxComponent* copy = NewHitBox(0, 9, cHitBoxComponent::kCircle, 3.0f);
        // Clearing the log for each case makes the count of 1 below belong to this cut alone.
        zarntest::ClearCapturedLog();
        zarn::StdVectorStream stream(bytes);
        zarn::BitStreamReader reader(stream);
        EXPECT_FALSE(copy->Deserialize(reader)) << c.line;
        EXPECT_EQ(luatest::CountLogged(std::string("source\\game\\components\\HitBoxComponent, ") + c.line), 1u)
            << c.line;
        // What could not be read stays as it was.
        EXPECT_FLOAT_EQ(copy->GetOwnSize(), 3.0f) << c.line;
    }
}

} // namespace
