/*
 * Works on real disk paths through POSIX and C library calls: makes chains of folders, cuts the
 * folder part off a path, measures free space, copies files and reads change times. Copying builds
 * on the others: it cuts the folder part off the target, has that chain made, then moves the
 * bytes. No state is kept between calls, and failure comes back as false, an empty string or 0.
 */
#include "zarn_sys/disk_utils.h"

#include "zarn_sys/assert.h"
#include "zarn_sys/log_print.h"

#include <sys/stat.h>
#include <sys/statvfs.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

// Walks the path from left to right and makes each missing prefix in turn, since mkdir creates one
// level only. For "/a//b" the head is empty, so built starts as "/", then becomes "/a" and "/a/b";
// the empty part between the doubled slashes is skipped. Folders made before a failure stay.
bool CreateDirectoryRecursive(const std::string& path)
{
    std::string work = path;
    for (char& c : work)
        if (c == '\\')
            c = '/';

    const size_t firstSeparator = work.find('/');
    if (firstSeparator == std::string::npos)
        return false;

    // The head is a volume root or the first folder of a relative path; a relative first folder is made
    // like any other, so that a one-level relative folder does not report success without existing.
    std::string built = work.substr(0, firstSeparator + 1);
    const std::string headFolder = work.substr(0, firstSeparator);
    // An empty head means an absolute path, and two characters ending in a colon, such as "C:",
    // mean a drive; neither is handed to mkdir.
    const bool headIsRoot = headFolder.empty() || (headFolder.size() == 2 && headFolder[1] == ':');
    if (!headIsRoot && headFolder != "." && headFolder != ".." && !zarn::DiskDirectoryExists(headFolder.c_str()))
    {
        if (mkdir(headFolder.c_str(), 0777) != 0 && !zarn::DiskDirectoryExists(headFolder.c_str()))
        {
            zarn::LogPrint("CreateDir [%s] FAILED\n", headFolder.c_str());
            return false;
        }
    }

    size_t start = firstSeparator + 1;
    while (start < work.size())
    {
        size_t end = work.find('/', start);
        if (end == std::string::npos)
            end = work.size();
        if (end > start)
        {
            // The head already ends in a slash, but each part appended below does not, so later
            // rounds must add one.
            if (built.back() != '/')
                built += '/';
            built.append(work, start, end - start);
            if (!zarn::DiskDirectoryExists(built.c_str()))
            {
                // Another thread or process may create it at the same moment; only a folder still missing
                // afterwards is a failure.
                if (mkdir(built.c_str(), 0777) != 0 && !zarn::DiskDirectoryExists(built.c_str()))
                {
                    zarn::LogPrint("CreateDir [%s] FAILED\n", built.c_str());
                    return false;
                }
            }
        }
        start = end + 1;
    }
    return true;
}

// Scans back from the end for either kind of separator and keeps it in the result: "a/b.txt" gives
// "a/", and "a/b/" comes back whole. An empty path fails the first check, because its last index
// is -1, and gives an empty string.
std::string GetDirectoryPart(const std::string& path)
{
    const int64_t fnameLength = static_cast<int64_t>(path.size()) - 1;
    int64_t lastDirectoryIndex = -1;
    for (int64_t i = fnameLength; i >= 0; --i)
    {
        if (path[static_cast<size_t>(i)] == '/' || path[static_cast<size_t>(i)] == '\\')
        {
            lastDirectoryIndex = i;
            break;
        }
    }
    const int64_t lastFilenameIndex = lastDirectoryIndex < 0 ? 0 : lastDirectoryIndex;
    if (!ZARN_CHECK(lastFilenameIndex <= fnameLength))
        return std::string();
    if (!ZARN_CHECK(lastDirectoryIndex <= lastFilenameIndex))
        return std::string();
    if (lastDirectoryIndex < 0)
        return std::string();
    return path.substr(0, static_cast<size_t>(lastDirectoryIndex) + 1);
}

bool GetFreeDiskSpace(const char* path, uint64_t& bytes)
{
    struct statvfs info;
    if (path == nullptr || statvfs(path, &info) != 0)
    {
        zarn::LogPrint("error: %lu: could not get free space for %s\n", static_cast<unsigned long>(errno),
                       path ? path : "");
        return false;
    }
    // f_bavail counts the blocks open to unprivileged users in units of f_frsize. Both are widened
    // first so that the product is formed in 64 bits. On failure bytes keeps its old value.
    bytes = static_cast<uint64_t>(info.f_bavail) * static_cast<uint64_t>(info.f_frsize);
    return true;
}

namespace zarn
{

bool DiskDirectoryExists(const char* path)
{
    struct stat status;
    return path != nullptr && stat(path, &status) == 0 && S_ISDIR(status.st_mode);
}

bool CopyDiskFile(const char* sourcePath, const char* targetPath)
{
    if (sourcePath == nullptr || targetPath == nullptr)
        return false;
    const std::string targetDirectory = GetDirectoryPart(targetPath);
    // The result is not tested here; opening the target below decides whether the copy can go on.
    if (!targetDirectory.empty())
        CreateDirectoryRecursive(targetDirectory);

    FILE* source = std::fopen(sourcePath, "rb");
    if (source == nullptr)
        return false;
    FILE* target = std::fopen(targetPath, "wb");
    if (target == nullptr)
    {
        std::fclose(source);
        return false;
    }

    bool ok = true;
    char buffer[64 * 1024];
    while (ok)
    {
        const size_t got = std::fread(buffer, 1, sizeof(buffer), source);
        if (got != 0 && std::fwrite(buffer, 1, got, target) != got)
            ok = false;
        // A short read means end of file or an error, and ferror after the loop tells them apart.
        // A file of exactly 65536 bytes takes a second round that reads nothing.
        if (got < sizeof(buffer))
            break;
    }
    if (std::ferror(source))
        ok = false;
    std::fclose(source);
    // A full disk may surface only when the buffered tail is written out on close.
    if (std::fclose(target) != 0)
        ok = false;
    return ok;
}

int64_t GetDiskFileModifiedTime(const char* path)
{
    if (path == nullptr)
        return 0;
    std::string file = path;
    const size_t zip = file.find(".zip/");
    // Cuts behind the first ".zip" that is followed by a slash: "a.zip/b" matches at 1 and is
    // resized to 5, leaving "a.zip".
    if (zip != std::string::npos)
        file.resize(zip + 4);
    struct stat status;
    if (stat(file.c_str(), &status) != 0)
        return 0;
    return static_cast<int64_t>(status.st_mtime);
}

} // namespace zarn
