// The orders the entity manager and the spatial hash promise (GUIDs, entity order, wake order, the awake order
// that is the update order, each type's GUID order, cell filing order and range-search order), checked against
// a plain model of the rules over a table of mixed creations, retirements, moves and component additions, and
// over a long seeded run large enough to fill, split and empty many blocks and cells.

#include "entity_test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <random>
#include <string>
#include <utility>
#include <vector>

namespace
{

using namespace entitytest;

// Component kinds as bits, in component order (ascending ComponentID).
constexpr uint32_t kA = 1;
constexpr uint32_t kB = 2;
constexpr uint32_t kTransform = 4;
constexpr uint32_t kKinds[] = {kA, kB, kTransform};

struct Op
{
    // 'c' creates an entity with the kinds and, with a transform, at (x, z); 'r' retires the entity; 'm' moves
    // it; 'a' adds the kinds to it (a transform at (x, z)); 'p' runs a pending pass.
    char kind = 'p';
    uint32_t guid = 0;
    uint32_t kinds = 0;
    float x = 0.0f;
    float z = 0.0f;
};

// The rules, written plainly: vectors kept in order by erasing and inserting, awake lists by moving the last
// entry into the gap.
struct Model
{
    struct Entity
    {
        uint32_t kinds = 0;
        bool retired = false;
        bool awake = false;
        bool filed = false;
        std::pair<int32_t, int32_t> cell{0, 0};
        zarn::Vector3 position;
    };

    static int32_t Cell(float value) { return int32_t(std::floor(value / 16.0f)); }

    void SwapRemove(std::vector<uint32_t>& list, uint32_t guid)
    {
        const auto it = std::find(list.begin(), list.end(), guid);
        *it = list.back();
        list.pop_back();
    }

    void Unfile(uint32_t guid)
    {
        Entity& entity = entities[guid];
        if (!entity.filed)
            return;
        std::vector<uint32_t>& list = cells[entity.cell];
        list.erase(std::find(list.begin(), list.end(), guid));
        entity.filed = false;
    }

    void File(uint32_t guid)
    {
        Entity& entity = entities[guid];
        const std::pair<int32_t, int32_t> cell{Cell(entity.position.x), Cell(entity.position.z)};
        if (entity.filed && entity.cell == cell)
            return;
        Unfile(guid);
        cells[cell].push_back(guid);
        entity.filed = true;
        entity.cell = cell;
    }

    void AddKinds(uint32_t guid, uint32_t kinds, float x, float z)
    {
        Entity& entity = entities[guid];
        for (uint32_t kind : kKinds)
        {
            if ((kinds & kind) == 0 || (entity.kinds & kind) != 0)
                continue;
            entity.kinds |= kind;
            std::vector<uint32_t>& list = all[kind];
            list.insert(std::upper_bound(list.begin(), list.end(), guid), guid);
            if (entity.awake)
                awakeOf[kind].push_back(guid);
        }
        if ((kinds & kTransform) != 0)
            Move(guid, x, z);
    }

    void Move(uint32_t guid, float x, float z)
    {
        Entity& entity = entities[guid];
        entity.position = {x, 0.0f, z};
        if (!entity.retired)
            File(guid);
    }

    void Retire(uint32_t guid)
    {
        Entity& entity = entities[guid];
        if (entity.retired)
            return;
        entity.retired = true;
        Unfile(guid);
        retireList.push_back(guid);
    }

    // Returns the GUIDs woken, in order.
    std::vector<uint32_t> Pass()
    {
        std::vector<uint32_t> woken;
        for (uint32_t guid : newList)
        {
            Entity& entity = entities[guid];
            if (entity.retired)
                continue;
            if ((entity.kinds & kTransform) != 0)
                File(guid);
            entity.awake = true;
            awake.push_back(guid);
            for (uint32_t kind : kKinds)
                if ((entity.kinds & kind) != 0)
                    awakeOf[kind].push_back(guid);
            woken.push_back(guid);
        }
        newList.clear();
        for (uint32_t guid : retireList)
        {
            Entity& entity = entities[guid];
            if (entity.awake)
                SwapRemove(awake, guid);
            order.erase(std::find(order.begin(), order.end(), guid));
            for (uint32_t kind : kKinds)
            {
                if ((entity.kinds & kind) == 0)
                    continue;
                if (entity.awake)
                    SwapRemove(awakeOf[kind], guid);
                std::vector<uint32_t>& list = all[kind];
                list.erase(std::find(list.begin(), list.end(), guid));
            }
            entities.erase(guid);
        }
        retireList.clear();
        return woken;
    }

    // Cells x outer, z inner, ascending; each in filing order; then a sort by ground distance and height
    // difference that keeps that order between equals.
    std::vector<uint32_t> Range(const zarn::Vector3& centre, float radius) const
    {
        struct Hit
        {
            float ground;
            float height;
            uint32_t guid;
        };
        std::vector<Hit> hits;
        const int32_t x0 = Cell(centre.x - radius);
        const int32_t x1 = Cell(centre.x + radius);
        const int32_t z0 = Cell(centre.z - radius);
        const int32_t z1 = Cell(centre.z + radius);
        for (const auto& [cell, guids] : cells)
        {
            if (cell.first < x0 || cell.first > x1 || cell.second < z0 || cell.second > z1)
                continue;
            for (uint32_t guid : guids)
            {
                const zarn::Vector3 d = entities.at(guid).position - centre;
                if (!(zarn::Dot(d, d) <= radius * radius))
                    continue;
                hits.push_back({d.x * d.x + d.z * d.z, std::fabs(d.y), guid});
            }
        }
        std::stable_sort(hits.begin(), hits.end(),
                         [](const Hit& a, const Hit& b)
                         { return a.ground != b.ground ? a.ground < b.ground : a.height < b.height; });
        std::vector<uint32_t> guids;
        for (const Hit& hit : hits)
            guids.push_back(hit.guid);
        return guids;
    }

    std::map<uint32_t, Entity> entities;
    std::vector<uint32_t> order;
    std::vector<uint32_t> newList;
    std::vector<uint32_t> retireList;
    std::vector<uint32_t> awake;
    std::map<uint32_t, std::vector<uint32_t>> all;
    std::map<uint32_t, std::vector<uint32_t>> awakeOf;
    // Ordered by (x, z), the order a search visits cells in.
    std::map<std::pair<int32_t, int32_t>, std::vector<uint32_t>> cells;
};

class EntityOrderTest : public ManagerTest
{
protected:
    EntityOrderTest()
    {
        manager.RegisterPausedUpdate(CompA::ComponentID(), true);
        manager.RegisterPausedUpdate(CompB::ComponentID(), false);
    }

    void Apply(const Op& op)
    {
        switch (op.kind)
        {
        case 'c':
        {
            cEntity* entity = manager.CreateEntity();
            ASSERT_EQ(entity->GetGUID(), mNextGuid) << "GUIDs count up from 0 in creation order";
            mEntities[mNextGuid] = entity;
            model.entities[mNextGuid];
            model.order.push_back(mNextGuid);
            model.newList.push_back(mNextGuid);
            AddKinds(mNextGuid, op.kinds, op.x, op.z);
            ++mNextGuid;
            break;
        }
        case 'r':
            mEntities.at(op.guid)->Retire();
            model.Retire(op.guid);
            break;
        case 'm':
            mEntities.at(op.guid)->GetTransformComponent()->SetLocalPosition(op.x, 0.0f, op.z);
            model.Move(op.guid, op.x, op.z);
            break;
        case 'a':
            AddKinds(op.guid, op.kinds, op.x, op.z);
            break;
        case 'p':
        {
            Journal().clear();
            manager.WallUpdate(0.0f);
            std::vector<uint32_t> woken;
            for (const std::string& line : Journal())
                if (line.rfind("OnEntityWake ", 0) == 0)
                    woken.push_back(uint32_t(std::stoul(line.substr(13))));
            EXPECT_EQ(woken, model.Pass()) << "wake order";
            for (auto it = mEntities.begin(); it != mEntities.end();)
                it = model.entities.count(it->first) != 0 ? std::next(it) : mEntities.erase(it);
            break;
        }
        }
    }

    void AddKinds(uint32_t guid, uint32_t kinds, float x, float z)
    {
        cEntity* entity = mEntities.at(guid);
        if ((kinds & kA) != 0)
            Add<CompA>(entity);
        if ((kinds & kB) != 0)
            Add<CompB>(entity);
        if ((kinds & kTransform) != 0)
        {
            if (entity->GetTransformComponent() == nullptr)
                Add<cTransformComponent>(entity);
            entity->GetTransformComponent()->SetLocalPosition(x, 0.0f, z);
        }
        model.AddKinds(guid, kinds, x, z);
    }

    template <class Values> static std::vector<uint32_t> GuidsOfComponents(const Values& components)
    {
        std::vector<uint32_t> guids;
        for (const cComponent* component : components)
            guids.push_back(component->GetEntity()->GetGUID());
        return guids;
    }

    void ExpectOrders(const std::string& when)
    {
        SCOPED_TRACE(when);
        EXPECT_EQ(Guids(manager.GetEntities()), model.order) << "entities in GUID order";
        EXPECT_EQ(Guids(manager.GetAwakeEntities()), model.awake) << "awake order";
        const std::pair<uint32_t, uint32_t> types[] = {{kA, CompA::ComponentID()},
                                                       {kB, CompB::ComponentID()},
                                                       {kTransform, cTransformComponent::ComponentID()}};
        for (const auto& [kind, id] : types)
        {
            const UpdateList* list = manager.FindUpdateList(id);
            EXPECT_EQ(GuidsOfComponents(list->mAll), model.all[kind]) << "GUID order of kind " << kind;
            EXPECT_EQ(GuidsOfComponents(list->mAwake), model.awakeOf[kind]) << "awake order of kind " << kind;
        }

        // The phases visit those orders, skipping retired entities.
        std::vector<std::string> expected;
        for (uint32_t guid : model.awakeOf[kA])
            if (!model.entities.at(guid).retired)
                expected.push_back("A.PausedUpdate " + std::to_string(guid));
        for (uint32_t guid : model.all[kB])
            if (!model.entities.at(guid).retired)
                expected.push_back("B.PausedUpdate " + std::to_string(guid));
        Journal().clear();
        manager.PausedUpdate(0.0f);
        EXPECT_EQ(Journal(), expected) << "update order";

        for (const auto& [cell, guids] : model.cells)
        {
            ASSERT_TRUE(manager.GetSpatialHash().HasCell(cell.first, cell.second));
            EXPECT_EQ(Guids(manager.GetSpatialHash().GetCellEntities(cell.first, cell.second)), guids)
                << "filing order of cell " << cell.first << ", " << cell.second;
        }
        for (const zarn::Vector3& centre : mCentres)
        {
            std::vector<cEntity*> found;
            manager.FindEntitiesInRange(centre, nullptr, nullptr, nullptr, mRadius, found);
            EXPECT_EQ(Guids(found), model.Range(centre, mRadius))
                << "range order around " << centre.x << ", " << centre.z;
        }
    }

    Model model;
    std::map<uint32_t, cEntity*> mEntities;
    uint32_t mNextGuid = 0;
    std::vector<zarn::Vector3> mCentres{{1, 0, 1}, {16, 0, 0}, {-3, 0, 9}, {40, 0, -20}};
    float mRadius = 20.0f;
};

TEST_F(EntityOrderTest, MixedChangesKeepEveryOrder)
{
    const Op kOps[] = {
        {'c', 0, kA | kTransform, 1, 1},
        {'c', 0, kA | kB | kTransform, 17, 1},
        {'c', 0, kB, 0, 0},
        // At the same place as entity 0: equal in both sort keys, so the filing order decides.
        {'c', 0, kA | kTransform, 1, 1},
        {'p'},
        {'c', 0, kA | kB | kTransform, -5, 3},
        // Across a cell border, then back: each move files it last in its new cell.
        {'m', 0, 0, 18, 2},
        {'m', 0, 0, 1, 1},
        // Components added to older, awake entities join their type's GUID order in the middle and its awake
        // order at the end.
        {'a', 0, kB},
        {'a', 2, kA},
        {'r', 1},
        {'c', 0, kTransform, 2, 2},
        {'p'},
        {'r', 3},
        {'r', 0},
        // Moving within a cell changes no list; a retired entity is never filed again.
        {'m', 4, 0, -6, 4},
        {'m', 0, 0, 3, 3},
        {'a', 2, kTransform, 1, 1},
        {'c', 0, kA | kB | kTransform, 1, 1},
        // Created and retired before its pass: never woken.
        {'c', 0, kA | kTransform, 30, 30},
        {'r', 7},
        {'p'},
        {'m', 5, 0, 33, 1},
        {'a', 4, kA},
        {'r', 2},
        {'p'},
    };
    int step = 0;
    for (const Op& op : kOps)
    {
        Apply(op);
        ExpectOrders("step " + std::to_string(step++) + " '" + op.kind + "'");
    }
}

TEST_F(EntityOrderTest, ALongRunOfChangesKeepsEveryOrder)
{
    // Enough entities to fill and split the manager's blocks several times over, and crowds that make cells
    // leave holes and close them up.
    std::mt19937 random(20240611);
    std::uniform_real_distribution<float> place(-60.0f, 60.0f);
    std::uniform_int_distribution<int> choice(0, 99);
    mCentres = {{0, 0, 0}, {-40, 0, 25}, {30, 0, -30}};
    mRadius = 24.0f;
    std::vector<uint32_t> live;
    for (int i = 0; i < 4000; ++i)
    {
        const int roll = choice(random);
        Op op{'c', 0, uint32_t(1 + roll % 7), place(random), place(random)};
        if (roll < 12 && !live.empty())
        {
            const size_t pick = std::uniform_int_distribution<size_t>(0, live.size() - 1)(random);
            op = {'r', live[pick]};
            live[pick] = live.back();
            live.pop_back();
        }
        else if (roll < 40 && !live.empty())
        {
            const uint32_t guid = live[std::uniform_int_distribution<size_t>(0, live.size() - 1)(random)];
            const bool hasTransform = (model.entities.at(guid).kinds & kTransform) != 0;
            op = hasTransform ? Op{'m', guid, 0, place(random), place(random)}
                              : Op{'a', guid, uint32_t(1 + roll % 7), place(random), place(random)};
        }
        else if (roll < 44 && !live.empty())
        {
            const uint32_t guid = live[std::uniform_int_distribution<size_t>(0, live.size() - 1)(random)];
            op = {'a', guid, uint32_t(1 + roll % 3), place(random), place(random)};
        }
        else if (roll < 46)
        {
            op = {'p'};
        }
        if (op.kind == 'c')
            live.push_back(mNextGuid);
        Apply(op);
        if (op.kind == 'p' || i % 500 == 0)
        {
            ExpectOrders("op " + std::to_string(i));
            if (HasFailure())
                return;
        }
    }
    Apply({'p'});
    ExpectOrders("at the end");
}

} // namespace
