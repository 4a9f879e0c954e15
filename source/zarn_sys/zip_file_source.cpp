#include "zarn_sys/zip_file_source.h"

#include "systemlib/profiler.h"
#include "zarn_sys/assert.h"

namespace zarn
{

ZipFileSource::ZipFileSource(const char* zipPath)
{
    mLoader.Load(zipPath, true);
    ZARN_PROFILE_SCOPE("zarn::ZipFileSource::ZipFileSource");
    mDescription = std::string("ZIP - \"") + (zipPath != nullptr ? zipPath : "") + "\"";
}

bool ZipFileSource::FileExists(const char* path)
{
    // A package nested in this one counts as a file of it.
    return mLoader.FileExists(path) || mLoader.HasZipPrefix(path);
}

bool ZipFileSource::DirectoryExists(const char*)
{
    // Packages keep no folder index for lookups; the question is meant for disk sources.
    ZARN_CHECK(false);
    return false;
}

StreamPtr ZipFileSource::OpenReadStream(const char* path, bool)
{
    ZARN_PROFILE_SCOPE("zarn::ZipFileSource::OpenReadStream");
    return mLoader.OpenReadStream(path);
}

void ZipFileSource::FindFilesMatching(const char* directory, const char* pattern, uint32_t flags, bool recursive,
                                      FileSearchSet& result)
{
    ZARN_PROFILE_SCOPE("zarn::ZipFileSource::FindFilesMatching");
    mLoader.FindFilesMatching(directory, pattern, flags, recursive, result);
}

} // namespace zarn
