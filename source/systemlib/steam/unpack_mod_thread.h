#pragma once
// Unpacks one downloaded subscribed mod off the main thread: takes the mod-folder lock, writes the cache and
// the mod folder, releases the lock and stops, so that the workshop's Update reaps it.

#include "systemlib/thread.h"

#include <cstdint>
#include <string>
#include <vector>

class SteamModWorkshop;

class cUnpackModThread final : public cThread
{
public:
    cUnpackModThread(SteamModWorkshop* owner, std::string idText, std::string folderName, std::string version,
                     std::vector<uint8_t> archive);
    ~cUnpackModThread() override;

protected:
    int32_t Run() override;

private:
    SteamModWorkshop* mOwner;
    std::string mIdText;
    std::string mFolderName;
    std::string mVersion;
    std::vector<uint8_t> mArchive;
};
