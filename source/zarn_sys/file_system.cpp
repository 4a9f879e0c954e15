/*
 * Maps virtual paths such as "prefix:folder/file" to mounted sources and passes each request on to
 * them. A path is split at its colon, the prefix selects a mount in a sorted table, and that
 * mount's sources are asked from newest to oldest with the rest of the path. Most operations end
 * at the first source that succeeds, while a search merges the answers of all. The table is shared
 * under one lock: mounting and unmounting change it on the init thread, and lookups copy what they
 * need before calling a source.
 */
#include "zarn_sys/file_system.h"

#include "systemlib/profiler.h"
#include "zarn_sys/assert.h"
#include "zarn_sys/file_stream.h"
#include "zarn_sys/harddisk_file_source.h"
#include "zarn_sys/init_sys.h"
#include "zarn_sys/log_print.h"
#include "zarn_sys/subfolder_file_source.h"
#include "zarn_sys/zip_file_source.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstring>
#include <shared_mutex>
#include <string_view>

namespace zarn
{

namespace
{

// One source within a mount. Shared ownership lets a lookup's copy keep the source alive after
// UnmountAll has emptied the table.
struct SourceRef
{
    std::shared_ptr<FileSource> source;
    int32_t mountId = 0;
};

struct MountEntry
{
    uint32_t prefixHash = 0;
    // Kept beside the hash: two prefixes of one hash are two mounts. A script that names a folder whose
    // prefix shares the hash of "AGREEMENTS" must get a mount of its own, not the agreements folder.
    std::string prefix;
    // In mounting order, oldest first; lookups walk it backwards so that a later mount overrides
    // an earlier one.
    std::vector<SourceRef> sources;
};

using SourceList = std::vector<std::shared_ptr<FileSource>>;

// Mounts change on the init thread only, but other threads read files meanwhile: lookups copy the sources
// they will ask under a shared lock and call them after releasing it, so a source lives until they are done.
std::shared_mutex sTableLock;
// Sorted by hash, then by prefix text.
std::vector<MountEntry> sMounts;
// Grows by one for each added source and is not reset by UnmountAll, so ids are not handed out
// again after remounting. The first id is 1.
int32_t sMountCounter = 0;

// Multiplies by 31 and adds each byte, wrapping at 32 bits: "ab" gives 97 * 31 + 98 = 3105, and an
// empty prefix gives 0. The cast through int8_t sign-extends bytes above 127 the same way whether
// plain char is signed or not.
uint32_t HashPrefix(std::string_view text)
{
    uint32_t hash = 0;
    for (char c : text)
        hash = hash * 31u + static_cast<uint32_t>(static_cast<int32_t>(static_cast<int8_t>(c)));
    return hash;
}

// The one ordering of the table; searching and inserting must both follow it. "Aa" and "BB" both
// hash to 2112, so their text decides and "Aa" comes first.
bool EntryBefore(const MountEntry& entry, uint32_t hash, std::string_view prefix)
{
    return entry.prefixHash != hash ? entry.prefixHash < hash : std::string_view(entry.prefix) < prefix;
}

// The first entry not ordered before {hash, prefix}. Caller holds sTableLock.
std::vector<MountEntry>::iterator FindSlot(uint32_t hash, std::string_view prefix)
{
    return std::lower_bound(sMounts.begin(), sMounts.end(), hash,
                            [prefix](const MountEntry& entry, uint32_t h) { return EntryBefore(entry, h, prefix); });
}

// Caller holds sTableLock.
MountEntry* FindMount(std::string_view prefix)
{
    const uint32_t hash = HashPrefix(prefix);
    auto it = FindSlot(hash, prefix);
    // lower_bound gives only the place where the prefix would belong, so both hash and text must
    // be compared before it counts as found. The pointer is good only while the lock is held,
    // since an insertion may move the entries.
    return (it != sMounts.end() && it->prefixHash == hash && it->prefix == prefix) ? &*it : nullptr;
}

// Caller holds sTableLock exclusively.
std::vector<SourceRef>& GetOrCreateMount(const char* prefix)
{
    const std::string_view text = prefix != nullptr ? std::string_view(prefix) : std::string_view();
    const uint32_t hash = HashPrefix(text);
    auto it = FindSlot(hash, text);
    // Inserting at the slot just found keeps the table sorted without another sort. A null prefix
    // has become the empty one by now, which is the fallback mount of SplitMountPath.
    if (it == sMounts.end() || it->prefixHash != hash || it->prefix != text)
        it = sMounts.insert(it, MountEntry{hash, std::string(text), {}});
    return it->sources;
}

// Caller holds sTableLock.
MountEntry* SplitMountPath(const char* path, const char*& rest)
{
    // Only the first colon splits: "save:a:b" looks for the mount "save" and leaves "a:b". If
    // there is no such mount, the whole text goes to the mount with the empty prefix, so a colon
    // in an ordinary name does no harm there.
    const char* colon = std::strchr(path, ':');
    if (colon != nullptr)
    {
        // A path that begins with ':' is looked up under its whole text.
        const size_t prefixLength = static_cast<size_t>(colon - path);
        const std::string_view prefix =
            prefixLength != 0 ? std::string_view(path, prefixLength) : std::string_view(path);
        if (MountEntry* mount = FindMount(prefix))
        {
            rest = colon + 1;
            return mount;
        }
    }
    rest = path;
    return FindMount(std::string_view());
}

// The mount's sources, newest first; false when no mount matches. rest points into path.
bool LookupSources(const char* path, const char*& rest, SourceList& sources)
{
    sources.clear();
    if (path == nullptr)
        return false;
    // The lock covers the split as well as the copying, because mount points into the table. The
    // sources in the list stay alive through their shared pointers once it is released, but rest
    // is valid only as long as the caller's path.
    std::shared_lock<std::shared_mutex> lock(sTableLock);
    const MountEntry* mount = SplitMountPath(path, rest);
    if (mount == nullptr)
        return false;
    sources.reserve(mount->sources.size());
    for (auto it = mount->sources.rbegin(); it != mount->sources.rend(); ++it)
        sources.push_back(it->source);
    return true;
}

// Asks the sources in turn and stops at the first that returns true. For operations that change
// something, such as RemoveFile, this means older sources are not touched once a newer one has
// succeeded.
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

// The stream counterpart of AnySource. mountFound lets the caller tell "no mount has this prefix"
// from "the sources were asked but none gave a stream"; in the first case the list is empty and
// the loop does nothing.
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

// Finding the mount, numbering and appending happen under one exclusive lock, so the reference
// into the table stays valid and the id belongs to this source.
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
    // The source is built before AddSource takes the lock, so its constructor does not hold up
    // lookups.
    auto source = std::make_shared<HarddiskFileSource>(diskDirectory, create);
    return AddSource(prefix, std::move(source));
}

// Here pathPrefix goes to the source itself, while prefix names the mount it is added to.
int32_t MountSubfolder(const char* pathPrefix, const char* diskDirectory, const char* prefix)
{
    ZARN_CHECK(std::this_thread::get_id() == sInitThread);
    return AddSource(prefix, std::make_shared<SubfolderFileSource>(pathPrefix, diskDirectory));
}

int32_t MountZip(const char* zipPath, const char* prefix)
{
    ZARN_CHECK(std::this_thread::get_id() == sInitThread);
    if (!DiskFileExists(zipPath))
    {
        // A package that is simply absent is usual; something else in its place (a folder, a device, a file
        // that cannot be read) is worth a line.
        struct stat status;
        if (zipPath != nullptr && stat(zipPath, &status) == 0)
            LogPrint("Zip file '%s' is not a readable file; it is not mounted\n", zipPath);
        // Cannot be confused with a mount id, since those start at 1.
        return -1;
    }
    // Indexed before the table is locked: a large package must not hold up readers on other threads.
    auto source = std::make_shared<ZipFileSource>(zipPath);
    return AddSource(prefix, std::move(source));
}

void UnmountAll()
{
    ZARN_CHECK(std::this_thread::get_id() == sInitThread);
    // Declared outside the inner block so that the old entries are destroyed after the lock is
    // released; closing sources then does not block readers. A source that a running lookup has
    // copied lives on until that lookup ends.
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

// Opens in binary mode, so the copy holds the file's bytes unconverted. Gives null when no source
// opens the path.
std::unique_ptr<MemoryStream> OpenReadStreamToMemory(const char* path)
{
    StreamPtr stream;
    {
        // The inner block ends the profile scope before the copying starts, so that only the
        // opening is counted under this name.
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
        // Separates a wrong prefix from a mount whose sources all refused. OpenAppendStream fails
        // without either message.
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
    // Existence and full path are asked of the same source. With GetFullPath alone, a newer source
    // could answer with a path for a file that only an older one holds.
    return AnySource(path, [&out](FileSource& source, const char* rest)
                     { return source.FileExists(rest) && source.GetFullPath(rest, out); });
}

void FindFilesMatching(const char* path, const char* searchPattern, uint32_t flags, bool recursive,
                       std::vector<FileSearchEntry>& out)
{
    // Both checks are evaluated before either result is used, so two null arguments are both
    // reported.
    const bool havePath = ZARN_CHECK(path != nullptr);
    const bool havePattern = ZARN_CHECK(searchPattern != nullptr);
    FileSearchSet found;
    const char* rest = nullptr;
    SourceList sources;
    if (havePath && havePattern && LookupSources(path, rest, sources))
    {
        // All sources add to one set, so a file "a.txt" present in two of them is listed once, and
        // the result comes out with files before directories.
        for (const auto& source : sources)
            source->FindFilesMatching(rest, searchPattern, flags, recursive, found);
    }
    // Replaces whatever out held, leaving it empty when an argument was null or no mount matched.
    out.assign(found.begin(), found.end());
}

void ClearSourceCaches()
{
    // Gathers the sources of all mounts under the shared lock and clears them after releasing it,
    // so a slow source does not delay mounting.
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
