/*
 * Fills a three-slot vector from both ends, then pushes, indexes and pops outside its bounds,
 * checking that the contents stay as they were and that the misuse shows up in a captured log. The
 * report counts are running totals, so the log is cleared first.
 */
#include "util/static_vector.h"

#include "support/test_support.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{

TEST(StaticVector, KeepsOrderAndRefusesWhatWouldLeaveItsStorage)
{
    zarntest::ClearCapturedLog();
    StaticVector<int, 3> values;
    EXPECT_TRUE(values.push_back(2));
    EXPECT_TRUE(values.push_front(1));
    EXPECT_TRUE(values.push_back(3));
    EXPECT_TRUE(values.full());
    EXPECT_EQ(std::vector<int>(values.begin(), values.end()), (std::vector<int>{1, 2, 3}));
    EXPECT_EQ(zarntest::CapturedLog().size(), 0u);

    EXPECT_FALSE(values.push_back(4));
    EXPECT_FALSE(values.push_front(0));
    EXPECT_EQ(zarntest::CountAssertReports("mFreeIndex < MaxNumElements"), 2u);
    EXPECT_EQ(values.back(), 3) << "a refused push changes nothing";
    EXPECT_EQ(values[5], 1) << "past the end gives the first slot";
    EXPECT_EQ(zarntest::CountAssertReports("idx < mFreeIndex"), 1u);

    values.pop_back();
    values.pop_back();
    values.pop_back();
    EXPECT_TRUE(values.empty());
    values.pop_back();
    values.back();
    // Three pops empty the vector silently; the fourth pop and the back() call add one report
    // apiece.
    EXPECT_EQ(zarntest::CountAssertReports("mFreeIndex > 0"), 2u);
    EXPECT_TRUE(values.empty());
}

} // namespace
