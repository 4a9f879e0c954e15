#pragma once
// A mounted zip package: read-only, indexed once when mounted and kept open (or in memory) while mounted.

#include "zarn_sys/file_source.h"
#include "zarn_sys/zip_file_loader.h"

#include <string>

namespace zarn
{

class ZipFileSource final : public FileSource
{
public:
    explicit ZipFileSource(const char* zipPath);

    bool FileExists(const char* path) override;
    bool DirectoryExists(const char* path) override;
    StreamPtr OpenReadStream(const char* path, bool text) override;
    StreamPtr OpenWriteStream(const char*, bool) override { return nullptr; }
    StreamPtr OpenAppendStream(const char*, bool) override { return nullptr; }
    void FindFilesMatching(const char* directory, const char* pattern, uint32_t flags, bool recursive,
                           FileSearchSet& result) override;
    const char* Describe() const override { return mDescription.c_str(); }

    const ZipFileLoader& GetLoader() const { return mLoader; }

private:
    std::string mDescription;
    ZipFileLoader mLoader;
};

} // namespace zarn
