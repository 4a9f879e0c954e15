#pragma once
// The game's saved data: named files under one storage root (a mount prefix such as "SAVEGAME:"). A save is
// written to a temporary file of its own beside the save ("<name>.<unique>.tmp"), synced, and moved over the
// old file in one step, so a crash at any moment leaves the old or the new save whole, a failed save leaves
// the old one untouched and no temporary file, and two clients saving one name never share a temporary file.
//
// Results arrive through a callback record, called on the calling thread before the request returns; the
// data pointer is valid only during the call. Names are appended to the root directly and must stay inside
// it: an empty name, a ".." segment, a leading separator or a ':' refuses the request.

#include <cstdint>
#include <string>

struct PersistentStorageCallback
{
    using Function = void (*)(void* context, bool success, const char* path, const void* data, int32_t length,
                              int32_t tag, uint64_t tag64);
    void* context = nullptr;
    Function function = nullptr;
};

class PersistentStorage
{
public:
    // Registers the instance as the process-wide one. Opening a root (here and in SetRootPath) removes the
    // temporary files that saves interrupted by a crash left in its folder.
    explicit PersistentStorage(const char* root);
    virtual ~PersistentStorage();
    PersistentStorage(const PersistentStorage&) = delete;
    PersistentStorage& operator=(const PersistentStorage&) = delete;

    // The process-wide instance; null when none exists.
    static PersistentStorage* GetInstance() { return sInstance; }

    void GetRootPath(std::string& out) const { out = mRoot; }
    void SetRootPath(const char* root);

    // Every request takes the base path as its caller passes it (callers pass GetRootPath) and returns the
    // success it reports. The callback may be null.
    bool GetPersistentString(const std::string& basePath, const char* name, const PersistentStorageCallback* callback,
                             int32_t tag, uint64_t tag64);
    bool SetPersistentString(const std::string& basePath, const char* name, const void* data, uint32_t length,
                             const PersistentStorageCallback* callback, int32_t tag, uint64_t tag64);
    bool ErasePersistentString(const std::string& basePath, const char* name, const PersistentStorageCallback* callback,
                               int32_t tag, uint64_t tag64);
    bool CheckPersistentStringExists(const std::string& basePath, const char* name,
                                     const PersistentStorageCallback* callback, int32_t tag, uint64_t tag64);

    bool CanReadConfigurationDirectory();
    bool CanWriteConfigurationDirectory();
    bool GetFreeDiskSpace(uint64_t& bytes);
    void ResetModConfigData();

    // False for "APP:" paths; otherwise the host's test (no leading '/').
    static bool IsRelativePath(const std::string& path);
    // Whether a name stays inside the storage root.
    static bool IsAllowedName(const char* name);

    // Writes a temporary file beside the path durably and moves it over the path; delivers the callback and
    // returns the result.
    static bool WriteFileViaTemp(const std::string& path, const void* data, uint32_t length,
                                 const PersistentStorageCallback* callback, int32_t tag, uint64_t tag64);

    // A temporary file unchanged for this long belongs to no save still being written.
    static constexpr int64_t kStaleTemporarySeconds = 60;

private:
    void RemoveStaleTemporaries();
    // The checks every named request starts with; false after the refusal was logged and called back.
    bool AcceptRequest(const char* name, const PersistentStorageCallback* callback, int32_t tag, uint64_t tag64);

    std::string mRoot;
    bool mInitialised = false;

    static PersistentStorage* sInstance;
};
