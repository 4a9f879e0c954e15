/*
 * Turns plain names into FMOD Studio objects and acts on them: Init brings the system up, LoadBank
 * supplies the content, and later calls build a path, look the object up and use it. The shared
 * state is mSystem, which methods test before they reach for FMOD, so calls made too early fall
 * through. Filters, snapshots and persistent sounds sit in maps keyed by a name or its hash, which
 * is how a later call finds what an earlier one started. Update must run regularly, because FMOD
 * Studio queues commands until its own update.
 */
#include "soundlib/sound_system.h"

#include "mathlib/vector.h"
#include "platform/fmod/fmod_core.h"
#include "platform/fmod/fmod_studio.h"
#include "util/logger.h"
#include "zarn_sys/file_system.h"
#include "zarn_sys/log_print.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

// Read once, while Init builds its flags; a change made while the system runs has no effect on it.
bool cSoundSystem::sLiveEditing = false;

namespace
{

constexpr size_t kMaxRootPathLength = 64;
constexpr int kVirtualChannels = 256;
constexpr int kSampleRate = 48000;
constexpr unsigned int kStreamBufferBytes = 16384;
constexpr int kMaxLoggedParameters = 1024;
// The size of the buffer handed to getDriverInfo, closing zero included, so a name holds at most
// 254 bytes.
constexpr int kDriverNameLength = 255;

// FMOD paths are a fixed prefix and the name, nothing else.
std::string Path(const char* prefix, const char* name)
{
    // The prefix must not be null, since a std::string is built from it; only the name may be, and
    // it then adds nothing. SetFilter and ClearDSP also use this to join a bus name and a suffix,
    // so "Music" and "_low" give "Music_low".
    std::string path(prefix);
    path += name != nullptr ? name : "";
    return path;
}

bool IsFinite(const zarn::Vector3& v)
{
    // False for NaN and for both infinities, in any one component.
    return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z);
}

FMOD_VECTOR ToFmod(const zarn::Vector3& v)
{
    return FMOD_VECTOR{v.x, v.y, v.z};
}

// FMOD lists a thing's banks or buses in two calls, a count and then a fill that may report fewer; a failed
// step gives an empty list, and what is returned never goes past what was both counted and filled.
template <typename Item, typename Owner>
std::vector<Item*> ListAll(const Owner& owner, FMOD_RESULT (Owner::*countOf)(int*) const,
                           FMOD_RESULT (Owner::*listOf)(Item**, int, int*) const)
{
    int capacity = 0;
    if ((owner.*countOf)(&capacity) != FMOD_OK || capacity <= 0)
        return {};
    std::vector<Item*> items(static_cast<size_t>(capacity), nullptr);
    int listed = 0;
    if ((owner.*listOf)(items.data(), capacity, &listed) != FMOD_OK)
        return {};
    // With room for 4 and 3 reported, three pointers stay; without the cut the tail would be null
    // pointers that callers follow.
    items.resize(static_cast<size_t>(std::clamp(listed, 0, capacity)));
    return items;
}

} // namespace

cSoundSystem::cSoundSystem() = default;

cSoundSystem::~cSoundSystem()
{
    // Comes before the release because it works through instance handles, which die with the
    // system.
    StopAllPersistentSounds();
    if (mSystem != nullptr)
    {
        // Filters belong to the core system, so they are detached and freed while it still exists.
        for (auto& entry : mFilters)
            DetachAndRelease(entry.second);
        mFilters.clear();
        // Frees what is left under the system too, including snapshot instances that are still
        // held, so those need no loop of their own.
        mSystem->release();
    }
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

// FMOD passes back the pointer that Init stored with setUserData, which is how a static function
// reaches the object. The driver is put back to 0 only while the default output is followed; a
// device picked by number is left alone.
FMOD_RESULT cSoundSystem::OnDeviceListChanged(FMOD::System* /*system*/, FMOD_SYSTEM_CALLBACK_TYPE type,
                                              void* /*data1*/, void* /*data2*/, void* userData)
{
    cSoundSystem* self = static_cast<cSoundSystem*>(userData);
    if (type == FMOD_SYSTEM_CALLBACK_DEVICELISTCHANGED && self != nullptr && self->mFollowDefaultOutput)
    {
        if (FMOD::System* core = self->GetCoreSystem())
            self->CheckResult(core->setDriver(0), "");
    }
    return FMOD_OK;
}

bool cSoundSystem::Init(const char* rootPath)
{
    // The root is cut to its first 64 characters and stored before the early return, so a second
    // Init changes it without touching the system. A null root keeps the earlier one.
    if (rootPath != nullptr)
        mRootPath.assign(rootPath, std::min(kMaxRootPathLength, std::char_traits<char>::length(rootPath)));
    if (mSystem != nullptr)
        return true;

    // Each later step is guarded by ok, so the first failure skips the rest and neither mSystem
    // nor core is used while null.
    bool ok = CheckResult(FMOD::Studio::System::create(&mSystem, FMOD_VERSION), "");
    FMOD::System* core = nullptr;
    ok = ok && CheckResult(mSystem->getCoreSystem(&core), "");
    // FMOD accepts the software format only before the system is initialized, so this has to stay
    // ahead of initialize.
    ok = ok && CheckResult(core->setSoftwareFormat(kSampleRate, FMOD_SPEAKERMODE_STEREO, 0), "");
    const FMOD_STUDIO_INITFLAGS studioFlags = sLiveEditing ? FMOD_STUDIO_INIT_LIVEUPDATE : FMOD_STUDIO_INIT_NORMAL;
    ok = ok && CheckResult(mSystem->initialize(kVirtualChannels, studioFlags, FMOD_INIT_NORMAL, nullptr), "");
    ok = ok && CheckResult(core->setStreamBufferSize(kStreamBufferBytes, FMOD_TIMEUNIT_RAWBYTES), "");
    // Set before the callback is registered, so that the callback finds its object from its first
    // call.
    ok = ok && CheckResult(core->setUserData(this), "");
    ok = ok && CheckResult(core->setCallback(&OnDeviceListChanged, FMOD_SYSTEM_CALLBACK_DEVICELISTCHANGED), "");
    if (!ok)
    {
        // A half-started system is released and the pointer cleared, so IsInitialized answers
        // false and Init can be tried again. The test is needed because create itself may have
        // failed.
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
    // FMOD opens the file itself and knows nothing of virtual paths, so the path is resolved to
    // one on disk first.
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
        // A failure is logged and leaves bank null; the code goes on so that the summary line is
        // still written.
        CheckResult(mSystem->loadBankFile(diskPath.c_str(), FMOD_STUDIO_LOAD_BANK_NORMAL, &bank), diskPath.c_str());
        mSystem->update();
    }

    // -1 stands for a count that is not known, which keeps it apart from a bank that really holds
    // 0. It is put back after a failed query in case FMOD wrote something else.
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

    // Every bus has its channel group from the start, so filters can attach to it at once.
    if (bank != nullptr && buses > 0)
        for (FMOD::Studio::Bus* bus : ListAll(*bank, &FMOD::Studio::Bank::getBusCount, &FMOD::Studio::Bank::getBusList))
            bus->lockChannelGroup();
    return bank;
}

void cSoundSystem::UnloadBank(FMOD::Studio::Bank* bank)
{
    if (bank != nullptr)
        bank->unload();
}

// Sends queued Studio commands on and lets FMOD advance, so without regular calls starts, stops
// and volume changes may not be heard.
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

// --- event instances and remaps ---

FMOD_RESULT cSoundSystem::CreateEventInstance(const char* eventName, FMOD::Studio::EventInstance** instance)
{
    // Only this route applies the remaps; snapshots call CreateInstance directly and keep the name
    // they were given.
    return CreateInstance("event:/", GetRemappedEvent(eventName), instance);
}

FMOD_RESULT cSoundSystem::CreateInstance(const char* prefix, const char* name, FMOD::Studio::EventInstance** instance)
{
    *instance = nullptr;
    if (mSystem == nullptr)
        return FMOD_ERR_UNINITIALIZED;
    FMOD::Studio::EventDescription* description = nullptr;
    // The lookup succeeds only if a loaded bank holds the path, so the bank has to be loaded
    // before its events are created. The result is returned unlogged, which leaves reporting to
    // the caller.
    const FMOD_RESULT found = mSystem->getEvent(Path(prefix, name).c_str(), &description);
    if (found != FMOD_OK)
        return found;
    return description->createInstance(instance);
}

void cSoundSystem::RemapSoundEvent(const char* from, const char* to)
{
    // A second remap of the same name replaces the first. A null target is stored as an empty
    // name, not as a removal of the remap.
    mEventRemaps[from != nullptr ? from : ""] = to != nullptr ? to : "";
}

const char* cSoundSystem::GetRemappedEvent(const char* name) const
{
    if (name == nullptr || mEventRemaps.empty())
        return name;
    const auto found = mEventRemaps.find(name);
    // One step only: with A mapped to B and B to C, asking for A gives B. The pointer is either
    // the caller's own or points into the map, where it holds until that entry is remapped.
    return found != mEventRemaps.end() ? found->second.c_str() : name;
}

// --- bus filters ---

void cSoundSystem::SetLowPassFilter(const char* bus, float cutoff)
{
    SetFilter(bus, "_low", FMOD_DSP_TYPE_LOWPASS, cutoff);
}

void cSoundSystem::SetHighPassFilter(const char* bus, float cutoff)
{
    SetFilter(bus, "_high", FMOD_DSP_TYPE_HIGHPASS, cutoff);
}

// Keeps one DSP for each pair of bus and filter type. The first call creates it and hooks it into
// the bus, and later calls only move its cutoff. For the bus "Music" the low-pass key is the hash
// of "Music_low" and the bus path is "bus:/Music".
void cSoundSystem::SetFilter(const char* bus, const char* suffix, FMOD_DSP_TYPE type, float cutoff)
{
    if (mSystem == nullptr)
        return;
    const std::string keyText = Path(bus, suffix);
    const HashedString key(keyText.c_str());
    const auto existing = mFilters.find(key);
    if (existing != mFilters.end())
    {
        // Parameter 0 is the cutoff frequency in Hz for both the low-pass and the high-pass type,
        // so one line serves both.
        existing->second->setParameterFloat(0, cutoff);
        return;
    }
    FMOD::System* core = GetCoreSystem();
    FMOD::DSP* dsp = nullptr;
    if (core == nullptr || !CheckResult(core->createDSPByType(type, &dsp), keyText.c_str()) || dsp == nullptr)
        return;
    FMOD::Studio::Bus* studioBus = nullptr;
    mSystem->getBus(Path("bus:/", bus).c_str(), &studioBus);
    if (studioBus != nullptr)
    {
        FMOD::ChannelGroup* group = nullptr;
        // A bus has a channel group only while it is in use or locked. LoadBank locks the buses it
        // lists, so this branch is for a bus whose group is not there yet.
        if (studioBus->getChannelGroup(&group) != FMOD_OK || group == nullptr)
        {
            studioBus->lockChannelGroup();
            // The lock is a queued command. Flushing waits until it has been carried out; without
            // that the second getChannelGroup could still find no group.
            mSystem->flushCommands();
            studioBus->getChannelGroup(&group);
        }
        // Index 0 is the head of the group's DSP chain. The group is remembered in the DSP's user
        // data only if attaching worked, and DetachAndRelease relies on that to know whether there
        // is anything to detach.
        if (group != nullptr && group->addDSP(0, dsp) == FMOD_OK)
            dsp->setUserData(group);
    }
    dsp->setParameterFloat(0, cutoff);
    // A filter of a bus that does not exist (yet) is kept all the same: setting it again changes its cutoff.
    mFilters[key] = dsp;
}

void cSoundSystem::DetachAndRelease(FMOD::DSP* dsp)
{
    void* userData = nullptr;
    // Empty user data means the filter was never attached. An attached one must be removed first,
    // because FMOD refuses to release a DSP that is still in a chain.
    if (dsp->getUserData(&userData) == FMOD_OK && userData != nullptr)
        static_cast<FMOD::ChannelGroup*>(userData)->removeDSP(dsp);
    dsp->release();
}

// The suffixes must match those used by the two setters, or the hashes differ and the filters are
// not found. A bus without filters is no error.
void cSoundSystem::ClearDSP(const char* bus)
{
    RemoveDSP(HashedString(Path(bus, "_high").c_str()));
    RemoveDSP(HashedString(Path(bus, "_low").c_str()));
}

void cSoundSystem::RemoveDSP(const HashedString& key)
{
    const auto found = mFilters.find(key);
    if (found == mFilters.end())
        return;
    // Released before the erase, since the map entry holds the pointer.
    DetachAndRelease(found->second);
    mFilters.erase(found);
}

void cSoundSystem::ClearAllDSP()
{
    for (auto& entry : mFilters)
        DetachAndRelease(entry.second);
    mFilters.clear();
}

// --- VCAs and global parameters ---

namespace
{
// Turns slashes inside the name into exclamation marks, so "Music/Boss" becomes "vca:/Music!Boss".
// The search starts at 5, the length of "vca:/", to spare the slash of the prefix.
std::string VCAPath(const char* name)
{
    std::string path = Path("vca:/", name);
    std::replace(path.begin() + 5, path.end(), '/', '!');
    return path;
}
} // namespace

// The answer says whether the VCA was found. A volume that FMOD then refuses is logged but still
// gives true, and a missing VCA gives false without a log line.
bool cSoundSystem::SetVCAVolume(const char* vca, float volume)
{
    if (mSystem == nullptr)
        return false;
    const std::string path = VCAPath(vca);
    FMOD::Studio::VCA* found = nullptr;
    mSystem->getVCA(path.c_str(), &found);
    if (found == nullptr)
        return false;
    CheckResult(found->setVolume(volume), path.c_str());
    return true;
}

bool cSoundSystem::GetVCAVolume(const char* vca, float& volume)
{
    if (mSystem == nullptr)
        return false;
    const std::string path = VCAPath(vca);
    FMOD::Studio::VCA* found = nullptr;
    mSystem->getVCA(path.c_str(), &found);
    if (found == nullptr)
        return false;
    CheckResult(found->getVolume(&volume), path.c_str());
    return true;
}

void cSoundSystem::SetGlobalParameter(const char* name, float value)
{
    // The false keeps the parameter's seek speed in force, so a parameter that has one glides to
    // the value instead of jumping.
    if (mSystem != nullptr)
        CheckResult(mSystem->setParameterByName(name, value, false), name);
}

bool cSoundSystem::GetGlobalParameter(const char* name, float& value, float& finalValue)
{
    // Without a system there is nothing to ask: the absent answer, never a call through a null system.
    if (mSystem == nullptr)
        return false;
    // The first value is the one that was set; the final value is what FMOD arrives at after
    // automation and modulation.
    return CheckResult(mSystem->getParameterByName(name, &value, &finalValue), name);
}

void cSoundSystem::LogGlobalParameters()
{
    LogPrintf(LogLevel_Normal, LogChannel_General, "[Fmod] Dumping all fmod global parameters: getParameterDescriptionList");
    if (mSystem == nullptr)
        return;
    std::vector<FMOD_STUDIO_PARAMETER_DESCRIPTION> descriptions(kMaxLoggedParameters);
    int count = 0;
    if (!CheckResult(mSystem->getParameterDescriptionList(descriptions.data(), kMaxLoggedParameters, &count), ""))
        return;
    // FMOD reports how many entries it wrote, which cannot exceed the room given, so a full list
    // may have been cut. The message therefore also appears when there are exactly 1024.
    if (count >= kMaxLoggedParameters)
        LogPrintf(LogLevel_Error, LogChannel_General, "Not enough space to log all parameters!");
    for (int i = 0; i < count && i < kMaxLoggedParameters; ++i)
        LogPrintf(LogLevel_Normal, LogChannel_General, "%s", descriptions[static_cast<size_t>(i)].name);
}

void cSoundSystem::SetListener(const zarn::Vector3& position, const zarn::Vector3& forward, const zarn::Vector3& up)
{
    if (mSystem == nullptr)
        return;
    // A position or direction that is not a number would spoil every distance FMOD works out from it.
    if (!IsFinite(position) || !IsFinite(forward) || !IsFinite(up))
        return;
    // The velocity is zero, so the listener's own movement adds no Doppler shift. When a vector is
    // rejected above, FMOD keeps the last attributes it was given.
    const FMOD_3D_ATTRIBUTES attributes{ToFmod(position), FMOD_VECTOR{0, 0, 0}, ToFmod(forward), ToFmod(up)};
    mSystem->setListenerAttributes(0, &attributes, nullptr);
}

// --- snapshots and reverb ---

void cSoundSystem::SetReverbPreset(const char* snapshot)
{
    if (mSystem == nullptr)
        return;
    FMOD::Studio::EventInstance* instance = nullptr;
    // The new snapshot is created before the old one is stopped, so a wrong name leaves the
    // current reverb playing.
    if (!CheckResult(CreateInstance("snapshot:/", snapshot, &instance), snapshot) || instance == nullptr)
        return;
    if (mReverbSnapshot != nullptr)
    {
        // The old preset fades out while the new one starts, which blends the two; TurnOffReverb
        // cuts off at once instead.
        mReverbSnapshot->stop(FMOD_STUDIO_STOP_ALLOWFADEOUT);
        mReverbSnapshot->release();
    }
    instance->start();
    mReverbSnapshot = instance;
}

void cSoundSystem::TurnOffReverb()
{
    if (mSystem == nullptr || mReverbSnapshot == nullptr)
        return;
    mReverbSnapshot->stop(FMOD_STUDIO_STOP_IMMEDIATE);
    mReverbSnapshot->release();
    mReverbSnapshot = nullptr;
}

void cSoundSystem::StartSnapshot(const char* snapshot)
{
    if (mSystem == nullptr)
        return;
    const HashedString key(snapshot);
    // A snapshot counts as playing from its start until it is stopped here by name or with the
    // rest, even if its instance has ended by itself.
    if (mSnapshots.count(key) != 0)
    {
        LogPrintf(LogLevel_Normal, LogChannel_General, "cSoundSystem::StartSnapshot() already playing snapshot named [%s]",
                  snapshot);
        return;
    }
    FMOD::Studio::EventInstance* instance = nullptr;
    if (!CheckResult(CreateInstance("snapshot:/", snapshot, &instance), snapshot) || instance == nullptr)
        return;
    instance->start();
    mSnapshots[key] = instance;
}

void cSoundSystem::StopSnapshot(const char* snapshot)
{
    if (mSystem == nullptr)
        return;
    const auto found = mSnapshots.find(HashedString(snapshot));
    if (found == mSnapshots.end())
        return;
    found->second->stop(FMOD_STUDIO_STOP_ALLOWFADEOUT);
    // Release only marks the instance, and FMOD destroys it once it has stopped, so the fade-out
    // still plays to its end. The handle must not be used after this, hence the erase.
    found->second->release();
    mSnapshots.erase(found);
}

void cSoundSystem::StopAllSnapshots()
{
    if (mSystem == nullptr)
        return;
    for (auto& entry : mSnapshots)
    {
        entry.second->stop(FMOD_STUDIO_STOP_IMMEDIATE);
        entry.second->release();
    }
    mSnapshots.clear();
}

// --- persistent sounds ---

void cSoundSystem::PlayPersistentSound(const char* id, const char* eventName)
{
    if (mSystem == nullptr)
        return;
    const auto existing = mPersistentSounds.find(id);
    // Asking again for the same event under the same identifier leaves the sound running without a
    // restart. The name compared is the one asked for, before remapping, so a new remap alone does
    // not restart it.
    if (existing != mPersistentSounds.end() && existing->second.eventName == eventName)
        return;
    FMOD::Studio::EventInstance* instance = nullptr;
    if (!CheckResult(CreateEventInstance(eventName, &instance), eventName) || instance == nullptr)
        return;
    // Called only once the new instance exists, so a failed creation leaves the old sound playing.
    // It also removes the old entry before the new one is stored.
    StopPersistentSound(id);
    instance->start();
    mPersistentSounds[id] = PersistentSound{eventName, instance};
}

void cSoundSystem::StopPersistentSound(const char* id)
{
    if (mSystem == nullptr)
        return;
    const auto found = mPersistentSounds.find(id);
    if (found == mPersistentSounds.end())
        return;
    found->second.instance->stop(FMOD_STUDIO_STOP_ALLOWFADEOUT);
    // As with snapshots, releasing right after the stop does not cut the fade-out short.
    found->second.instance->release();
    mPersistentSounds.erase(found);
}

void cSoundSystem::StopAllPersistentSounds()
{
    if (mSystem == nullptr)
        return;
    for (auto& entry : mPersistentSounds)
    {
        entry.second.instance->stop(FMOD_STUDIO_STOP_ALLOWFADEOUT);
        entry.second.instance->release();
    }
    mPersistentSounds.clear();
}

void cSoundSystem::SetPersistentSoundVolume(const char* id, float volume)
{
    if (mSystem == nullptr)
        return;
    const auto found = mPersistentSounds.find(id);
    if (found != mPersistentSounds.end())
        CheckResult(found->second.instance->setVolume(volume), "");
}

void cSoundSystem::SetPersistentSoundParameter(const char* id, const char* parameter, float value)
{
    // Nothing is held without a system; the test keeps the call off a system that is not there.
    if (mSystem == nullptr)
        return;
    const auto found = mPersistentSounds.find(id);
    if (found != mPersistentSounds.end())
        found->second.instance->setParameterByName(parameter, value, false);
}

const char* cSoundSystem::GetPersistentSound(const char* id) const
{
    if (mSystem == nullptr)
        return nullptr;
    const auto found = mPersistentSounds.find(id);
    // The pointer is into the map entry and goes stale when that sound is stopped or replaced.
    return found != mPersistentSounds.end() ? found->second.eventName.c_str() : nullptr;
}

int cSoundSystem::GetPersistentSoundPlaybackState(const char* id)
{
    if (mSystem == nullptr)
        return 1;
    const auto found = mPersistentSounds.find(id);
    if (found == mPersistentSounds.end())
        return -1;
    // Starts as stopped, so that a failed query has a defined value to return.
    FMOD_STUDIO_PLAYBACK_STATE state = FMOD_STUDIO_PLAYBACK_STOPPED;
    CheckResult(found->second.instance->getPlaybackState(&state), "");
    return static_cast<int>(state);
}

void cSoundSystem::StopAllSounds()
{
    if (mSystem == nullptr)
        return;
    // Empties the map as well as stopping the sounds; the immediate stop on the buses below then
    // cuts the fade-outs that this begins.
    StopAllPersistentSounds();
    using FMOD::Studio::Bank;
    using FMOD::Studio::Bus;
    for (Bank* bank : ListAll(*mSystem, &FMOD::Studio::System::getBankCount, &FMOD::Studio::System::getBankList))
        for (Bus* bus : ListAll(*bank, &Bank::getBusCount, &Bank::getBusList))
            bus->stopAllEvents(FMOD_STUDIO_STOP_IMMEDIATE);
}

// --- output devices ---

void cSoundSystem::GetOutputDevices(std::vector<int>& indices, std::vector<std::string>& names)
{
    indices.clear();
    names.clear();
    FMOD::System* core = GetCoreSystem();
    if (core == nullptr)
        return;
    int count = 0;
    if (!CheckResult(core->getNumDrivers(&count), "GetOutputDevices") || count <= 0)
        return;
    indices.reserve(static_cast<size_t>(count));
    names.reserve(static_cast<size_t>(count));
    for (int i = 0; i < count; ++i)
    {
        char name[kDriverNameLength] = {};
        FMOD_GUID guid{};
        int systemRate = 0;
        FMOD_SPEAKERMODE speakerMode = FMOD_SPEAKERMODE_DEFAULT;
        int speakerModeChannels = 0;
        if (CheckResult(core->getDriverInfo(i, name, kDriverNameLength, &guid, &systemRate, &speakerMode,
                                            &speakerModeChannels),
                        ""))
        {
            // The driver number is stored, not the position in the list: if driver 1 of 3 fails,
            // the indices are 0 and 2. SelectOutputDevice expects these numbers.
            indices.push_back(i);
            names.emplace_back(name);
        }
        else
        {
            LogPrintf(LogLevel_Normal, LogChannel_General, "[FMOD] Failed to query getDriverInfo %d / %d", i, count);
        }
    }
}

bool cSoundSystem::SelectOutputDevice(int driver)
{
    // Recorded before the system is tested, so the choice to follow the default is kept even when
    // the call returns false. Any other number turns following off.
    mFollowDefaultOutput = driver == -1;
    // Without a system no device can be chosen: false, never a call through a null core system.
    FMOD::System* core = GetCoreSystem();
    if (core == nullptr)
        return false;
    return CheckResult(core->setDriver(driver == -1 ? 0 : driver), "");
}
