/*
 * Holds the items in a map and mirrors that map to one persistent file. The constructor loads the
 * file once; from then on Get answers from the map alone, while Set changes the map and has Save
 * write all of it out. Load may set a flag that keeps Save from writing until Reset clears it.
 * Each method that touches the disk asks for the PersistentStorage instance again and leaves the
 * file alone when there is none.
 */
#include "networklib/network_storage_manager.h"

#include "systemlib/persistent_storage.h"
#include "zarn_net/common/net_logger.h"
#include "zarn_sys/file_system.h"

#include <cstdio>

namespace
{

constexpr const char* kSetAsideSuffix = ".bad";

struct LoadedFile
{
    bool read = false;
    std::vector<uint8_t> bytes;
};

// Load passes its local LoadedFile as the context and inspects it as soon as GetPersistentString
// returns, so this has to have run by then. A successful read of no bytes leaves read true and
// bytes empty.
void OnFileRead(void* context, bool success, const char* /*path*/, const void* data, int32_t length,
                int32_t /*tag*/, uint64_t /*tag64*/)
{
    LoadedFile& file = *static_cast<LoadedFile*>(context);
    file.read = success;
    if (success && data != nullptr && length > 0)
    {
        const uint8_t* begin = static_cast<const uint8_t*>(data);
        file.bytes.assign(begin, begin + length);
    }
}

} // namespace

NetworkStorageManager::NetworkStorageManager(std::shared_ptr<NetLogger> logger) : mLogger(std::move(logger))
{
    Load();
}

void NetworkStorageManager::Reset()
{
    mItems.clear();
    PersistentStorage* storage = PersistentStorage::GetInstance();
    if (storage == nullptr)
        return;
    std::string root;
    storage->GetRootPath(root);
    storage->ErasePersistentString(root, kFileName, nullptr, 0, 0);
    // Lets Save write again if Load had blocked it.
    mUnreadableFileInPlace = false;
}

bool NetworkStorageManager::Get(const std::string& key, std::vector<uint8_t>& out)
{
    const auto found = mItems.find(key);
    if (found == mItems.end())
        return false;
    out = found->second;
    return true;
}

void NetworkStorageManager::Set(const std::string& key, const std::vector<uint8_t>& bytes)
{
    mItems[key] = bytes;
    Save();
}

void NetworkStorageManager::Load()
{
    PersistentStorage* storage = PersistentStorage::GetInstance();
    if (storage == nullptr)
        return;
    std::string root;
    storage->GetRootPath(root);
    LoadedFile file;
    PersistentStorageCallback callback;
    callback.context = &file;
    callback.function = &OnFileRead;
    storage->GetPersistentString(root, kFileName, &callback, 0, 0);
    // A failed read and an empty file both end here with saving still allowed, so the next Set
    // writes a fresh file.
    if (!file.read || file.bytes.empty())
        return;
    if (networkstorage::Read(file.bytes.data(), file.bytes.size(), mItems, *mLogger))
        return;
    // A file this store cannot read (damaged, or written by a later version) would go with the next save: it
    // is moved aside whole, and the store starts empty.
    const std::string path = root + kFileName;
    const std::string kept = path + kSetAsideSuffix;
    std::string disk;
    std::string keptDisk;
    // Nothing is renamed unless both paths resolve; a failure at either step falls through to the
    // flag below.
    if (zarn::GetFullPath(path.c_str(), disk) && zarn::GetFullPath(kept.c_str(), keptDisk) &&
        std::rename(disk.c_str(), keptDisk.c_str()) == 0)
    {
        mLogger->Log("NetworkStorageManager: The file is kept as %s.\n", kept.c_str());
        return;
    }
    mUnreadableFileInPlace = true;
    mLogger->Log("NetworkStorageManager: The file cannot be kept as %s; it is left unchanged.\n", kept.c_str());
}

void NetworkStorageManager::Save()
{
    PersistentStorage* storage = PersistentStorage::GetInstance();
    if (storage == nullptr || mUnreadableFileInPlace)
        return;
    networkstorage::Write(mItems, mFileBytes);
    std::string root;
    storage->GetRootPath(root);
    storage->SetPersistentString(root, kFileName, mFileBytes.data(), uint32_t(mFileBytes.size()), nullptr, 0, 0);
}
