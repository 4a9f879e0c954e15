/*
 * Serves named save files under mRoot. Each named request first passes AcceptRequest, then joins
 * base path and name, does its file work and reports through Deliver, so the callback has already
 * run by the time the caller sees the return value. Saves go through WriteFileViaTemp, which
 * leaves writing and swapping the file to ReplaceDiskFileDurably. The remaining methods probe or
 * prepare the storage folder and report by return value or log only.
 */
#include "systemlib/persistent_storage.h"

#include "systemlib/os_path.h"
#include "systemlib/path_fingerprint.h"
#include "util/logger.h"
#include "zarn_sys/atomic_file.h"
#include "zarn_sys/disk_utils.h"
#include "zarn_sys/file_system.h"

#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>

PersistentStorage* PersistentStorage::sInstance = nullptr;

namespace
{

void StorageLog(int32_t level, const char* format, ...) __attribute__((format(printf, 2, 3)));

// Text beyond 4095 characters is cut, since the buffer also holds the closing zero.
void StorageLog(int32_t level, const char* format, ...)
{
    // Storage can be used while no logger exists; the message is then dropped.
    if (gLogger == nullptr)
        return;
    char text[4096];
    va_list args;
    va_start(args, format);
    const int written = std::vsnprintf(text, sizeof(text), format, args);
    va_end(args);
    // A negative result means the formatting failed, so the buffer must not be printed.
    if (written < 0)
        return;
    // The finished text goes through "%s", so a percent sign in a file name is not read as a
    // format again.
    gLogger->Printf(level, LogChannel_General, "%s", text);
}

// Both the record and its function may be null, so requests call this without checking first.
void Deliver(const PersistentStorageCallback* callback, bool success, const char* path, const void* data,
             int32_t length, int32_t tag, uint64_t tag64)
{
    if (callback != nullptr && callback->function != nullptr)
        callback->function(callback->context, success, path, data, length, tag, tag64);
}

bool IsSeparator(char c)
{
    return c == '/' || c == '\\';
}

} // namespace

PersistentStorage::PersistentStorage(const char* root) : mRoot(root != nullptr ? root : ""), mInitialised(true)
{
    // The newest instance takes over as the process-wide one, even if an earlier one still exists.
    sInstance = this;
    RemoveStaleTemporaries();
}

PersistentStorage::~PersistentStorage()
{
    // An older instance destroyed after a newer one was made must not unregister the newer one.
    if (sInstance == this)
        sInstance = nullptr;
}

void PersistentStorage::SetRootPath(const char* root)
{
    mRoot = root != nullptr ? root : "";
    RemoveStaleTemporaries();
}

// Does nothing for an empty root or one that has no disk path. The age limit spares the temporary
// files that another client may be writing in the same folder right now.
void PersistentStorage::RemoveStaleTemporaries()
{
    std::string folder;
    if (mRoot.empty() || !zarn::GetFullPath(mRoot.c_str(), folder) || folder.empty())
        return;
    const size_t removed = zarn::RemoveStaleTemporaryFiles(folder.c_str(), kStaleTemporarySeconds);
    if (removed != 0)
        StorageLog(LogLevel_Normal, "Removed %zu temporary files that interrupted saves left in %s", removed,
                   mRoot.c_str());
}

bool PersistentStorage::IsAllowedName(const char* name)
{
    // An empty name is the storage root itself, which no request may read, replace or remove.
    if (name == nullptr || name[0] == '\0')
        return false;
    // A colon anywhere is refused, since it could make part of the name read as a mount prefix.
    if (IsSeparator(name[0]) || std::strchr(name, ':') != nullptr)
        return false;
    // Either separator counts: the disk source on Windows reads both.
    const char* segment = name;
    // Takes the name one segment at a time. "a/../b" gives "a" and then "..", which refuses it,
    // while "a/..b" passes because its second segment has three characters.
    while (true)
    {
        const char* end = segment;
        while (*end != '\0' && !IsSeparator(*end))
            ++end;
        if (end - segment == 2 && segment[0] == '.' && segment[1] == '.')
            return false;
        // Must come before the step to the next segment, which would otherwise move past the
        // closing zero.
        if (*end == '\0')
            return true;
        segment = end + 1;
    }
}

bool PersistentStorage::IsRelativePath(const std::string& path)
{
    // "APP:data" and "/data" give false; "SAVEGAME:data" and an empty path give true.
    if (path.compare(0, 4, "APP:") == 0)
        return false;
    return path.empty() || path[0] != '/';
}

// On false the callback has already been called, so the request must return at once or its caller
// would be told twice.
bool PersistentStorage::AcceptRequest(const char* name, const PersistentStorageCallback* callback, int32_t tag,
                                      uint64_t tag64)
{
    // Stands in for a null name, so that neither the log format nor the callback receives a null
    // pointer.
    const char* shownName = name != nullptr ? name : "";
    if (!mInitialised)
    {
        StorageLog(LogLevel_Error, "Trying to use file system too early!");
        Deliver(callback, false, shownName, nullptr, 0, tag, tag64);
        return false;
    }
    if (!IsAllowedName(name))
    {
        StorageLog(LogLevel_Normal, "Filename [%s] is not allowed by PersistentStorage.", shownName);
        // A refused request reports the bare name, whereas later results carry the joined path.
        Deliver(callback, false, shownName, nullptr, 0, tag, tag64);
        return false;
    }
    return true;
}

// Reads the whole file into a buffer that is freed on return, so a callback that wants to keep the
// data must copy it.
bool PersistentStorage::GetPersistentString(const std::string& basePath, const char* name,
                                            const PersistentStorageCallback* callback, int32_t tag, uint64_t tag64)
{
    if (!AcceptRequest(name, callback, tag, tag64))
        return false;
    const std::string path = basePath + name;
    zarn::StreamPtr stream = zarn::OpenReadStream(path.c_str(), false);
    if (!stream)
    {
        Deliver(callback, false, path.c_str(), nullptr, 0, tag, tag64);
        return false;
    }
    // The callback takes a signed 32-bit length, so a larger file cannot be delivered whole.
    const int64_t length = stream->GetLength();
    // An empty file counts as a failure just like a missing one, so a save of zero bytes succeeds
    // but cannot be read back. The largest file delivered is 2147483647 bytes.
    if (length <= 0 || length > INT32_MAX)
    {
        Deliver(callback, false, path.c_str(), nullptr, 0, tag, tag64);
        return false;
    }
    // A failed allocation gives null instead of throwing. The read result then becomes -1, which
    // never equals the positive length, so the check below reports the failure.
    std::unique_ptr<uint8_t[]> buffer(new (std::nothrow) uint8_t[static_cast<size_t>(length)]);
    const int64_t read = buffer ? stream->Read(buffer.get(), static_cast<uint64_t>(length)) : -1;
    // Released before the callback runs, so that this request no longer holds the file if the
    // callback saves or erases the same name.
    stream.reset();
    // A short read fails the whole request; no partial data is delivered.
    if (read != length)
    {
        Deliver(callback, false, path.c_str(), nullptr, 0, tag, tag64);
        return false;
    }
    Deliver(callback, true, path.c_str(), buffer.get(), static_cast<int32_t>(length), tag, tag64);
    return true;
}

bool PersistentStorage::SetPersistentString(const std::string& basePath, const char* name, const void* data,
                                            uint32_t length, const PersistentStorageCallback* callback, int32_t tag,
                                            uint64_t tag64)
{
    if (!AcceptRequest(name, callback, tag, tag64))
        return false;
    const std::string path = basePath + name;
    // This call delivers the callback for success and failure alike, so nothing after it may
    // deliver again.
    if (WriteFileViaTemp(path, data, length, callback, tag, tag64))
        return true;
    StorageLog(LogLevel_Normal, "[CRITICAL] Failed to save file: %s", path.c_str());
    LogPathFingerprint(path.c_str());
    // Comes last, so the callback and the log calls are done even if the assertion stops the
    // program.
    ZARN_ASSERT(false);
    return false;
}

// Takes a path that is already joined and does not check the name; SetPersistentString has done
// that through AcceptRequest. Null data is accepted when the length is 0.
bool PersistentStorage::WriteFileViaTemp(const std::string& path, const void* data, uint32_t length,
                                         const PersistentStorageCallback* callback, int32_t tag, uint64_t tag64)
{
    // Logged under the name the temporary file has always had; on disk it is unique to this write.
    const std::string tempPath = path + ".tmp";
    std::string targetDisk;
    bool ok = false;

    // The temporary file is written by disk path, so that it can be synced before it replaces the save.
    if ((length > 0 && data == nullptr) || !zarn::GetFullPath(path.c_str(), targetDisk) || targetDisk.empty())
    {
        // Reached before any disk write, hence the fixed count of 0 bytes.
        StorageLog(LogLevel_Error, "Failed writing to '%s' (write %d bytes out of %d)\n", tempPath.c_str(), 0,
                   static_cast<int>(length));
    }
    else
    {
        // The first save into a new subfolder finds no folder yet, and the temporary file needs it
        // as much as the target does.
        const std::string folder = GetDirectoryPart(targetDisk);
        if (!folder.empty())
            CreateDirectoryRecursive(folder);
        zarn::DurableReplacement replacement;
        // The returned value alone decides the result; the replacement record only picks the log
        // line. Not durable means the temporary file was not completed, for example 40 of 100
        // bytes written. Durable but not moved means that only the swap failed.
        ok = zarn::ReplaceDiskFileDurably(targetDisk.c_str(), data, length, replacement);
        if (!replacement.durable)
            StorageLog(LogLevel_Error, "Failed writing to '%s' (write %d bytes out of %d)\n", tempPath.c_str(),
                       static_cast<int>(replacement.written), static_cast<int>(length));
        else if (!replacement.moved)
            StorageLog(LogLevel_Error, "Fail OS_MoveFile '%s' -> '%s'\n", replacement.temporaryPath.c_str(),
                       targetDisk.c_str());
    }
    Deliver(callback, ok, path.c_str(), nullptr, 0, tag, tag64);
    return ok;
}

bool PersistentStorage::ErasePersistentString(const std::string& basePath, const char* name,
                                              const PersistentStorageCallback* callback, int32_t tag, uint64_t tag64)
{
    if (!AcceptRequest(name, callback, tag, tag64))
        return false;
    const std::string path = basePath + name;
    const bool removed = zarn::RemoveFile(path.c_str());
    Deliver(callback, removed, path.c_str(), nullptr, 0, tag, tag64);
    return removed;
}

// Looks under mRoot and ignores the base path it is given, so it matches the other requests when
// callers pass the root itself.
bool PersistentStorage::CheckPersistentStringExists(const std::string& /*basePath*/, const char* name,
                                                    const PersistentStorageCallback* callback, int32_t tag,
                                                    uint64_t tag64)
{
    if (!AcceptRequest(name, callback, tag, tag64))
        return false;
    const std::string path = mRoot + name;
    const bool exists = zarn::FileExists(path.c_str());
    Deliver(callback, exists, path.c_str(), nullptr, 0, tag, tag64);
    return exists;
}

bool PersistentStorage::CanReadConfigurationDirectory()
{
    const bool readable = zarn::DirectoryExists(mRoot.c_str());
    StorageLog(LogLevel_Normal, "Check for read access: %s", readable ? "TRUE" : "FALSE");
    return readable;
}

// Proves write access by really writing one byte, since opening a file does not show that the disk
// accepts data.
bool PersistentStorage::CanWriteConfigurationDirectory()
{
    const std::string testPath = mRoot + "write_test";
    uint64_t written = 0;
    // The stream lives only inside this if, so the test file is closed before it is removed below.
    if (zarn::StreamPtr stream = zarn::OpenWriteStream(testPath.c_str(), false))
    {
        const uint8_t byte = 0;
        written = stream->Write(&byte, 1);
        // The byte reaches the disk, or is refused, only as the buffer empties.
        if (!stream->Flush())
            written = 0;
    }
    // Resolving the path serves the log alone and does not change the result.
    std::string disk;
    if (!zarn::GetFullPath(testPath.c_str(), disk))
        StorageLog(LogLevel_Error, "Failed resolving '%s'or '%s'\n", testPath.c_str(), testPath.c_str());
    zarn::RemoveFile(testPath.c_str());
    const bool writable = written == 1;
    StorageLog(LogLevel_Normal, "Check for write access: %s", writable ? "TRUE" : "FALSE");
    return writable;
}

bool PersistentStorage::GetFreeDiskSpace(uint64_t& bytes)
{
    std::string folder = mRoot;
    // Makes the path end as a folder: "SAVEGAME:" becomes "SAVEGAME:/", and a root that already
    // ends in either separator stays as it is.
    if (folder.empty() || (folder.back() != '/' && folder.back() != '\\'))
        folder += '/';
    // The leading :: in the condition below is needed, because the plain name would find this
    // method instead of the free function.
    std::string disk;
    if (zarn::GetFullPath(folder.c_str(), disk) && ::GetFreeDiskSpace(disk.c_str(), bytes))
        return true;
    StorageLog(LogLevel_Normal, "Failed to get free hard drive space for: %s", disk.c_str());
    return false;
}

void PersistentStorage::ResetModConfigData()
{
    const std::string folder = mRoot + "mod_config_data";
    // A failed removal is only logged, and the folder below is created regardless.
    if (!zarn::RemoveDir(folder.c_str(), true))
        StorageLog(LogLevel_Normal, "Failed to delete mod config directory %s", folder.c_str());
    const std::string created = OS_ToNativePath((mRoot + "/save/mod_config_data").c_str());
    // Creates just the last folder of the path, so its parents must exist. The result is not read,
    // so a folder that is already there does no harm.
    if (!created.empty())
        mkdir(created.c_str(), 0777);
}
