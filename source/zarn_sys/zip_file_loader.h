#pragma once
// Reads one zip package: indexes its local file headers and extracts single entries, stored or deflated,
// into memory streams. Entry names are looked up without regard to ASCII letter case and with '\' and '/'
// alike; the directory tree used for listings keeps the names exactly as stored.
//
// After Load the index is only read, so lookups may run on any thread. Extractions from one loader may
// overlap too: each seek and read of a kept file is done under the loader's lock.

#include "zarn_sys/file_source.h"
#include "zarn_sys/memory_stream.h"

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace zarn
{

class ZipFileLoader
{
public:
    // Packages below this size are read into memory whole when loaded.
    static constexpr int64_t kInMemoryLimit = 0x500000;

    ZipFileLoader();
    ~ZipFileLoader();
    ZipFileLoader(const ZipFileLoader&) = delete;
    ZipFileLoader& operator=(const ZipFileLoader&) = delete;

    bool Load(const char* path, bool keepOpen);
    bool FileExists(const char* name) const;
    // True when the name is a package nested in this one (some entry lies below "<name>/").
    bool HasZipPrefix(const char* name) const;
    std::unique_ptr<MemoryStream> OpenReadStream(const char* name);
    void FindFilesMatching(const char* directory, const char* pattern, uint32_t flags, bool recursive,
                           FileSearchSet& result) const;
    void AddToDirectoryTree(const char* name);

    bool IsLoaded() const { return mLoaded; }
    // True when the package's bytes are held in memory rather than read from the file on each extraction.
    bool IsHeldInMemory() const;
    size_t GetEntryCount() const { return mEntries.size(); }
    const std::string& GetPath() const { return mPath; }

    // The lookup hash of a name: '\' as '/', ASCII letters folded to lower case, h = h * 31 + byte.
    static uint32_t HashName(std::string_view name);

private:
    struct Entry
    {
        uint64_t dataOffset = 0;
        uint16_t method = 0;
        uint32_t compressedSize = 0;
        uint32_t uncompressedSize = 0;
        // CRC-32 of the uncompressed bytes, checked whenever the entry is extracted whole.
        uint32_t checksum = 0;
        // The folded name in mFoldedNames, which tells apart two names of one hash.
        size_t nameOffset = 0;
        uint32_t nameLength = 0;
        // The next entry of the same hash, or -1.
        int32_t nextSameHash = -1;
    };

    struct DirectoryNode
    {
        // Keyed by the exact child name.
        std::map<std::string, std::unique_ptr<DirectoryNode>, std::less<>> children;
        std::vector<std::string> files;
    };

    void Reset();
    const Entry* FindEntry(const char* name) const;
    void SearchDirectory(const DirectoryNode& node, const char* pattern, uint32_t flags, bool recursive,
                         FileSearchSet& result) const;
    bool ReadStored(const Entry& entry, Stream* ownStream, uint8_t* out);
    bool Inflate(const Entry& entry, Stream* ownStream, const char* name, uint8_t* out, uint64_t& produced);
    // Reads count bytes at an absolute offset of the package, from memory, the kept file or ownStream.
    bool ReadAt(Stream* ownStream, uint64_t offset, void* destination, uint64_t count);

    std::string mPath;
    StreamPtr mKeptStream;
    // The kept stream's bytes when it is a memory copy of the package; read without the lock.
    const uint8_t* mMemory = nullptr;
    uint64_t mPackageLength = 0;
    bool mLoaded = false;
    std::vector<Entry> mEntries;
    std::unordered_map<uint32_t, int32_t> mFirstEntryByHash;
    std::string mFoldedNames;
    std::set<std::string, std::less<>> mNestedPackages;
    std::unique_ptr<DirectoryNode> mRoot;
    std::mutex mReadLock;
};

} // namespace zarn
