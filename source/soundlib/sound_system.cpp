#include "soundlib/sound_system.h"

#include "platform/fmod/fmod_core.h"
#include "platform/fmod/fmod_studio.h"
#include "util/logger.h"
#include "zarn_sys/file_system.h"
#include "zarn_sys/log_print.h"

#include <algorithm>
#include <vector>

bool cSoundSystem::sLiveEditing = false;

namespace
{

constexpr size_t kMaxRootPathLength = 64;
constexpr int kVirtualChannels = 256;
constexpr int kSampleRate = 48000;
constexpr unsigned int kStreamBufferBytes = 16384;

FMOD_RESULT OnDeviceListChanged(FMOD::System* /*system*/, FMOD_SYSTEM_CALLBACK_TYPE /*type*/, void* /*data1*/,
                                void* /*data2*/, void* /*userData*/)
{
    // The silent output has one device that never changes.
    return FMOD_OK;
}

} // namespace

cSoundSystem::cSoundSystem() = default;

cSoundSystem::~cSoundSystem()
{
    if (mSystem != nullptr)
        mSystem->release();
    mSystem = nullptr;
}

bool cSoundSystem::CheckResult(FMOD_RESULT result, const char* context)
{
    if (result == FMOD_OK)
        return true;
    LogPrintf(LogLevel_Error, LogChannel_General, "[FMOD] Error: %s (%s) %s", FMOD_ErrorString(result),
              context != nullptr ? context : "", "");
    return false;
}

bool cSoundSystem::Init(const char* rootPath)
{
    if (rootPath != nullptr)
        mRootPath.assign(rootPath, std::min(kMaxRootPathLength, std::char_traits<char>::length(rootPath)));
    if (mSystem != nullptr)
        return true;

    bool ok = CheckResult(FMOD::Studio::System::create(&mSystem, FMOD_VERSION), "");
    FMOD::System* core = nullptr;
    ok = ok && CheckResult(mSystem->getCoreSystem(&core), "");
    ok = ok && CheckResult(core->setSoftwareFormat(kSampleRate, FMOD_SPEAKERMODE_STEREO, 0), "");
    const FMOD_STUDIO_INITFLAGS studioFlags = sLiveEditing ? FMOD_STUDIO_INIT_LIVEUPDATE : FMOD_STUDIO_INIT_NORMAL;
    ok = ok && CheckResult(mSystem->initialize(kVirtualChannels, studioFlags, FMOD_INIT_NORMAL, nullptr), "");
    ok = ok && CheckResult(core->setStreamBufferSize(kStreamBufferBytes, FMOD_TIMEUNIT_RAWBYTES), "");
    ok = ok && CheckResult(core->setUserData(this), "");
    ok = ok && CheckResult(core->setCallback(&OnDeviceListChanged, FMOD_SYSTEM_CALLBACK_DEVICELISTCHANGED), "");
    if (!ok)
    {
        if (mSystem != nullptr)
            mSystem->release();
        mSystem = nullptr;
        return false;
    }
    LogPrintf(LogLevel_Normal, LogChannel_General, "[FMOD] Init complete. Version: v%0x\n", FMOD_VERSION);
    return true;
}

FMOD::Studio::Bank* cSoundSystem::LoadBank(const char* virtualPath)
{
    const char* shown = virtualPath != nullptr ? virtualPath : "";
    LogPrintf(LogLevel_Normal, LogChannel_General, "Loading bank %s", shown);
    std::string diskPath;
    if (virtualPath == nullptr || !zarn::GetExistingFullPath(virtualPath, diskPath))
    {
        LogPrintf(LogLevel_Error, LogChannel_General, "--- ERROR LOADING %s", shown);
        LogPrintf(LogLevel_Error, LogChannel_General, "Break at: %s(%d) :", "source/soundlib/sound_system.cpp",
                  __LINE__);
        return nullptr;
    }
    FMOD::Studio::Bank* bank = nullptr;
    if (mSystem != nullptr)
    {
        CheckResult(mSystem->loadBankFile(diskPath.c_str(), FMOD_STUDIO_LOAD_BANK_NORMAL, &bank), diskPath.c_str());
        mSystem->update();
    }

    int vcas = -1;
    int buses = -1;
    int events = -1;
    int strings = -1;
    if (bank != nullptr)
    {
        if (bank->getVCACount(&vcas) != FMOD_OK)
            vcas = -1;
        if (bank->getBusCount(&buses) != FMOD_OK)
            buses = -1;
        if (bank->getEventCount(&events) != FMOD_OK)
            events = -1;
        if (bank->getStringCount(&strings) != FMOD_OK)
            strings = -1;
    }
    zarn::LogPrint("Loaded '%s' [%p] with %d vcas, %d groups, %d events, %d strings.\n", shown,
                   static_cast<void*>(bank), vcas, buses, events, strings);

    if (bank != nullptr && buses > 0)
    {
        // Every bus has its channel group from the start, so filters can attach to it at once.
        std::vector<FMOD::Studio::Bus*> list(static_cast<size_t>(buses), nullptr);
        int count = 0;
        if (bank->getBusList(list.data(), buses, &count) == FMOD_OK)
            for (int i = 0; i < count && i < buses; ++i)
                list[static_cast<size_t>(i)]->lockChannelGroup();
    }
    return bank;
}

void cSoundSystem::UnloadBank(FMOD::Studio::Bank* bank)
{
    if (bank != nullptr)
        bank->unload();
}

void cSoundSystem::Update()
{
    if (mSystem != nullptr)
        mSystem->update();
}

FMOD::System* cSoundSystem::GetCoreSystem()
{
    if (mSystem == nullptr)
        return nullptr;
    FMOD::System* core = nullptr;
    if (!CheckResult(mSystem->getCoreSystem(&core), ""))
        return nullptr;
    return core;
}
