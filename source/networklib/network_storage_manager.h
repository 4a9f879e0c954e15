#pragma once
// The network game's keyed byte store that outlives games and processes: the host's banned list lives in it.
// Made once by the network manager and shared with every client it makes. It is kept in the file
// "network_banlist" under the persistent storage's root, read once when the store is made and written whole
// (atomically, through the persistent storage) after every Set. A file it cannot read is moved aside as
// "network_banlist.bad" (or, where that fails, left as it is and the store kept in memory). Without a persistent
// storage it is held in memory only. Main thread only.

#include "networklib/network_storage_file.h"
#include "zarn_net/lobby/network_storage.h"

#include <memory>

class NetLogger;

class NetworkStorageManager : public NetworkStorage
{
public:
    static constexpr const char* kFileName = "network_banlist";

    explicit NetworkStorageManager(std::shared_ptr<NetLogger> logger);
    ~NetworkStorageManager() override = default;

    // Erases the file and forgets the items, so that nothing of the old list comes back.
    virtual void Reset();
    bool Get(const std::string& key, std::vector<uint8_t>& out) override;
    void Set(const std::string& key, const std::vector<uint8_t>& bytes) override;

private:
    void Load();
    void Save();

    std::shared_ptr<NetLogger> mLogger;
    std::vector<uint8_t> mFileBytes;
    networkstorage::Items mItems;
    // The file could not be read nor moved aside: saving would replace it.
    bool mUnreadableFileInPlace = false;
};
