/*
 * Holds a set of name hashes in a vector that is sorted only when a lookup needs it. Adding a new
 * hash appends it and clears mSorted; the lookups call Sort and then search through Contains. Sort
 * is const, so even a const query may reorder the vector.
 */
#include "util/tag_set.h"

#include "util/string_builder.h"

#include <algorithm>

cTagSet::cTagSet()
{
    mHashes.reserve(4);
}

void cTagSet::Sort() const
{
    if (mSorted)
        return;
    std::sort(mHashes.begin(), mHashes.end());
    mSorted = true;
}

bool cTagSet::Contains(uint32_t hash) const
{
    // The binary search needs ascending order, so each caller runs Sort first.
    return std::binary_search(mHashes.begin(), mHashes.end(), hash);
}

void cTagSet::AddTag(const HashedString& tag)
{
    if (HasTag(tag))
        return;
    mHashes.push_back(tag.GetHash());
    mSorted = false;
}

void cTagSet::AddTagHash(uint32_t hash)
{
    Sort();
    if (Contains(hash))
        return;
    mHashes.push_back(hash);
    mSorted = false;
}

void cTagSet::RemoveTag(uint32_t hash)
{
    // Erasing keeps the order, so a sorted set stays sorted.
    const auto found = std::find(mHashes.begin(), mHashes.end(), hash);
    if (found != mHashes.end())
        mHashes.erase(found);
}

bool cTagSet::HasTag(const HashedString& tag) const
{
    Sort();
    return Contains(tag.GetHash());
}

void cTagSet::Clear()
{
    mHashes.clear();
    mSorted = true;
}

bool cTagSet::HasAllTags(const cTagSet& other) const
{
    Sort();
    // Only this set is searched, so the other may stay unsorted; an empty one gives true here and
    // false in HasAnyTag.
    for (uint32_t hash : other.mHashes)
        if (!Contains(hash))
            return false;
    return true;
}

bool cTagSet::HasAnyTag(const cTagSet& other) const
{
    Sort();
    for (uint32_t hash : other.mHashes)
        if (Contains(hash))
            return true;
    return false;
}

void cTagSet::AppendDebugString(StringBuilder& builder) const
{
    for (uint32_t hash : mHashes)
    {
        builder.AppendCStr(gHashStringLookup ? gHashStringLookup->Find(hash) : "FROMNUM");
        builder.AppendCStr(" ");
    }
}
