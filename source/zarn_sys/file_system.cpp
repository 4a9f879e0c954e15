#include "zarn_sys/file_system.h"

#include "systemlib/profiler.h"
#include "zarn_sys/assert.h"
#include "zarn_sys/file_stream.h"
#include "zarn_sys/harddisk_file_source.h"
#include "zarn_sys/init_sys.h"
#include "zarn_sys/log_print.h"
#include "zarn_sys/zip_file_source.h"

#include <algorithm>
#include <cstring>
#include <shared_mutex>

namespace zarn
{

namespace
{

struct SourceRef
{
    std::shared_ptr<FileSource> source;
    int32_t mountId = 0;
};

struct MountEntry
{
    uint32_t prefixHash = 0;
    std::vector<SourceRef> sources;
};

using SourceList = std::vector<std::shared_ptr<FileSource>>;

// Mounts change on the init thread only, but other threads read files meanwhile: lookups copy the sources
// they will ask under a shared lock and call them after releasing it, so a source lives until they are done.
std::shared_mutex sTableLock;
std::vector<MountEntry> sMounts;
int32_t sMountCounter = 0;

uint32_t HashPrefix(const char* text, size_t length)
{
    uint32_t hash = 0;
    for (size_t i = 0; i < length; ++i)
        hash = hash * 31u + static_cast<uint32_t>(static_cast<int32_t>(static_cast<int8_t>(text[i])));
    return hash;
}

// Caller holds sTableLock.
MountEntry* FindMount(uint32_t hash)
{
    auto it = std::lower_bound(sMounts.begin(), sMounts.end(), hash,
                               [](const MountEntry& entry, uint32_t h) { return entry.prefixHash < h; });
    return (it != sMounts.end() && it->prefixHash == hash) ? &*it : nullptr;
}

// Caller holds sTableLock exclusively.
std::vector<SourceRef>& GetOrCreateMount(const char* prefix)
{
    const uint32_t hash = prefix != nullptr ? HashPrefix(prefix, std::strlen(prefix)) : 0;
    auto it = std::lower_bound(sMounts.begin(), sMounts.end(), hash,
                               [](const MountEntry& entry, uint32_t h) { return entry.prefixHash < h; });
    if (it == sMounts.end() || it->prefixHash != hash)
        it = sMounts.insert(it, MountEntry{hash, {}});
    return it->sources;
}

// Caller holds sTableLock.
void SplitMountPath(const char* path, uint32_t& hash, const char*& rest)
{
    const char* colon = std::strchr(path, ':');
    if (colon == nullptr)
    {
        hash = 0;
        rest = path;
        return;
    }
    const size_t prefixLength = static_cast<size_t>(colon - path);
    const uint32_t prefixHash =
        prefixLength != 0 ? HashPrefix(path, prefixLength) : HashPrefix(path, std::strlen(path));
    if (prefixHash == 0 || FindMount(prefixHash) != nullptr)
    {
        hash = prefixHash;
        rest = colon + 1;
        return;
    }
    hash = 0;
    rest = path;
}

// The mount's sources, newest first; false when no mount matches. rest points into path.
bool LookupSources(const char* path, const char*& rest, SourceList& sources)
{
    sources.clear();
    if (path == nullptr)
        return false;
    std::shared_lock<std::shared_mutex> lock(sTableLock);
    uint32_t hash = 0;
    SplitMountPath(path, hash, rest);
    const MountEntry* mount = FindMount(hash);
    if (mount == nullptr)
        return false;
    sources.reserve(mount->sources.size());
    for (auto it = mount->sources.rbegin(); it != mount->sources.rend(); ++it)
        sources.push_back(it->source);
    return true;
}

template <typename Operation> bool AnySource(const char* path, Operation operation)
{
    const char* rest = nullptr;
    SourceList sources;
    if (!LookupSources(path, rest, sources))
        return false;
    for (const auto& source : sources)
        if (operation(*source, rest))
            return true;
    return false;
}

template <typename Operation> StreamPtr FirstStream(const char* path, bool& mountFound, Operation operation)
{
    const char* rest = nullptr;
    SourceList sources;
    mountFound = LookupSources(path, rest, sources);
    for (const auto& source : sources)
        if (StreamPtr stream = operation(*source, rest))
            return stream;
    return nullptr;
}

StreamPtr OpenForReading(const char* path, bool text)
{
    bool mountFound = false;
    return FirstStream(path, mountFound,
                       [text](FileSource& source, const char* rest) { return source.OpenReadStream(rest, text); });
}

int32_t AddSource(const char* prefix, std::shared_ptr<FileSource> source)
{
    std::unique_lock<std::shared_mutex> lock(sTableLock);
    std::vector<SourceRef>& sources = GetOrCreateMount(prefix);
    ++sMountCounter;
    sources.push_back(SourceRef{std::move(source), sMountCounter});
    return sMountCounter;
}

} // namespace

int32_t MountDirectory(const char* diskDirectory, const char* prefix, bool create)
{
    ZARN_CHECK(std::this_thread::get_id() == sInitThread);
    auto source = std::make_shared<HarddiskFileSource>(diskDirectory, create);
    return AddSource(prefix, std::move(source));
}

int32_t MountZip(const char* zipPath, const char* prefix)
{
    ZARN_CHECK(std::this_thread::get_id() == sInitThread);
    if (!DiskFileExists(zipPath))
        return -1;
    // Indexed before the table is locked: a large package must not hold up readers on other threads.
    auto source = std::make_shared<ZipFileSource>(zipPath);
    return AddSource(prefix, std::move(source));
}

void UnmountAll()
{
    ZARN_CHECK(std::this_thread::get_id() == sInitThread);
    std::vector<MountEntry> dropped;
    {
        std::unique_lock<std::shared_mutex> lock(sTableLock);
        dropped.swap(sMounts);
    }
}

bool FileExists(const char* path)
{
    return AnySource(path, [](FileSource& source, const char* rest) { return source.FileExists(rest); });
}

bool DirectoryExists(const char* path)
{
    return AnySource(path, [](FileSource& source, const char* rest) { return source.DirectoryExists(rest); });
}

StreamPtr OpenReadStream(const char* path, bool text)
{
    ZARN_PROFILE_SCOPE("zarn::OpenReadStream");
    return OpenForReading(path, text);
}

std::unique_ptr<MemoryStream> OpenReadStreamToMemory(const char* path)
{
    StreamPtr stream;
    {
        ZARN_PROFILE_SCOPE("zarn::OpenReadStream");
        stream = OpenForReading(path, false);
    }
    if (!stream)
        return nullptr;
    return MemoryStream::CopyFrom(stream);
}

StreamPtr OpenWriteStream(const char* path, bool text)
{
    bool mountFound = false;
    StreamPtr stream = FirstStream(
        path, mountFound, [text](FileSource& source, const char* rest) { return source.OpenWriteStream(rest, text); });
    if (!stream)
    {
        if (mountFound)
            LogPrint("Mounts did not allow writing to '%s'\n", path);
        else
            LogPrint("None of the mounts matched '%s'\n", path ? path : "(null)");
    }
    return stream;
}

StreamPtr OpenAppendStream(const char* path, bool text)
{
    bool mountFound = false;
    return FirstStream(path, mountFound,
                       [text](FileSource& source, const char* rest) { return source.OpenAppendStream(rest, text); });
}

bool RemoveFile(const char* path)
{
    return AnySource(path, [](FileSource& source, const char* rest) { return source.RemoveFile(rest); });
}

bool CreateDir(const char* path)
{
    return AnySource(path, [](FileSource& source, const char* rest) { return source.CreateDir(rest); });
}

bool RemoveDir(const char* path, bool removeSelf)
{
    return AnySource(path,
                     [removeSelf](FileSource& source, const char* rest) { return source.RemoveDir(rest, removeSelf); });
}

bool GetFullPath(const char* path, std::string& out)
{
    return AnySource(path, [&out](FileSource& source, const char* rest) { return source.GetFullPath(rest, out); });
}

bool GetExistingFullPath(const char* path, std::string& out)
{
    return AnySource(path, [&out](FileSource& source, const char* rest)
                     { return source.FileExists(rest) && source.GetFullPath(rest, out); });
}

void FindFilesMatching(const char* path, const char* searchPattern, uint32_t flags, bool recursive,
                       std::vector<FileSearchEntry>& out)
{
    const bool havePath = ZARN_CHECK(path != nullptr);
    const bool havePattern = ZARN_CHECK(searchPattern != nullptr);
    FileSearchSet found;
    const char* rest = nullptr;
    SourceList sources;
    if (havePath && havePattern && LookupSources(path, rest, sources))
    {
        for (const auto& source : sources)
            source->FindFilesMatching(rest, searchPattern, flags, recursive, found);
    }
    out.assign(found.begin(), found.end());
}

void ClearSourceCaches()
{
    SourceList sources;
    {
        std::shared_lock<std::shared_mutex> lock(sTableLock);
        for (const MountEntry& mount : sMounts)
            for (const SourceRef& ref : mount.sources)
                sources.push_back(ref.source);
    }
    for (const auto& source : sources)
        source->ClearCaches();
}

} // namespace zarn
