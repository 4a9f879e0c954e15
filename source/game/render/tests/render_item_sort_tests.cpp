// The frame's order of render items: ascending by key as unsigned numbers, equal keys in collection order,
// whatever the keys have in common and however many items there are.

#include "game/render/render_item_sort.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <vector>

namespace
{

// Items whose nodes stand for their collection places, so that an order of items is an order of places.
std::vector<SceneRenderItem> ItemsWithKeys(const std::vector<uint64_t>& keys)
{
    std::vector<SceneRenderItem> items(keys.size());
    for (size_t i = 0; i < keys.size(); ++i)
    {
        items[i].mKey = keys[i];
        items[i].mNode = reinterpret_cast<SceneGraphNode*>(uintptr_t(i + 1) * 8);
        items[i].mWorld[3] = float(i);
        items[i].mStencilRef = uint8_t(i);
    }
    return items;
}

TEST(RenderItemSortTest, KeysAscendAndEqualKeysKeepTheirCollectionOrder)
{
    std::mt19937_64 random(5);
    const auto keysOf = [&](size_t count, uint64_t mask, uint64_t base)
    {
        std::vector<uint64_t> keys(count);
        for (uint64_t& key : keys)
            key = base | (random() & mask);
        return keys;
    };
    const struct
    {
        const char* name;
        std::vector<uint64_t> keys;
    } cases[] = {
        {"none", {}},
        {"one", {7}},
        {"a few, sorted by swaps", {5, 3, 5, 1, 3, 0x8000000000000000ull, 0}},
        {"32, the most sorted by swaps", keysOf(32, 0xF0000000000000FFull, 0)},
        {"33, the fewest sorted by their keys", keysOf(33, 0xF0000000000000FFull, 0)},
        {"all equal", std::vector<uint64_t>(500, 0x5300000000070000ull)},
        {"differing only in the top bits", keysOf(1000, 0xF800000000000000ull, 0x0000000000070005ull)},
        {"differing only in the order", keysOf(1000, 0x7ull, 0x7B80000000070000ull)},
        {"depths, layers and orders of one stage, many repeated", keysOf(10000, 0x00000F00000F0007ull, 1ull << 60)},
        {"every bit", keysOf(5000, ~0ull, 0)},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        std::vector<SceneRenderItem> items = ItemsWithKeys(c.keys);
        std::vector<SceneRenderItem> expected = items;
        std::stable_sort(expected.begin(), expected.end(),
                         [](const SceneRenderItem& a, const SceneRenderItem& b) { return a.mKey < b.mKey; });
        SortRenderItems(items);
        ASSERT_EQ(items.size(), expected.size());
        size_t wrong = 0;
        for (size_t i = 0; i < items.size(); ++i)
        {
            // The whole item travels with its key.
            const bool same = items[i].mKey == expected[i].mKey && items[i].mNode == expected[i].mNode &&
                              items[i].mWorld == expected[i].mWorld && items[i].mStencilRef == expected[i].mStencilRef;
            if (!same && ++wrong <= 3)
                ADD_FAILURE() << "place " << i;
        }
        EXPECT_EQ(wrong, 0u);
    }
}

TEST(RenderItemSortTest, ASortedListAndARepeatedSortChangeNothing)
{
    std::vector<uint64_t> keys(2000);
    for (size_t i = 0; i < keys.size(); ++i)
        keys[i] = uint64_t(i / 3) << 32;
    std::vector<SceneRenderItem> items = ItemsWithKeys(keys);
    const std::vector<SceneRenderItem> before = items;
    SortRenderItems(items);
    EXPECT_TRUE(std::equal(items.begin(), items.end(), before.begin(),
                           [](const SceneRenderItem& a, const SceneRenderItem& b) { return a.mNode == b.mNode; }));
    // Reversed, then sorted twice: a second sort of a sorted list leaves it as it is.
    std::reverse(items.begin(), items.end());
    SortRenderItems(items);
    const std::vector<SceneRenderItem> once = items;
    SortRenderItems(items);
    EXPECT_TRUE(std::equal(items.begin(), items.end(), once.begin(),
                           [](const SceneRenderItem& a, const SceneRenderItem& b) { return a.mNode == b.mNode; }));
    for (size_t i = 1; i < items.size(); ++i)
        ASSERT_LE(items[i - 1].mKey, items[i].mKey);
}

} // namespace
