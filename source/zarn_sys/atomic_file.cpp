#include "zarn_sys/atomic_file.h"

#include "zarn_sys/log_print.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace zarn
{

namespace
{

constexpr int kMoveAttempts = 10;
constexpr std::chrono::milliseconds kMoveRetryDelay{10};
constexpr int kTemporaryNameAttempts = 16;
// A folder entry holds 255 bytes; the temporary name adds a dot, 16 digits and ".tmp".
constexpr size_t kMaxTemporaryStem = 255 - 21;
constexpr int kMaxTemporaryScanDepth = 16;

std::string ParentDirectoryOf(const char* path)
{
    const char* slash = std::strrchr(path, '/');
    if (slash == nullptr)
        return ".";
    if (slash == path)
        return "/";
    return std::string(path, static_cast<size_t>(slash - path));
}

// Writes every byte to an open descriptor, syncs and closes it; the descriptor is gone afterwards.
uint64_t WriteAndClose(int fd, const char* diskPath, const void* data, uint64_t size, bool& durable)
{
    const auto* bytes = static_cast<const uint8_t*>(data);
    uint64_t written = 0;
    bool failed = false;
    while (written < size)
    {
        const ssize_t n = write(fd, bytes + written, static_cast<size_t>(size - written));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
        {
            LogPrint("WriteDiskFileDurably: writing '%s' failed: %s\n", diskPath, n < 0 ? std::strerror(errno) : "");
            failed = true;
            break;
        }
        written += static_cast<uint64_t>(n);
    }

    // Data that only sits in the page cache is not a save yet: a later write-back error would otherwise
    // surface nowhere.
    if (!failed && fsync(fd) != 0)
    {
        LogPrint("WriteDiskFileDurably: syncing '%s' failed: %s\n", diskPath, std::strerror(errno));
        failed = true;
    }
    // The descriptor is gone even when close reports an error, so it is never retried.
    if (close(fd) != 0)
    {
        LogPrint("WriteDiskFileDurably: closing '%s' failed: %s\n", diskPath, std::strerror(errno));
        failed = true;
    }
    durable = !failed && written == size;
    return written;
}

// Unpredictable enough that nobody can plant a link under the next name, and different in every process
// and thread that writes the same target.
std::string UniqueSuffix()
{
    thread_local std::mt19937_64 random(
        (static_cast<uint64_t>(std::random_device{}()) << 32) ^ (static_cast<uint64_t>(getpid()) << 16) ^
        static_cast<uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count()));
    char text[17];
    std::snprintf(text, sizeof(text), "%016" PRIx64, static_cast<uint64_t>(random()));
    return text;
}

// "<stem>.<16 hex digits>.tmp", the names ReplaceDiskFileDurably gives its temporary files.
bool IsTemporaryName(const char* name)
{
    const size_t length = std::strlen(name);
    constexpr size_t kTail = 1 + 16 + 4;
    if (length <= kTail || std::strcmp(name + length - 4, ".tmp") != 0 || name[length - kTail] != '.')
        return false;
    for (size_t i = length - kTail + 1; i < length - 4; ++i)
        if (!std::isxdigit(static_cast<unsigned char>(name[i])) || std::isupper(static_cast<unsigned char>(name[i])))
            return false;
    return true;
}

size_t RemoveStaleIn(const std::string& folder, time_t before, uid_t user, int depth)
{
    DIR* listing = opendir(folder.c_str());
    if (listing == nullptr)
        return 0;
    size_t removed = 0;
    std::vector<std::string> subfolders;
    while (const dirent* entry = readdir(listing))
    {
        if (std::strcmp(entry->d_name, ".") == 0 || std::strcmp(entry->d_name, "..") == 0)
            continue;
        const std::string path = folder + "/" + entry->d_name;
        struct stat status;
        if (lstat(path.c_str(), &status) != 0)
            continue;
        if (S_ISDIR(status.st_mode))
            subfolders.push_back(path);
        else if (S_ISREG(status.st_mode) && status.st_uid == user && status.st_mtime < before &&
                 IsTemporaryName(entry->d_name) && unlink(path.c_str()) == 0)
            ++removed;
    }
    closedir(listing);
    // Saves nest a few folders deep at most; a deeper tree is no save folder's.
    if (depth < kMaxTemporaryScanDepth)
        for (const std::string& subfolder : subfolders)
            removed += RemoveStaleIn(subfolder, before, user, depth + 1);
    return removed;
}

} // namespace

size_t RemoveStaleTemporaryFiles(const char* diskFolder, int64_t minimumAgeSeconds)
{
    if (diskFolder == nullptr || diskFolder[0] == '\0')
        return 0;
    std::string folder = diskFolder;
    while (folder.size() > 1 && folder.back() == '/')
        folder.pop_back();
    const time_t before = time(nullptr) - static_cast<time_t>(std::max<int64_t>(minimumAgeSeconds, 0));
    return RemoveStaleIn(folder, before, geteuid(), 0);
}

void InitAtomicRename()
{
    // rename(2) replaces its target in one step on every local file system, so there is nothing to resolve
    // up front; the call stays so start-up reads the same on every host.
}

uint64_t WriteDiskFileDurably(const char* diskPath, const void* data, uint64_t size, bool& durable)
{
    durable = false;
    const int fd = open(diskPath, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0)
    {
        LogPrint("WriteDiskFileDurably: cannot create '%s': %s\n", diskPath, std::strerror(errno));
        return 0;
    }
    return WriteAndClose(fd, diskPath, data, size, durable);
}

bool SyncParentDirectory(const char* diskPath)
{
    const std::string folder = ParentDirectoryOf(diskPath);
    const int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
    {
        LogPrint("SyncParentDirectory: cannot open '%s': %s\n", folder.c_str(), std::strerror(errno));
        return false;
    }
    bool ok = fsync(fd) == 0;
    if (!ok)
        LogPrint("SyncParentDirectory: syncing '%s' failed: %s\n", folder.c_str(), std::strerror(errno));
    close(fd);
    return ok;
}

bool ReplaceDiskFileDurably(const char* targetPath, const void* data, uint64_t size, DurableReplacement& result)
{
    result = DurableReplacement();
    if (targetPath == nullptr || (size != 0 && data == nullptr))
        return false;
    // Named after the target, cut where the target's own name would take the temporary one past what a
    // folder entry can hold.
    const char* slash = std::strrchr(targetPath, '/');
    const size_t folderLength = slash != nullptr ? static_cast<size_t>(slash - targetPath) + 1 : 0;
    std::string stem = targetPath;
    stem.resize(std::min(stem.size(), folderLength + kMaxTemporaryStem));
    int fd = -1;
    // A name already taken (by a file, a link or another writer) is never opened; another one is drawn.
    for (int attempt = 0; attempt < kTemporaryNameAttempts && fd < 0; ++attempt)
    {
        result.temporaryPath = stem + "." + UniqueSuffix() + ".tmp";
        fd = open(result.temporaryPath.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
        if (fd < 0 && errno != EEXIST)
            break;
    }
    if (fd < 0)
    {
        LogPrint("WriteDiskFileDurably: cannot create '%s': %s\n", result.temporaryPath.c_str(), std::strerror(errno));
        return false;
    }
    result.written = WriteAndClose(fd, result.temporaryPath.c_str(), data, size, result.durable);
    result.moved = result.durable && OS_MoveFile(result.temporaryPath.c_str(), targetPath);
    if (!result.moved)
        unlink(result.temporaryPath.c_str());
    return result.moved;
}

} // namespace zarn

bool OS_MoveFile(const char* sourcePath, const char* targetPath)
{
    for (int attempt = 0; attempt < zarn::kMoveAttempts; ++attempt)
    {
        if (rename(sourcePath, targetPath) == 0)
        {
            // The new file is in place whatever the folder sync says; a failed sync (logged by it) only means
            // a power loss in the next moments could still bring back the old file.
            zarn::SyncParentDirectory(targetPath);
            return true;
        }
        zarn::LogPrint("OS_MoveFile: rename '%s' -> '%s' failed: %s\n", sourcePath, targetPath, std::strerror(errno));
        std::this_thread::sleep_for(zarn::kMoveRetryDelay);
    }
    return false;
}
