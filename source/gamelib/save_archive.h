#pragma once
// Unpacking a zipped save into a folder of its own. Archives come from outside (a player's report, a file
// someone sent), so every entry name is checked before anything is written, sizes are capped, and each
// entry must read back whole with a good checksum.
//
// An entry's place in the save folder is its name without its first 6 characters (the archive's top folder,
// such as "saves/"). Folder entries and names too short to hold anything are skipped.

#include <cstddef>
#include <cstdint>
#include <string>

namespace savearchive
{

enum class EntryPlace
{
    // Written at the relative path.
    Write,
    // A folder entry or a name with nothing after the top folder.
    Skip,
    // Would land outside the save folder, or is no portable file name.
    Refuse,
};

constexpr size_t kTopFolderLength = 6;
// Entry names longer than this are refused.
constexpr size_t kMaxEntryNameLength = 256;

// The place of an entry name of the given length (which counts every stored byte).
EntryPlace PlaceEntry(const char* name, size_t length, std::string& relative);

struct Limits
{
    uint64_t maxEntries = 10000;
    uint64_t maxEntryBytes = 64ull << 20;
    uint64_t maxTotalBytes = 512ull << 20;
};

// Unpacks every entry of the zip at the disk path into the existing, empty disk folder. False when the
// archive cannot be opened, holds too much, or an entry cannot be read whole or written; refused names are
// logged and left out.
bool Unpack(const char* zipPath, const std::string& folder, const Limits& limits);

} // namespace savearchive
