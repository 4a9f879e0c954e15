#pragma once
// Virtual paths ("PREFIX:relative/path") over the mount table. Mounting and unmounting happen on the init
// thread only; lookups may run on any thread, also while the init thread mounts.

#include "zarn_sys/file_source.h"
#include "zarn_sys/memory_stream.h"

#include <cstdint>
#include <string>
#include <vector>

namespace zarn
{

// New mount id; the directory is created first when create is true. A null or "" prefix is the default mount.
int32_t MountDirectory(const char* diskDirectory, const char* prefix, bool create);
// New mount id, or -1 when no file exists at the path.
int32_t MountZip(const char* zipPath, const char* prefix);
// New mount id. The directory answers only the paths of the mount that begin with pathPrefix (which ends in a
// separator), with the prefix taken off, and keeps them inside itself: "../mods/" on the default mount reaches
// the mods folder beside the data folder without opening the rest of the disk.
int32_t MountSubfolder(const char* pathPrefix, const char* diskDirectory, const char* prefix);
void UnmountAll();

bool FileExists(const char* path);
bool DirectoryExists(const char* path);
StreamPtr OpenReadStream(const char* path, bool text = false);
std::unique_ptr<MemoryStream> OpenReadStreamToMemory(const char* path);
StreamPtr OpenWriteStream(const char* path, bool text = false);
StreamPtr OpenAppendStream(const char* path, bool text = false);
bool RemoveFile(const char* path);
bool CreateDir(const char* path);
bool RemoveDir(const char* path, bool removeSelf);
bool GetFullPath(const char* path, std::string& out);
bool GetExistingFullPath(const char* path, std::string& out);
// Replaces out with the merged matches of every source of the mount: files before folders, each name once.
void FindFilesMatching(const char* path, const char* searchPattern, uint32_t flags, bool recursive,
                       std::vector<FileSearchEntry>& out);
void ClearSourceCaches();

} // namespace zarn
