// The GUID-ordered block list beneath the entity manager's lists: what is left after taking out many entries
// at once, and that the list can be searched, walked and filled again afterwards.

#include "simlib/guid_ordered_list.h"
#include "systemlib/memory_accounting.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <utility>
#include <vector>

namespace
{

constexpr uint32_t kCount = 3000;
int sStorage[kCount + 1];

int* ValueOf(uint32_t guid)
{
    return &sStorage[guid];
}

void Fill(GuidOrderedList<int*>& list, uint32_t count)
{
    for (uint32_t guid = 0; guid < count; ++guid)
        list.Insert(guid, ValueOf(guid));
}

// The odd GUIDs first, then the even ones between them: blocks split, and their sizes vary.
void FillOutOfOrder(GuidOrderedList<int*>& list, uint32_t count)
{
    for (uint32_t guid = 1; guid < count; guid += 2)
        list.Insert(guid, ValueOf(guid));
    for (uint32_t guid = 0; guid < count; guid += 2)
        list.Insert(guid, ValueOf(guid));
}

TEST(GuidOrderedList, TakingOutManyAtOnceLeavesTheRestInOrderAndSearchable)
{
    const struct
    {
        const char* name;
        std::function<bool(uint32_t)> leaves;
    } cases[] = {
        {"all", [](uint32_t) { return true; }},
        {"every other", [](uint32_t guid) { return guid % 2 == 0; }},
        {"a run in the middle", [](uint32_t guid) { return guid >= 1000 && guid < 2000; }},
        {"both ends", [](uint32_t guid) { return guid < 300 || guid >= kCount - 300; }},
        {"all but one in each block's worth", [](uint32_t guid) { return guid % 256 != 17; }},
        {"scattered", [](uint32_t guid) { return guid % 7 == 3 || guid % 11 == 0; }},
    };
    for (const auto& c : cases)
        for (const bool inOrder : {true, false})
        {
            SCOPED_TRACE(c.name);
            SCOPED_TRACE(inOrder ? "filled in order" : "filled out of order");
            GuidOrderedList<int*> list;
            if (inOrder)
                Fill(list, kCount);
            else
                FillOutOfOrder(list, kCount);
            ASSERT_EQ(list.size(), size_t(kCount));
            std::vector<std::pair<uint32_t, int*>> leaving;
            std::vector<int*> staying;
            for (uint32_t guid = 0; guid < kCount; ++guid)
            {
                if (c.leaves(guid))
                    leaving.push_back({guid, ValueOf(guid)});
                else
                    staying.push_back(ValueOf(guid));
            }
            // Out of order, with pairs that are not filed: a GUID past the last and a staying GUID with another value.
            std::reverse(leaving.begin(), leaving.end());
            leaving.push_back({kCount + 5, ValueOf(kCount)});
            if (!staying.empty())
            {
                const uint32_t guid = uint32_t(staying.front() - sStorage);
                leaving.push_back({guid, ValueOf(guid + 1)});
            }

            list.RemoveAll(leaving);
            EXPECT_EQ(list.size(), staying.size());
            EXPECT_EQ(list.Values(), staying);
            for (uint32_t guid = 0; guid < kCount; guid += 37)
                EXPECT_EQ(list.Find(guid), c.leaves(guid) ? nullptr : ValueOf(guid)) << guid;

            // Filled again in the middle and at the end, it keeps the order and walks every entry once.
            for (uint32_t guid = 0; guid < kCount; guid += 5)
                if (c.leaves(guid))
                {
                    list.Insert(guid, ValueOf(guid));
                    staying.push_back(ValueOf(guid));
                }
            list.Insert(kCount, ValueOf(kCount));
            staying.push_back(ValueOf(kCount));
            std::sort(staying.begin(), staying.end());
            std::vector<int*> walked;
            list.Walk([&walked](int* value) { walked.push_back(value); });
            EXPECT_EQ(walked, staying);
            EXPECT_EQ(list.size(), staying.size());
        }
}

TEST(GuidOrderedList, AnEmptiedListFillsAgainWithoutTheHeap)
{
    GuidOrderedList<int*> list;
    std::vector<std::pair<uint32_t, int*>> leaving;
    leaving.reserve(kCount);
    for (uint32_t guid = 0; guid < kCount; ++guid)
        leaving.push_back({guid, ValueOf(guid)});
    Fill(list, kCount);
    list.RemoveAll(leaving);
    EXPECT_TRUE(list.empty());
    EXPECT_EQ(list.begin(), list.end());

    const int64_t before = GetAllocationCount();
    Fill(list, kCount);
    EXPECT_EQ(GetAllocationCount(), before);
    EXPECT_EQ(list.size(), size_t(kCount));
    EXPECT_EQ(list.Find(kCount - 1), ValueOf(kCount - 1));
}

} // namespace
