#pragma once
// A set of 32-bit name hashes (entity tags, spatial-query filters). Sorted lazily: adding marks it
// unsorted, the next query sorts it. Belongs to one thread at a time.

#include "util/string_hash.h"

#include <cstdint>
#include <vector>

class StringBuilder;

class cTagSet
{
public:
    cTagSet();

    void AddTag(const HashedString& tag);
    // For hashes whose text is registered elsewhere, or not at all.
    void AddTagHash(uint32_t hash);
    // Nothing happens when the set does not hold it.
    void RemoveTag(uint32_t hash);
    bool HasTag(const HashedString& tag) const;
    void Sort() const;
    void Clear();
    // True for an empty other set.
    bool HasAllTags(const cTagSet& other) const;
    // False when either set is empty.
    bool HasAnyTag(const cTagSet& other) const;
    // Each tag's registered text followed by a blank, in stored order.
    void AppendDebugString(StringBuilder& builder) const;

    const std::vector<uint32_t>& GetHashes() const { return mHashes; }
    bool IsSorted() const { return mSorted; }

private:
    bool Contains(uint32_t hash) const;

    mutable std::vector<uint32_t> mHashes;
    mutable bool mSorted = false;
};
