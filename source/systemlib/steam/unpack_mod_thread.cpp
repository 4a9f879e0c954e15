/*
 * Polls for the owner's mod-folder lock, has the owner install the download, then unlocks and
 * marks itself stopped.
 */
#include "systemlib/steam/unpack_mod_thread.h"

#include "systemlib/steam/steam_mod_workshop.h"

#include <chrono>
#include <thread>

cUnpackModThread::cUnpackModThread(SteamModWorkshop* owner, std::string idText, std::string folderName,
                                   std::string version, const steam::RemoteStorageDownloadUGCResult_t& download)
    : cThread("cUnpackModThread", 1), mOwner(owner), mIdText(std::move(idText)), mFolderName(std::move(folderName)),
      mVersion(std::move(version)), mDownload(download)
{
}

cUnpackModThread::~cUnpackModThread()
{
    // Joined here because Run reads this class's members, which are destroyed as soon as this body
    // ends.
    Join();
}

int32_t cUnpackModThread::Run()
{
    // A holder that never lets go must not keep the owner from stopping this thread.
    while (!mOwner->TryLockModDir())
    {
        // Checked after a failed try, so a stop during the wait leaves with no lock held and
        // nothing installed.
        if (!IsRunning())
            return 0;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    mOwner->StoreDownloadAndInstall(mIdText, mFolderName, mVersion, mDownload);
    mOwner->UnlockModDir();
    mIdText.clear();
    mFolderName.clear();
    mVersion.clear();
    RequestStop();
    return 0;
}
