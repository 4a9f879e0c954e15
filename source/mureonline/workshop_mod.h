#pragma once
// Installing a downloaded mod archive into its folder under "../mods". Archives come from the workshop and
// from hosts, so they are untrusted: the entry count, each entry's size and the total are capped, entries
// are read in chunks and their checksums checked, names that could leave the folder or hide files are
// refused, and the file kinds a mod may not carry are skipped. Runs on the main thread or an unpacking
// thread; each call touches only its own folder.

#include <cstdint>

namespace zarn
{

// What an archive may hold; larger archives are refused whole.
constexpr uint32_t kMaxModArchiveEntries = 20000;
constexpr uint64_t kMaxModEntryBytes = 512ull << 20;
constexpr uint64_t kMaxModArchiveBytes = 1024ull << 20;

// Replaces the workshop folder of that name with the archive's files. The archive unpacks into a staging
// folder beside it that is renamed into place, so a failed install leaves the installed version as it was.
// Only "workshop-" and a non-zero decimal id names a folder; false (after a log line) when nothing was
// installed.
bool InstallModFromZipData(const char* folderName, const uint8_t* data, int32_t size);
// How long InstallModFromZipData waits between its three attempts at creating the folder (1000 ms).
void SetModFolderRetryDelay(uint32_t milliseconds);

} // namespace zarn

class cWorkshopMod
{
public:
    // Writes the archive's files below the folder (a virtual path); false at the first entry that cannot be
    // read or written. Refused and hidden names are skipped with a log line and the rest still installs;
    // entries written before a failure stay (the caller removes the folder).
    static bool UnzipMod(const char* folder, const uint8_t* data, int32_t size);
};
