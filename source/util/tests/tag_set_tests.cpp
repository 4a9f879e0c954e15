/*
 * Exercises a set of hashed tags: adding, membership, comparison of two sets and the debug text.
 * Adding leaves the hashes unsorted and the first query sorts them, so the tests check the sorted
 * flag before and after a query. The debug text depends on the global name table, which one test
 * installs and removes itself.
 */
#include "util/tag_set.h"

#include "util/string_builder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

namespace
{

cTagSet Tags(std::initializer_list<const char*> names)
{
    cTagSet set;
    for (const char* name : names)
        set.AddTag(HashedString(name));
    return set;
}

TEST(TagSet, AddsEachHashOnceAndSortsOnQuery)
{
    cTagSet set;
    EXPECT_FALSE(set.IsSorted());
    set.AddTag(HashedString("player"));
    set.AddTag(HashedString("monster"));
    set.AddTag(HashedString("PLAYER"));
    set.AddTag(HashedString("flying"));
    // Four adds leave three hashes because player and PLAYER fold to the same one.
    EXPECT_EQ(set.GetHashes().size(), 3u);
    EXPECT_FALSE(set.IsSorted());
    EXPECT_TRUE(set.HasTag(HashedString("Monster")));
    EXPECT_TRUE(set.IsSorted());
    EXPECT_TRUE(std::is_sorted(set.GetHashes().begin(), set.GetHashes().end()));
    EXPECT_FALSE(set.HasTag(HashedString("ghost")));

    set.Clear();
    EXPECT_TRUE(set.IsSorted());
    EXPECT_FALSE(set.HasTag(HashedString("player")));
}

TEST(TagSet, AllAndAnyQueries)
{
    const cTagSet mine = Tags({"player", "fire", "flying"});
    const struct
    {
        cTagSet other;
        bool all;
        bool any;
    } cases[] = {
        {Tags({}), true, false},
        {Tags({"fire"}), true, true},
        {Tags({"flying", "player"}), true, true},
        {Tags({"fire", "water"}), false, true},
        {Tags({"water"}), false, false},
    };
    // An empty other set is the edge case: it has no tag that could be missing, so all holds, and
    // none that could match, so any does not.
    for (const auto& c : cases)
    {
        EXPECT_EQ(mine.HasAllTags(c.other), c.all);
        EXPECT_EQ(mine.HasAnyTag(c.other), c.any);
    }
    EXPECT_FALSE(Tags({}).HasAnyTag(Tags({"fire"})));
    EXPECT_TRUE(Tags({}).HasAllTags(Tags({})));
}

TEST(TagSet, DebugStringNamesEachTagInStoredOrder)
{
    auto lookup = std::make_unique<HashStringLookup>();
    gHashStringLookup = lookup.get();
    HashedString known;
    known.SetRegistered("Player");
    cTagSet set;
    set.AddTag(known);
    set.AddTag(HashedString("never registered"));
    StringBuilder builder(0);
    set.AppendDebugString(builder);
    EXPECT_STREQ(builder.GetText(), "Player FROMNUM ");
    // Cleared before lookup is destroyed at the end of the test. The same set then prints
    // placeholders for both tags, so the names come from the table at the time of the call.
    gHashStringLookup = nullptr;

    StringBuilder without(0);
    set.AppendDebugString(without);
    EXPECT_STREQ(without.GetText(), "FROMNUM FROMNUM ");
}

} // namespace
