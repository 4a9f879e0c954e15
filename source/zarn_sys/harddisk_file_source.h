#pragma once
// A mounted folder on the local disk. Paths through a package stored under the folder
// ("mods/pack.zip/scripts/a.lua") are served from that package's entries.
//
// A source with a root never reaches outside it: a path or listing whose ".." parts climb above the root is
// refused, and so is one that a link inside the root leads out of it (removal, which never follows the last
// link, takes the link itself). The source with the empty root stands for the working directory and takes
// disk paths as given.

#include "zarn_sys/file_source.h"

#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace zarn
{

class ZipFileLoader;

class HarddiskFileSource final : public FileSource
{
public:
    HarddiskFileSource(const char* directory, bool create);
    ~HarddiskFileSource() override;

    bool FileExists(const char* path) override;
    bool DirectoryExists(const char* path) override;
    StreamPtr OpenReadStream(const char* path, bool text) override;
    StreamPtr OpenWriteStream(const char* path, bool text) override;
    StreamPtr OpenAppendStream(const char* path, bool text) override;
    void ClearCaches() override;
    bool GetFullPath(const char* path, std::string& out) override;
    void FindFilesMatching(const char* directory, const char* pattern, uint32_t flags, bool recursive,
                           FileSearchSet& result) override;
    bool RemoveFile(const char* path) override;
    bool CreateDir(const char* path) override;
    bool RemoveDir(const char* path, bool removeSelf) override;
    const char* Describe() const override { return mDescription.c_str(); }

    const std::string& GetRoot() const { return mRoot; }

private:
    struct ZipCacheRecord
    {
        std::thread::id thread;
        std::string packagePath;
        // Shared so that a cache clear on another thread cannot free a reader while its thread extracts.
        std::shared_ptr<ZipFileLoader> loader;
    };

    enum class LinkRule
    {
        // The path is opened: every link on it counts.
        Follow,
        // The path itself is removed: a link at its end is the thing removed, not where it leads.
        KeepLast,
    };

    // The disk path of a source-relative path; false when it would leave the root.
    bool ResolvePath(const char* path, std::string& out, LinkRule rule = LinkRule::Follow) const;
    bool LeadsInside(const std::string& diskPath) const;
    // The position just after ".zip" when a package file lies in the path and a separator follows it.
    static bool FindZipInPath(const std::string& fullPath, size_t& position);
    std::shared_ptr<ZipFileLoader> GetZipLoaderForThread(const std::string& packagePath);
    // Splits a disk path through a package into the package's reader and the entry name.
    bool OpenPackagePath(const std::string& fullPath, std::shared_ptr<ZipFileLoader>& loader, std::string& entry);
    StreamPtr OpenForWriting(const char* path, bool text, FileAccess access);

    std::string mRoot;
    std::string mDescription;
    // Where the root really is, links resolved; empty until the root exists.
    mutable std::mutex mRealRootLock;
    mutable std::string mRealRoot;
    std::mutex mCacheLock;
    std::vector<ZipCacheRecord> mZipCache;
};

} // namespace zarn
