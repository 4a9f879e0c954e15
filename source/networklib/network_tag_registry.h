#pragma once
// The entity tag names every machine knows, numbered in sorted order, and the tag set of an entity on the
// wire: registered tags travel as indices, the others as their 32-bit hashes.
//
// Tag set form: a 4-bit count of registered tags (at most 15) and their indices of GetBits() bits, then a
// 4-bit count of other tags (at most 15) and their hashes of 32 bits, each list in the set's order.

#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

class NetLogger;
class cTagSet;

namespace zarn
{
class BitStreamReader;
class BitStreamWriter;
} // namespace zarn

class NetworkTagRegistry
{
public:
    static constexpr uint32_t kMaxTagsPerList = 15;

    explicit NetworkTagRegistry(std::shared_ptr<NetLogger> logger = nullptr);

    // A name added twice changes nothing.
    void AddTagName(const char* name);
    // Numbers every name added so far from 0 in byte order, again from scratch when called again; logs the
    // count, width and checksum. Two names that differ only in letter case share a hash: a failed check.
    void Finalize();

    // Not for concurrent calls: the list of unregistered tags is kept between calls.
    void SaveTags(const cTagSet& tags, zarn::BitStreamWriter& writer) const;
    // Empties the set and reads it; false (logged through the registry's log) when the data runs out or an
    // index names no registered tag. The set then holds what was read before.
    bool LoadTags(cTagSet& tags, zarn::BitStreamReader& reader) const;

    int32_t GetBits() const { return mBits; }
    uint32_t GetCRC() const { return mCRC; }
    size_t GetCount() const { return mHashes.size(); }
    // Index to tag name, once finalised.
    const std::vector<std::string>& GetIndexNames() const { return mIndexNames; }

private:
    void LogLoadError(int line, const char* label) const;

    std::shared_ptr<NetLogger> mLogger;
    std::set<std::string> mNames;
    std::map<uint32_t, uint32_t> m_hashIndexMap;
    std::vector<uint32_t> mHashes;
    std::vector<std::string> mIndexNames;
    int32_t mBits = 0;
    uint32_t mCRC = 0;
    mutable std::vector<uint32_t> mUnregistered;
};
