#pragma once
// Disk helpers beside the disk file source. Paths are UTF-8 disk paths.

#include <cstdint>
#include <string>

// Creates every missing folder of the path. A path without any separator fails.
bool CreateDirectoryRecursive(const std::string& path);
// The text up to and including the last '/' or '\'; empty when there is none.
std::string GetDirectoryPart(const std::string& path);
// Free bytes of the volume holding the path, available to this process.
bool GetFreeDiskSpace(const char* path, uint64_t& bytes);

namespace zarn
{

bool DiskDirectoryExists(const char* path);
// Copies a file, creating the target's folder first; false unless every byte reached the target.
bool CopyDiskFile(const char* sourcePath, const char* targetPath);
// Seconds since 1970 of the file's last change; a path into a package ("x.zip/entry") gives the package's.
// 0 when the file has no readable status.
int64_t GetDiskFileModifiedTime(const char* path);
// Asks the desktop to open the file or folder a virtual path names; nothing happens when it does not resolve.
// One place opens at most once every kShellReopenSeconds, so that a script calling in a loop starts one
// opener instead of one per call. True when the opener was asked.
constexpr double kShellReopenSeconds = 5.0;
bool OpenInShell(const char* virtualPath);
// The same at a time in seconds on the steady clock, which the bound is measured on.
bool OpenInShellAt(const char* virtualPath, double nowSeconds);
// Asks the desktop's opener ("xdg-open", found on PATH) to open an address or disk path, handed to it as one
// argument (no shell sees it); does not wait for it.
void OpenWithDesktop(const char* target);

} // namespace zarn
