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
    // equal keys stay in collection order. Bytes every key shares take no pass. The items, far larger than
    // their keys, are then moved once each to their places.
    std::vector<KeyedIndex>& keys = tKeys;
    std::vector<KeyedIndex>& sorted = tSorted;
    keys.resize(count);
    sorted.resize(count);
    static constexpr int kBytes = 8;
    uint32_t counts[kBytes][256];
    std::memset(counts, 0, sizeof(counts));
    const uint64_t first = items[0].mKey;
    uint64_t differing = 0;
    for (size_t i = 0; i < count; ++i)
    {
        const uint64_t key = items[i].mKey;
        keys[i] = {key, uint32_t(i)};
        differing |= key ^ first;
        for (int b = 0; b < kBytes; ++b)
            ++counts[b][(key >> (8 * b)) & 0xFFu];
    }
    for (int b = 0; b < kBytes; ++b)
    {
        if (((differing >> (8 * b)) & 0xFFu) == 0)
            continue;
        uint32_t start = 0;
        for (uint32_t& bucket : counts[b])
        {
            const uint32_t size = bucket;
            bucket = start;
            start += size;
        }
        for (const KeyedIndex& entry : keys)
            sorted[counts[b][(entry.key >> (8 * b)) & 0xFFu]++] = entry;
        keys.swap(sorted);
    }

    // Each cycle of the permutation is followed once: a place takes the item that belongs there, and the item
    // it held waits in hand until its own place comes up. A place done points at itself.
    for (size_t i = 0; i < count; ++i)
    {
        if (keys[i].index == i)
            continue;
        SceneRenderItem held = items[i];
        size_t place = i;
        for (;;)
        {
            const size_t from = keys[place].index;
            keys[place].index = uint32_t(place);
            if (from == i)
            {
                items[place] = held;
                break;
            }
            items[place] = items[from];
            place = from;
        }
    }
}
