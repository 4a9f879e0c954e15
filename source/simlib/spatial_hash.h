#pragma once
// A uniform grid over the ground plane (x, z) holding the world-space entities, so that range searches and
// world picks look only at the cells around their query. Cell (x, z) covers world x from x * size (inclusive)
// to (x + 1) * size (exclusive), and the same for z. Cells are kept sorted by (x, then z) and found by binary
// search; a cell, once made, stays until Clear. Each entity records its own cell, so moving within a cell
// costs no search at all.

#include <climits>
#include <cmath>
#include <cstdint>
#include <vector>

class cAnimStateComponent;
class cEntity;

// One entry of a pick's result list.
struct PickRecord
{
    // Squared.
    float distance = 0.0f;
    cEntity* entity = nullptr;
    cAnimStateComponent* animState = nullptr;
};

class EntitySpatialHash
{
public:
    struct Cell
    {
        int32_t x;
        int32_t z;
        // In filing order.
        std::vector<cEntity*> entities;
    };

    explicit EntitySpatialHash(float cellSize);

    // Files the entity in the cell of (x, z), moving it from its old cell when that differs.
    void UpdateEntity(cEntity* entity, float x, float z);
    // Nothing happens for an entity that is not filed.
    void RemoveEntity(cEntity* entity);
    void Clear();

    bool IsFiled(const cEntity* entity) const;
    // The cell coordinate of a world coordinate. Coordinates beyond the grid's range land in its outermost
    // cells, and a NaN in cell 0.
    int32_t CellCoordinate(float value) const;
    float GetCellSize() const { return mCellSize; }
    const std::vector<Cell>& GetCells() const { return mCells; }
    const Cell* FindCell(int32_t x, int32_t z) const;

    // Calls visit(cell) for every existing cell from x0 to x1 and z0 to z1 (inclusive), x outer and z inner,
    // both ascending. The work is bounded by the cells that exist, however large the rectangle.
    template <class Visit> void ForEachCellInRect(double x0, double x1, double z0, double z1, Visit&& visit) const;

    // The cells a range search around (cx, cz) with radius r looks at, in the same order: those of the square
    // around the circle that are wider than the circle, or contain the centre's x or z, or come within r of the
    // centre. A NaN anywhere finds nothing.
    template <class Visit> void ForEachCellInRange(float cx, float cz, float r, Visit&& visit) const;

private:
    std::vector<Cell>::iterator LowerBound(int32_t x, int32_t z);
    std::vector<Cell>::const_iterator LowerBound(int32_t x, int32_t z) const;
    Cell& FindOrCreateCell(int32_t x, int32_t z);

    // The cells' (x, z) packed so that integer order is the cells' order, searched in place of the cells
    // themselves: eight bytes a cell keep the search in cache.
    static int64_t Key(int32_t x, int32_t z) { return int64_t(x) * 4294967296LL + (int64_t(z) - INT32_MIN); }

    std::vector<Cell> mCells;
    std::vector<int64_t> mKeys;
    float mCellSize;
    // The range of the existing cells' coordinates; meaningless while there are none.
    int32_t mMinX = 0;
    int32_t mMaxX = 0;
    int32_t mMinZ = 0;
    int32_t mMaxZ = 0;
};

template <class Visit>
void EntitySpatialHash::ForEachCellInRect(double x0, double x1, double z0, double z1, Visit&& visit) const
{
    if (mCells.empty() || !(x0 <= x1) || !(z0 <= z1))
        return;
    // Clamped to the existing cells in double, so that no huge or infinite bound reaches an integer.
    x0 = x0 < mMinX ? mMinX : x0;
    x1 = x1 > mMaxX ? mMaxX : x1;
    z0 = z0 < mMinZ ? mMinZ : z0;
    z1 = z1 > mMaxZ ? mMaxZ : z1;
    if (x0 > x1 || z0 > z1)
        return;
    const int32_t ix0 = int32_t(x0);
    const int32_t ix1 = int32_t(x1);
    const int32_t iz0 = int32_t(z0);
    const int32_t iz1 = int32_t(z1);

    std::vector<Cell>::const_iterator it = LowerBound(ix0, iz0);
    const std::vector<Cell>::const_iterator end = mCells.end();
    // Cells are sorted by (x, z), so one forward walk visits the rectangle in x-outer, z-inner order. Each
    // column is entered by a binary search when that skips cells, and walked when the columns are dense.
    const bool searchColumns = uint64_t(int64_t(ix1) - ix0 + 1) < mCells.size();
    while (it != end && it->x <= ix1)
    {
        if (it->z < iz0)
        {
            it = searchColumns ? LowerBound(it->x, iz0) : it + 1;
            continue;
        }
        if (it->z > iz1)
        {
            if (it->x == ix1)
                break;
            it = searchColumns ? LowerBound(it->x + 1, iz0) : it + 1;
            continue;
        }
        visit(*it);
        ++it;
    }
}

template <class Visit> void EntitySpatialHash::ForEachCellInRange(float cx, float cz, float r, Visit&& visit) const
{
    if (cx != cx || cz != cz || r != r)
        return;
    const double size = mCellSize;
    const double x0 = std::floor((double(cx) - r) / size);
    const double x1 = std::floor((double(cx) + r) / size);
    const double z0 = std::floor((double(cz) - r) / size);
    const double z1 = std::floor((double(cz) + r) / size);
    const bool narrow = mCellSize > 2.0f * r;
    const float r2 = r * r;
    ForEachCellInRect(x0, x1, z0, z1,
                      [&](const Cell& cell)
                      {
                          if (!narrow)
                          {
                              const float left = float(cell.x) * mCellSize;
                              const float top = float(cell.z) * mCellSize;
                              const float right = left + mCellSize;
                              const float bottom = top + mCellSize;
                              const bool inX = cx >= left && cx < right;
                              const bool inZ = cz >= top && cz < bottom;
                              if (!inX && !inZ)
                              {
                                  const float nearX = cx < left ? left : (cx > right ? right : cx);
                                  const float nearZ = cz < top ? top : (cz > bottom ? bottom : cz);
                                  const float dx = cx - nearX;
                                  const float dz = cz - nearZ;
                                  if (dx * dx + dz * dz > r2)
                                      return;
                              }
                          }
                          visit(cell);
                      });
}
