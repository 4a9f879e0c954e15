/*
 * Unpacks a zip held in memory into a staging folder and swaps the result into place by renaming.
 * Minizip pulls the archive's bytes through a set of callbacks that share one cursor, while a walk
 * over the entries filters each name, streams the contents to disk and verifies them. A skipped
 * entry lets the walk go on; a failed one ends it, and the installer then discards the staging
 * folder. Only after a complete unpack is the installed version moved aside, the new one renamed
 * in and the old one removed. The cursor, chunk buffer and running size total belong to a single
 * call, so the retry delay is the only state that outlives one.
 */
#include "mureonline/workshop_mod.h"

#include "mureonline/mod_folder_names.h"
#include "util/logger.h"
#include "zarn_sys/file_system.h"

#include <minizip/unzip.h>
#include <zlib.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

namespace
{

// Atomic because an install may run on an unpacking thread while another thread sets the delay. It
// is loaded afresh for each wait, so a change takes effect from the next one.
std::atomic<uint32_t> sRetryDelayMs{1000};

// Entries stream through a buffer of this size, whatever they claim to hold.
constexpr size_t kChunkBytes = 64 * 1024;

// Matched anywhere in the lower-cased name, not only at its end, so that "x.js.txt" is refused too.
constexpr const char* kRefusedExtensions[] = {
    ".action", ".apk",     ".app",    ".application", ".bat",  ".bin",      ".cmd",    ".com",  ".command",
    ".cpl",    ".csh",     ".exe",    ".dll",         ".gadget", ".hta",    ".inf",    ".inf1", ".ins",
    ".inx",    ".ipa",     ".isu",    ".jar",         ".job",  ".js",       ".jse",    ".lnk",  ".msc",
    ".msi",    ".msp",     ".mst",    ".osx",         ".out",  ".paf",      ".pif",    ".prg",  ".ps1",
    ".ps1xml", ".psc1",    ".psc2",   ".ps2",         ".ps2xml", ".reg",    ".rgs",    ".run",  ".scf",
    ".scr",    ".sct",     ".shb",    ".shs",         ".u3p",  ".vb",       ".vbe",    ".vbs",  ".vbscript",
    ".workflow", ".ws",    ".wsc",    ".wsh",         ".wsf",  ".doc",      ".xls",    ".ppt",  ".docm",
    ".dotm",   ".xlsm",    ".xltm",   ".xlam",        ".pptm", ".potm",     ".ppam",   ".ppsm", ".sldm",
};

// What runs on Linux: scripts, shared objects and desktop launchers. Matched as an extension only (at the end,
// or before a version as in "lib.so.1"): anywhere, ".sh" and ".so" would refuse names such as "ui.shop.lua".
constexpr const char* kRefusedLinuxExtensions[] = {".sh", ".so", ".desktop"};

// The archive's bytes as a read-only file for the zip reader.
struct MemoryArchive
{
    const uint8_t* data = nullptr;
    uLong size = 0;
    // Stays within 0 to size: opening sets it to 0, reads stop at the end and seeks past the end
    // are refused. ReadMemory's unsigned subtraction depends on this.
    uLong position = 0;
};

// The opaque pointer is the MemoryArchive set up in UnzipMod, and it doubles as the stream handle,
// so the other callbacks get it back as their stream argument. The file name is ignored. All
// handles opened on one archive would share its cursor.
voidpf ZCALLBACK OpenMemory(voidpf opaque, const char*, int mode)
{
    if ((mode & ZLIB_FILEFUNC_MODE_WRITE) != 0)
        return nullptr;
    static_cast<MemoryArchive*>(opaque)->position = 0;
    return opaque;
}

uLong ZCALLBACK ReadMemory(voidpf, voidpf stream, void* buffer, uLong size)
{
    MemoryArchive* archive = static_cast<MemoryArchive*>(stream);
    // Cuts the request to what is left: with size 100 and position 90, a request for 64 bytes
    // yields 10. At the end it yields 0, which also keeps memcpy from being called with a null
    // data pointer for an empty archive.
    const uLong count = std::min<uLong>(size, archive->size - archive->position);
    if (count == 0)
        return 0;
    std::memcpy(buffer, archive->data + archive->position, count);
    archive->position += count;
    return count;
}

uLong ZCALLBACK WriteMemory(voidpf, voidpf, const void*, uLong)
{
    return 0;
}

long ZCALLBACK TellMemory(voidpf, voidpf stream)
{
    return long(static_cast<MemoryArchive*>(stream)->position);
}

// Moves the cursor, or returns -1 and leaves it where it was. The end itself is a valid position,
// which the reader needs to learn the archive's size by seeking there and asking TellMemory. For
// size 100, end plus 0 gives 100 and succeeds, while end plus 1 fails.
long ZCALLBACK SeekMemory(voidpf, voidpf stream, uLong offset, int origin)
{
    MemoryArchive* archive = static_cast<MemoryArchive*>(stream);
    uint64_t base = 0;
    if (origin == ZLIB_FILEFUNC_SEEK_CUR)
        base = archive->position;
    else if (origin == ZLIB_FILEFUNC_SEEK_END)
        base = archive->size;
    else if (origin != ZLIB_FILEFUNC_SEEK_SET)
        return -1;
    // Summed in 64 bits, so that where uLong has 32 bits a large offset cannot wrap round to a
    // small position and pass the check.
    const uint64_t target = base + offset;
    if (target > archive->size)
        return -1;
    archive->position = uLong(target);
    return 0;
}

// Nothing to release: the bytes belong to UnzipMod's caller and the MemoryArchive to its stack
// frame.
int ZCALLBACK CloseMemory(voidpf, voidpf)
{
    return 0;
}

int ZCALLBACK ErrorMemory(voidpf, voidpf)
{
    return 0;
}

// Expects forward slashes, so it runs after the backslashes are replaced. It looks at the start of
// each path part: ".git/x" and "a/.b" both match. Relative parts such as "../x" or "a/../b" match
// as well and are therefore reported as hidden names before LeavesFolder is asked.
bool IsHiddenName(const std::string& name)
{
    return name[0] == '.' || name.find("/.") != std::string::npos;
}

// Takes its own copy of the name, so lower-casing it leaves the caller's spelling intact for the
// path and the log. Only ASCII letters are folded.
bool HasRefusedExtension(std::string name)
{
    for (char& c : name)
        if (c >= 'A' && c <= 'Z')
            c = char(c - 'A' + 'a');
    // The whole path is searched, folder names included. A short entry also covers longer
    // relatives: ".doc" refuses "a.docx" and ".xls" refuses "a.xlsx".
    for (const char* extension : kRefusedExtensions)
        if (name.find(extension) != std::string::npos)
            return true;
    for (const char* extension : kRefusedLinuxExtensions)
    {
        const size_t length = std::strlen(extension);
        // Goes on to later matches, since the first may be harmless. In "ui.shop.lua", ".sh" ends
        // at index 5 before an "o", so the search continues; in "lib.so.1", ".so" ends at index 6
        // before a dot, so the name is refused.
        for (size_t at = name.find(extension); at != std::string::npos; at = name.find(extension, at + 1))
        {
            const size_t end = at + length;
            if (end == name.size() || name[end] == '.')
                return true;
        }
    }
    return false;
}

// A name that could land outside the folder, or that is not the name the archive stored.
bool LeavesFolder(const std::string& name)
{
    // A leading slash is a rooted path and a colon can introduce a drive letter. The remaining
    // tests find ".." only as a whole path part, at the start, in the middle or at the end, so
    // "a..b" passes.
    return name[0] == '/' || name.find(':') != std::string::npos || name == ".." ||
           name.compare(0, 3, "../") == 0 || name.find("/../") != std::string::npos ||
           (name.size() >= 3 && name.compare(name.size() - 3, 3, "/..") == 0);
}

// Both texts are passed as arguments to "%s", so percent signs in an archive's names are printed
// rather than read as format directives.
void Skip(const char* warning, const std::string& name)
{
    LogPrintf(LogLevel_Normal, LogChannel_General, "%s", warning);
    LogPrintf(LogLevel_Normal, LogChannel_General, "\tSkipping file %s", name.c_str());
}

enum class EntryOutcome
{
    Written,
    Skipped,
    Failed,
};

// Handles the archive's current entry and leaves no entry open on any return. The running total is
// shared across the walk and grows by the declared size before anything is decompressed; skipped
// and directory entries do not add to it. The buffer is reused from entry to entry.
EntryOutcome UnzipEntry(unzFile zip, const std::string& folder, uint64_t& total, std::vector<uint8_t>& buffer)
{
    unz_file_info info;
    char stored[260];
    if (unzGetCurrentFileInfo(zip, &info, stored, sizeof(stored), nullptr, 0, nullptr, 0) != UNZ_OK)
    {
        LogPrintf(LogLevel_Error, LogChannel_General, "Error retrieving file info.");
        return EntryOutcome::Failed;
    }
    // The reader cuts long names and a name may carry a NUL: either way it is not the name that was stored.
    const size_t length = std::min(info.size_filename, uLong(sizeof(stored) - 1));
    // Ends the text inside the array even when the stored name filled it. A 300-byte name is cut
    // to 259 bytes here and refused below because 300 is not under 260.
    stored[length] = '\0';
    std::string name(stored);
    // Done before any name check, so the checks and the path that is written see the same
    // separators: "..\x" is judged as "../x".
    std::replace(name.begin(), name.end(), '\\', '/');
    if (name.empty())
        return EntryOutcome::Skipped;
    if (IsHiddenName(name))
    {
        Skip("WARNING: Mods do not support certain file names that start with a .", name);
        return EntryOutcome::Skipped;
    }
    if (HasRefusedExtension(name))
    {
        Skip("WARNING: Mods do not support certain file types.", name);
        return EntryOutcome::Skipped;
    }
    // The length comparison catches an embedded NUL: a stored name of 7 bytes, "a.lua", NUL and
    // "x", becomes a string of 5 characters and is refused.
    if (info.size_filename >= sizeof(stored) || name.size() != info.size_filename || name.empty() ||
        LeavesFolder(name))
    {
        Skip("WARNING: Mods do not support file names that leave their folder.", name);
        return EntryOutcome::Skipped;
    }
    // A directory entry: its folders are made with the files below it.
    if (name.back() == '/')
        return EntryOutcome::Written;
    // No buffer is made for more than an entry, or what is left of the archive, may hold.
    const uint64_t room = std::min(zarn::kMaxModEntryBytes, zarn::kMaxModArchiveBytes - total);
    if (info.uncompressed_size > room)
    {
        LogPrintf(LogLevel_Error, LogChannel_General,
                  "Decompressed size of [%s] does not match expected size (%" PRIu64 " != %lu)", name.c_str(),
                  uint64_t(info.uncompressed_size), static_cast<unsigned long>(room));
        return EntryOutcome::Failed;
    }
    total += info.uncompressed_size;
    if (unzOpenCurrentFile(zip) != UNZ_OK)
    {
        LogPrintf(LogLevel_Error, LogChannel_General, "Error opening %s", name.c_str());
        return EntryOutcome::Failed;
    }
    const std::string path = folder + "/" + name;
    zarn::StreamPtr stream = zarn::OpenWriteStream(path.c_str());
    if (!stream)
    {
        unzCloseCurrentFile(zip);
        LogPrintf(LogLevel_Error, LogChannel_General, "Couldn't write [%s]", path.c_str());
        LogPrintf(LogLevel_Error, LogChannel_General, "Error writing [%s] [%s]", folder.c_str(), name.c_str());
        return EntryOutcome::Failed;
    }
    uint64_t read = 0;
    uLong crc = crc32(0, nullptr, 0);
    while (true)
    {
        const int count = unzReadCurrentFile(zip, buffer.data(), unsigned(buffer.size()));
        // Tested before the write, so a chunk that takes the entry past its declared size never
        // reaches the disk. UINT64_MAX serves as the failure mark: the declared size was capped
        // above, so it can never equal it and the size check below fails.
        if (count < 0 || read + uint64_t(count) > info.uncompressed_size)
        {
            read = UINT64_MAX;
            break;
        }
        if (count == 0)
            break;
        read += uint64_t(count);
        crc = crc32(crc, buffer.data(), uInt(count));
        // A short write ends the whole unpack at once, so the remaining checks only see entries
        // whose chunks were all accepted.
        const uint64_t written = stream->Write(buffer.data(), uint64_t(count));
        if (written != uint64_t(count))
        {
            unzCloseCurrentFile(zip);
            LogPrintf(LogLevel_Error, LogChannel_General,
                      "Couldn't write %" PRIu64 " bytes to file [%s], wrote %" PRIu64, uint64_t(count), path.c_str(),
                      written);
            LogPrintf(LogLevel_Error, LogChannel_General, "Error writing [%s] [%s]", folder.c_str(), name.c_str());
            return EntryOutcome::Failed;
        }
    }
    // Closed before the outcome is judged, so that each failure below returns with no entry left
    // open. Minizip reports a checksum mismatch of a fully read entry here; the checksum summed in
    // the loop is compared as well.
    const bool checked = unzCloseCurrentFile(zip) == UNZ_OK;
    // The last bytes of a file reach the disk only here: a full disk refuses them without failing a write.
    if (read == info.uncompressed_size && !stream->Flush())
    {
        LogPrintf(LogLevel_Error, LogChannel_General, "Couldn't write file [%s] whole", path.c_str());
        LogPrintf(LogLevel_Error, LogChannel_General, "Error writing [%s] [%s]", folder.c_str(), name.c_str());
        return EntryOutcome::Failed;
    }
    if (read != info.uncompressed_size)
    {
        LogPrintf(LogLevel_Error, LogChannel_General, "Error reading file %s", name.c_str());
        return EntryOutcome::Failed;
    }
    if (!checked || crc != info.crc)
    {
        LogPrintf(LogLevel_Error, LogChannel_General, "Checksum of [%s] does not match its archive entry",
                  name.c_str());
        return EntryOutcome::Failed;
    }
    return EntryOutcome::Written;
}

} // namespace

// The archive bytes are not copied, so data must stay valid until this returns. The result is true
// only if no entry failed; skipped entries do not change it.
bool cWorkshopMod::UnzipMod(const char* folder, const uint8_t* data, int32_t size)
{
    LogPrintf(LogLevel_Normal, LogChannel_General, "cWorkshopMod::UnzipMod %s", folder);
    MemoryArchive archive;
    archive.data = data;
    // A null pointer or a size of zero or less becomes an empty archive, which the zip reader
    // cannot open, so such input ends in the open failure below.
    archive.size = data != nullptr && size > 0 ? uLong(size) : 0;
    zlib_filefunc_def functions{};
    functions.zopen_file = &OpenMemory;
    functions.zread_file = &ReadMemory;
    functions.zwrite_file = &WriteMemory;
    functions.ztell_file = &TellMemory;
    functions.zseek_file = &SeekMemory;
    functions.zclose_file = &CloseMemory;
    functions.zerror_file = &ErrorMemory;
    functions.opaque = &archive;
    // The name is a placeholder that OpenMemory ignores. The MemoryArchive has to outlive this
    // handle, which holds because each path closes it before returning.
    unzFile zip = unzOpen2("mod.zip", &functions);
    if (zip == nullptr)
    {
        LogPrintf(LogLevel_Error, LogChannel_General, "unzOpenMemory failed.");
        return false;
    }
    unz_global_info global;
    if (unzGetGlobalInfo(zip, &global) != UNZ_OK || global.number_entry > zarn::kMaxModArchiveEntries)
    {
        LogPrintf(LogLevel_Error, LogChannel_General, "Mod archive holds too many entries (%lu).",
                  static_cast<unsigned long>(global.number_entry));
        unzClose(zip);
        return false;
    }
    if (unzGoToFirstFile(zip) != UNZ_OK)
    {
        LogPrintf(LogLevel_Error, LogChannel_General, "unzGoToFirstFile failed.");
        unzClose(zip);
        return false;
    }
    std::vector<uint8_t> buffer(kChunkBytes);
    const std::string root = folder;
    uint64_t total = 0;
    bool result = true;
    // Visits the entries in directory order. With exactly 20000 of them the last is handled at
    // index 19999 and the step to the next one ends the loop with success; a further entry would
    // reach the cap and fail.
    for (uint32_t entries = 0;; ++entries)
    {
        // The entry count of the archive's directory may lie; the walk is held to the cap all the same.
        if (entries >= zarn::kMaxModArchiveEntries || UnzipEntry(zip, root, total, buffer) == EntryOutcome::Failed)
        {
            result = false;
            break;
        }
        if (unzGoToNextFile(zip) != UNZ_OK)
            break;
    }
    unzClose(zip);
    return result;
}

namespace zarn
{

namespace
{

void RemoveFolder(const std::string& folder)
{
    if (DirectoryExists(folder.c_str()))
        RemoveDir(folder.c_str(), true);
}

} // namespace

void SetModFolderRetryDelay(uint32_t milliseconds)
{
    sRetryDelayMs.store(milliseconds);
}

// The staging and set-aside names depend only on the id, so two installs of the same id must not
// overlap. Only a failure to create the staging folder is retried; a failed unpack or move returns
// at once.
bool InstallModFromZipData(const char* folderName, const uint8_t* data, int32_t size)
{
    // The folder paths are built from this id rather than from the given text, so the caller's
    // string itself never becomes part of a path. The null check in the log line covers a missing
    // name.
    const uint64_t id = StrictWorkshopFolderId(folderName);
    if (id == 0)
    {
        LogPrintf(LogLevel_Error, LogChannel_General, "Refusing to install a mod into [%s]: not a workshop folder",
                  folderName != nullptr ? folderName : "");
        return false;
    }
    const std::string folder = WorkshopModFolderPath(id);
    // A dot name: never listed as a workshop folder, never loaded as a mod.
    const std::string staging = std::string(kModsFolder) + "/.unpacking-" + WorkshopFolderName(id);
    // Clears what an interrupted install may have left, so that stale files do not end up in the
    // new version.
    RemoveFolder(staging);
    for (int attempt = 0; attempt < 3; ++attempt)
    {
        if (!DirectoryExists(staging.c_str()) && !CreateDir(staging.c_str()))
        {
            LogPrintf(LogLevel_Error, LogChannel_General, "Failed to create mod folder [%s]. Sleep and try again...",
                      folder.c_str());
            // Blocks the calling thread. The wait follows the third failure too, so giving up
            // takes about 3 seconds at the default delay.
            std::this_thread::sleep_for(std::chrono::milliseconds(sRetryDelayMs.load()));
            continue;
        }
        if (!cWorkshopMod::UnzipMod(staging.c_str(), data, size))
        {
            LogPrintf(LogLevel_Error, LogChannel_General, "Failed unzipping mod to folder [%s]", folder.c_str());
            RemoveFolder(staging);
            return false;
        }
        // The installed version steps aside in one move and goes only once the new one is in place: a move
        // that fails leaves the installed version where it was.
        const std::string replaced = std::string(kModsFolder) + "/.replaced-" + WorkshopFolderName(id);
        // A leftover from an earlier run must be gone first, because a folder cannot be renamed
        // onto one that still has contents.
        RemoveFolder(replaced);
        std::string from;
        std::string to;
        std::string aside;
        // The standard library knows nothing of virtual paths, so all three are resolved to real
        // ones first. If any cannot be resolved, moved is false and no rename is tried.
        bool moved = GetFullPath(staging.c_str(), from) && GetFullPath(folder.c_str(), to) &&
                     GetFullPath(replaced.c_str(), aside);
        std::error_code error;
        // The error_code overloads report failures instead of throwing. On a first install nothing
        // exists here, so the step aside is skipped and the new folder is simply renamed in.
        const bool hadInstalled = moved && std::filesystem::exists(to, error);
        if (hadInstalled)
        {
            std::filesystem::rename(to, aside, error);
            moved = !error;
        }
        if (moved)
        {
            std::filesystem::rename(from, to, error);
            moved = !error;
            // Puts the previous version back when the new one could not take its place. moved
            // stays false whatever this rename reports, so the install still counts as failed.
            if (!moved && hadInstalled)
                std::filesystem::rename(aside, to, error);
        }
        if (!moved)
        {
            LogPrintf(LogLevel_Error, LogChannel_General, "Failed moving mod into folder [%s]", folder.c_str());
            RemoveFolder(staging);
            return false;
        }
        RemoveFolder(replaced);
        return true;
    }
    return false;
}

} // namespace zarn
