#pragma once
// The Studio system of the sound layer: banks loaded from their text descriptions (bank_description.h),
// their buses, and the per-frame update. Output is silent; playback state advances only on update().
//
// Handles stay valid objects for the life of the Studio system that gave them: a bank that was unloaded
// answers FMOD_ERR_INVALID_HANDLE instead of touching freed memory. release() frees everything, after which
// no handle of the system may be used.

#include "platform/fmod/fmod_common.h"

#include <memory>
#include <string>
#include <vector>

namespace fmodlayer
{
struct BankDescription;
}

namespace FMOD
{

class System;

namespace Studio
{

class System;
class Bank;

class Bus
{
public:
    FMOD_RESULT lockChannelGroup();
    FMOD_RESULT getPath(char* path, int size, int* retrieved) const;

    bool IsChannelGroupLocked() const { return mChannelGroupLocked; }

private:
    friend class Bank;
    Bus(Bank* owner, std::string path) : mOwner(owner), mPath(std::move(path)) {}

    Bank* mOwner;
    std::string mPath;
    bool mChannelGroupLocked = false;
};

class Bank
{
public:
    ~Bank();
    FMOD_RESULT getVCACount(int* count) const;
    FMOD_RESULT getBusCount(int* count) const;
    FMOD_RESULT getEventCount(int* count) const;
    FMOD_RESULT getStringCount(int* count) const;
    // Fills up to capacity entries; count receives how many were written.
    FMOD_RESULT getBusList(Bus** array, int capacity, int* count) const;
    FMOD_RESULT unload();
    bool isValid() const { return mLoaded; }

private:
    friend class System;
    friend class Bus;
    Bank(System* owner, std::string diskPath, std::unique_ptr<fmodlayer::BankDescription> description);

    System* mOwner;
    std::string mDiskPath;
    std::unique_ptr<fmodlayer::BankDescription> mDescription;
    std::vector<std::unique_ptr<Bus>> mBuses;
    bool mLoaded = true;
};

class System
{
public:
    // headerVersion must be FMOD_VERSION.
    static FMOD_RESULT create(System** system, unsigned int headerVersion = FMOD_VERSION);

    FMOD_RESULT getCoreSystem(FMOD::System** coreSystem) const;
    FMOD_RESULT initialize(int maxChannels, FMOD_STUDIO_INITFLAGS studioFlags, FMOD_INITFLAGS flags,
                           void* extraDriverData);
    FMOD_RESULT update();
    FMOD_RESULT flushCommands();
    // Loading the same disk path again while it is loaded gives FMOD_ERR_EVENT_ALREADY_LOADED.
    FMOD_RESULT loadBankFile(const char* fileName, FMOD_STUDIO_LOAD_BANK_FLAGS flags, Bank** bank);
    FMOD_RESULT getBankCount(int* count) const;
    FMOD_RESULT getBankList(Bank** array, int capacity, int* count) const;
    // Unloads every bank and frees the system; the pointer is gone afterwards.
    FMOD_RESULT release();

    bool IsInitialized() const { return mInitialized; }
    bool IsLiveUpdateEnabled() const { return mLiveUpdate; }
    uint64_t GetUpdateCount() const { return mUpdateCount; }

private:
    System();
    ~System();

    std::unique_ptr<FMOD::System> mCoreSystem;
    // Loaded and unloaded banks alike, so a stale handle is still an object that can say so.
    std::vector<std::unique_ptr<Bank>> mBanks;
    bool mInitialized = false;
    bool mLiveUpdate = false;
    uint64_t mUpdateCount = 0;
};

} // namespace Studio
} // namespace FMOD
