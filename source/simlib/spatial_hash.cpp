#include "simlib/spatial_hash.h"

#include "simlib/entity.h"

#include <algorithm>
#include <cmath>
#include <limits>

EntitySpatialHash::EntitySpatialHash(float cellSize) : mCellSize(cellSize) {}

int32_t EntitySpatialHash::CellCoordinate(float value) const
{
    const double cell = std::floor(double(value) / mCellSize);
    if (cell != cell)
        return 0;
    if (cell <= double(std::numeric_limits<int32_t>::min()))
        return std::numeric_limits<int32_t>::min();
    if (cell >= double(std::numeric_limits<int32_t>::max()))
        return std::numeric_limits<int32_t>::max();
    return int32_t(cell);
}

std::vector<EntitySpatialHash::Cell>::iterator EntitySpatialHash::LowerBound(int32_t x, int32_t z)
{
    return mCells.begin() + (std::lower_bound(mKeys.begin(), mKeys.end(), Key(x, z)) - mKeys.begin());
}

std::vector<EntitySpatialHash::Cell>::const_iterator EntitySpatialHash::LowerBound(int32_t x, int32_t z) const
{
    return mCells.begin() + (std::lower_bound(mKeys.begin(), mKeys.end(), Key(x, z)) - mKeys.begin());
}

const EntitySpatialHash::Cell* EntitySpatialHash::FindCell(int32_t x, int32_t z) const
{
    const auto it = LowerBound(x, z);
    return it != mCells.end() && it->x == x && it->z == z ? &*it : nullptr;
}

EntitySpatialHash::Cell& EntitySpatialHash::FindOrCreateCell(int32_t x, int32_t z)
{
    auto it = LowerBound(x, z);
    if (it != mCells.end() && it->x == x && it->z == z)
        return *it;
    if (mCells.empty())
    {
        mMinX = mMaxX = x;
        mMinZ = mMaxZ = z;
    }
    else
    {
        mMinX = std::min(mMinX, x);
        mMaxX = std::max(mMaxX, x);
        mMinZ = std::min(mMinZ, z);
        mMaxZ = std::max(mMaxZ, z);
    }
    mKeys.insert(mKeys.begin() + (it - mCells.begin()), Key(x, z));
    it = mCells.insert(it, Cell{x, z, {}});
    return *it;
}

bool EntitySpatialHash::IsFiled(const cEntity* entity) const
{
    return entity->mSpatialFiled;
}

void EntitySpatialHash::UpdateEntity(cEntity* entity, float x, float z)
{
    const int32_t cellX = CellCoordinate(x);
    const int32_t cellZ = CellCoordinate(z);
    if (entity->mSpatialFiled)
    {
        if (entity->mSpatialCellX == cellX && entity->mSpatialCellZ == cellZ)
            return;
        RemoveEntity(entity);
    }
    FindOrCreateCell(cellX, cellZ).entities.push_back(entity);
    entity->mSpatialFiled = true;
    entity->mSpatialCellX = cellX;
    entity->mSpatialCellZ = cellZ;
}

void EntitySpatialHash::RemoveEntity(cEntity* entity)
{
    if (!entity->mSpatialFiled)
        return;
    entity->mSpatialFiled = false;
    auto it = LowerBound(entity->mSpatialCellX, entity->mSpatialCellZ);
    if (it == mCells.end() || it->x != entity->mSpatialCellX || it->z != entity->mSpatialCellZ)
        return;
    std::vector<cEntity*>& entities = it->entities;
    const auto found = std::find(entities.begin(), entities.end(), entity);
    if (found != entities.end())
        entities.erase(found);
}

void EntitySpatialHash::Clear()
{
    for (Cell& cell : mCells)
        for (cEntity* entity : cell.entities)
            entity->mSpatialFiled = false;
    mCells.clear();
    mKeys.clear();
}
