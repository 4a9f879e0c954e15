#pragma once
// Unpacks one downloaded subscribed mod off the main thread: takes the mod-folder lock, reads the download,
// writes the cache and the mod folder, releases the lock and stops, so that the workshop's Update reaps it.
// A thread waiting for the lock holds only the download's record, never its bytes.

#include "platform/steam/steam_records.h"
#include "systemlib/thread.h"

#include <cstdint>
#include <string>

class SteamModWorkshop;

class cUnpackModThread final : public cThread
{
public:
    cUnpackModThread(SteamModWorkshop* owner, std::string idText, std::string folderName, std::string version,
                     const steam::RemoteStorageDownloadUGCResult_t& download);
    ~cUnpackModThread() override;

protected:
    int32_t Run() override;

private:
    SteamModWorkshop* mOwner;
    std::string mIdText;
    std::string mFolderName;
    std::string mVersion;
    steam::RemoteStorageDownloadUGCResult_t mDownload;
};
