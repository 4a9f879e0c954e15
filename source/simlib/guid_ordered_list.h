#pragma once
// Pointers kept in ascending order of their owner's GUID, for the entity manager's GUID-ordered lists (its
// entities, and every attached component of a type). The entries lie in blocks of at most kBlockCapacity, so
// that taking one out or putting one in anywhere moves the entries of one block only: neither cost grows with
// the population, while a walk in order stays a walk over flat arrays. Each block keeps its entries' GUIDs
// beside them, so searches read no object.
//
// GUIDs are unique within a list. Blocks that empty are kept for reuse, as a vector keeps its capacity, so a
// population that shrinks and grows again does not touch the heap.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <memory>
#include <type_traits>
#include <utility>
#include <vector>

template <class T> class GuidOrderedList
{
    static_assert(std::is_pointer_v<T>, "the list holds pointers, moved as bytes");

public:
    static constexpr uint32_t kBlockCapacity = 256;

    GuidOrderedList() = default;
    GuidOrderedList(const GuidOrderedList&) = delete;
    GuidOrderedList& operator=(const GuidOrderedList&) = delete;

    size_t size() const { return mSize; }
    bool empty() const { return mSize == 0; }

    // Appending the newest GUID is the common case and moves nothing.
    void Insert(uint32_t guid, T value)
    {
        ++mVersion;
        ++mSize;
        if (mBlocks.empty())
        {
            AppendBlock()->Put(0, guid, value);
            mLastGuids.push_back(guid);
            return;
        }
        if (guid > mLastGuids.back())
        {
            // A full last block is followed by a new one rather than split, so that a population made in GUID
            // order fills its blocks.
            Block* last = mBlocks.back().get();
            if (last->count == kBlockCapacity)
            {
                AppendBlock()->Put(0, guid, value);
                mLastGuids.push_back(guid);
                return;
            }
            // Appends come many at once, each list's into its own block: past the caches the lines they will
            // write next are asked for a few appends ahead.
            constexpr uint32_t kAhead = 32;
            const uint32_t ahead = std::min(last->count + kAhead, kBlockCapacity - 1);
            __builtin_prefetch(&last->guids[ahead], 1);
            __builtin_prefetch(&last->values[ahead], 1);
            last->Put(last->count, guid, value);
            mLastGuids.back() = guid;
            return;
        }
        size_t b = size_t(std::upper_bound(mLastGuids.begin(), mLastGuids.end(), guid) - mLastGuids.begin());
        Block* block = mBlocks[b].get();
        uint32_t position = block->UpperBound(guid);
        if (block->count == kBlockCapacity)
        {
            Split(b);
            if (position > block->count)
            {
                position -= block->count;
                ++b;
                block = mBlocks[b].get();
            }
        }
        block->Put(position, guid, value);
        mLastGuids[b] = block->guids[block->count - 1];
    }

    // The value filed under the GUID, or null.
    T Find(uint32_t guid) const
    {
        size_t b;
        uint32_t position;
        return Locate(guid, b, position) ? mBlocks[b]->values[position] : nullptr;
    }

    // False when the value is not filed under the GUID.
    bool Remove(uint32_t guid, T value)
    {
        size_t b;
        uint32_t position;
        if (!Locate(guid, b, position) || mBlocks[b]->values[position] != value)
            return false;
        ++mVersion;
        --mSize;
        Block* block = mBlocks[b].get();
        block->Take(position);
        if (block->count == 0)
        {
            DropBlock(b);
            return true;
        }
        mLastGuids[b] = block->guids[block->count - 1];
        MergeIfSmall(b);
        return true;
    }

    // Takes out every (GUID, value) pair of the list given, which it sorts; pairs not filed are passed over.
    // Each block that loses entries is closed up once, and the blocks left empty or small are dropped and
    // joined in one pass at the end, so taking out many costs no more than a walk over the blocks.
    void RemoveAll(std::vector<std::pair<uint32_t, T>>& leaving)
    {
        // Entities are usually retired in the order they were made, so the list often comes sorted already; at
        // hundreds of thousands a sort would cost more than the walk over the blocks.
        const auto byGuid = [](const std::pair<uint32_t, T>& a, const std::pair<uint32_t, T>& b) {
            return a.first < b.first;
        };
        if (!std::is_sorted(leaving.begin(), leaving.end(), byGuid))
            std::sort(leaving.begin(), leaving.end(), byGuid);
        ++mVersion;
        mTouched.clear();
        bool shrunk = false;
        size_t i = 0;
        while (i < leaving.size())
        {
            const size_t b =
                size_t(std::lower_bound(mLastGuids.begin(), mLastGuids.end(), leaving[i].first) - mLastGuids.begin());
            if (b == mBlocks.size())
                break;
            Block* block = mBlocks[b].get();
            const uint32_t last = mLastGuids[b];
            // The entries before the first leaving one stay where they are, and those after the last leaving one
            // move down together: a block that loses a few entries is read and written from the first of them
            // only.
            uint32_t kept = block->LowerBound(leaving[i].first);
            uint32_t read = kept;
            while (read < block->count && i < leaving.size() && leaving[i].first <= last)
            {
                const uint32_t guid = block->guids[read];
                while (i < leaving.size() && leaving[i].first < guid)
                    ++i;
                if (i < leaving.size() && leaving[i].first == guid && leaving[i].second == block->values[read])
                {
                    ++i;
                    --mSize;
                    ++read;
                    continue;
                }
                block->guids[kept] = guid;
                block->values[kept] = block->values[read];
                ++kept;
                ++read;
            }
            const uint32_t rest = block->count - read;
            if (kept != read)
            {
                std::memmove(block->guids + kept, block->guids + read, rest * sizeof(uint32_t));
                std::memmove(block->values + kept, block->values + read, rest * sizeof(T));
            }
            kept += rest;
            while (i < leaving.size() && leaving[i].first <= last)
                ++i;
            block->count = kept;
            // An emptied block keeps its last GUID until the end, so the block search stays in order.
            if (kept > 0)
                mLastGuids[b] = block->guids[kept - 1];
            mTouched.push_back(b);
            shrunk = shrunk || kept < kBlockCapacity / 4;
        }
        // Most passes take a few entries out of large blocks, which leaves nothing to drop or join.
        if (shrunk)
            Compact();
    }

    void swap(GuidOrderedList& other) noexcept
    {
        mBlocks.swap(other.mBlocks);
        mLastGuids.swap(other.mLastGuids);
        mSpares.swap(other.mSpares);
        std::swap(mSize, other.mSize);
        ++mVersion;
        ++other.mVersion;
    }

    void Clear()
    {
        ++mVersion;
        while (!mBlocks.empty())
            DropBlock(mBlocks.size() - 1);
        mSize = 0;
    }

    // visit(value) for every entry in GUID order. Entries that visit itself inserts are visited in the same walk
    // when their GUID is above the current one; entries it removes are not visited.
    template <class Visit> void Walk(Visit&& visit)
    {
        size_t b = 0;
        uint32_t position = 0;
        while (b < mBlocks.size())
        {
            const Block* block = mBlocks[b].get();
            if (position >= block->count)
            {
                ++b;
                position = 0;
                continue;
            }
            const uint32_t guid = block->guids[position];
            const T value = block->values[position];
            const uint64_t version = mVersion;
            visit(value);
            if (version == mVersion)
            {
                ++position;
                continue;
            }
            // The lists changed under the walk: it goes on after the GUID it has just visited.
            b = size_t(std::upper_bound(mLastGuids.begin(), mLastGuids.end(), guid) - mLastGuids.begin());
            position = b < mBlocks.size() ? mBlocks[b]->UpperBound(guid) : 0;
        }
    }

    class const_iterator
    {
    public:
        using iterator_category = std::forward_iterator_tag;
        using value_type = T;
        using difference_type = std::ptrdiff_t;
        using pointer = const T*;
        using reference = const T&;

        const_iterator() = default;
        reference operator*() const { return mList->mBlocks[mBlock]->values[mPosition]; }
        const_iterator& operator++()
        {
            if (++mPosition == mList->mBlocks[mBlock]->count)
            {
                ++mBlock;
                mPosition = 0;
            }
            return *this;
        }
        const_iterator operator++(int)
        {
            const_iterator before = *this;
            ++*this;
            return before;
        }
        bool operator==(const const_iterator& other) const
        {
            return mBlock == other.mBlock && mPosition == other.mPosition;
        }

    private:
        friend class GuidOrderedList;
        const_iterator(const GuidOrderedList* list, size_t block) : mList(list), mBlock(block) {}

        const GuidOrderedList* mList = nullptr;
        size_t mBlock = 0;
        uint32_t mPosition = 0;
    };

    const_iterator begin() const { return const_iterator(this, 0); }
    const_iterator end() const { return const_iterator(this, mBlocks.size()); }

    // A copy of the entries in order.
    std::vector<T> Values() const { return std::vector<T>(begin(), end()); }

private:
    struct Block
    {
        uint32_t count = 0;
        uint32_t guids[kBlockCapacity];
        T values[kBlockCapacity];

        uint32_t LowerBound(uint32_t guid) const { return uint32_t(std::lower_bound(guids, guids + count, guid) - guids); }
        uint32_t UpperBound(uint32_t guid) const { return uint32_t(std::upper_bound(guids, guids + count, guid) - guids); }

        void Put(uint32_t position, uint32_t guid, T value)
        {
            const uint32_t after = count - position;
            std::memmove(guids + position + 1, guids + position, after * sizeof(uint32_t));
            std::memmove(values + position + 1, values + position, after * sizeof(T));
            guids[position] = guid;
            values[position] = value;
            ++count;
        }

        void Take(uint32_t position)
        {
            const uint32_t after = count - position - 1;
            std::memmove(guids + position, guids + position + 1, after * sizeof(uint32_t));
            std::memmove(values + position, values + position + 1, after * sizeof(T));
            --count;
        }
    };

    bool Locate(uint32_t guid, size_t& b, uint32_t& position) const
    {
        b = size_t(std::lower_bound(mLastGuids.begin(), mLastGuids.end(), guid) - mLastGuids.begin());
        if (b == mBlocks.size())
            return false;
        const Block* block = mBlocks[b].get();
        position = block->LowerBound(guid);
        return position < block->count && block->guids[position] == guid;
    }

    std::unique_ptr<Block> TakeSpare()
    {
        if (mSpares.empty())
            return std::make_unique<Block>();
        std::unique_ptr<Block> block = std::move(mSpares.back());
        mSpares.pop_back();
        block->count = 0;
        return block;
    }

    Block* AppendBlock()
    {
        mBlocks.push_back(TakeSpare());
        return mBlocks.back().get();
    }

    // The upper half of a full block moves to a new block after it.
    void Split(size_t b)
    {
        Block* block = mBlocks[b].get();
        std::unique_ptr<Block> upper = TakeSpare();
        const uint32_t keep = block->count / 2;
        upper->count = block->count - keep;
        std::memcpy(upper->guids, block->guids + keep, upper->count * sizeof(uint32_t));
        std::memcpy(upper->values, block->values + keep, upper->count * sizeof(T));
        block->count = keep;
        const uint32_t upperLast = upper->guids[upper->count - 1];
        mBlocks.insert(mBlocks.begin() + std::ptrdiff_t(b) + 1, std::move(upper));
        mLastGuids[b] = block->guids[keep - 1];
        mLastGuids.insert(mLastGuids.begin() + std::ptrdiff_t(b) + 1, upperLast);
    }

    // A block that has shrunk to a quarter joins a neighbour it fits into, which keeps the number of blocks in
    // proportion to the population.
    void MergeIfSmall(size_t b)
    {
        const uint32_t count = mBlocks[b]->count;
        if (count >= kBlockCapacity / 4)
            return;
        if (b + 1 < mBlocks.size() && count + mBlocks[b + 1]->count <= kBlockCapacity * 3 / 4)
            Merge(b);
        else if (b > 0 && count + mBlocks[b - 1]->count <= kBlockCapacity * 3 / 4)
            Merge(b - 1);
    }

    // Drops the empty blocks and appends a block to the one before when either is below a quarter and both fit
    // in three quarters, as MergeIfSmall would one at a time. It reads only the blocks RemoveAll touched and
    // the ones after them: the others are as large as before, and at hundreds of thousands of entries reading
    // every block would cost more than the removal.
    void Compact()
    {
        mTouchedFlags.assign(mBlocks.size(), 0);
        for (size_t b : mTouched)
            mTouchedFlags[b] = 1;
        size_t kept = 0;
        bool previousTouched = false;
        for (size_t b = 0; b < mBlocks.size(); ++b)
        {
            const bool touched = mTouchedFlags[b] != 0;
            if (touched || previousTouched)
            {
                Block* block = mBlocks[b].get();
                if (block->count > 0 && kept > 0)
                {
                    Block* previous = mBlocks[kept - 1].get();
                    if ((previous->count < kBlockCapacity / 4 || block->count < kBlockCapacity / 4) &&
                        previous->count + block->count <= kBlockCapacity * 3 / 4)
                    {
                        std::memcpy(previous->guids + previous->count, block->guids,
                                    block->count * sizeof(uint32_t));
                        std::memcpy(previous->values + previous->count, block->values, block->count * sizeof(T));
                        previous->count += block->count;
                        mLastGuids[kept - 1] = mLastGuids[b];
                        block->count = 0;
                        // The joined block has changed: the next one is read against it.
                        previousTouched = true;
                    }
                }
                if (block->count == 0)
                {
                    mSpares.push_back(std::move(mBlocks[b]));
                    continue;
                }
            }
            if (kept != b)
            {
                mBlocks[kept] = std::move(mBlocks[b]);
                mLastGuids[kept] = mLastGuids[b];
            }
            previousTouched = touched;
            ++kept;
        }
        mBlocks.resize(kept);
        mLastGuids.resize(kept);
    }

    // Block b + 1 is appended to block b and dropped.
    void Merge(size_t b)
    {
        Block* block = mBlocks[b].get();
        Block* next = mBlocks[b + 1].get();
        std::memcpy(block->guids + block->count, next->guids, next->count * sizeof(uint32_t));
        std::memcpy(block->values + block->count, next->values, next->count * sizeof(T));
        block->count += next->count;
        mLastGuids[b] = mLastGuids[b + 1];
        next->count = 0;
        DropBlock(b + 1);
    }

    void DropBlock(size_t b)
    {
        mSpares.push_back(std::move(mBlocks[b]));
        mBlocks.erase(mBlocks.begin() + std::ptrdiff_t(b));
        mLastGuids.erase(mLastGuids.begin() + std::ptrdiff_t(b));
    }

    std::vector<std::unique_ptr<Block>> mBlocks;
    // The GUID of each block's last entry, searched to find a block without touching the blocks.
    std::vector<uint32_t> mLastGuids;
    std::vector<std::unique_ptr<Block>> mSpares;
    size_t mSize = 0;
    // Scratch of RemoveAll, kept for its capacity: the blocks it took entries out of, in order, and a flag for
    // each block.
    std::vector<size_t> mTouched;
    std::vector<uint8_t> mTouchedFlags;
    // Changes with every insertion and removal, so that a walk notices the lists changing under it.
    uint64_t mVersion = 0;
};
