#pragma once
// A mounted file source: a disk directory or a zip package. Paths are relative to the source.

#include "zarn_sys/stream.h"

#include <cstdint>
#include <set>
#include <string>

namespace zarn
{

enum FileSearchKind : int32_t
{
    FileSearchKind_File = 1,
    FileSearchKind_Directory = 2,
};

// Search flags: bit 0 asks for files, bit 1 for directories.
enum FileSearchFlags : uint32_t
{
    FileSearch_Files = 1,
    FileSearch_Directories = 2,
    FileSearch_All = 3,
};

struct FileSearchEntry
{
    std::string name;
    int32_t kind = FileSearchKind_File;

    // Files before directories, then by bytewise name.
    bool operator<(const FileSearchEntry& other) const
    {
        if (kind != other.kind)
            return kind < other.kind;
        return name < other.name;
    }
    bool operator==(const FileSearchEntry& other) const = default;
};

using FileSearchSet = std::set<FileSearchEntry>;

class FileSource
{
public:
    virtual ~FileSource() = default;
    virtual bool FileExists(const char* path) = 0;
    virtual bool DirectoryExists(const char* path) = 0;
    virtual StreamPtr OpenReadStream(const char* path, bool text) = 0;
    virtual StreamPtr OpenWriteStream(const char* path, bool text) = 0;
    virtual StreamPtr OpenAppendStream(const char* path, bool text) = 0;
    virtual void ClearCaches() {}
    virtual bool GetFullPath(const char* /*path*/, std::string& /*out*/) { return false; }
    virtual void FindFilesMatching(const char* /*directory*/, const char* /*pattern*/, uint32_t /*flags*/,
                                   bool /*recursive*/, FileSearchSet& /*result*/)
    {
    }
    virtual bool RemoveFile(const char* /*path*/) { return false; }
    virtual bool CreateDir(const char* /*path*/) { return false; }
    virtual bool RemoveDir(const char* /*path*/, bool /*removeSelf*/) { return false; }
    virtual const char* Describe() const { return ""; }
};

} // namespace zarn
