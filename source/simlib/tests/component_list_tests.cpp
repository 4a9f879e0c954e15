// The entity's list of component pointers: the entries kept inside it and those that outgrow it into a
// buffer of its own must read back the same, and a cleared list must refill without the heap.

#include "simlib/component_list.h"
#include "systemlib/memory_accounting.h"

#include <gtest/gtest.h>

#include <vector>

namespace
{

// Makes distinct pointers that are only stored and compared, never dereferenced, as no component
// lives there. The index must stay below 64.
cComponent* Fake(int i)
{
    static char sStorage[64];
    return reinterpret_cast<cComponent*>(&sStorage[i]);
}

// Copies the list out by index and checks that walking its iterators gives the same entries, so
// each comparison covers both ways of reading.
std::vector<cComponent*> Read(const ComponentList& list)
{
    std::vector<cComponent*> out;
    for (size_t i = 0; i < list.size(); ++i)
        out.push_back(list[i]);
    EXPECT_EQ(out, std::vector<cComponent*>(list.begin(), list.end()));
    return out;
}

// Runs the same inserts on the list and on a vector, comparing them after every step. "In the
// middle" begins 0, then 0 1, then 0 2 1, then 0 3 2 1.
TEST(ComponentList, InsertsAnywhereMatchAVectorAcrossTheInlineLimit)
{
    // Each step puts the next fake component at the position given, counted from the front; -1 is the end.
    const struct
    {
        const char* name;
        std::vector<int> positions;
    } cases[] = {
        {"appended", {-1, -1, -1, -1, -1, -1, -1, -1, -1}},
        {"at the front", {0, 0, 0, 0, 0, 0, 0, 0, 0}},
        {"in the middle", {-1, -1, 1, 1, 2, 2, 3, 3, 4}},
        {"the fifth in front of the inline four", {-1, -1, -1, -1, 0}},
        {"the fifth among the inline four", {-1, -1, -1, -1, 2}},
        {"the ninth past a grown buffer", {-1, -1, -1, -1, -1, -1, -1, -1, 5}},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        ComponentList list;
        std::vector<cComponent*> expected;
        for (size_t step = 0; step < c.positions.size(); ++step)
        {
            const int at = c.positions[step];
            const size_t index = at < 0 ? expected.size() : size_t(at);
            // begin() is asked for anew each step, since an insert that outgrows the storage moves
            // the entries.
            list.insert(list.begin() + index, Fake(int(step)));
            expected.insert(expected.begin() + std::ptrdiff_t(index), Fake(int(step)));
            ASSERT_EQ(Read(list), expected) << "after step " << step;
        }
        EXPECT_EQ(list.size(), expected.size());
        EXPECT_GE(list.capacity(), list.size());
    }
}

TEST(ComponentList, ClearedListsRefillWithoutTheHeap)
{
    // Counts below, at and above the four inline entries, so both kinds of storage get cleared and
    // refilled.
    for (const int count : {3, 4, 5, 12})
    {
        SCOPED_TRACE(count);
        ComponentList list;
        for (int i = 0; i < count; ++i)
            list.insert(list.end(), Fake(i));
        const size_t capacity = list.capacity();
        list.clear();
        EXPECT_TRUE(list.empty());
        EXPECT_EQ(list.begin(), list.end());

        const int64_t before = GetAllocationCount();
        // Inserting at the front while counting down leaves the entries in rising order: for 3 the
        // list goes 3, then 2 3, then 1 2 3.
        for (int i = count; i > 0; --i)
            list.insert(list.begin(), Fake(i));
        EXPECT_EQ(GetAllocationCount(), before);
        EXPECT_EQ(list.capacity(), capacity);
        ASSERT_EQ(list.size(), size_t(count));
        EXPECT_EQ(list[0], Fake(1));
        EXPECT_EQ(list[size_t(count) - 1], Fake(count));
    }
}

TEST(ComponentList, AFewComponentsNeedNoHeapAtAll)
{
    const int64_t before = GetAllocationCount();
    {
        // The inner scope destroys the list before the count is read again, so its whole life is
        // covered.
        ComponentList list;
        for (uint32_t i = 0; i < ComponentList::kInlineCapacity; ++i)
            list.insert(list.begin(), Fake(int(i)));
        EXPECT_EQ(list.size(), size_t(ComponentList::kInlineCapacity));
    }
    EXPECT_EQ(GetAllocationCount(), before);
}

} // namespace
