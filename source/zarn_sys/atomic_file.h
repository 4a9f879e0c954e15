#pragma once
// Replacing a file so that a crash at any moment leaves either the old or the new file whole: the new
// contents go to a temporary file that is synced to disk, and one rename(2) moves it over the target.
// Paths are UTF-8 disk paths.

#include <cstddef>
#include <cstdint>
#include <string>

namespace zarn
{

// Called once by InitSys, before any thread renames.
void InitAtomicRename();

// Creates or truncates the file and writes every byte, then syncs and closes it, checking each step.
// Returns the bytes that reached the file; durable is true only when all of them did and the sync and the
// close succeeded as well.
uint64_t WriteDiskFileDurably(const char* diskPath, const void* data, uint64_t size, bool& durable);

// Syncs the folder holding the path, so that a rename or creation inside it survives a power loss.
bool SyncParentDirectory(const char* diskPath);

// What ReplaceDiskFileDurably got to: the temporary file's name, the bytes that reached it, and whether it was
// written whole (synced and closed) and then moved over the target.
struct DurableReplacement
{
    std::string temporaryPath;
    uint64_t written = 0;
    bool durable = false;
    bool moved = false;
};

// Replaces the target's contents so that a crash at any moment leaves the old or the new file whole. The data
// goes to a new file beside the target under a name no other writer uses ("<target>.<unique>.tmp"), created
// exclusively, so neither a second writer of the same target nor a link planted under a predictable name can
// take it over; it is synced, closed and moved over the target. A temporary file never outlives a failure.
bool ReplaceDiskFileDurably(const char* targetPath, const void* data, uint64_t size, DurableReplacement& result);

// A writer killed between creating its temporary file and moving it leaves the file behind. This removes such
// files ("<name>.<16 hex digits>.tmp") in the folder and the folders below it: regular files of this user,
// unchanged for at least minimumAgeSeconds, so that a writer still at work (another process saving into the
// same folder) keeps its own. Links are neither followed nor removed. Returns how many files went.
size_t RemoveStaleTemporaryFiles(const char* diskFolder, int64_t minimumAgeSeconds);

} // namespace zarn

// Moves the source over the target in one step, replacing an existing target, then syncs the target's
// folder. Tried up to 10 times, 10 ms apart. True once the move is in place: a folder that cannot be synced
// afterwards is logged, but the file is where it was asked to be.
bool OS_MoveFile(const char* sourcePath, const char* targetPath);
