#include "game/render/render_item_sort.h"

#include <cstdint>
#include <cstring>
#include <utility>

namespace
{

constexpr size_t kInsertionSortLimit = 32;

struct KeyedIndex
{
    uint64_t key;
    uint32_t index;
};

// The keys with their items' places, and the room each pass sorts them into; kept by each thread that sorts,
// so that a frame's sort makes nothing on the heap once the room has grown to the frame's items.
thread_local std::vector<KeyedIndex> tKeys;
thread_local std::vector<KeyedIndex> tSorted;

void InsertionSort(std::vector<SceneRenderItem>& items)
{
    for (size_t i = 1; i < items.size(); ++i)
        for (size_t j = i; j > 0 && items[j].mKey < items[j - 1].mKey; --j)
            std::swap(items[j], items[j - 1]);
}

} // namespace

void SortRenderItems(std::vector<SceneRenderItem>& items)
{
    const size_t count = items.size();
    if (count <= kInsertionSortLimit)
    {
        InsertionSort(items);
        return;
    }
    // The keys alone are sorted, a byte at a time from the lowest, each pass keeping the order of equal bytes:
    // equal keys stay in collection order. Bytes every key shares take no pass, and are found first, so that
    // each pass counts its own byte alone: most of a frame's keys differ in their depth's three bytes only. The
    // items, far larger than their keys, are then moved once each to their places.
    tKeys.resize(count);
    tSorted.resize(count);
    // Through plain pointers: the stores of a pass could otherwise be taken to change the lists' own bounds.
    KeyedIndex* from = tKeys.data();
    KeyedIndex* to = tSorted.data();
    const SceneRenderItem* const source = items.data();
    const uint64_t first = source[0].mKey;
    uint64_t differing = 0;
    for (size_t i = 0; i < count; ++i)
    {
        const uint64_t key = source[i].mKey;
        from[i] = {key, uint32_t(i)};
        differing |= key ^ first;
    }
    // The shifts of the bytes that differ, lowest first; each pass counts the next pass's byte as it moves the
    // keys, so that a pass reads every key once.
    int shifts[8];
    int passes = 0;
    for (int shift = 0; shift < 64; shift += 8)
        if (((differing >> shift) & 0xFFu) != 0)
            shifts[passes++] = shift;
    uint32_t counts[256];
    uint32_t next[256];
    if (passes > 0)
    {
        std::memset(counts, 0, sizeof(counts));
        for (size_t i = 0; i < count; ++i)
            ++counts[(from[i].key >> shifts[0]) & 0xFFu];
    }
    for (int pass = 0; pass < passes; ++pass)
    {
        const int shift = shifts[pass];
        uint32_t start = 0;
        for (uint32_t& bucket : counts)
        {
            const uint32_t size = bucket;
            bucket = start;
            start += size;
        }
        if (pass + 1 < passes)
        {
            const int nextShift = shifts[pass + 1];
            std::memset(next, 0, sizeof(next));
            for (size_t i = 0; i < count; ++i)
            {
                const KeyedIndex entry = from[i];
                ++next[(entry.key >> nextShift) & 0xFFu];
                to[counts[(entry.key >> shift) & 0xFFu]++] = entry;
            }
            std::memcpy(counts, next, sizeof(counts));
        }
        else
            for (size_t i = 0; i < count; ++i)
            {
                const KeyedIndex entry = from[i];
                to[counts[(entry.key >> shift) & 0xFFu]++] = entry;
            }
        std::swap(from, to);
    }
    KeyedIndex* const keys = from;

    // Each cycle of the permutation is followed once: a place takes the item that belongs there, and the item
    // it held waits in hand until its own place comes up. A place done points at itself.
    SceneRenderItem* const data = items.data();
    for (size_t i = 0; i < count; ++i)
    {
        if (keys[i].index == i)
            continue;
        SceneRenderItem held = data[i];
        size_t place = i;
        for (;;)
        {
            const size_t taken = keys[place].index;
            keys[place].index = uint32_t(place);
            if (taken == i)
            {
                data[place] = held;
                break;
            }
            data[place] = data[taken];
            place = taken;
        }
    }
}
