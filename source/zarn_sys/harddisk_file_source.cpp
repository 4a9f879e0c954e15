#include "zarn_sys/harddisk_file_source.h"

#include "systemlib/profiler.h"
#include "zarn_sys/disk_utils.h"
#include "zarn_sys/file_stream.h"
#include "zarn_sys/log_print.h"
#include "zarn_sys/wildcard.h"
#include "zarn_sys/zip_file_loader.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <string_view>

namespace zarn
{

namespace
{

constexpr int kRemoveAttempts = 10;
constexpr auto kRemoveRetryDelay = std::chrono::milliseconds(10);

// Disk paths use '/' here; a '\' written by callers (or produced by a recursive listing) is a separator too.
std::string ToDiskSeparators(const char* text)
{
    std::string out = text;
    std::replace(out.begin(), out.end(), '\\', '/');
    return out;
}

bool EndsWithSeparator(const std::string& text)
{
    return !text.empty() && (text.back() == '/' || text.back() == '\\');
}

// Resolves "." and ".." parts on the text, as the path would be read from the root, so that "sub/../x" works
// whether or not sub exists; false when the ".." parts climb above the start. A trailing separator stays.
bool NormalizeInside(const std::string& relative, std::string& out)
{
    std::vector<std::string_view> parts;
    const std::string_view text(relative);
    size_t start = 0;
    while (start <= text.size())
    {
        size_t end = text.find('/', start);
        if (end == std::string_view::npos)
            end = text.size();
        const std::string_view part = text.substr(start, end - start);
        if (part == "..")
        {
            if (parts.empty())
                return false;
            parts.pop_back();
        }
        else if (!part.empty() && part != ".")
        {
            parts.push_back(part);
        }
        start = end + 1;
    }
    out.clear();
    for (size_t i = 0; i < parts.size(); ++i)
    {
        if (i != 0)
            out += '/';
        out += parts[i];
    }
    if (!out.empty() && EndsWithSeparator(relative))
        out += '/';
    return true;
}

// Where a disk path really leads: the longest part of it that exists, with every link resolved, followed by
// the parts that do not exist yet. False when an existing part cannot be resolved (a link to nothing, a
// folder that cannot be searched).
bool RealLocation(const std::string& path, std::string& out)
{
    std::string existing = path;
    while (existing.size() > 1 && existing.back() == '/')
        existing.pop_back();
    std::string missing;
    while (true)
    {
        struct stat status;
        if (lstat(existing.empty() ? "." : existing.c_str(), &status) == 0)
            break;
        if (errno != ENOENT && errno != ENOTDIR)
            return false;
        const size_t slash = existing.rfind('/');
        const std::string last = slash == std::string::npos ? existing : existing.substr(slash + 1);
        missing = missing.empty() ? last : last + "/" + missing;
        if (slash == std::string::npos)
            existing.clear();
        else
            existing.resize(slash == 0 ? 1 : slash);
        while (existing.size() > 1 && existing.back() == '/')
            existing.pop_back();
    }
    char* real = realpath(existing.empty() ? "." : existing.c_str(), nullptr);
    if (real == nullptr)
        return false;
    out = real;
    std::free(real);
    if (!missing.empty())
    {
        if (out.back() != '/')
            out += '/';
        out += missing;
    }
    return true;
}

bool IsWithin(const std::string& path, const std::string& folder)
{
    if (folder == "/")
        return true;
    return path.compare(0, folder.size(), folder) == 0 && (path.size() == folder.size() || path[folder.size()] == '/');
}

std::string ParentOf(const std::string& path)
{
    std::string parent = path;
    while (!parent.empty() && parent.back() == '/')
        parent.pop_back();
    const size_t slash = parent.rfind('/');
    if (slash == std::string::npos)
        return std::string();
    parent.resize(slash + 1);
    return parent;
}

bool IsDirectoryEntry(const std::string& folder, const dirent* entry)
{
    if (entry->d_type == DT_DIR)
        return true;
    if (entry->d_type != DT_UNKNOWN)
        return false;
    // Links are never taken for folders, so listings and tree removal stay inside the tree they were given.
    struct stat status;
    const std::string full = (folder.empty() ? std::string() : folder) + entry->d_name;
    return lstat(full.c_str(), &status) == 0 && S_ISDIR(status.st_mode);
}

// One folder with a name pattern; folder is empty or ends in '/'.
void ListFolder(const std::string& folder, const std::string& pattern, uint32_t flags, const std::string& prefix,
                FileSearchSet& result)
{
    DIR* dir = opendir(folder.empty() ? "." : folder.c_str());
    if (dir == nullptr)
        return;
    while (const dirent* entry = readdir(dir))
    {
        if (entry->d_name[0] == '.')
            continue;
        const bool isDirectory = IsDirectoryEntry(folder, entry);
        if (isDirectory ? !(flags & FileSearch_Directories) : !(flags & FileSearch_Files))
            continue;
        if (!WildcardMatchDiskName(pattern.c_str(), entry->d_name))
            continue;
        result.insert(
            FileSearchEntry{prefix + entry->d_name, isDirectory ? FileSearchKind_Directory : FileSearchKind_File});
    }
    closedir(dir);
}

void VisitFolder(const std::string& folder, const std::string& pattern, uint32_t flags, const std::string& prefix,
                 FileSearchSet& result)
{
    ListFolder(folder, pattern, flags, prefix, result);
    FileSearchSet subfolders;
    ListFolder(folder, "*", FileSearch_Directories, std::string(), subfolders);
    for (const FileSearchEntry& sub : subfolders)
        VisitFolder(folder + sub.name + "/", pattern, flags, prefix + sub.name + "\\", result);
}

} // namespace

HarddiskFileSource::HarddiskFileSource(const char* directory, bool create)
{
    mRoot = ToDiskSeparators(directory != nullptr ? directory : "");
    mDescription = "HDD - \"" + mRoot + "\"";
    if (!mRoot.empty() && !EndsWithSeparator(mRoot))
        mRoot += '/';
    if (create)
        CreateDirectoryRecursive(mRoot);
}

HarddiskFileSource::~HarddiskFileSource() = default;

bool HarddiskFileSource::ResolvePath(const char* path, std::string& out, LinkRule rule) const
{
    if (path == nullptr)
        return false;
    const std::string relative = ToDiskSeparators(path);
    if (mRoot.empty())
    {
        out = relative;
        return true;
    }
    std::string inside;
    if (!NormalizeInside(relative, inside))
        return false;
    out = mRoot + inside;
    if (inside.empty())
        return true;
    return LeadsInside(rule == LinkRule::Follow ? out : ParentOf(out));
}

bool HarddiskFileSource::LeadsInside(const std::string& diskPath) const
{
    // The text stays below the root, but a link inside it (placed by a mod, a tool or another user) could
    // still lead the open elsewhere: what the path really names must lie below where the root really is.
    std::string realRoot;
    {
        std::lock_guard<std::mutex> lock(mRealRootLock);
        realRoot = mRealRoot;
    }
    if (realRoot.empty())
    {
        struct stat status;
        if (!RealLocation(mRoot, realRoot))
            return false;
        // Only a root that exists stays where it is found; one still to be created is looked up again.
        if (lstat(mRoot.c_str(), &status) == 0)
        {
            std::lock_guard<std::mutex> lock(mRealRootLock);
            mRealRoot = realRoot;
        }
    }
    std::string real;
    return RealLocation(diskPath.empty() ? mRoot : diskPath, real) && IsWithin(real, realRoot);
}

bool HarddiskFileSource::FindZipInPath(const std::string& fullPath, size_t& position)
{
    size_t from = 0;
    while (true)
    {
        const size_t found = fullPath.find(".zip", from);
        if (found == std::string::npos)
            return false;
        const size_t end = found + 4;
        // Only "<package>.zip/<entry>" goes into a package; "pack.zipper" is an ordinary name.
        if (end < fullPath.size() && fullPath[end] == '/' && DiskFileExists(fullPath.substr(0, end).c_str()))
        {
            position = end;
            return true;
        }
        from = end;
    }
}

std::shared_ptr<ZipFileLoader> HarddiskFileSource::GetZipLoaderForThread(const std::string& packagePath)
{
    const std::thread::id self = std::this_thread::get_id();
    std::lock_guard<std::mutex> lock(mCacheLock);
    auto record = std::lower_bound(mZipCache.begin(), mZipCache.end(), self,
                                   [](const ZipCacheRecord& r, std::thread::id id) { return r.thread < id; });
    const bool haveRecord = record != mZipCache.end() && record->thread == self;
    if (haveRecord && record->packagePath == packagePath)
        return record->loader;

    auto loader = std::make_shared<ZipFileLoader>();
    if (!loader->Load(packagePath.c_str(), false))
        return nullptr;
    if (haveRecord)
    {
        record->packagePath = packagePath;
        record->loader = loader;
    }
    else
    {
        mZipCache.insert(record, ZipCacheRecord{self, packagePath, loader});
    }
    return loader;
}

bool HarddiskFileSource::OpenPackagePath(const std::string& fullPath, std::shared_ptr<ZipFileLoader>& loader,
                                         std::string& entry)
{
    size_t position = 0;
    if (!FindZipInPath(fullPath, position))
        return false;
    entry = fullPath.substr(position + 1);
    if (!entry.empty())
        loader = GetZipLoaderForThread(fullPath.substr(0, position));
    return true;
}

bool HarddiskFileSource::FileExists(const char* path)
{
    std::string full;
    if (!ResolvePath(path, full))
        return false;
    std::shared_ptr<ZipFileLoader> loader;
    std::string entry;
    if (OpenPackagePath(full, loader, entry))
        return loader && loader->FileExists(entry.c_str());
    return DiskFileExists(full.c_str());
}

bool HarddiskFileSource::DirectoryExists(const char* path)
{
    std::string full;
    return ResolvePath(path, full) && DiskDirectoryExists(full.c_str());
}

StreamPtr HarddiskFileSource::OpenReadStream(const char* path, bool text)
{
    ZARN_PROFILE_SCOPE("zarn::HarddiskFileSource::OpenReadStream");
    std::string full;
    if (!ResolvePath(path, full))
        return nullptr;
    std::shared_ptr<ZipFileLoader> loader;
    std::string entry;
    if (OpenPackagePath(full, loader, entry))
        return loader ? loader->OpenReadStream(entry.c_str()) : nullptr;
    return OpenFileStream(full.c_str(), FileAccess::Read, text);
}

StreamPtr HarddiskFileSource::OpenForWriting(const char* path, bool text, FileAccess access)
{
    std::string full;
    if (!ResolvePath(path, full) || full.empty())
        return nullptr;
    const std::string folder = GetDirectoryPart(full);
    if (!folder.empty())
        CreateDirectoryRecursive(folder);
    return OpenFileStream(full.c_str(), access, text);
}

StreamPtr HarddiskFileSource::OpenWriteStream(const char* path, bool text)
{
    ZARN_PROFILE_SCOPE("zarn::HarddiskFileSource::OpenWriteStream");
    return OpenForWriting(path, text, FileAccess::Write);
}

StreamPtr HarddiskFileSource::OpenAppendStream(const char* path, bool text)
{
    return OpenForWriting(path, text, FileAccess::Append);
}

void HarddiskFileSource::ClearCaches()
{
    std::vector<ZipCacheRecord> dropped;
    {
        std::lock_guard<std::mutex> lock(mCacheLock);
        dropped.swap(mZipCache);
    }
}

bool HarddiskFileSource::GetFullPath(const char* path, std::string& out)
{
    return ResolvePath(path, out);
}

void HarddiskFileSource::FindFilesMatching(const char* directory, const char* pattern, uint32_t flags, bool recursive,
                                           FileSearchSet& result)
{
    ZARN_PROFILE_SCOPE("zarn::HarddiskFileSource::FindFilesMatching");
    if (directory == nullptr || pattern == nullptr)
        return;

    // A pattern may name folders before its wildcard part ("sub/*.lua"); they join the searched folder and
    // are held to the root like any other path.
    std::string relative = ToDiskSeparators(directory);
    std::string namePattern = ToDiskSeparators(pattern);
    const size_t lastSeparator = namePattern.rfind('/');
    if (lastSeparator != std::string::npos)
    {
        if (!relative.empty() && !EndsWithSeparator(relative))
            relative += '/';
        relative += namePattern.substr(0, lastSeparator + 1);
        namePattern.erase(0, lastSeparator + 1);
    }

    std::string folder;
    if (!ResolvePath(relative.c_str(), folder))
        return;
    if (!folder.empty() && !EndsWithSeparator(folder))
        folder += '/';

    if (recursive)
        VisitFolder(folder, namePattern, flags, std::string(), result);
    else
        ListFolder(folder, namePattern, flags, std::string(), result);
}

bool HarddiskFileSource::RemoveFile(const char* path)
{
    std::string full;
    if (!ResolvePath(path, full, LinkRule::KeepLast))
        return false;
    // A link is removed itself, never what it points at; one to a folder or to nothing still goes, so that
    // a tree holding it can be removed.
    struct stat status;
    const bool isLink = lstat(full.c_str(), &status) == 0 && S_ISLNK(status.st_mode);
    if (!isLink && !FileExists(path))
        return false;
    for (int attempt = 0; attempt < kRemoveAttempts; ++attempt)
    {
        if (unlink(full.c_str()) == 0)
            return true;
        // Only a busy file may come free again; other refusals do not change by waiting.
        if (errno != EBUSY && errno != EINTR && errno != EAGAIN)
            return false;
        std::this_thread::sleep_for(kRemoveRetryDelay);
    }
    return false;
}

bool HarddiskFileSource::CreateDir(const char* path)
{
    std::string full;
    return ResolvePath(path, full) && CreateDirectoryRecursive(full);
}

bool HarddiskFileSource::RemoveDir(const char* path, bool removeSelf)
{
    std::string full;
    if (!ResolvePath(path, full, LinkRule::KeepLast))
        return false;

    std::string folder = path;
    if (!folder.empty() && !EndsWithSeparator(folder))
        folder += '/';

    FileSearchSet entries;
    FindFilesMatching(folder.c_str(), "*.*", FileSearch_All, false, entries);
    for (const FileSearchEntry& entry : entries)
    {
        const std::string child = folder + entry.name;
        if (entry.kind == FileSearchKind_File)
            RemoveFile(child.c_str());
        else
            RemoveDir(child.c_str(), removeSelf);
    }

    if (!removeSelf)
        return true;
    errno = 0;
    if (rmdir(full.c_str()) != 0)
    {
        LogPrint("RemoveDir [%s] %u: %s\n", full.c_str(), static_cast<unsigned>(errno), "FAILED");
        return false;
    }
    return true;
}

} // namespace zarn
