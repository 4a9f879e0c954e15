#include "gamelib/save_archive.h"

#include "util/logger.h"
#include "zarn_sys/atomic_file.h"

#include <minizip/unzip.h>

#include <cerrno>
#include <sys/stat.h>
#include <vector>

namespace savearchive
{

namespace
{

constexpr size_t kReadChunk = 64 * 1024;
constexpr size_t kMaxSegmentLength = 255;

// Names from an archive go to the log with their control characters masked.
std::string Printable(const char* text)
{
    std::string out = text;
    for (char& c : out)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F)
            c = '?';
    return out;
}

bool IsPortableSegment(const char* start, size_t length)
{
    if (length == 0 || length > kMaxSegmentLength)
        return false;
    if ((length == 1 && start[0] == '.') || (length == 2 && start[0] == '.' && start[1] == '.'))
        return false;
    for (size_t i = 0; i < length; ++i)
    {
        const unsigned char c = static_cast<unsigned char>(start[i]);
        // A '\\' is a separator where saves are made; a ':' would start another mount in a virtual path.
        if (c < 0x20 || c == 0x7F || c == '\\' || c == ':')
            return false;
    }
    return true;
}

// Each folder of the relative path, made when missing; an existing one must be a real folder.
bool MakeParentFolders(const std::string& folder, const std::string& relative)
{
    for (size_t slash = relative.find('/'); slash != std::string::npos; slash = relative.find('/', slash + 1))
    {
        const std::string path = folder + "/" + relative.substr(0, slash);
        if (mkdir(path.c_str(), 0755) == 0)
            continue;
        struct stat info = {};
        if (errno != EEXIST || lstat(path.c_str(), &info) != 0 || !S_ISDIR(info.st_mode))
            return false;
    }
    return true;
}

// The current entry's bytes, which must match its stated size and checksum.
bool ReadEntry(unzFile zip, uint64_t statedSize, std::vector<uint8_t>& data)
{
    data.clear();
    if (unzOpenCurrentFile(zip) != UNZ_OK)
        return false;
    bool ok = true;
    uint8_t chunk[kReadChunk];
    for (;;)
    {
        const int got = unzReadCurrentFile(zip, chunk, sizeof(chunk));
        if (got < 0)
        {
            ok = false;
            break;
        }
        if (got == 0)
            break;
        // More than the entry claims is as wrong as less, and must not grow past the cap that was checked.
        if (data.size() + static_cast<size_t>(got) > statedSize)
        {
            ok = false;
            break;
        }
        data.insert(data.end(), chunk, chunk + got);
    }
    const int closed = unzCloseCurrentFile(zip);
    return ok && closed == UNZ_OK && data.size() == statedSize;
}

} // namespace

EntryPlace PlaceEntry(const char* name, size_t length, std::string& relative)
{
    relative.clear();
    if (name == nullptr || length > kMaxEntryNameLength)
        return EntryPlace::Refuse;
    for (size_t i = 0; i < length; ++i)
        if (name[i] == '\0')
            return EntryPlace::Refuse;
    if (length <= kTopFolderLength)
        return EntryPlace::Skip;
    const char* rest = name + kTopFolderLength;
    const size_t restLength = length - kTopFolderLength;
    if (rest[restLength - 1] == '/')
        return EntryPlace::Skip;
    size_t start = 0;
    while (start <= restLength)
    {
        size_t end = start;
        while (end < restLength && rest[end] != '/')
            ++end;
        // A leading '/' shows up as an empty first segment.
        if (!IsPortableSegment(rest + start, end - start))
            return EntryPlace::Refuse;
        start = end + 1;
    }
    relative.assign(rest, restLength);
    return EntryPlace::Write;
}

bool Unpack(const char* zipPath, const std::string& folder, const Limits& limits)
{
    if (zipPath == nullptr)
        return false;
    unzFile zip = unzOpen64(zipPath);
    if (zip == nullptr)
    {
        LogPrintf(LogLevel_Error, LogChannel_General, "Save archive '%s' cannot be opened", zipPath);
        return false;
    }
    bool ok = true;
    unz_global_info64 global = {};
    if (unzGetGlobalInfo64(zip, &global) != UNZ_OK || global.number_entry > limits.maxEntries)
    {
        LogPrintf(LogLevel_Error, LogChannel_General, "Save archive '%s' holds too many entries", zipPath);
        ok = false;
    }

    uint64_t total = 0;
    std::vector<uint8_t> data;
    std::string relative;
    int step = ok ? unzGoToFirstFile(zip) : UNZ_END_OF_LIST_OF_FILE;
    for (; ok && step == UNZ_OK; step = unzGoToNextFile(zip))
    {
        unz_file_info64 info = {};
        // The last byte stays a terminator even when the stored name fills the rest.
        char name[kMaxEntryNameLength + 2] = {};
        if (unzGetCurrentFileInfo64(zip, &info, name, sizeof(name) - 1, nullptr, 0, nullptr, 0) != UNZ_OK)
        {
            ok = false;
            break;
        }
        const EntryPlace place = PlaceEntry(name, info.size_filename, relative);
        if (place == EntryPlace::Skip)
            continue;
        if (place == EntryPlace::Refuse)
        {
            LogPrintf(LogLevel_Error, LogChannel_General,
                      "Save archive '%s': entry '%s' is left out: it does not name a file inside the save", zipPath,
                      Printable(name).c_str());
            continue;
        }
        if (info.uncompressed_size > limits.maxEntryBytes || info.uncompressed_size > limits.maxTotalBytes - total)
        {
            LogPrintf(LogLevel_Error, LogChannel_General, "Save archive '%s': entry '%s' is too large", zipPath,
                      Printable(name).c_str());
            ok = false;
            break;
        }
        if (!ReadEntry(zip, info.uncompressed_size, data))
        {
            LogPrintf(LogLevel_Error, LogChannel_General, "Save archive '%s': entry '%s' cannot be read whole", zipPath,
                      Printable(name).c_str());
            ok = false;
            break;
        }
        total += data.size();
        const std::string target = folder + "/" + relative;
        bool durable = false;
        if (!MakeParentFolders(folder, relative) ||
            zarn::WriteDiskFileDurably(target.c_str(), data.data(), data.size(), durable) != data.size() || !durable)
        {
            LogPrintf(LogLevel_Error, LogChannel_General, "Save archive '%s': entry '%s' cannot be written", zipPath,
                      Printable(name).c_str());
            ok = false;
            break;
        }
    }
    // Anything but the end of the list means the directory of the archive is damaged.
    if (ok && step != UNZ_END_OF_LIST_OF_FILE)
    {
        LogPrintf(LogLevel_Error, LogChannel_General, "Save archive '%s' is damaged", zipPath);
        ok = false;
    }
    unzClose(zip);
    return ok;
}

} // namespace savearchive
