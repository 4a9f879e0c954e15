#pragma once
// A disk folder reached through a path prefix of another mount: only paths that begin with the prefix
// ("../mods/name/modinfo.lua" on the default mount) are answered, the prefix taken off, and the rest is held
// inside the folder as any rooted disk source holds its paths. Every other path is not this source's.

#include "zarn_sys/harddisk_file_source.h"

#include <string>

namespace zarn
{

class SubfolderFileSource final : public FileSource
{
public:
    // pathPrefix ends with a separator; either separator matches in the paths asked for.
    SubfolderFileSource(const char* pathPrefix, const char* directory);

    bool FileExists(const char* path) override;
    bool DirectoryExists(const char* path) override;
    StreamPtr OpenReadStream(const char* path, bool text) override;
    StreamPtr OpenWriteStream(const char* path, bool text) override;
    StreamPtr OpenAppendStream(const char* path, bool text) override;
    void ClearCaches() override { mFolder.ClearCaches(); }
    bool GetFullPath(const char* path, std::string& out) override;
    void FindFilesMatching(const char* directory, const char* pattern, uint32_t flags, bool recursive,
                           FileSearchSet& result) override;
    bool RemoveFile(const char* path) override;
    bool CreateDir(const char* path) override;
    bool RemoveDir(const char* path, bool removeSelf) override;
    const char* Describe() const override { return mFolder.Describe(); }

private:
    // The path below the folder, or null when the path does not begin with the prefix.
    const char* Inside(const char* path) const;

    std::string mPathPrefix;
    HarddiskFileSource mFolder;
};

} // namespace zarn
