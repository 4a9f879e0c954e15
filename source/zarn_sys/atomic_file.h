#pragma once
// Replacing a file so that a crash at any moment leaves either the old or the new file whole: the new
// contents go to a temporary file that is synced to disk, and one rename(2) moves it over the target.
// Paths are UTF-8 disk paths.

#include <cstdint>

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

} // namespace zarn

// Moves the source over the target in one step, replacing an existing target, then syncs the target's
// folder. Tried up to 10 times, 10 ms apart. True once the move is in place and its folder synced.
bool OS_MoveFile(const char* sourcePath, const char* targetPath);
