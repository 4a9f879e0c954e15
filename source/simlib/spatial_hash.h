#pragma once
// A uniform grid over the ground plane (x, z) holding the world-space entities, so that range searches and
// world picks look only at the cells around their query. Cell (x, z) covers world x from x * size (inclusive)
// to (x + 1) * size (exclusive), and the same for z. A cell, once made, stays until Clear.
//
// Cells come in chunks of 4 x 4, found through a hash table of the chunks' coordinates: making a cell costs the
// same however many there are, and the cells around a query lie in one or a few chunks. A chunk keeps the
// entities of all its cells in one array, each cell's in a run of its own in filing order, each entity beside
// a copy of its cached world position (kept in step by the entity), so that a search reads no entity it does
// not return. Each entity records its cell and the slot it holds in the cell's run: moving within a cell writes
// the slot's copy and nothing else, and leaving one costs no search (the slot is left empty, and the run closes
// up once half of it is empty). Every step that moves slots points their entities at their new places.
//
// Filing an entity in a new cell is recorded and applied before the grid is next read, all records at once
// in the order they were made: a run then holds its entities in the order they last entered the cell, as if
// each had been filed at once. Applied together, the memory of the next records' chunks and slots is asked
// for ahead, so that filing entities spread over a large world does not wait for each cell in turn.

#include "mathlib/vector.h"
#include "simlib/spatial_slot.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

#if defined(__SSE2__) || defined(_M_X64) || defined(_M_AMD64)
#include <emmintrin.h>
#endif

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
    using Slot = SpatialSlot;

    explicit EntitySpatialHash(float cellSize);
    ~EntitySpatialHash();
    EntitySpatialHash(const EntitySpatialHash&) = delete;
    EntitySpatialHash& operator=(const EntitySpatialHash&) = delete;

    // Files the entity in the cell of (x, z), moving it from its old cell when that differs.
    void UpdateEntity(cEntity* entity, float x, float z);
    // Nothing happens for an entity that is not filed.
    void RemoveEntity(cEntity* entity);
    void Clear();
    // Called by the entity whenever its cached world position changes: a filed entity's slot takes the new
    // position, and the entity goes to the cell of it when that differs. So a filed entity stands in the cell of
    // its cached position however it came there (its own move, its parent's move or turn, a new parent).
    void UpdateStoredPosition(cEntity* entity);

    // Filed or to be filed by the next read.
    bool IsFiled(const cEntity* entity) const;
    // The cell coordinate of a world coordinate. Coordinates beyond the grid's range land in its outermost
    // cells, and a NaN in cell 0.
    int32_t CellCoordinate(float value) const;
    float GetCellSize() const { return mCellSize; }
    size_t GetCellCount() const
    {
        Settle();
        return mCellCount;
    }
    bool HasCell(int32_t x, int32_t z) const;
    // The entities filed in the cell, in filing order; empty for a cell that was never made.
    std::vector<cEntity*> GetCellEntities(int32_t x, int32_t z) const;

    // Calls visit(slots, count) with the run of every existing cell from x0 to x1 and z0 to z1 (inclusive), x
    // outer and z inner, both ascending; runs have empty slots. The work is bounded by the cells that exist,
    // however large the rectangle.
    template <class Visit> void ForEachCellInRect(double x0, double x1, double z0, double z1, Visit&& visit) const;

    // The cells a range search around (cx, cz) with radius r looks at, in the same order: those of the square
    // around the circle that are wider than the circle, or contain the centre's x or z, or come within r of the
    // centre. A NaN anywhere finds nothing.
    template <class Visit> void ForEachCellInRange(float cx, float cz, float r, Visit&& visit) const;

private:
    // UpdateEntity past its answer for an entity that stays in its cell.
    [[gnu::noinline]] void FileEntity(cEntity* entity, int32_t cellX, int32_t cellZ);
    // UpdateStoredPosition for a position outside the ground its entity may stay within without asking.
    [[gnu::noinline]] void RefileOrStore(cEntity* entity);
    // Whether the entity is in cell (x, z) of this grid, with no filing still to be applied.
    bool StaysIn(const cEntity* entity, int32_t cellX, int32_t cellZ) const;
    // The ground of cell (x, z) as the entity's, when each of its edges is a float and the grid finds cells by
    // multiplying (so that a position is in the cell exactly when it lies within its edges); else none.
    void SetStay(cEntity* entity, int32_t cellX, int32_t cellZ) const;
    static void ClearStay(cEntity* entity);
    // A chunk holds the cells whose coordinates agree but for their two lowest bits.
    static constexpr int kChunkShift = 2;
    static constexpr int32_t kChunkMask = (1 << kChunkShift) - 1;
    static constexpr uint32_t kCellsPerChunk = 1u << (2 * kChunkShift);
    static constexpr uint32_t kNoChunk = 0xFFFFFFFFu;
    static constexpr uint32_t kNotPending = 0xFFFFFFFFu;
    // Records beyond this many are applied at once, so that an entity moving between cells with no read in
    // between cannot grow them without bound.
    static constexpr size_t kMostPending = 4096;

    struct CellRun
    {
        // Where the run starts in the chunk's slots, its length with the empty slots, and its room; a cell
        // that was never made has no room.
        uint32_t begin = 0;
        uint32_t size = 0;
        uint32_t capacity = 0;
        uint32_t holes = 0;
    };

    // A search reads the first line and one line for each column of cells (cells of one x) it looks at.
    struct alignas(64) Chunk
    {
        std::vector<Slot> slots;
        int32_t x;
        int32_t z;
        // Slots left behind by runs that moved to make room.
        uint32_t unused = 0;
        alignas(64) CellRun cells[kCellsPerChunk];
    };

    struct TableEntry
    {
        int64_t key;
        // Position in mChunks plus one; 0 marks a free entry.
        uint32_t chunk;
    };

    // The cells' or chunks' (x, z) packed so that integer order is their order.
    static int64_t Key(int32_t x, int32_t z) { return int64_t(x) * 4294967296LL + (int64_t(z) - INT32_MIN); }
    static uint32_t CellInChunk(int32_t x, int32_t z)
    {
        return uint32_t(((x & kChunkMask) << kChunkShift) | (z & kChunkMask));
    }

    // An entity to be filed in cell (x, z). The entity is null where a later record or a removal took its
    // place; the cell is still made. A chunk, once made, keeps its index until Clear, so the chunk found while
    // asking ahead is the one to file in; none when it was not looked up or did not exist yet.
    struct PendingFiling
    {
        cEntity* entity;
        int32_t x;
        int32_t z;
        uint32_t chunk;
    };

    // Applies the records before any read. The grid's contents as its readers see them are already those
    // the records make, so a const reader may apply them.
    void Settle() const
    {
        if (!mPending.empty())
            const_cast<EntitySpatialHash*>(this)->ApplyPending();
    }
    void ApplyPending();
    // Asks for the slot the record's entity will take, in the chunk found ahead.
    void PrefetchSlot(const PendingFiling& filing) const;
    // Takes the entity out of its cell's run.
    void LeaveCell(cEntity* entity);
    // Puts the entity at the end of the run of the record's cell.
    void EnterCell(const PendingFiling& filing);
    // The chunk of the record's cell, made with the cell when either is missing, with room in the cell's run
    // for one more entity.
    uint32_t MakeCell(const PendingFiling& filing);

    uint32_t FindChunk(int32_t chunkX, int32_t chunkZ) const;
    uint32_t FindOrCreateChunk(int32_t chunkX, int32_t chunkZ);
    void GrowTable();
    // Room for one more slot at the end of the run, moving it when it is full.
    void MakeRoom(Chunk& chunk, CellRun& run);
    void CompactRun(Chunk& chunk, CellRun& run);
    void CompactChunk(Chunk& chunk);
    // Points the entities of the run's slots, or of all the chunk's, at the slots they are in now.
    static void PointAtSlots(Chunk& chunk, const CellRun& run);
    static void PointAtSlots(Chunk& chunk);
    // Brings the existing cells' sorted order up to date.
    void SortCells() const;
    static int32_t KeyX(int64_t key) { return int32_t(key >> 32); }
    static int32_t KeyZ(int64_t key) { return int32_t(int64_t(uint32_t(uint64_t(key))) + INT32_MIN); }
    // The walk behind both visits: cells for which take(x, z) is false are passed over.
    template <class Take, class Visit>
    void ForEachCell(double x0, double x1, double z0, double z1, Take& take, Visit& visit) const;

    std::vector<PendingFiling> mPending;
    std::vector<Chunk> mChunks;
    // Open addressing with linear probing; its size is a power of two, at most half full.
    std::vector<TableEntry> mTable;
    float mCellSize;
    // 1 / the cell size when that is exact (a power of two), else 0.
    double mCellReciprocal = 0.0;
    size_t mCellCount = 0;
    // Where an entity filed in no cell yet writes its copy while its filing waits.
    Slot mUnreadSlot{};
    // The range of the existing cells' coordinates; meaningless while there are none.
    int32_t mMinX = 0;
    int32_t mMaxX = 0;
    int32_t mMinZ = 0;
    int32_t mMaxZ = 0;
    // For rectangles larger than the cells that exist: the cells made since the last sort (chunk and cell
    // in it), and every cell in (x, z) order with its key.
    mutable std::vector<uint32_t> mUnsortedCells;
    mutable std::vector<int64_t> mSortedKeys;
    mutable std::vector<uint32_t> mSortedCells;
};

inline int32_t EntitySpatialHash::CellCoordinate(float value) const
{
    const double quotient = mCellReciprocal != 0.0 ? double(value) * mCellReciprocal : double(value) / mCellSize;
    // Within the range the conversion's truncation is the floor, less one for a quotient below it: every move
    // asks for two of these, and the floor of the library is a call. The processor's conversion answers the
    // lowest integer for every quotient it cannot convert (a NaN, one out of range), so one test of its answer
    // leaves the usual quotient on the short path.
#if defined(__SSE2__) || defined(_M_X64) || defined(_M_AMD64)
    const int32_t converted = _mm_cvttsd_si32(_mm_set_sd(quotient));
    if (converted != std::numeric_limits<int32_t>::min()) [[likely]]
        return double(converted) > quotient ? converted - 1 : converted;
#endif
    constexpr double kLowest = double(std::numeric_limits<int32_t>::min());
    constexpr double kHighest = double(std::numeric_limits<int32_t>::max());
    if (quotient > kLowest && quotient < kHighest)
    {
        const int32_t truncated = int32_t(quotient);
        return double(truncated) > quotient ? truncated - 1 : truncated;
    }
    if (quotient != quotient)
        return 0;
    return quotient < 0.0 ? std::numeric_limits<int32_t>::min() : std::numeric_limits<int32_t>::max();
}

template <class Take, class Visit>
void EntitySpatialHash::ForEachCell(double x0, double x1, double z0, double z1, Take& take, Visit& visit) const
{
    if (mCellCount == 0 || !(x0 <= x1) || !(z0 <= z1))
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

    // A rectangle of more cells than exist walks the existing cells in order instead of looking each up. Counted
    // in double: each side can be 2^32 cells, whose square an integer would wrap to 0.
    const double area = double(int64_t(ix1) - ix0 + 1) * double(int64_t(iz1) - iz0 + 1);
    if (area > 64.0 && area > double(mCellCount))
    {
        SortCells();
        const auto lowerBound = [this](int32_t x, int32_t z) {
            return size_t(std::lower_bound(mSortedKeys.begin(), mSortedKeys.end(), Key(x, z)) - mSortedKeys.begin());
        };
        size_t i = lowerBound(ix0, iz0);
        // One forward walk visits the rectangle in x-outer, z-inner order; each column is entered by a binary
        // search when that skips cells.
        const bool searchColumns = uint64_t(int64_t(ix1) - ix0 + 1) < mSortedKeys.size();
        while (i < mSortedKeys.size())
        {
            const int32_t x = KeyX(mSortedKeys[i]);
            const int32_t z = KeyZ(mSortedKeys[i]);
            if (x > ix1)
                break;
            if (z < iz0)
            {
                i = searchColumns ? lowerBound(x, iz0) : i + 1;
                continue;
            }
            if (z > iz1)
            {
                if (x == ix1)
                    break;
                i = searchColumns ? lowerBound(x + 1, iz0) : i + 1;
                continue;
            }
            if (take(x, z))
            {
                const uint32_t where = mSortedCells[i];
                const Chunk& chunk = mChunks[where / kCellsPerChunk];
                const CellRun& run = chunk.cells[where % kCellsPerChunk];
                visit(chunk.slots.data() + run.begin, size_t(run.size));
            }
            ++i;
        }
        return;
    }

    // The runs are gathered in order first, so that the memory of all of them is asked for before any is
    // visited: around a query they lie in a few chunks, but the chunks are rarely near each other in memory.
    struct Run
    {
        const Slot* slots;
        size_t count;
    };
    constexpr size_t kBatch = 64;
    Run batch[kBatch];
    size_t gathered = 0;
    const auto flush = [&]
    {
        for (size_t i = 0; i < gathered; ++i)
            visit(batch[i].slots, batch[i].count);
        gathered = 0;
    };
    // A small rectangle lies in a few chunks: each is looked up once and all of their memory is asked for
    // together, before the cells are walked.
    // The walk below takes their indices from here.
    const int32_t firstChunkX = ix0 >> kChunkShift;
    const int32_t firstChunkZ = iz0 >> kChunkShift;
    const int64_t chunkColumns = (int64_t(ix1) >> kChunkShift) - firstChunkX + 1;
    const int64_t chunkRows = (int64_t(iz1) >> kChunkShift) - firstChunkZ + 1;
    constexpr int64_t kMostNearChunks = 16;
    const bool near = chunkColumns * chunkRows <= kMostNearChunks;
    uint32_t nearChunks[kMostNearChunks];
    if (near)
    {
        for (int32_t cx = firstChunkX; cx <= ix1 >> kChunkShift; ++cx)
            for (int32_t cz = firstChunkZ; cz <= iz1 >> kChunkShift; ++cz)
            {
                const uint32_t index = FindChunk(cx, cz);
                nearChunks[(cx - firstChunkX) * chunkRows + (cz - firstChunkZ)] = index;
                if (index == kNoChunk)
                    continue;
                const Chunk& first = mChunks[index];
                __builtin_prefetch(&first);
                const int32_t left = std::max(ix0, cx * (1 << kChunkShift));
                const int32_t right = std::min(ix1, cx * (1 << kChunkShift) + kChunkMask);
                for (int32_t x = left; x <= right; ++x)
                    __builtin_prefetch(&first.cells[CellInChunk(x, 0)]);
            }
    }
    const Chunk* chunk = nullptr;
    int32_t chunkX = 0;
    int32_t chunkZ = 0;
    for (int64_t x = ix0; x <= ix1; ++x)
        for (int64_t z = iz0; z <= iz1; ++z)
        {
            const int32_t cx = int32_t(x) >> kChunkShift;
            const int32_t cz = int32_t(z) >> kChunkShift;
            if (chunk == nullptr || cx != chunkX || cz != chunkZ)
            {
                const uint32_t index =
                    near ? nearChunks[(cx - firstChunkX) * chunkRows + (cz - firstChunkZ)] : FindChunk(cx, cz);
                chunk = index != kNoChunk ? &mChunks[index] : nullptr;
                chunkX = cx;
                chunkZ = cz;
                if (chunk == nullptr)
                {
                    // No cell of this chunk exists: the column goes on in the next chunk.
                    z = std::min<int64_t>(iz1, (int64_t(cz) + 1) * (int64_t(1) << kChunkShift) - 1);
                    continue;
                }
            }
            const CellRun& run = chunk->cells[CellInChunk(int32_t(x), int32_t(z))];
            if (run.capacity == 0 || !take(int32_t(x), int32_t(z)))
                continue;
            const Slot* slots = chunk->slots.data() + run.begin;
            // A cell's run seldom spans more than four lines: those of its start and its end are asked for as
            // soon as they are known, without a branch.
            const char* first = reinterpret_cast<const char*>(slots);
            const char* last = first + std::max<size_t>(run.size * sizeof(Slot), 1) - 1;
            __builtin_prefetch(first);
            __builtin_prefetch(std::min(first + 64, last));
            __builtin_prefetch(std::min(first + 128, last));
            __builtin_prefetch(last);
            batch[gathered++] = Run{slots, size_t(run.size)};
            if (gathered == kBatch)
                flush();
        }
    flush();
}

template <class Visit>
void EntitySpatialHash::ForEachCellInRect(double x0, double x1, double z0, double z1, Visit&& visit) const
{
    Settle();
    const auto every = [](int32_t, int32_t) { return true; };
    ForEachCell(x0, x1, z0, z1, every, visit);
}

template <class Visit> void EntitySpatialHash::ForEachCellInRange(float cx, float cz, float r, Visit&& visit) const
{
    if (cx != cx || cz != cz || r != r)
        return;
    Settle();
    const double size = mCellSize;
    const double x0 = std::floor((double(cx) - r) / size);
    const double x1 = std::floor((double(cx) + r) / size);
    const double z0 = std::floor((double(cz) - r) / size);
    const double z1 = std::floor((double(cz) + r) / size);
    const bool narrow = mCellSize > 2.0f * r;
    const float r2 = r * r;
    const auto take = [&](int32_t x, int32_t z)
    {
        if (narrow)
            return true;
        const float left = float(x) * mCellSize;
        const float top = float(z) * mCellSize;
        const float right = left + mCellSize;
        const float bottom = top + mCellSize;
        const bool inX = cx >= left && cx < right;
        const bool inZ = cz >= top && cz < bottom;
        if (inX || inZ)
            return true;
        const float nearX = cx < left ? left : (cx > right ? right : cx);
        const float nearZ = cz < top ? top : (cz > bottom ? bottom : cz);
        const float dx = cx - nearX;
        const float dz = cz - nearZ;
        return dx * dx + dz * dz <= r2;
    };
    ForEachCell(x0, x1, z0, z1, take, visit);
}
