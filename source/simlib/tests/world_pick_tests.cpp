// World picks: the camera's ray to the ground, the cells around it, and the tag rules that decide which
// entity a hit names.

#include "entity_test_support.h"

#include "util/string_hash.h"

#include <gtest/gtest.h>

#include <iterator>
#include <memory>
#include <vector>

namespace
{

using namespace entitytest;

// Texts whose hashes are the pick's fixed tags (the game's own texts live in its scripts).
constexpr const char* kPickParentTag = "fbtdvnv";      // 0x00661992
constexpr const char* kNeverPickTag = "gfbiwjq";       // 0x51C00138
constexpr const char* kFlagPickTag = "jbjihhz";        // 0x938D56C3
constexpr const char* kPickWhileFollowing = "icnxqpd"; // 0xA19D0E21

// Hit everywhere, reporting a fixed hit position.
class Solid : public IEntityBoundsProvider
{
public:
    explicit Solid(zarn::Vector3 hit) : mHit(hit) {}
    bool HitTest(bool, const zarn::Vector2&, zarn::Vector3& hit) override
    {
        hit = mHit;
        return true;
    }
    void GetBounds(zarn::AABB&, int32_t, int32_t) override {}

private:
    zarn::Vector3 mHit;
};

class WorldPickTest : public ManagerTest
{
protected:
    WorldPickTest()
    {
        // Straight down from 50 units over the origin; the screen centre's ray meets the ground at (0, 0).
        camera.SetPosition({0, 50, 0});
        camera.SetDirection({0, -1, 0});
        camera.SetUp({0, 0, 1});
        host.camera = &camera;
    }

    cEntity* Pickable(float x, float z, std::initializer_list<const char*> tags = {})
    {
        cEntity* entity = Awake();
        for (const char* tag : tags)
            entity->GetTags().AddTag(HashedString(tag));
        Add<cTransformComponent>(entity)->SetLocalPosition(x, 0, z);
        entity->GetWorldNode()->mWorldBounds = {{x - 1, -1, z - 1}, {x + 1, 1, z + 1}};
        mProviders.push_back(std::make_unique<Solid>(zarn::Vector3{x, 0, z}));
        entity->SetBoundsProvider(mProviders.back().get());
        return entity;
    }

    cEntity* Pick(bool flag, std::vector<PickRecord>* results = nullptr)
    {
        return manager.PickWorld(flag, {640, 360}, results);
    }

    cCamera camera;
    std::vector<std::unique_ptr<Solid>> mProviders;
};

TEST(PickTags, TheTestTextsHashToThePickTags)
{
    EXPECT_EQ(HashString(kPickParentTag), 0x00661992u);
    EXPECT_EQ(HashString(kNeverPickTag), 0x51C00138u);
    EXPECT_EQ(HashString(kFlagPickTag), 0x938D56C3u);
    EXPECT_EQ(HashString(kPickWhileFollowing), 0xA19D0E21u);
}

TEST_F(WorldPickTest, NoCameraOrNothingUnderThePointPicksNothing)
{
    std::vector<PickRecord> results{PickRecord{}};
    EXPECT_EQ(Pick(false, &results), nullptr);
    EXPECT_TRUE(results.empty());
    host.camera = nullptr;
    Pickable(0, 0);
    EXPECT_EQ(Pick(false), nullptr);
}

TEST_F(WorldPickTest, LookingStraightDownPicksTheNearestHitAroundTheGroundPoint)
{
    cEntity* near = Pickable(1, 1);
    cEntity* farther = Pickable(-5, 3);
    Pickable(30, 30); // outside the pick radius's cells
    std::vector<PickRecord> results;
    EXPECT_EQ(Pick(false, &results), near);
    ASSERT_EQ(results.size(), 2u);
    EXPECT_EQ(results[0].entity, near);
    EXPECT_EQ(results[1].entity, farther);
    EXPECT_LE(results[0].distance, results[1].distance);

    // Hidden entities, or entities under a hidden parent, are not picked.
    near->SetVisible(false);
    EXPECT_EQ(Pick(false), farther);
    cEntity* parent = Awake();
    parent->SetVisible(false);
    farther->SetParent(parent, -1);
    EXPECT_EQ(Pick(false), nullptr);
}

TEST_F(WorldPickTest, AHitOnAnEntityTaggedForItsParentNamesTheParent)
{
    cEntity* parent = Awake();
    cEntity* part = Pickable(1, 1, {kPickParentTag});
    part->SetParent(parent, -1);
    std::vector<PickRecord> results;
    EXPECT_EQ(Pick(false, &results), parent);
    ASSERT_EQ(results.size(), 1u);
    EXPECT_EQ(results[0].entity, parent);

    // Without a parent the hit names nothing, unless the flag is set.
    part->SetParent(nullptr, -1);
    part->GetTags().AddTag(HashedString(kFlagPickTag));
    EXPECT_EQ(Pick(false), nullptr);
    EXPECT_EQ(Pick(true), part);
}

TEST_F(WorldPickTest, TagsDecideWhatTheFlagPicks)
{
    const struct
    {
        std::initializer_list<const char*> tags;
        bool pickedWithoutFlag;
        bool pickedWithFlag;
    } kCases[] = {
        {{}, true, false},
        {{"NOCLICK"}, false, false},
        {{kFlagPickTag}, true, true},
        {{"noclick", kFlagPickTag}, false, true},
        {{kNeverPickTag, kFlagPickTag}, false, false},
    };
    for (size_t i = 0; i < std::size(kCases); ++i)
    {
        manager.Clear();
        cEntity* entity = Pickable(0.5f, -0.5f, kCases[i].tags);
        EXPECT_EQ(Pick(false) == entity, kCases[i].pickedWithoutFlag) << "case " << i;
        EXPECT_EQ(Pick(true) == entity, kCases[i].pickedWithFlag) << "case " << i;
    }
}

TEST_F(WorldPickTest, AnEntityAttachedToItsLeaderIsPickedOnlyWhenTaggedForIt)
{
    cEntity* follower = Pickable(1, 1);
    Add<cAnimStateComponent>(follower)->SetDrawnByLeader(true);
    // The test's solid stays the entity's hit test: only the attachment is the AnimState's here.
    follower->SetBoundsProvider(mProviders.back().get());
    EXPECT_EQ(Pick(false), nullptr);
    follower->GetTags().AddTag(HashedString(kPickWhileFollowing));
    EXPECT_EQ(Pick(false), follower);
}

TEST_F(WorldPickTest, EntitiesOutsideTheViewAreNotPicked)
{
    cEntity* entity = Pickable(1, 1);
    // Its box lies behind the camera.
    entity->GetWorldNode()->mWorldBounds = {{0, 60, 0}, {2, 70, 2}};
    EXPECT_EQ(Pick(false), nullptr);
}

TEST_F(WorldPickTest, ALowCameraPicksAlongTheGroundTowardsItself)
{
    // The ray meets the ground far ahead, so the pick walks the cells between the ground point and the camera.
    camera.SetPosition({0, 10, -100});
    camera.SetDirection({0, -0.1f, 1});
    // The view takes the up vector as given, so it is square to the direction.
    camera.SetUp({0, 1, 0.1f});
    zarn::Vector3 origin;
    zarn::Vector3 direction;
    camera.ScreenToWorldRay({640, 360}, origin, direction);
    const float t = -origin.y / direction.y;
    const float groundZ = origin.z + direction.z * t;
    cEntity* between = Pickable(0, groundZ - 20);
    Pickable(0, groundZ + 40);
    std::vector<PickRecord> results;
    EXPECT_EQ(Pick(false, &results), between);
    EXPECT_EQ(results.size(), 1u);
}

} // namespace
