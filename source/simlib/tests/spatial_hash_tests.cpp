// The spatial hash: filing at cell borders, moves, and range searches with their filters, order and bounds.

#include "entity_test_support.h"

#include "game/components/entity_transform.h"

#include "util/string_hash.h"
#include "util/tag_set.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <map>
#include <random>
#include <string>
#include <vector>

namespace
{

using namespace entitytest;

class SpatialHashTest : public ManagerTest
{
protected:
    cEntity* At(float x, float y, float z, std::initializer_list<const char*> tags = {})
    {
        cEntity* entity = manager.CreateEntity();
        for (const char* tag : tags)
            entity->GetTags().AddTag(HashedString(tag));
        Add<cTransformComponent>(entity)->SetLocalPosition(x, y, z);
        return entity;
    }

    std::vector<cEntity*> Find(float x, float z, float radius, const cTagSet* must = nullptr,
                               const cTagSet* cant = nullptr, const cTagSet* oneOf = nullptr)
    {
        std::vector<cEntity*> found;
        manager.FindEntitiesInRange({x, 0.0f, z}, must, cant, oneOf, radius, found);
        return found;
    }

    static cTagSet Tags(std::initializer_list<const char*> names)
    {
        cTagSet set;
        for (const char* name : names)
            set.AddTag(HashedString(name));
        return set;
    }

    const EntitySpatialHash& Hash() const { return manager.GetSpatialHash(); }

    // How many slots of the whole grid each entity holds, each slot's copy checked against its entity's cached
    // position bit for bit.
    std::map<const cEntity*, int> HeldSlots(const std::string& context) const
    {
        std::map<const cEntity*, int> held;
        Hash().ForEachCellInRect(-1.0e9, 1.0e9, -1.0e9, 1.0e9,
                                 [&](const EntitySpatialHash::Slot* slots, size_t count)
                                 {
                                     for (size_t i = 0; i < count; ++i)
                                     {
                                         if (slots[i].entity == nullptr)
                                             continue;
                                         ++held[slots[i].entity];
                                         const zarn::Vector3 at = slots[i].entity->GetCachedWorldPosition();
                                         EXPECT_EQ(std::memcmp(&slots[i].position, &at, sizeof(at)), 0)
                                             << context << ": slot at " << slots[i].position.x << ", "
                                             << slots[i].position.z << " for an entity at " << at.x << ", " << at.z;
                                     }
                                 });
        return held;
    }
};

TEST_F(SpatialHashTest, CellsSplitAtMultiplesOfSixteenWithNegativesRoundingDown)
{
    const float kMax = std::numeric_limits<float>::max();
    const struct
    {
        float value;
        int32_t cell;
    } kCases[] = {{0.0f, 0},
                  {15.99f, 0},
                  {16.0f, 1},
                  {-0.01f, -1},
                  {-16.0f, -1},
                  {-16.01f, -2},
                  {1000.0f, 62},
                  {kMax, std::numeric_limits<int32_t>::max()},
                  {-kMax, std::numeric_limits<int32_t>::min()},
                  {std::numeric_limits<float>::infinity(), std::numeric_limits<int32_t>::max()},
                  {std::numeric_limits<float>::quiet_NaN(), 0}};
    for (const auto& c : kCases)
        EXPECT_EQ(Hash().CellCoordinate(c.value), c.cell) << c.value;

    cEntity* entity = At(15.99f, 0, -0.01f);
    ASSERT_TRUE(Hash().HasCell(0, -1));
    EXPECT_EQ(Hash().GetCellEntities(0, -1), (std::vector<cEntity*>{entity}));
}

// Power-of-two sizes take their cell by a multiplication: at and one step either side of every border it is the
// floor of the quotient, as it is for the sizes that divide.
TEST(SpatialHashCells, EverySizeGivesTheFloorOfTheQuotientAtItsBorders)
{
    for (const float size : {16.0f, 0.5f, 1024.0f, 10.0f, 3.3f})
    {
        const EntitySpatialHash hash(size);
        for (int k = -40; k <= 40; ++k)
        {
            const float border = float(k) * size;
            for (const float value : {std::nextafter(border, -1e30f), border, std::nextafter(border, 1e30f)})
                EXPECT_EQ(hash.CellCoordinate(value), int32_t(std::floor(double(value) / double(size))))
                    << "size " << size << " value " << value;
        }
    }
}

TEST_F(SpatialHashTest, MovesWithinACellLeaveTheListsAloneAndMovesAcrossRefileInOrder)
{
    cEntity* a = At(1, 0, 1);
    cEntity* b = At(2, 0, 2);
    cTransformComponent* transform = a->GetTransformComponent();
    transform->SetLocalPosition(15, 3, 15);
    EXPECT_EQ(Hash().GetCellEntities(0, 0), (std::vector<cEntity*>{a, b}));
    EXPECT_EQ(Hash().GetCellCount(), 1u);

    transform->SetLocalPosition(17, 0, 1);
    EXPECT_EQ(Hash().GetCellEntities(0, 0), (std::vector<cEntity*>{b}));
    EXPECT_EQ(Hash().GetCellEntities(1, 0), (std::vector<cEntity*>{a}));
    transform->SetLocalPosition(1, 0, 1);
    EXPECT_EQ(Hash().GetCellEntities(0, 0), (std::vector<cEntity*>{b, a}));
    // An emptied cell stays.
    EXPECT_TRUE(Hash().HasCell(1, 0));
    EXPECT_TRUE(Hash().GetCellEntities(1, 0).empty());
    // A walk over the cells visits them by x, then z, whatever order they were made in.
    cEntity* north = At(-40, 0, 100);
    cEntity* south = At(-40, 0, -100);
    std::vector<cEntity*> visited;
    Hash().ForEachCellInRect(-1.0e9, 1.0e9, -1.0e9, 1.0e9,
                             [&](const EntitySpatialHash::Slot* slots, size_t count)
                             {
                                 for (size_t i = 0; i < count; ++i)
                                     if (slots[i].entity != nullptr)
                                         visited.push_back(slots[i].entity);
                             });
    EXPECT_EQ(visited, (std::vector<cEntity*>{south, north, b, a}));
}

// Changes made with no read in between come out as if each had been filed at once: an entity stands in a cell
// by when it last entered it, every cell entered is made, and removal takes the entity wherever it was going.
TEST_F(SpatialHashTest, ChangesBetweenReadsComeOutAsIfFiledAtOnce)
{
    cEntity* a = At(1, 0, 1);
    cEntity* b = At(2, 0, 2);
    cEntity* c = At(3, 0, 3);
    cTransformComponent* moving = a->GetTransformComponent();
    moving->SetLocalPosition(20, 0, 1);
    moving->SetLocalPosition(4, 0, 4);
    b->GetTransformComponent()->SetLocalPosition(5, 0, 5);
    cEntity* gone = At(40, 0, 1);
    manager.GetSpatialHash().RemoveEntity(gone);
    cEntity* through = At(60, 0, 1);
    through->GetTransformComponent()->SetLocalPosition(6, 0, 6);
    // More changes than are ever kept waiting: one entity goes back and forth between two cells.
    cEntity* restless = At(7, 0, 7);
    for (int i = 0; i < 5001; ++i)
        restless->GetTransformComponent()->SetLocalPosition(i % 2 == 0 ? 90.0f : 8.0f, 0, 8);

    EXPECT_FALSE(Hash().IsFiled(gone));
    EXPECT_TRUE(Hash().IsFiled(through));
    EXPECT_EQ(Hash().GetCellEntities(0, 0), (std::vector<cEntity*>{b, c, a, through}));
    EXPECT_EQ(Hash().GetCellEntities(5, 0), (std::vector<cEntity*>{restless}));
    for (const auto& [x, z] : {std::pair{1, 0}, std::pair{2, 0}, std::pair{3, 0}})
    {
        EXPECT_TRUE(Hash().HasCell(x, z)) << x;
        EXPECT_TRUE(Hash().GetCellEntities(x, z).empty()) << x;
    }
    EXPECT_EQ(Hash().GetCellCount(), 5u);
    EXPECT_EQ(Find(0, 0, 12), (std::vector<cEntity*>{c, a, b, through}));
    // The grid holds each entity's latest position.
    EXPECT_EQ(Find(90, 8, 1), (std::vector<cEntity*>{restless}));
}

// Moves within their cells leave the copies of the positions the searches read to be made before the next read:
// however many moves come between reads (more than are ever kept waiting), a search finds each entity where it
// last went, and one taken out of the grid after its moves is found nowhere.
TEST_F(SpatialHashTest, SearchesFindEntitiesWhereTheirLastMoveWithinTheirCellsPutThem)
{
    std::vector<cEntity*> crowd;
    for (int i = 0; i < 60; ++i)
        crowd.push_back(At(float(16 * (i % 6)) + 1.0f, 0, float(16 * (i / 6)) + 1.0f));
    const auto spot = [](int i, int round) {
        return std::pair{float(16 * (i % 6)) + 1.0f + 0.1f * float(round % 100),
                         float(16 * (i / 6)) + 1.0f + 0.13f * float(round % 100)};
    };
    // Filed, by a read: from here its moves only change positions.
    ASSERT_EQ(Hash().GetCellCount(), 60u);
    // The crowd moves some rounds, then one of it keeps moving long after the others stopped.
    for (int round = 0; round < 30; ++round)
        for (int i = 0; i < 60; ++i)
        {
            const auto [x, z] = spot(i, round);
            crowd[i]->GetTransformComponent()->SetLocalPosition(x, 0, z);
        }
    for (int round = 30; round < 5000; ++round)
    {
        const auto [x, z] = spot(0, round);
        crowd[0]->GetTransformComponent()->SetLocalPosition(x, 0, z);
    }
    cEntity* gone = crowd[7];
    manager.GetSpatialHash().RemoveEntity(gone);
    for (int i = 0; i < 60; ++i)
    {
        const auto [x, z] = spot(i, i == 0 ? 4999 : 29);
        EXPECT_EQ(Find(x, z, 0.01f), (i == 7 ? std::vector<cEntity*>{} : std::vector<cEntity*>{crowd[i]})) << i;
        EXPECT_TRUE(Find(x - 0.2f, z, 0.1f).empty()) << i;
    }
    EXPECT_EQ(Hash().GetCellCount(), 60u);
}

TEST_F(SpatialHashTest, EntitiesAreFiledWhenTheyWakeOrMoveAndLeaveWhenRetired)
{
    // Adding a Transform moves nothing: the entity is filed at its wake.
    cEntity* pending = manager.CreateEntity();
    Add<cTransformComponent>(pending);
    EXPECT_FALSE(Hash().IsFiled(pending));
    cEntity* parent = Awake();
    EXPECT_TRUE(Hash().IsFiled(pending));

    // A move files the entity and its direct children at their cached positions.
    Add<cTransformComponent>(parent);
    cEntity* child = Awake();
    Add<cTransformComponent>(child)->SetLocalPosition(40, 0, 40);
    child->SetParent(parent, -1);
    parent->GetTransformComponent()->SetLocalPosition(0, 0, 0);
    EXPECT_EQ(Hash().GetCellEntities(2, 2), (std::vector<cEntity*>{child}));

    // A remote entity is not moved by its position setters; the wake files whatever is world-space.
    cEntity* remote = manager.CreateEntity();
    Add<cNetworkComponent>(remote)->OnBecameRemote();
    Add<cTransformComponent>(remote)->SetLocalPosition(100, 0, 100);
    EXPECT_FALSE(Hash().IsFiled(remote));
    manager.PostUpdate();
    EXPECT_TRUE(Hash().IsFiled(remote));

    child->Retire();
    EXPECT_FALSE(Hash().IsFiled(child));
    parent->GetTransformComponent()->SetLocalPosition(1, 0, 1);
    EXPECT_FALSE(Hash().IsFiled(child)) << "a retired child is not filed again with its parent";
    manager.PostUpdate();
    EXPECT_TRUE(Hash().GetCellEntities(2, 2).empty());
}

// A filed entity without children takes its moves to the grid itself, within its cell and across cells, without
// the manager: the grid holds it in the cell of wherever it stands after each one. Once it has a child, its move
// files the child too.
TEST_F(SpatialHashTest, AFiledEntityIsRefiledByEachOfItsMoves)
{
    cEntity* mover = At(4, 0, 4);
    manager.PostUpdate();
    ASSERT_TRUE(Hash().IsFiled(mover));
    const struct
    {
        float x, z;
        int32_t cellX, cellZ;
    } moves[] = {{6, 5, 0, 0}, {20, 5, 1, 0}, {20, -3, 1, -1}, {-40, 70, -3, 4}, {4, 4, 0, 0}};
    for (const auto& move : moves)
    {
        mover->GetTransformComponent()->SetLocalPosition(move.x, 0, move.z);
        EXPECT_EQ(Hash().GetCellEntities(move.cellX, move.cellZ), (std::vector<cEntity*>{mover})) << move.x << "," << move.z;
    }
    EXPECT_EQ(HeldSlots("after the moves").at(mover), 1);

    cEntity* child = Awake();
    Add<cTransformComponent>(child);
    child->SetParent(mover, -1);
    mover->GetTransformComponent()->SetLocalPosition(40, 0, 40);
    EXPECT_TRUE(Hash().IsFiled(child));
    EXPECT_EQ(Hash().GetCellEntities(2, 2).size(), 2u);
}

TEST_F(SpatialHashTest, RangeSearchSortsByGroundDistanceThenHeightDifference)
{
    cEntity* far = At(9, 0, 0);
    cEntity* high = At(0, 7, 3);
    cEntity* low = At(3, -1, 0);
    cEntity* near = At(1, 0, 0);
    At(30, 0, 0);
    EXPECT_EQ(Find(0, 0, 10), (std::vector<cEntity*>{near, low, high, far}));
    // The distance test is three-dimensional.
    EXPECT_EQ(Find(0, 0, 4), (std::vector<cEntity*>{near, low}));
}

TEST_F(SpatialHashTest, RangeSearchAcrossCellBordersAndNegativeCoordinates)
{
    const struct
    {
        float x;
        float z;
        float radius;
        size_t expected;
    } kCases[] = {
        // The four entities sit 0.28 from the point where four cells meet.
        {-16.0f, -16.0f, 0.5f, 4},
        {-16.0f, -16.0f, 0.29f, 4},
        {-16.0f, -16.0f, 0.27f, 0},
        {-32.0f, -32.0f, 1.0f, 0},
        // From the origin they lie 22.35, 22.63 (two) and 22.91 away.
        {0.0f, 0.0f, 23.0f, 4},
        {0.0f, 0.0f, 22.7f, 3},
        {0.0f, 0.0f, 22.6f, 1},
        {0.0f, 0.0f, 22.3f, 0},
    };
    for (float x : {-16.2f, -15.8f})
        for (float z : {-16.2f, -15.8f})
            At(x, 0, z);
    for (const auto& c : kCases)
        EXPECT_EQ(Find(c.x, c.z, c.radius).size(), c.expected) << c.x << "," << c.z << " r=" << c.radius;
}

TEST_F(SpatialHashTest, RangeSearchFiltersOnRequiredExcludedAndOneOfTags)
{
    cEntity* monster = At(1, 0, 0, {"monster"});
    cEntity* flyingMonster = At(2, 0, 0, {"monster", "flying"});
    cEntity* bird = At(3, 0, 0, {"flying", "animal"});
    cEntity* rock = At(4, 0, 0);
    const cTagSet monsterTag = Tags({"MONSTER"});
    const cTagSet flyingTag = Tags({"Flying"});
    const cTagSet monsterAndFlying = Tags({"monster", "flying"});
    const cTagSet animalOrMonster = Tags({"animal", "monster"});
    const cTagSet none;

    const struct
    {
        const char* what;
        const cTagSet* must;
        const cTagSet* cant;
        const cTagSet* oneOf;
        std::vector<cEntity*> expected;
    } kCases[] = {
        {"no filter", nullptr, nullptr, nullptr, {monster, flyingMonster, bird, rock}},
        {"must monster", &monsterTag, nullptr, nullptr, {monster, flyingMonster}},
        {"must both", &monsterAndFlying, nullptr, nullptr, {flyingMonster}},
        {"cant flying", nullptr, &flyingTag, nullptr, {monster, rock}},
        {"one of animal, monster", nullptr, nullptr, &animalOrMonster, {monster, flyingMonster, bird}},
        {"one of, but not flying", nullptr, &flyingTag, &animalOrMonster, {monster}},
        {"empty sets filter nothing but one-of", &none, &none, nullptr, {monster, flyingMonster, bird, rock}},
        {"empty one-of matches nobody", nullptr, nullptr, &none, {}},
    };
    for (const auto& c : kCases)
        EXPECT_EQ(Find(0, 0, 10, c.must, c.cant, c.oneOf), c.expected) << c.what;
}

TEST_F(SpatialHashTest, HugeOrNonFiniteRadiiAreBoundedByTheOccupiedCells)
{
    // Cells a billion units apart: a walk over the square of the radius would never end.
    cEntity* west = At(-1.0e9f, 0, -1.0e9f);
    cEntity* east = At(1.5e9f, 0, 1.5e9f);
    cEntity* home = At(0, 0, 0);
    const float kInfinity = std::numeric_limits<float>::infinity();
    EXPECT_EQ(Find(0, 0, kInfinity), (std::vector<cEntity*>{home, west, east}));
    EXPECT_EQ(Find(0, 0, 3.0e9f).size(), 3u);
    EXPECT_EQ(Find(0, 0, std::numeric_limits<float>::max()).size(), 3u);
    EXPECT_TRUE(Find(0, 0, std::numeric_limits<float>::quiet_NaN()).empty());
    EXPECT_TRUE(Find(std::numeric_limits<float>::quiet_NaN(), 0, 10).empty());
    EXPECT_TRUE(Find(0, 0, -kInfinity).empty());
    // An infinite centre has no finite distance to anything.
    EXPECT_TRUE(Find(kInfinity, kInfinity, kInfinity).empty());
    EXPECT_EQ(Find(0, 0, 1.0f), (std::vector<cEntity*>{home}));

    // An entity whose position is broken is never a match and cannot upset the sort.
    cEntity* broken = At(std::numeric_limits<float>::quiet_NaN(), 0, 0);
    EXPECT_TRUE(Hash().IsFiled(broken));
    EXPECT_EQ(Find(0, 0, kInfinity).size(), 3u);

    // Cells at both ends of both axes: a walk over every cell there could be ends, having visited each entity.
    At(-kInfinity, 0, -kInfinity);
    At(kInfinity, 0, kInfinity);
    size_t visited = 0;
    Hash().ForEachCellInRect(-kInfinity, kInfinity, -kInfinity, kInfinity,
                             [&](const EntitySpatialHash::Slot* slots, size_t count)
                             {
                                 for (size_t i = 0; i < count; ++i)
                                     visited += slots[i].entity != nullptr ? 1 : 0;
                             });
    EXPECT_EQ(visited, 6u);
}

TEST_F(SpatialHashTest, NarrowSearchesLookAtEveryCellOfTheirSquareAndWideOnesTestEachCell)
{
    // The cells a search looks at show in the runs it visits, whatever their entities' distances: the one entity
    // of cell (1, 1) stands far from every centre below.
    cEntity* far = At(30, 0, 30);
    const auto looked = [this](float x, float z, float radius)
    {
        std::vector<cEntity*> seen;
        Hash().ForEachCellInRange(x, z, radius,
                                  [&seen](const EntitySpatialHash::Slot* slots, size_t count)
                                  {
                                      for (size_t i = 0; i < count; ++i)
                                          if (slots[i].entity != nullptr)
                                              seen.push_back(slots[i].entity);
                                  });
        return seen;
    };

    // Radius below 8: every cell of the square around the circle is looked at.
    EXPECT_EQ(looked(10, 10, 7.0f), (std::vector<cEntity*>{far}));
    // Radius 8: cell (1, 1) is 8.49 from the centre and holds neither its x nor its z, so it is skipped.
    EXPECT_TRUE(looked(10, 10, 8.0f).empty());
    // With the centre's x inside the cell's span the cell is looked at.
    EXPECT_EQ(looked(17, 10, 8.0f), (std::vector<cEntity*>{far}));
    EXPECT_TRUE(Find(10, 10, 7.0f).empty());
}

// However an entity's world position changes (its own move, an ancestor's move, turn or scale, a new parent), a
// filed entity stands in the cell of that position, every level of a hierarchy alike.
TEST_F(SpatialHashTest, DescendantsStandInTheCellOfTheirPositionHoweverTheyCameThere)
{
    struct Case
    {
        const char* name;
        // Acts on the grandparent, the parent, the leaf (local (20, 0, 20) in cell (1, 1)) and a bystander at
        // (100, 0, 100).
        void (*act)(cEntity* root, cEntity* middle, cEntity* leaf, cEntity* other);
        zarn::Vector3 expected;
    };
    const Case cases[] = {
        {"the grandparent moves",
         [](cEntity* root, cEntity*, cEntity*, cEntity*) { root->GetTransformComponent()->SetLocalPosition(-8, 0, -8); },
         {12, 0, 12}},
        {"the parent moves",
         [](cEntity*, cEntity* middle, cEntity*, cEntity*)
         { middle->GetTransformComponent()->SetLocalPosition(-40, 0, 4); },
         {-20, 0, 24}},
        {"the grandparent moves through its world position",
         [](cEntity* root, cEntity*, cEntity*, cEntity*) { root->GetTransformComponent()->SetWorldPosition(50, 0, 0); },
         {70, 0, 20}},
        {"the parent turns",
         [](cEntity*, cEntity* middle, cEntity*, cEntity*) { middle->GetTransformComponent()->SetRotation(180, false); },
         {-20, 0, -20}},
        {"the grandparent is scaled",
         [](cEntity* root, cEntity*, cEntity*, cEntity*) { root->GetTransformComponent()->SetScale(0.5f, 1, 0.5f); },
         {10, 0, 10}},
        {"the leaf is given another parent",
         [](cEntity*, cEntity*, cEntity* leaf, cEntity* other) { leaf->SetParent(other, -1); }, {120, 0, 120}},
    };
    const auto cellOf = [this](float value) { return Hash().CellCoordinate(value); };
    for (const Case& c : cases)
    {
        cEntity* root = At(0, 0, 0);
        cEntity* middle = At(0, 0, 0);
        cEntity* leaf = At(20, 0, 20);
        cEntity* other = At(100, 0, 100);
        manager.PostUpdate();
        middle->SetParent(root, -1);
        leaf->SetParent(middle, -1);
        ASSERT_EQ(Hash().GetCellEntities(1, 1), (std::vector<cEntity*>{leaf})) << c.name;

        c.act(root, middle, leaf, other);
        const zarn::Vector3 at = leaf->GetCachedWorldPosition();
        EXPECT_NEAR(at.x, c.expected.x, 1e-4f) << c.name;
        EXPECT_NEAR(at.z, c.expected.z, 1e-4f) << c.name;
        EXPECT_TRUE(Hash().GetCellEntities(1, 1).empty()) << c.name;
        const std::vector<cEntity*> cell = Hash().GetCellEntities(cellOf(at.x), cellOf(at.z));
        EXPECT_NE(std::find(cell.begin(), cell.end(), leaf), cell.end()) << c.name;
        EXPECT_EQ(Find(at.x, at.z, 0.5f), (std::vector<cEntity*>{leaf})) << c.name;
        for (cEntity* entity : {leaf, middle, root, other})
            entity->Retire();
        manager.PostUpdate();
    }
}

// A move within its cell writes the copy in the slot its entity holds: however the runs grew in place, moved
// behind the others, closed up over their holes or were packed together since, and whether or not the filings
// were applied by a read before the moves, every slot's copy is its entity's latest position and every entity
// holds one slot.
TEST_F(SpatialHashTest, MovesWithinCellsWriteTheSlotTheirEntityHoldsAfterEveryRearrangement)
{
    // Twenty cells, sixteen of one chunk and four of the next, and a cell alone in a chunk far away, whose run,
    // the last of its chunk, grows where it is while its first entities go in.
    const auto cellCorner = [](int cell)
    { return cell == 20 ? std::pair{320.0f, 320.0f} : std::pair{float(16 * (cell % 5)), float(16 * (cell / 5))}; };
    std::mt19937 random(5);
    std::uniform_real_distribution<float> within(0.5f, 15.5f);
    const auto moveInto = [&](cEntity* entity, int cell)
    {
        const auto [x, z] = cellCorner(cell);
        const float dx = within(random);
        const float dz = within(random);
        entity->GetTransformComponent()->SetLocalPosition(x + dx, 0, z + dz);
    };
    std::vector<cEntity*> crowd;
    std::vector<int> cells;
    for (int i = 0; i < 220; ++i)
    {
        cells.push_back(i < 150 ? i % 20 : 20);
        const auto [x, z] = cellCorner(cells.back());
        crowd.push_back(At(x + 1.0f, 0, z + 1.0f));
    }
    for (int round = 0; round < 40; ++round)
    {
        // Most rounds scatter a few entities; some crowd most of them into a corner of three cells, whose runs
        // then outgrow their room again and again, and the next rounds spread them out, leaving holes behind.
        const bool crowding = round % 8 == 3;
        std::uniform_int_distribution<int> anyCell(0, 19);
        std::uniform_int_distribution<int> corner(0, 2);
        for (size_t i = 0; i < crowd.size(); ++i)
            if (crowding ? i % 7 != 0 : (random() % 5 == 0))
            {
                cells[i] = crowding ? corner(random) : anyCell(random);
                moveInto(crowd[i], cells[i]);
            }
        if (round % 3 != 0)
        {
            ASSERT_EQ(Hash().GetCellCount(), 21u) << round;
        }
        for (size_t i = 0; i < crowd.size(); ++i)
            moveInto(crowd[i], cells[i]);

        std::map<const cEntity*, int> held = HeldSlots("round " + std::to_string(round));
        EXPECT_EQ(held.size(), crowd.size()) << round;
        for (size_t i = 0; i < crowd.size(); ++i)
        {
            EXPECT_EQ(held[crowd[i]], 1) << "round " << round << ", entity " << i;
            const auto [x, z] = cellCorner(cells[i]);
            const std::vector<cEntity*> inCell = Hash().GetCellEntities(int32_t(x) / 16, int32_t(z) / 16);
            EXPECT_NE(std::find(inCell.begin(), inCell.end(), crowd[i]), inCell.end()) << round << ", " << i;
        }
        if (HasFailure())
            return;
    }
}

// While a filing waits, moves within the cell it files in are taken without asking the grid: an entity leaving a
// cell writes the slot it still holds there, one in no cell yet a slot nobody reads, and neither reaches a slot
// another entity holds. Once read, each entity is in the cell of its last move alone, its copy that move's
// position; one taken out of the grid while its filing waited is found nowhere.
TEST_F(SpatialHashTest, MovesWhileAFilingWaitsReachOnlyTheMovingEntitysOwnSlot)
{
    cEntity* leaving = At(1, 0, 1);
    cEntity* staying = At(2, 0, 2);
    ASSERT_EQ(Hash().GetCellEntities(0, 0), (std::vector<cEntity*>{leaving, staying}));
    cEntity* fresh = At(33, 0, 1);
    cEntity* dropped = At(49, 0, 1);
    const struct
    {
        cEntity* entity;
        float x;
        float z;
    } kMoves[] = {
        {leaving, 17, 1}, {leaving, 18, 2},   {staying, 3, 3},   {leaving, 31.5f, 15.5f}, {fresh, 34, 2},
        {fresh, 47, 15},  {dropped, 50, 2},   {staying, 4, 4},   {leaving, 16, 0},        {fresh, 32, 0},
        {dropped, 60, 3}, {staying, 5, 5.5f},
    };
    for (const auto& move : kMoves)
        move.entity->GetTransformComponent()->SetLocalPosition(move.x, 0.5f, move.z);
    manager.GetSpatialHash().RemoveEntity(dropped);

    EXPECT_FALSE(Hash().IsFiled(dropped));
    EXPECT_EQ(Hash().GetCellEntities(0, 0), (std::vector<cEntity*>{staying}));
    EXPECT_EQ(Hash().GetCellEntities(1, 0), (std::vector<cEntity*>{leaving}));
    EXPECT_EQ(Hash().GetCellEntities(2, 0), (std::vector<cEntity*>{fresh}));
    EXPECT_TRUE(Hash().GetCellEntities(3, 0).empty());
    EXPECT_EQ(HeldSlots("after the moves"), (std::map<const cEntity*, int>{{leaving, 1}, {staying, 1}, {fresh, 1}}));
    EXPECT_EQ(Find(55, 2, 8), (std::vector<cEntity*>{}));
    EXPECT_EQ(Find(32, 0, 0.5f), (std::vector<cEntity*>{fresh}));
}

// Stands in for a transform: the world position is whatever the test puts there.
class PlacedAt final : public IEntityTransform
{
public:
    zarn::Matrix4 GetLocalMatrix() const override { return {}; }
    zarn::Matrix4 GetInverseLocalMatrix() const override { return {}; }
    zarn::Matrix4 GetWorldMatrix() const override { return {}; }
    zarn::Matrix4 GetInverseWorldMatrix() const override { return {}; }
    float GetLargestScale() const override { return 1.0f; }
    zarn::Vector3 GetLocalPosition() const override { return at; }
    zarn::Vector3 GetWorldPosition() const override { return at; }
    bool IsUI() const override { return false; }
    bool IsWorldSpace() const override { return true; }
    zarn::Vector3 at;
};

// A move that stays within its cell writes its slot and asks nothing else; every other move is filed as the
// cell of its position says. At and one step either side of the borders, at zeros of both signs, at huge, infinite
// and NaN coordinates and for sizes that divide inexactly, each move, applied or not before the next, leaves the
// entity in the cell of its position alone, its slot's copy the position bit for bit.
TEST(SpatialHashStays, EveryMoveEndsInTheCellOfItsPosition)
{
    const float kMax = std::numeric_limits<float>::max();
    const float kInfinity = std::numeric_limits<float>::infinity();
    for (const float size : {16.0f, 0.5f, 1024.0f, 10.0f, 3.3f})
    {
        std::vector<float> values;
        for (const int64_t k : {int64_t(-2), int64_t(-1), int64_t(0), int64_t(1), int64_t(2), int64_t(5),
                                int64_t(1) << 22, int64_t(1) << 26, int64_t(1) << 40})
        {
            const float border = float(double(k) * size);
            values.insert(values.end(), {std::nextafter(border, -kInfinity), border, std::nextafter(border, kInfinity),
                                         std::nextafter(std::nextafter(border, kInfinity), kInfinity)});
        }
        values.insert(values.end(), {-0.0f, 0.0f, -1e-45f, 1e-45f, kMax, -kMax, kInfinity, -kInfinity,
                                     std::numeric_limits<float>::quiet_NaN(), 1.0f});
        // Each value and its way back, so that a move crosses each border from both sides.
        std::vector<float> path(values);
        path.insert(path.end(), values.rbegin(), values.rend());

        PlacedAt transform;
        cEntity entity;
        EntitySpatialHash hash(size);
        entity.SetTransform(&transform);
        hash.UpdateEntity(&entity, 0.0f, 0.0f);
        for (size_t i = 0; i < path.size(); ++i)
        {
            const float x = path[i];
            const float z = path[(i * 7 + 3) % path.size()];
            // Every third move goes elsewhere first, with no read in between.
            if (i % 3 == 2)
            {
                transform.at = {x + 3.0f * size, 0.0f, z};
                entity.UpdateCachedWorldPosition();
            }
            transform.at = {x, 1.5f, z};
            entity.UpdateCachedWorldPosition();
            const int32_t cellX = hash.CellCoordinate(x);
            const int32_t cellZ = hash.CellCoordinate(z);
            EXPECT_EQ(hash.GetCellEntities(cellX, cellZ), (std::vector<cEntity*>{&entity}))
                << "size " << size << ", move " << i << " to " << x << ", " << z;
            size_t held = 0;
            hash.ForEachCellInRect(-1.0e300, 1.0e300, -1.0e300, 1.0e300,
                                   [&](const EntitySpatialHash::Slot* slots, size_t count)
                                   {
                                       for (size_t j = 0; j < count; ++j)
                                           if (slots[j].entity == &entity)
                                           {
                                               ++held;
                                               EXPECT_EQ(std::memcmp(&slots[j].position, &transform.at,
                                                                     sizeof(zarn::Vector3)),
                                                         0)
                                                   << "size " << size << ", move " << i;
                                           }
                                   });
            EXPECT_EQ(held, 1u) << "size " << size << ", move " << i;
            if (::testing::Test::HasFailure())
                return;
        }
        hash.RemoveEntity(&entity);
    }
}

} // namespace
