/*
 * Sorts entities into square cells of the ground plane and moves them between cells in batches. A
 * change of cell only appends a record to mPending; the readers settle first, which runs
 * ApplyPending. Applying a record takes the entity out of its old run, makes the target cell if
 * needed and writes a slot at the end of that cell's run. Grid and entity refer to each other: a
 * slot names its entity, and the entity keeps the slot's address, its chunk index and its record's
 * index. Code that moves slots must therefore rewrite mSpatialSlot, and records may not be erased
 * or reordered while they wait.
 */
#include "simlib/spatial_hash.h"

#include "simlib/entity.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <type_traits>

namespace
{

// Must be a power of two: probing wraps with size - 1 as a bit mask, and doubling in GrowTable
// keeps it one.
constexpr size_t kFirstTableSize = 64;
// The room a cell's run starts with; it doubles when it fills.
constexpr uint32_t kFirstRunCapacity = 4;

size_t TableSlot(int64_t key, size_t mask)
{
    // The high bits of a multiplicative hash: neighbouring chunks spread over the table.
    return size_t((uint64_t(key) * 0x9E3779B97F4A7C15ull) >> 32) & mask;
}

} // namespace

EntitySpatialHash::EntitySpatialHash(float cellSize) : mCellSize(cellSize)
{
    // Dividing by a power of two is multiplying by its reciprocal, to the bit: every moving entity's cell is
    // found without the two divisions.
    int exponent = 0;
    // frexp gives a fraction in [0.5, 1), which is exactly 0.5 only for a power of two. A size of
    // 8 is 0.5 * 2^4 and stores 0.125; a size of 10 is 0.625 * 2^4, so the reciprocal stays 0 and
    // CellCoordinate divides.
    if (std::isfinite(cellSize) && cellSize > 0.0f && std::frexp(cellSize, &exponent) == 0.5f)
        mCellReciprocal = 1.0 / double(cellSize);
}

EntitySpatialHash::~EntitySpatialHash()
{
    // Entities still filed must be alive here, because Clear writes to each of them so that none
    // keeps pointing at this grid.
    Clear();
}

uint32_t EntitySpatialHash::FindChunk(int32_t chunkX, int32_t chunkZ) const
{
    // An empty table has no valid mask: size - 1 would wrap to the largest size_t.
    if (mTable.empty())
        return kNoChunk;
    const int64_t key = Key(chunkX, chunkZ);
    const size_t mask = mTable.size() - 1;
    // The probe has no end test because the table is at most half full, so it meets a free entry.
    // Entries are not removed one by one, so a free entry proves the key absent.
    for (size_t i = TableSlot(key, mask);; i = (i + 1) & mask)
    {
        const TableEntry& entry = mTable[i];
        if (entry.chunk == 0)
            return kNoChunk;
        if (entry.key == key)
            return entry.chunk - 1;
    }
}

void EntitySpatialHash::GrowTable()
{
    std::vector<TableEntry> table(mTable.empty() ? kFirstTableSize : mTable.size() * 2, TableEntry{0, 0});
    const size_t mask = table.size() - 1;
    for (const TableEntry& entry : mTable)
    {
        if (entry.chunk == 0)
            continue;
        // An entry's place depends on the mask, so each one is placed anew. The old keys are
        // distinct, so looking for a free entry is enough.
        size_t i = TableSlot(entry.key, mask);
        while (table[i].chunk != 0)
            i = (i + 1) & mask;
        table[i] = entry;
    }
    mTable.swap(table);
}

uint32_t EntitySpatialHash::FindOrCreateChunk(int32_t chunkX, int32_t chunkZ)
{
    const uint32_t existing = FindChunk(chunkX, chunkZ);
    if (existing != kNoChunk)
        return existing;
    // Growing comes before the slot is computed, since it changes the mask. With 64 entries the
    // 33rd chunk triggers it (33 * 2 = 66 > 64), and the first chunk does so on the empty table (2
    // > 0).
    if ((mChunks.size() + 1) * 2 > mTable.size())
        GrowTable();
    const int64_t key = Key(chunkX, chunkZ);
    const size_t mask = mTable.size() - 1;
    size_t i = TableSlot(key, mask);
    while (mTable[i].chunk != 0)
        i = (i + 1) & mask;
    // When the list grows, each chunk is moved with its slots where they are: the entities keep pointing at them.
    static_assert(std::is_nothrow_move_constructible_v<Chunk>, "a chunk moves without copying its slots");
    // This may reallocate mChunks, so a Chunk reference or pointer taken earlier does not survive
    // the call; the index does.
    mChunks.emplace_back();
    mChunks.back().x = chunkX;
    mChunks.back().z = chunkZ;
    // The size after the append is the new index plus one, which keeps 0 free to mark an unused
    // entry.
    mTable[i] = TableEntry{key, uint32_t(mChunks.size())};
    return uint32_t(mChunks.size() - 1);
}

bool EntitySpatialHash::HasCell(int32_t x, int32_t z) const
{
    Settle();
    const uint32_t chunk = FindChunk(x >> kChunkShift, z >> kChunkShift);
    // Capacity, not size, tells whether a cell was made: a cell all of whose entities have left
    // still exists.
    return chunk != kNoChunk && mChunks[chunk].cells[CellInChunk(x, z)].capacity != 0;
}

std::vector<cEntity*> EntitySpatialHash::GetCellEntities(int32_t x, int32_t z) const
{
    Settle();
    std::vector<cEntity*> entities;
    const uint32_t index = FindChunk(x >> kChunkShift, z >> kChunkShift);
    if (index == kNoChunk)
        return entities;
    const Chunk& chunk = mChunks[index];
    const CellRun& run = chunk.cells[CellInChunk(x, z)];
    for (uint32_t i = 0; i < run.size; ++i)
        if (cEntity* entity = chunk.slots[run.begin + i].entity)
            entities.push_back(entity);
    return entities;
}

void EntitySpatialHash::SortCells() const
{
    if (mUnsortedCells.empty())
        return;
    // Cells are only ever added: the new ones are sorted and merged into the order already made.
    const auto keyOf = [this](uint32_t where)
    {
        // Undoes the packing done in MakeCell. For a chunk with x = -1, cell 6 has column 6 >> 2 =
        // 1 and row 6 & 3 = 2, so its x is -1 * 4 + 1 = -3.
        const Chunk& chunk = mChunks[where / kCellsPerChunk];
        const uint32_t cell = where % kCellsPerChunk;
        return Key(chunk.x * (1 << kChunkShift) + int32_t(cell >> kChunkShift),
                   chunk.z * (1 << kChunkShift) + int32_t(cell & uint32_t(kChunkMask)));
    };
    const auto before = [&keyOf](uint32_t a, uint32_t b) { return keyOf(a) < keyOf(b); };
    std::sort(mUnsortedCells.begin(), mUnsortedCells.end(), before);
    // Taken before the append: it is the boundary between the two sorted halves that the merge
    // needs.
    const size_t sorted = mSortedCells.size();
    mSortedCells.insert(mSortedCells.end(), mUnsortedCells.begin(), mUnsortedCells.end());
    std::inplace_merge(mSortedCells.begin(), mSortedCells.begin() + std::ptrdiff_t(sorted), mSortedCells.end(),
                       before);
    mUnsortedCells.clear();
    // Keys run parallel to mSortedCells, so ForEachCell can search by binary search without
    // touching the chunks.
    mSortedKeys.resize(mSortedCells.size());
    for (size_t i = 0; i < mSortedCells.size(); ++i)
        mSortedKeys[i] = keyOf(mSortedCells[i]);
}

bool EntitySpatialHash::IsFiled(const cEntity* entity) const
{
    return entity->mSpatialHash == this;
}

void EntitySpatialHash::MakeRoom(Chunk& chunk, CellRun& run)
{
    if (run.size < run.capacity)
        return;
    std::vector<Slot>& slots = chunk.slots;
    const uint32_t end = uint32_t(slots.size());
    // Kept to tell whether a resize reallocated the array. If it did, every entity of the chunk
    // holds a stale slot address, not just those of this run.
    const Slot* const before = slots.data();
    if (run.capacity != 0 && run.begin + run.capacity == end)
    {
        // The last run of the chunk grows where it is.
        slots.resize(size_t(end) + run.capacity);
        // A run at 8 with room for 4 in an array of 12 ends at the array's end, so the array grows
        // to 16 and the run's room to 8, with no slot copied within the array.
        run.capacity *= 2;
        if (slots.data() != before)
            PointAtSlots(chunk);
        return;
    }
    const uint32_t capacity = run.capacity == 0 ? kFirstRunCapacity : run.capacity * 2;
    slots.resize(size_t(end) + capacity);
    // Empty slots are copied along with the rest, so the order and run.holes stay right. The
    // iterators are taken after the resize, which may have invalidated earlier ones.
    std::copy(slots.begin() + run.begin, slots.begin() + run.begin + run.size, slots.begin() + end);
    chunk.unused += run.capacity;
    run.begin = end;
    run.capacity = capacity;
    if (chunk.unused * 2 > slots.size())
        CompactChunk(chunk);
    else if (slots.data() != before)
        PointAtSlots(chunk);
    else
        PointAtSlots(chunk, run);
}

void EntitySpatialHash::PointAtSlots(Chunk& chunk, const CellRun& run)
{
    Slot* slots = chunk.slots.data() + run.begin;
    for (uint32_t i = 0; i < run.size; ++i)
        if (cEntity* entity = slots[i].entity)
            entity->mSpatialSlot = &slots[i];
}

void EntitySpatialHash::PointAtSlots(Chunk& chunk)
{
    for (const CellRun& run : chunk.cells)
        PointAtSlots(chunk, run);
}

void EntitySpatialHash::CompactChunk(Chunk& chunk)
{
    // The runs keep their order within themselves.
    std::vector<Slot> slots;
    slots.reserve(chunk.slots.size() - chunk.unused);
    for (CellRun& run : chunk.cells)
    {
        if (run.capacity == 0)
            continue;
        const uint32_t begin = uint32_t(slots.size());
        slots.insert(slots.end(), chunk.slots.begin() + run.begin, chunk.slots.begin() + run.begin + run.capacity);
        run.begin = begin;
    }
    chunk.slots.swap(slots);
    chunk.unused = 0;
    PointAtSlots(chunk);
}

bool EntitySpatialHash::StaysIn(const cEntity* entity, int32_t cellX, int32_t cellZ) const
{
    // The chunk index is meaningful only for this grid and only while the entity is in a cell. An
    // entity with a waiting record never counts as staying, even in its present cell, because that
    // record will still move it.
    if (entity->mSpatialHash != this || entity->mSpatialPending != kNotPending || entity->mSpatialCell == kNoChunk)
        return false;
    const Chunk& chunk = mChunks[entity->mSpatialCell];
    return chunk.x == cellX >> kChunkShift && chunk.z == cellZ >> kChunkShift &&
           entity->mSpatialCellInChunk == CellInChunk(cellX, cellZ);
}

void EntitySpatialHash::SetStay(cEntity* entity, int32_t cellX, int32_t cellZ) const
{
    // Cleared first, so that each early return below leaves the entity with no ground.
    ClearStay(entity);
    if (mCellReciprocal == 0.0)
        return;
    // With a size of 8, cell -2 reaches from -16 to -8.
    const double edges[4] = {double(cellX) * mCellSize, (double(cellX) + 1.0) * mCellSize, double(cellZ) * mCellSize,
                             (double(cellZ) + 1.0) * mCellSize};
    // An edge that float cannot hold would shift when stored. With a size of 1, cell 16777216 ends
    // at 16777217, which rounds to another float, so the entity gets no ground and its moves go
    // through RefileOrStore.
    for (const double edge : edges)
        if (double(float(edge)) != edge)
            return;
    for (int i = 0; i < 4; ++i)
        entity->mSpatialStay[i] = float(edges[i]);
}

void EntitySpatialHash::ClearStay(cEntity* entity)
{
    // Ordered comparisons with NaN are false, so no position lies between such edges.
    for (float& edge : entity->mSpatialStay)
        edge = std::numeric_limits<float>::quiet_NaN();
}

// The coordinates only choose the cell. The position kept in the slot is read from the entity when
// the record is applied.
void EntitySpatialHash::UpdateEntity(cEntity* entity, float x, float z)
{
    const int32_t cellX = CellCoordinate(x);
    const int32_t cellZ = CellCoordinate(z);
    if (StaysIn(entity, cellX, cellZ))
        return;
    FileEntity(entity, cellX, cellZ);
}

void EntitySpatialHash::FileEntity(cEntity* entity, int32_t cellX, int32_t cellZ)
{
    if (entity->mSpatialHash == this)
    {
        if (entity->mSpatialPending != kNotPending)
        {
            // A superseded record is emptied, not erased, since other entities hold indices into
            // mPending. An entity in A that goes to B and back to A before a read leaves an empty
            // record for B and a live one for A; it then gives up its old slot and rejoins A at
            // the end of the run.
            PendingFiling& pending = mPending[entity->mSpatialPending];
            if (pending.x == cellX && pending.z == cellZ)
                return;
            // It enters the new cell now, after whatever was recorded since.
            pending.entity = nullptr;
        }
        else if (StaysIn(entity, cellX, cellZ))
        {
            return;
        }
    }
    else if (entity->mSpatialHash != nullptr)
    {
        // The other grid must let go first: mSpatialCell indexes that grid's chunks and would be
        // misread as an index into this one's.
        entity->mSpatialHash->RemoveEntity(entity);
    }
    entity->mSpatialHash = this;
    entity->mSpatialPending = uint32_t(mPending.size());
    mPending.push_back(PendingFiling{entity, cellX, cellZ, kNoChunk});
    // Until the filing is applied, a move within the cell it files in changes nothing the grid keeps, so the
    // entity may stay within that cell's ground without asking: its copy goes to the slot it still holds
    // (read by nobody before the filing moves it out) or, in no cell yet, to a slot of its own that nobody reads.
    if (entity->mSpatialCell == kNoChunk)
        entity->mSpatialSlot = &mUnreadSlot;
    SetStay(entity, cellX, cellZ);
    if (mPending.size() >= kMostPending)
        ApplyPending();
}

void EntitySpatialHash::PrefetchSlot(const PendingFiling& filing) const
{
    if (filing.chunk == kNoChunk)
        return;
    const Chunk& chunk = mChunks[filing.chunk];
    // A full run, or a cell not made yet, has no slot to ask for, as MakeRoom has yet to settle
    // where it will be.
    const CellRun& run = chunk.cells[CellInChunk(filing.x, filing.z)];
    // The run's record is asked for by the earlier step; by now it has usually come.
    if (run.size < run.capacity)
        __builtin_prefetch(chunk.slots.data() + run.begin + run.size, 1);
}

void EntitySpatialHash::ApplyPending()
{
    // Three steps ahead of the record being applied: its entity and its chunk's table entry, then the
    // chunk's record of the cell, then the slot it will take.
    constexpr size_t kEntityAhead = 12;
    constexpr size_t kChunkAhead = 8;
    constexpr size_t kSlotAhead = 4;
    const size_t count = mPending.size();
    for (size_t i = 0; i < count; ++i)
    {
        if (i + kEntityAhead < count)
        {
            const PendingFiling& ahead = mPending[i + kEntityAhead];
            if (ahead.entity != nullptr)
            {
                __builtin_prefetch(&ahead.entity->mSpatialHash, 1);
                if (!mTable.empty())
                    __builtin_prefetch(
                        &mTable[TableSlot(Key(ahead.x >> kChunkShift, ahead.z >> kChunkShift), mTable.size() - 1)]);
            }
        }
        // This step starts at record 8, so the first eight keep kNoChunk and MakeCell looks their
        // chunks up. A chunk not found here is looked up again too, because a record in between
        // may make it.
        if (i + kChunkAhead < count)
        {
            PendingFiling& ahead = mPending[i + kChunkAhead];
            if (ahead.entity != nullptr)
            {
                ahead.chunk = FindChunk(ahead.x >> kChunkShift, ahead.z >> kChunkShift);
                if (ahead.chunk != kNoChunk)
                {
                    __builtin_prefetch(&mChunks[ahead.chunk].slots);
                    __builtin_prefetch(&mChunks[ahead.chunk].cells[CellInChunk(ahead.x, ahead.z)]);
                }
                // The cell it leaves, when it is in one.
                if (ahead.entity->mSpatialCell != kNoChunk)
                    __builtin_prefetch(&mChunks[ahead.entity->mSpatialCell].cells[ahead.entity->mSpatialCellInChunk]);
            }
        }
        if (i + kSlotAhead < count && mPending[i + kSlotAhead].entity != nullptr)
            PrefetchSlot(mPending[i + kSlotAhead]);

        const PendingFiling filing = mPending[i];
        if (filing.entity == nullptr)
        {
            // The entity went on or went away, but it entered this cell, which is made as it would have been.
            MakeCell(filing);
            continue;
        }
        filing.entity->mSpatialPending = kNotPending;
        // Leaving comes before entering: LeaveCell needs the old cell and slot, which EnterCell
        // overwrites.
        if (filing.entity->mSpatialCell != kNoChunk)
            LeaveCell(filing.entity);
        EnterCell(filing);
    }
    mPending.clear();
}

void EntitySpatialHash::EnterCell(const PendingFiling& filing)
{
    cEntity* entity = filing.entity;
    const int32_t cellX = filing.x;
    const int32_t cellZ = filing.z;
    // Done before any reference is taken, since it can reallocate both mChunks and the chunk's
    // slots. It also guarantees that the slot at run.size exists.
    const uint32_t index = MakeCell(filing);
    Chunk& chunk = mChunks[index];
    CellRun& run = chunk.cells[CellInChunk(cellX, cellZ)];
    Slot& slot = chunk.slots[run.begin + run.size];
    slot = Slot{entity, entity->GetCachedWorldPosition()};
    entity->mSpatialCell = index;
    entity->mSpatialSlot = &slot;
    entity->mSpatialCellInChunk = uint8_t(CellInChunk(cellX, cellZ));
    SetStay(entity, cellX, cellZ);
    ++run.size;
}

uint32_t EntitySpatialHash::MakeCell(const PendingFiling& filing)
{
    const int32_t cellX = filing.x;
    const int32_t cellZ = filing.z;
    const uint32_t index =
        filing.chunk != kNoChunk ? filing.chunk : FindOrCreateChunk(cellX >> kChunkShift, cellZ >> kChunkShift);
    Chunk& chunk = mChunks[index];
    const uint32_t cell = CellInChunk(cellX, cellZ);
    CellRun& run = chunk.cells[cell];
    if (run.capacity == 0)
    {
        // The first cell sets the bounds outright. Widening the initial zeros instead would make a
        // lone cell at x = 10 give a range of 0 to 10.
        if (mCellCount == 0)
        {
            mMinX = mMaxX = cellX;
            mMinZ = mMaxZ = cellZ;
        }
        else
        {
            mMinX = std::min(mMinX, cellX);
            mMaxX = std::max(mMaxX, cellX);
            mMinZ = std::min(mMinZ, cellZ);
            mMaxZ = std::max(mMaxZ, cellZ);
        }
        ++mCellCount;
        // Chunk 2 and cell 5 pack to 2 * 16 + 5 = 37; dividing by 16 gives back 2, with remainder
        // 5.
        mUnsortedCells.push_back(index * kCellsPerChunk + cell);
    }
    // Comes after the test for a new cell, because it gives the run its first capacity and so
    // marks the cell as made.
    MakeRoom(chunk, run);
    return index;
}

void EntitySpatialHash::UpdateStoredPosition(cEntity* entity)
{
    // An entity that was let go keeps its old mSpatialSlot value, so this test must come before
    // anything uses that pointer.
    if (entity->mSpatialHash != this)
        return;
    // Most moves stay within their cell's ground: the slot takes the copy, and that is all (a NaN leaves it).
    if (!entity->StoreSpatialCopyInPlace())
        RefileOrStore(entity);
}

void EntitySpatialHash::RefileOrStore(cEntity* entity)
{
    // Arriving here does not mean the cell changed: without a power-of-two cell size no entity has
    // ground, and each of its moves is decided here.
    const zarn::Vector3& position = entity->mCachedWorldPosition;
    const int32_t cellX = CellCoordinate(position.x);
    const int32_t cellZ = CellCoordinate(position.z);
    // A filing still to be applied copies the position then.
    if (!StaysIn(entity, cellX, cellZ))
    {
        FileEntity(entity, cellX, cellZ);
        return;
    }
    // StaysIn has ruled out a waiting record and a missing cell, so this is the entity's real slot
    // in its run and not mUnreadSlot.
    entity->mSpatialSlot->position = position;
}

void EntitySpatialHash::RemoveEntity(cEntity* entity)
{
    if (entity->mSpatialHash != this)
        return;
    entity->mSpatialHash = nullptr;
    // An entity can have a waiting record and still hold a slot in its old cell, so both are
    // checked and either may apply alone.
    if (entity->mSpatialPending != kNotPending)
    {
        mPending[entity->mSpatialPending].entity = nullptr;
        entity->mSpatialPending = kNotPending;
        ClearStay(entity);
    }
    if (entity->mSpatialCell != kNoChunk)
        LeaveCell(entity);
}

void EntitySpatialHash::LeaveCell(cEntity* entity)
{
    Chunk& chunk = mChunks[entity->mSpatialCell];
    entity->mSpatialCell = kNoChunk;
    ClearStay(entity);
    CellRun& run = chunk.cells[entity->mSpatialCellInChunk];
    Slot* slots = chunk.slots.data() + run.begin;
    // The slot is emptied in place instead of being filled from the end, which would break the
    // filing order.
    entity->mSpatialSlot->entity = nullptr;
    ++run.holes;
    // Empty slots at the end are dropped at once. If B and then C leave the run A B C, the first
    // leaves one hole in three slots; the second makes two, and both are trimmed, leaving size 1
    // and no holes.
    while (run.size > 0 && slots[run.size - 1].entity == nullptr)
    {
        --run.size;
        --run.holes;
    }
    // In a run of five whose first three leave in turn, two holes are kept (4 is not more than 5)
    // and the third closes the run up (6 > 5) to two slots.
    if (run.holes * 2 > run.size)
        CompactRun(chunk, run);
}

void EntitySpatialHash::CompactRun(Chunk& chunk, CellRun& run)
{
    Slot* slots = chunk.slots.data() + run.begin;
    uint32_t kept = 0;
    for (uint32_t i = 0; i < run.size; ++i)
    {
        if (slots[i].entity == nullptr)
            continue;
        // kept never passes i, so copying forward overwrites no slot that is still to be read.
        slots[kept] = slots[i];
        slots[kept].entity->mSpatialSlot = &slots[kept];
        ++kept;
    }
    // Slots past the new size keep their old contents. Walks over a run stop at run.size, and
    // EnterCell overwrites a slot before counting it.
    run.size = kept;
    run.holes = 0;
}

void EntitySpatialHash::Clear()
{
    // What was still to be filed is let go with the rest.
    for (const PendingFiling& filing : mPending)
        if (filing.entity != nullptr)
        {
            // An entity waiting for its first cell is in no run, so only its record leads to it.
            // One that also holds a slot is met again below, where its mSpatialCell is reset.
            filing.entity->mSpatialHash = nullptr;
            filing.entity->mSpatialPending = kNotPending;
            ClearStay(filing.entity);
        }
    mPending.clear();
    for (Chunk& chunk : mChunks)
        for (const CellRun& run : chunk.cells)
            for (uint32_t i = 0; i < run.size; ++i)
                if (cEntity* entity = chunk.slots[run.begin + i].entity)
                {
                    entity->mSpatialHash = nullptr;
                    entity->mSpatialCell = kNoChunk;
                    ClearStay(entity);
                }
    mChunks.clear();
    mTable.clear();
    // A zero count also retires the old bounds: MakeCell sets them afresh with the next cell.
    mCellCount = 0;
    mUnsortedCells.clear();
    mSortedKeys.clear();
    mSortedCells.clear();
}
