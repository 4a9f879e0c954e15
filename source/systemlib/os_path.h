#pragma once
// Host paths for files opened outside the virtual file system: profiler captures, user files that Lua
// loads, text reports. "APP:" names a file under the user's Documents folder; any other path resolves
// through the mounts.

#include <cstdio>
#include <string>

// The disk path in the host's own form (UTF-8 here); empty when the mounts do not resolve the path.
std::string OS_ToNativePath(const char* path);
// The same path as 16-bit units, the form path fingerprints are made from.
std::u16string OS_ToWidePath(const char* path);
// fopen of the resolved path; the mode is at most 15 characters, as for fopen. Null on failure.
FILE* OS_OpenFile(const char* path, const char* mode);
// $XDG_DOCUMENTS_DIR, else $HOME/Documents, without a final separator; empty when neither is known.
std::string OS_GetDocumentsFolder();
