/*
 * Implements an event-based sound interface on top of a software mixer. Bank files describe
 * events, snapshots, buses, VCAs and parameters, which callers look up by name. An event instance
 * is handed out as an encoded number that System::Resolve() turns back into a table slot. Setters
 * store values; update() then gathers bus levels, advances timelines, moves instances through
 * their states and passes the result to mixer voices and streams. A system has to be created and
 * initialised before banks load. Unloaded banks stay as objects until the system goes, so old
 * pointers to their parts can still answer that they are invalid.
 */
#include "platform/fmod/fmod_studio.h"

#include "platform/fmod/bank_description.h"
#include "platform/fmod/event_sound.h"
#include "platform/fmod/fmod_core.h"
#include "platform/fmod/fmod_knobs.h"
#include "platform/fmod/mixer.h"
#include "platform/fmod/spatial.h"
#include "platform/fmod/stream_thread.h"
#include "platform/fmod/vorbis_stream.h"
#include "zarn_sys/log_print.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <map>
#include <new>
#include <strings.h>

namespace fmodlayer
{

// One slot of the instance table, used by one instance after another. The live flag tells whether
// it is taken, and the generation tells its successive users apart, so a handle to an earlier one
// no longer resolves.
struct InstanceState
{
    uint32_t generation = 1;
    uint32_t slot = 0;
    // Names the instance in the journal. Unlike the slot number it is not taken over by the next
    // instance in the same slot.
    uint32_t id = 0;
    bool live = false;
    // The caller has let go of the instance: update() destroys it once it is stopped, and until
    // then the handle still works.
    bool released = false;
    FMOD::Studio::EventDescription* description = nullptr;
    FMOD_STUDIO_PLAYBACK_STATE state = FMOD_STUDIO_PLAYBACK_STOPPED;
    double timelineMs = 0.0;
    float volume = 1.0f;
    float pitch = 1.0f;
    // Parallel to the parameter names in the event's description: value i belongs to name i.
    std::vector<float> parameters;
    FMOD_3D_ATTRIBUTES attributes{};
    FMOD::ChannelGroup channelGroup;
    bool paused = false;
    // The mixer's voice playing the event's sound, or -1; a streamed sound's stream beside it.
    int voice = -1;
    std::shared_ptr<VorbisStreamJob> stream;
    // The timeline was moved since the voice was last told.
    bool seek = false;
    // The sound's stream failed: the instance plays on, silent.
    bool soundFailed = false;
};

// Holds the slots of one system. Destroyed instances leave their slot in place and put its number
// on the free list, so the table grows only when that list is empty.
class InstanceTable
{
public:
    // Slots never move, so a channel group handed out stays an object.
    std::vector<std::unique_ptr<InstanceState>> slots;
    std::vector<uint32_t> freeSlots;
    int live = 0;
    uint32_t nextId = 1;
};

} // namespace fmodlayer

namespace FMOD
{
namespace Studio
{

namespace
{

// A handle: the system's index in the top byte, the slot in the next three, the slot's generation below. It
// is no address, so code that took it for one would fault at once.
constexpr int kSlotBits = 24;
// Serves both as the limit on slots and as the mask that takes the slot out of a handle, so it
// must remain an unbroken run of one bits, here 0xFFFFFF. The largest slot number in use is one
// less.
constexpr uint32_t kMaxSlots = (1u << kSlotBits) - 1u;
// FMOD plays a pitch of at most 100 times the sound's own.
constexpr double kMaxPitch = 100.0;
// Indexed by the top byte of a handle. Entry 0 stays empty because create() starts at 1, which is
// why a null handle resolves to nothing.
System* sSystems[256] = {};

// System 1, slot 2 and generation 3 give 0x0100000200000003. The shifts need a 64-bit uintptr_t,
// and Resolve() must take the fields apart in the same way.
EventInstance* MakeHandle(uint8_t system, uint32_t slot, uint32_t generation)
{
    const uintptr_t value = (uintptr_t(system) << 56) | (uintptr_t(slot) << 32) | uintptr_t(generation);
    return reinterpret_cast<EventInstance*>(value);
}

bool SamePath(const std::string& a, const char* b)
{
    return strcasecmp(a.c_str(), b) == 0;
}

// Reports the size needed, terminator included, even when the copy is cut or refused. "bus:/sfx"
// with a size of 5 copies "bus:", sets 9 as the needed size and still returns FMOD_OK. A null path
// with size 0 asks for the size alone.
FMOD_RESULT CopyPath(const std::string& source, char* path, int size, int* retrieved)
{
    const int needed = static_cast<int>(source.size()) + 1;
    if (retrieved != nullptr)
        *retrieved = needed;
    if (path == nullptr || size <= 0)
        return path == nullptr && size == 0 ? FMOD_OK : FMOD_ERR_INVALID_PARAM;
    const size_t copied = std::min(static_cast<size_t>(size - 1), source.size());
    std::memcpy(path, source.data(), copied);
    path[copied] = '\0';
    return FMOD_OK;
}

bool IsFinite(const FMOD_VECTOR& v)
{
    return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z);
}

// The setters test with this so that no NaN or infinity gets into the distance and panning
// arithmetic, where it would spread into the voice gains.
bool IsFinite(const FMOD_3D_ATTRIBUTES& a)
{
    return IsFinite(a.position) && IsFinite(a.velocity) && IsFinite(a.forward) && IsFinite(a.up);
}

const char* StateName(FMOD_STUDIO_PLAYBACK_STATE state)
{
    switch (state)
    {
    case FMOD_STUDIO_PLAYBACK_PLAYING:
        return "playing";
    case FMOD_STUDIO_PLAYBACK_SUSTAINING:
        return "sustaining";
    case FMOD_STUDIO_PLAYBACK_STOPPED:
        return "stopped";
    case FMOD_STUDIO_PLAYBACK_STARTING:
        return "starting";
    case FMOD_STUDIO_PLAYBACK_STOPPING:
        return "stopping";
    }
    return "?";
}

} // namespace

// --- Bus ---

Bus::Bus(Bank* owner, std::string path) : mOwner(owner), mPath(std::move(path)) {}

// Only notes the wish. FlushLocks() makes the group, so getChannelGroup() answers
// FMOD_ERR_STUDIO_NOT_LOADED until the next flushCommands() or successful update().
FMOD_RESULT Bus::lockChannelGroup()
{
    if (!mOwner->isValid())
        return FMOD_ERR_INVALID_HANDLE;
    mLockRequested = true;
    return FMOD_OK;
}

FMOD_RESULT Bus::getChannelGroup(ChannelGroup** group) const
{
    if (group == nullptr)
        return FMOD_ERR_INVALID_PARAM;
    *group = nullptr;
    if (!mOwner->isValid())
        return FMOD_ERR_INVALID_HANDLE;
    if (mChannelGroup == nullptr)
        return FMOD_ERR_STUDIO_NOT_LOADED;
    *group = mChannelGroup.get();
    return FMOD_OK;
}

// Works by path rather than by owner, so events from other loaded banks that play through this bus
// or one below it stop as well.
FMOD_RESULT Bus::stopAllEvents(FMOD_STUDIO_STOP_MODE mode)
{
    if (!mOwner->isValid())
        return FMOD_ERR_INVALID_HANDLE;
    mOwner->mOwner->StopBusEvents(mPath, mode);
    return FMOD_OK;
}

FMOD_RESULT Bus::getPath(char* path, int size, int* retrieved) const
{
    if (!mOwner->isValid())
        return FMOD_ERR_INVALID_HANDLE;
    return CopyPath(mPath, path, size, retrieved);
}

// Stores the value only. GatherBusLevels() picks up volume, mute and pause at the next update(),
// so a change is not heard before then.
FMOD_RESULT Bus::setVolume(float volume)
{
    if (!mOwner->isValid())
        return FMOD_ERR_INVALID_HANDLE;
    if (!std::isfinite(volume) || volume < 0.0f)
        return FMOD_ERR_INVALID_PARAM;
    mVolume = volume;
    return FMOD_OK;
}

FMOD_RESULT Bus::getVolume(float* volume, float* finalVolume) const
{
    if (!mOwner->isValid())
        return FMOD_ERR_INVALID_HANDLE;
    if (volume != nullptr)
        *volume = mVolume;
    // Muting shows only in the final volume; the stored volume survives it and applies again after
    // setMute(false).
    if (finalVolume != nullptr)
        *finalVolume = mMute ? 0.0f : mVolume;
    return FMOD_OK;
}

FMOD_RESULT Bus::setMute(bool mute)
{
    if (!mOwner->isValid())
        return FMOD_ERR_INVALID_HANDLE;
    mMute = mute;
    return FMOD_OK;
}

FMOD_RESULT Bus::getMute(bool* mute) const
{
    if (!mOwner->isValid())
        return FMOD_ERR_INVALID_HANDLE;
    if (mute == nullptr)
        return FMOD_ERR_INVALID_PARAM;
    *mute = mMute;
    return FMOD_OK;
}

FMOD_RESULT Bus::setPaused(bool paused)
{
    if (!mOwner->isValid())
        return FMOD_ERR_INVALID_HANDLE;
    mPaused = paused;
    return FMOD_OK;
}

FMOD_RESULT Bus::getPaused(bool* paused) const
{
    if (!mOwner->isValid())
        return FMOD_ERR_INVALID_HANDLE;
    if (paused == nullptr)
        return FMOD_ERR_INVALID_PARAM;
    *paused = mPaused;
    return FMOD_OK;
}

// --- VCA ---

FMOD_RESULT VCA::setVolume(float volume)
{
    if (!mOwner->isValid())
        return FMOD_ERR_INVALID_HANDLE;
    // The forced failure is tested after the handle but before the value, so a stale VCA still
    // reports its invalid handle, and a forced failure leaves the volume as it was.
    if (fmodlayer::CallFails("VCA::setVolume"))
        return FMOD_ERR_INTERNAL;
    if (!std::isfinite(volume) || volume < 0.0f)
        return FMOD_ERR_INVALID_PARAM;
    mVolume = volume;
    return FMOD_OK;
}

FMOD_RESULT VCA::getVolume(float* volume, float* finalVolume) const
{
    if (!mOwner->isValid())
        return FMOD_ERR_INVALID_HANDLE;
    if (volume != nullptr)
        *volume = mVolume;
    if (finalVolume != nullptr)
        *finalVolume = mVolume;
    return FMOD_OK;
}

// --- EventDescription ---

EventDescription::EventDescription(Bank* owner, const fmodlayer::EventDescriptionData* data, bool snapshot,
                                   std::shared_ptr<const fmodlayer::EventSound> sound)
    : mOwner(owner), mData(data), mSnapshot(snapshot), mSound(std::move(sound)), mLengthSeconds(data->lengthSeconds)
{
    // A one-shot sound gives an event without a length its own.
    if (mLengthSeconds == 0.0f && mSound != nullptr && !mSound->loop)
        mLengthSeconds = float(mSound->Seconds());
}

bool EventDescription::IsLoaded() const
{
    return mOwner->isValid();
}

FMOD_RESULT EventDescription::createInstance(EventInstance** instance)
{
    if (instance == nullptr)
        return FMOD_ERR_INVALID_PARAM;
    *instance = nullptr;
    if (!mOwner->isValid())
        return FMOD_ERR_INVALID_HANDLE;
    if (fmodlayer::CallFails("EventDescription::createInstance"))
        return FMOD_ERR_INTERNAL;
    return mOwner->mOwner->CreateInstance(this, instance);
}

FMOD_RESULT EventDescription::is3D(bool* is3D) const
{
    if (!mOwner->isValid())
        return FMOD_ERR_INVALID_HANDLE;
    if (is3D == nullptr)
        return FMOD_ERR_INVALID_PARAM;
    *is3D = mData->is3D;
    return FMOD_OK;
}

FMOD_RESULT EventDescription::isSnapshot(bool* isSnapshot) const
{
    if (!mOwner->isValid())
        return FMOD_ERR_INVALID_HANDLE;
    if (isSnapshot == nullptr)
        return FMOD_ERR_INVALID_PARAM;
    *isSnapshot = mSnapshot;
    return FMOD_OK;
}

FMOD_RESULT EventDescription::getSoundSize(float* size) const
{
    if (!mOwner->isValid())
        return FMOD_ERR_INVALID_HANDLE;
    if (size == nullptr)
        return FMOD_ERR_INVALID_PARAM;
    *size = mData->soundSize;
    return FMOD_OK;
}

FMOD_RESULT EventDescription::getMinMaxDistance(float* minimum, float* maximum) const
{
    if (!mOwner->isValid())
        return FMOD_ERR_INVALID_HANDLE;
    if (minimum != nullptr)
        *minimum = mData->minDistance;
    if (maximum != nullptr)
        *maximum = mData->maxDistance;
    return FMOD_OK;
}

// Rounds to the nearest millisecond: 2.5 seconds give 2500. A result of 0 marks an event with no
// end of its own, which update() plays on until it is stopped.
FMOD_RESULT EventDescription::getLength(int* length) const
{
    if (!mOwner->isValid())
        return FMOD_ERR_INVALID_HANDLE;
    if (length == nullptr)
        return FMOD_ERR_INVALID_PARAM;
    *length = static_cast<int>(std::lround(double(mLengthSeconds) * 1000.0));
    return FMOD_OK;
}

FMOD_RESULT EventDescription::getPath(char* path, int size, int* retrieved) const
{
    if (!mOwner->isValid())
        return FMOD_ERR_INVALID_HANDLE;
    return CopyPath(mData->path, path, size, retrieved);
}

// --- EventInstance ---

bool EventInstance::isValid() const
{
    // The this pointer is a number, not the address of an object. No method of this class may
    // touch a member or become virtual; each one has to go through Resolve() first.
    return System::Resolve(this) != nullptr;
}

// Marks the instance only; the next update() makes it play and finds it a voice. As the timeline
// goes back to 0 and seek is set, starting an instance that already plays makes it begin again.
FMOD_RESULT EventInstance::start()
{
    System* system = nullptr;
    fmodlayer::InstanceState* s = System::Resolve(this, &system);
    if (s == nullptr)
        return FMOD_ERR_INVALID_HANDLE;
    if (fmodlayer::CallFails("EventInstance::start"))
        return FMOD_ERR_INTERNAL;
    s->state = FMOD_STUDIO_PLAYBACK_STARTING;
    s->timelineMs = 0.0;
    s->seek = true;
    system->Journal(*s, "starting");
    return FMOD_OK;
}

// An immediate stop changes the state here, but the voice is given back at the next update(). The
// other mode passes through the stopping state, which the next update() ends. Stopping a stopped
// instance succeeds and writes nothing to the journal.
FMOD_RESULT EventInstance::stop(FMOD_STUDIO_STOP_MODE mode)
{
    System* system = nullptr;
    fmodlayer::InstanceState* s = System::Resolve(this, &system);
    if (s == nullptr)
        return FMOD_ERR_INVALID_HANDLE;
    if (s->state == FMOD_STUDIO_PLAYBACK_STOPPED)
        return FMOD_OK;
    if (mode == FMOD_STUDIO_STOP_IMMEDIATE)
    {
        s->state = FMOD_STUDIO_PLAYBACK_STOPPED;
        system->Journal(*s, "stopped");
    }
    else if (s->state != FMOD_STUDIO_PLAYBACK_STOPPING)
    {
        s->state = FMOD_STUDIO_PLAYBACK_STOPPING;
        system->Journal(*s, "stopping");
    }
    return FMOD_OK;
}

// Destroys nothing by itself. An instance that plays goes on until it stops, and one that is
// stopped goes at the next update(). A repeated call before that succeeds without a second journal
// line.
FMOD_RESULT EventInstance::release()
{
    System* system = nullptr;
    fmodlayer::InstanceState* s = System::Resolve(this, &system);
    if (s == nullptr)
        return FMOD_ERR_INVALID_HANDLE;
    if (!s->released)
    {
        s->released = true;
        system->Journal(*s, "released");
    }
    return FMOD_OK;
}

FMOD_RESULT EventInstance::getPlaybackState(FMOD_STUDIO_PLAYBACK_STATE* state) const
{
    if (state == nullptr)
        return FMOD_ERR_INVALID_PARAM;
    const fmodlayer::InstanceState* s = System::Resolve(this);
    if (s == nullptr)
        return FMOD_ERR_INVALID_HANDLE;
    if (fmodlayer::CallFails("EventInstance::getPlaybackState"))
        return FMOD_ERR_INTERNAL;
    *state = s->state;
    return FMOD_OK;
}

FMOD_RESULT EventInstance::getDescription(EventDescription** description) const
{
    if (description == nullptr)
        return FMOD_ERR_INVALID_PARAM;
    *description = nullptr;
    const fmodlayer::InstanceState* s = System::Resolve(this);
    if (s == nullptr)
        return FMOD_ERR_INVALID_HANDLE;
    *description = s->description;
    return FMOD_OK;
}

// Accepts a negative volume, unlike the pitch and the bus volumes. The sign is carried into the
// voice's gain, while update() uses the magnitude for the audibility.
FMOD_RESULT EventInstance::setVolume(float volume)
{
    fmodlayer::InstanceState* s = System::Resolve(this);
    if (s == nullptr)
        return FMOD_ERR_INVALID_HANDLE;
    if (!std::isfinite(volume))
        return FMOD_ERR_INVALID_PARAM;
    s->volume = volume;
    return FMOD_OK;
}

FMOD_RESULT EventInstance::getVolume(float* volume, float* finalVolume) const
{
    const fmodlayer::InstanceState* s = System::Resolve(this);
    if (s == nullptr)
        return FMOD_ERR_INVALID_HANDLE;
    if (volume != nullptr)
        *volume = s->volume;
    if (finalVolume != nullptr)
        *finalVolume = s->volume;
    return FMOD_OK;
}

// A pitch of 0 is allowed and holds the timeline still. Values above kMaxPitch are stored and read
// back as given; update() caps them where it advances the timeline.
FMOD_RESULT EventInstance::setPitch(float pitch)
{
    fmodlayer::InstanceState* s = System::Resolve(this);
    if (s == nullptr)
        return FMOD_ERR_INVALID_HANDLE;
    if (!std::isfinite(pitch) || pitch < 0.0f)
        return FMOD_ERR_INVALID_PARAM;
    s->pitch = pitch;
    return FMOD_OK;
}

FMOD_RESULT EventInstance::getPitch(float* pitch, float* finalPitch) const
{
    const fmodlayer::InstanceState* s = System::Resolve(this);
    if (s == nullptr)
        return FMOD_ERR_INVALID_HANDLE;
    if (pitch != nullptr)
        *pitch = s->pitch;
    if (finalPitch != nullptr)
        *finalPitch = s->pitch;
    return FMOD_OK;
}

FMOD_RESULT EventInstance::setParameterByName(const char* name, float value, bool /*ignoreSeekSpeed*/)
{
    fmodlayer::InstanceState* s = System::Resolve(this);
    if (s == nullptr)
        return FMOD_ERR_INVALID_HANDLE;
    if (name == nullptr || !std::isfinite(value))
        return FMOD_ERR_INVALID_PARAM;
    // Names are compared without regard to case. The index found also fits the instance's values,
    // because CreateInstance() sizes them from this same list.
    const std::vector<std::string>& names = s->description->GetData().parameters;
    for (size_t i = 0; i < names.size(); ++i)
        if (strcasecmp(names[i].c_str(), name) == 0)
        {
            s->parameters[i] = value;
            return FMOD_OK;
        }
    return FMOD_ERR_EVENT_NOTFOUND;
}

FMOD_RESULT EventInstance::getParameterByName(const char* name, float* value, float* finalValue) const
{
    const fmodlayer::InstanceState* s = System::Resolve(this);
    if (s == nullptr)
        return FMOD_ERR_INVALID_HANDLE;
    if (name == nullptr)
        return FMOD_ERR_INVALID_PARAM;
    const std::vector<std::string>& names = s->description->GetData().parameters;
    for (size_t i = 0; i < names.size(); ++i)
        if (strcasecmp(names[i].c_str(), name) == 0)
        {
            if (value != nullptr)
                *value = s->parameters[i];
            if (finalValue != nullptr)
                *finalValue = s->parameters[i];
            return FMOD_OK;
        }
    return FMOD_ERR_EVENT_NOTFOUND;
}

FMOD_RESULT EventInstance::set3DAttributes(const FMOD_3D_ATTRIBUTES* attributes)
{
    fmodlayer::InstanceState* s = System::Resolve(this);
    if (s == nullptr)
        return FMOD_ERR_INVALID_HANDLE;
    if (attributes == nullptr || !IsFinite(*attributes))
        return FMOD_ERR_INVALID_PARAM;
    // Kept until the next update(), which works out distance, roll-off and panning from it for
    // events that are 3D.
    s->attributes = *attributes;
    return FMOD_OK;
}

FMOD_RESULT EventInstance::get3DAttributes(FMOD_3D_ATTRIBUTES* attributes) const
{
    const fmodlayer::InstanceState* s = System::Resolve(this);
    if (s == nullptr)
        return FMOD_ERR_INVALID_HANDLE;
    if (attributes == nullptr)
        return FMOD_ERR_INVALID_PARAM;
    *attributes = s->attributes;
    return FMOD_OK;
}

FMOD_RESULT EventInstance::getChannelGroup(ChannelGroup** group) const
{
    if (group == nullptr)
        return FMOD_ERR_INVALID_PARAM;
    *group = nullptr;
    fmodlayer::InstanceState* s = System::Resolve(this);
    if (s == nullptr)
        return FMOD_ERR_INVALID_HANDLE;
    if (fmodlayer::CallFails("EventInstance::getChannelGroup"))
        return FMOD_ERR_INTERNAL;
    // A started instance has no group to show until an update() has made it play. The pointer
    // leads into the table slot, which a later instance may take over, so it should not be kept
    // beyond the life of this one.
    if (s->state != FMOD_STUDIO_PLAYBACK_PLAYING && s->state != FMOD_STUDIO_PLAYBACK_SUSTAINING &&
        s->state != FMOD_STUDIO_PLAYBACK_STOPPING)
        return FMOD_ERR_STUDIO_NOT_LOADED;
    *group = &s->channelGroup;
    return FMOD_OK;
}

FMOD_RESULT EventInstance::getTimelinePosition(int* position) const
{
    if (position == nullptr)
        return FMOD_ERR_INVALID_PARAM;
    const fmodlayer::InstanceState* s = System::Resolve(this);
    if (s == nullptr)
        return FMOD_ERR_INVALID_HANDLE;
    if (fmodlayer::CallFails("EventInstance::getTimelinePosition"))
        return FMOD_ERR_INTERNAL;
    // A loop plays on past what an int holds (weeks of it): its position stays at the largest.
    *position = static_cast<int>(std::min(s->timelineMs, double(std::numeric_limits<int>::max())));
    return FMOD_OK;
}

// No upper limit is tested here. A position at or past the length of an event that has one makes
// the next update() stop it if it is playing.
FMOD_RESULT EventInstance::setTimelinePosition(int position)
{
    fmodlayer::InstanceState* s = System::Resolve(this);
    if (s == nullptr)
        return FMOD_ERR_INVALID_HANDLE;
    if (fmodlayer::CallFails("EventInstance::setTimelinePosition"))
        return FMOD_ERR_INTERNAL;
    if (position < 0)
        return FMOD_ERR_INVALID_PARAM;
    s->timelineMs = double(position);
    s->seek = true;
    return FMOD_OK;
}

// Takes effect at the next update(), which holds the timeline and pauses the voice. The playback
// state does not change: a paused instance still reports that it plays.
FMOD_RESULT EventInstance::setPaused(bool paused)
{
    fmodlayer::InstanceState* s = System::Resolve(this);
    if (s == nullptr)
        return FMOD_ERR_INVALID_HANDLE;
    s->paused = paused;
    return FMOD_OK;
}

FMOD_RESULT EventInstance::getPaused(bool* paused) const
{
    if (paused == nullptr)
        return FMOD_ERR_INVALID_PARAM;
    const fmodlayer::InstanceState* s = System::Resolve(this);
    if (s == nullptr)
        return FMOD_ERR_INVALID_HANDLE;
    *paused = s->paused;
    return FMOD_OK;
}

// --- Bank ---

namespace
{

// The folder a sound named by the bank at `bankPath` is found in, with its separator.
std::string SoundFolderOf(const std::string& bankPath)
{
    // "banks/sfx.bank" gives "banks/". A path without a slash gives an empty folder, so the
    // sound's name is then used as it stands.
    const size_t slash = bankPath.rfind('/');
    return slash == std::string::npos ? std::string() : bankPath.substr(0, slash + 1);
}

} // namespace

// Builds the bank's objects from its description. VCAs and event descriptions keep pointers into
// that description, so its lists must not be changed once this has run.
Bank::Bank(System* owner, std::string diskPath, std::unique_ptr<fmodlayer::BankDescription> description)
    : mOwner(owner), mDiskPath(std::move(diskPath)), mDescription(std::move(description))
{
    for (const std::string& path : mDescription->buses)
        mBuses.push_back(std::unique_ptr<Bus>(new Bus(this, path)));
    // The two lists are parallel: entry i of the second holds the buses that VCA i controls.
    for (size_t i = 0; i < mDescription->vcas.size(); ++i)
        mVCAs.push_back(std::unique_ptr<VCA>(new VCA(this, mDescription->vcas[i], &mDescription->vcaBuses[i])));
    // Events that name one file share its sound; a file refused once is not tried again for the next event.
    std::map<std::string, std::shared_ptr<const fmodlayer::EventSound>> files;
    const std::string folder = SoundFolderOf(mDiskPath);
    for (const fmodlayer::EventDescriptionData& event : mDescription->events)
    {
        std::shared_ptr<fmodlayer::EventSound> sound;
        if (!event.sound.empty())
        {
            const std::string path = folder + event.sound;
            const auto known = files.find(path);
            std::shared_ptr<const fmodlayer::EventSound> file = known != files.end() ? known->second : nullptr;
            if (known == files.end())
            {
                auto loaded = std::make_shared<fmodlayer::EventSound>();
                std::string error;
                if (fmodlayer::LoadEventSound(path, *loaded, error))
                    file = loaded;
                else
                    zarn::LogPrint("[FMOD] The sound '%s' of %s is refused: %s\n", path.c_str(), event.path.c_str(),
                                   error.c_str());
                // A refused file is stored as null, and that entry is what keeps the next event
                // from loading it, and logging the refusal, again.
                files[path] = file;
            }
            if (file != nullptr)
            {
                // Loop and volume belong to the event and not to the file, so each event gets its
                // own copy to set them on. Writing them to the shared entry would change the other
                // events that name the file.
                sound = std::make_shared<fmodlayer::EventSound>(*file);
                sound->loop = event.loop;
                sound->volume = event.volume;
            }
        }
        mEvents.push_back(
            std::unique_ptr<EventDescription>(new EventDescription(this, &event, false, std::move(sound))));
    }
    // A snapshot is an event of its own kind: it has no length and plays until stopped.
    mSnapshotData.reserve(mDescription->snapshots.size());
    // The list is filled completely before the loop below takes the addresses of its elements.
    // Adding to it later could move them and leave the descriptions pointing at freed memory.
    for (size_t i = 0; i < mDescription->snapshots.size(); ++i)
    {
        fmodlayer::EventDescriptionData data;
        data.path = mDescription->snapshots[i];
        data.busSettings = mDescription->snapshotSettings[i];
        mSnapshotData.push_back(std::move(data));
    }
    for (const fmodlayer::EventDescriptionData& snapshot : mSnapshotData)
        mEvents.push_back(std::unique_ptr<EventDescription>(new EventDescription(this, &snapshot, true, nullptr)));
}

Bank::~Bank() = default;

namespace
{
FMOD_RESULT WriteCount(int* count, size_t value)
{
    if (count == nullptr)
        return FMOD_ERR_INVALID_PARAM;
    *count = static_cast<int>(value);
    return FMOD_OK;
}
} // namespace

FMOD_RESULT Bank::getVCACount(int* count) const
{
    return mLoaded ? WriteCount(count, mVCAs.size()) : FMOD_ERR_INVALID_HANDLE;
}

FMOD_RESULT Bank::getBusCount(int* count) const
{
    return mLoaded ? WriteCount(count, mBuses.size()) : FMOD_ERR_INVALID_HANDLE;
}

// Counts events only. Snapshots are left out, although getEvent() finds them by path as well.
FMOD_RESULT Bank::getEventCount(int* count) const
{
    return mLoaded ? WriteCount(count, mDescription->events.size()) : FMOD_ERR_INVALID_HANDLE;
}

FMOD_RESULT Bank::getStringCount(int* count) const
{
    return mLoaded ? WriteCount(count, mDescription->strings.size()) : FMOD_ERR_INVALID_HANDLE;
}

// Writes at most capacity entries and reports how many were written, not how many exist;
// getBusCount() gives the total.
FMOD_RESULT Bank::getBusList(Bus** array, int capacity, int* count) const
{
    if (!mLoaded)
        return FMOD_ERR_INVALID_HANDLE;
    if (array == nullptr || capacity < 0)
        return FMOD_ERR_INVALID_PARAM;
    const size_t written = std::min(static_cast<size_t>(capacity), mBuses.size());
    for (size_t i = 0; i < written; ++i)
        array[i] = mBuses[i].get();
    if (count != nullptr)
        *count = static_cast<int>(written);
    return FMOD_OK;
}

FMOD_RESULT Bank::unload()
{
    if (!mLoaded)
        return FMOD_ERR_INVALID_HANDLE;
    // Instances are destroyed first, while their descriptions still hold the sounds. The sounds
    // are dropped further down, when no live instance of this bank can use them.
    mOwner->BankUnloaded(this);
    mLoaded = false;
    // The objects stay for the handles that still name them; the sounds they decoded go (the mixer keeps what
    // a stopping voice still plays until it is done with it).
    for (const std::unique_ptr<EventDescription>& event : mEvents)
        event->mSound.reset();
    return FMOD_OK;
}

// --- System ---

System::System() : mCoreSystem(new FMOD::System()), mInstances(new fmodlayer::InstanceTable())
{
    // Until the caller sets a listener it stands at the origin, facing along +z with +y up.
    mListener = FMOD_3D_ATTRIBUTES{{0, 0, 0}, {0, 0, 0}, {0, 0, 1}, {0, 1, 0}};
}

System::~System()
{
    // Instances and banks go before the core system whose DSPs their channel groups may still hold.
    mInstances.reset();
    mBanks.clear();
    if (mJournal != nullptr)
        std::fclose(mJournal);
    // Frees the number for a later create(). Index 0 means that this system was never entered in
    // the table.
    if (mIndex != 0)
        sSystems[mIndex] = nullptr;
}

FMOD_RESULT System::create(System** system, unsigned int headerVersion)
{
    if (system == nullptr)
        return FMOD_ERR_INVALID_PARAM;
    *system = nullptr;
    // Read afresh before the forced-failure test below, so that a variable set just before
    // create() already counts.
    fmodlayer::RefreshKnobs();
    if (headerVersion != FMOD_VERSION)
        return FMOD_ERR_HEADER_MISMATCH;
    if (fmodlayer::CallFails("Studio::System::create"))
        return FMOD_ERR_INTERNAL;
    // Takes the lowest free number from 1 to 255, so at most 255 systems exist at a time; the next
    // one gets FMOD_ERR_MEMORY.
    uint8_t index = 0;
    for (int i = 1; i < 256 && index == 0; ++i)
        if (sSystems[i] == nullptr)
            index = static_cast<uint8_t>(i);
    if (index == 0)
        return FMOD_ERR_MEMORY;
    System* made = new (std::nothrow) System();
    if (made == nullptr)
        return FMOD_ERR_MEMORY;
    made->mIndex = index;
    sSystems[index] = made;
    *system = made;
    return FMOD_OK;
}

// Takes a handle apart and returns its slot, or null if the system is gone, the slot does not
// exist or the instance was destroyed. For 0x0100000200000003 it looks in system 1 at slot 2 and
// expects generation 3. The handle itself is not dereferenced, so a stale one can be tested.
fmodlayer::InstanceState* System::Resolve(const EventInstance* handle, System** owner)
{
    const uintptr_t value = reinterpret_cast<uintptr_t>(handle);
    System* system = sSystems[(value >> 56) & 0xFFu];
    if (system == nullptr)
        return nullptr;
    const uint32_t slot = static_cast<uint32_t>((value >> 32) & kMaxSlots);
    const uint32_t generation = static_cast<uint32_t>(value & 0xFFFFFFFFu);
    fmodlayer::InstanceTable& table = *system->mInstances;
    if (slot >= table.slots.size())
        return nullptr;
    fmodlayer::InstanceState& state = *table.slots[slot];
    // Both tests are needed: live catches a destroyed instance whose slot is empty, and the
    // generation catches a slot that has since gone to another instance.
    if (!state.live || state.generation != generation)
        return nullptr;
    if (owner != nullptr)
        *owner = system;
    return &state;
}

// Takes the slot freed last, or adds one, and sets its fields back to their defaults. Voice and
// stream are not reset here because DestroyInstance() has already cleared them, and the generation
// is kept because it was advanced there.
FMOD_RESULT System::CreateInstance(EventDescription* description, EventInstance** instance)
{
    fmodlayer::InstanceTable& table = *mInstances;
    uint32_t slot = 0;
    if (!table.freeSlots.empty())
    {
        slot = table.freeSlots.back();
        table.freeSlots.pop_back();
    }
    else
    {
        if (table.slots.size() >= kMaxSlots)
            return FMOD_ERR_MEMORY;
        slot = static_cast<uint32_t>(table.slots.size());
        table.slots.push_back(std::make_unique<fmodlayer::InstanceState>());
        table.slots.back()->slot = slot;
    }
    fmodlayer::InstanceState& s = *table.slots[slot];
    s.live = true;
    s.released = false;
    s.description = description;
    s.state = FMOD_STUDIO_PLAYBACK_STOPPED;
    s.timelineMs = 0.0;
    s.volume = 1.0f;
    s.pitch = 1.0f;
    s.parameters.assign(description->GetData().parameters.size(), 0.0f);
    s.attributes = FMOD_3D_ATTRIBUTES{{0, 0, 0}, {0, 0, 0}, {0, 0, 1}, {0, 1, 0}};
    s.channelGroup.SetAudibility(1.0f);
    s.paused = false;
    s.seek = false;
    s.soundFailed = false;
    s.id = table.nextId++;
    ++table.live;
    *instance = MakeHandle(mIndex, slot, s.generation);
    Journal(s, "created");
    return FMOD_OK;
}

// Gives back the voice, detaches the DSPs so that they can be released afterwards, and puts the
// slot on the free list. Advancing the generation is what makes the handles still held by callers
// invalid.
void System::DestroyInstance(fmodlayer::InstanceState& instance)
{
    StopVoice(instance);
    Journal(instance, "destroyed");
    instance.channelGroup.DetachAll();
    instance.live = false;
    // Generation 0 is never handed out, so no handle is ever 0 in its low half.
    instance.generation = instance.generation == 0xFFFFFFFFu ? 1u : instance.generation + 1u;
    mInstances->freeSlots.push_back(instance.slot);
    --mInstances->live;
}

int System::GetLiveInstanceCount() const
{
    return mInstances->live;
}

// A sound held whole is ready as soon as it has a voice. A streamed one also needs its stream to
// have written something.
bool System::IsSoundBuffered(const EventInstance* instance) const
{
    const fmodlayer::InstanceState* s = Resolve(instance);
    return s != nullptr && s->voice >= 0 && (s->stream == nullptr || s->stream->Buffer().Written() > 0);
}

// Destroys the bank's instances and finds a new home for its global parameters. DestroyInstance()
// changes the free list but not the slot list, so the loop over the slots can go on through it.
void System::BankUnloaded(const Bank* bank)
{
    for (const std::unique_ptr<fmodlayer::InstanceState>& slot : mInstances->slots)
        if (slot->live && slot->description->mOwner == bank)
            DestroyInstance(*slot);
    // A parameter another loaded bank describes as well stays, with its value, as that bank's.
    for (GlobalParameter& parameter : mParameters)
    {
        if (parameter.bank != bank)
            continue;
        for (const std::unique_ptr<Bank>& other : mBanks)
        {
            if (other.get() == bank || !other->mLoaded)
                continue;
            const auto& described = other->mDescription->parameters;
            const auto same =
                std::find_if(described.begin(), described.end(),
                             [&](const fmodlayer::ParameterDescriptionData& d)
                             { return strcasecmp(d.name.c_str(), parameter.description->name.c_str()) == 0; });
            if (same == described.end())
                continue;
            parameter.bank = other.get();
            parameter.description = &*same;
            // The other bank may describe a narrower range: a value of 8 becomes 5 when the new
            // range is 0 to 5.
            parameter.value = std::clamp(parameter.value, same->minimum, same->maximum);
            break;
        }
    }
    // What still names the bank found no other that describes it. These entries go, so
    // setParameterByName() then answers FMOD_ERR_EVENT_NOTFOUND for them.
    mParameters.erase(std::remove_if(mParameters.begin(), mParameters.end(),
                                     [bank](const GlobalParameter& p) { return p.bank == bank; }),
                      mParameters.end());
}

// Stops the instances whose event plays through the bus or through one below it. The master path
// takes in every other event, whatever its bus. Already stopped instances are passed over so that
// the journal gets no line for them.
void System::StopBusEvents(const std::string& busPath, FMOD_STUDIO_STOP_MODE mode)
{
    const bool master = busPath == "bus:/";
    for (const std::unique_ptr<fmodlayer::InstanceState>& slot : mInstances->slots)
    {
        // A snapshot plays through no bus: it is stopped only as itself.
        if (!slot->live || slot->state == FMOD_STUDIO_PLAYBACK_STOPPED || slot->description->mSnapshot)
            continue;
        const std::string& bus = slot->description->GetData().bus;
        // The character after the prefix must be a slash: "bus:/sfx" covers "bus:/sfx/ui" but not
        // "bus:/sfxloud".
        const bool below = bus.size() > busPath.size() &&
                           strncasecmp(bus.c_str(), busPath.c_str(), busPath.size()) == 0 && bus[busPath.size()] == '/';
        if (master || SamePath(bus, busPath.c_str()) || below)
        {
            slot->state =
                mode == FMOD_STUDIO_STOP_IMMEDIATE ? FMOD_STUDIO_PLAYBACK_STOPPED : FMOD_STUDIO_PLAYBACK_STOPPING;
            Journal(*slot, StateName(slot->state));
        }
    }
}

// Writes the update count, the event's path, the instance's number and the state, for example "12
// event:/door #3 playing". While no journal is open the change is dropped.
void System::Journal(const fmodlayer::InstanceState& instance, const char* state)
{
    if (mJournal == nullptr)
        return;
    std::fprintf(mJournal, "%llu %s #%u %s\n", static_cast<unsigned long long>(mUpdateCount),
                 instance.description->GetData().path.c_str(), instance.id, state);
    // Flushed line by line, so another process can follow the file and lines already written are
    // not lost with the buffer if the program crashes.
    std::fflush(mJournal);
}

FMOD_RESULT System::getCoreSystem(FMOD::System** coreSystem) const
{
    if (coreSystem == nullptr)
        return FMOD_ERR_INVALID_PARAM;
    if (fmodlayer::CallFails("Studio::System::getCoreSystem"))
        return FMOD_ERR_INTERNAL;
    *coreSystem = mCoreSystem.get();
    return FMOD_OK;
}

// The limit of 1 to 4095 is on mixer voices, not on instances. The system counts as initialised
// only after the output has been started, and a refused call leaves it as it was, so it can be
// tried again.
FMOD_RESULT System::initialize(int maxChannels, FMOD_STUDIO_INITFLAGS studioFlags, FMOD_INITFLAGS /*flags*/,
                               void* /*extraDriverData*/)
{
    if (mInitialized)
        return FMOD_ERR_INITIALIZED;
    if (fmodlayer::CallFails("Studio::System::initialize"))
        return FMOD_ERR_INTERNAL;
    if (maxChannels <= 0 || maxChannels > 4095)
        return FMOD_ERR_INVALID_PARAM;
    mCoreSystem->StartOutput(maxChannels);
    mLiveUpdate = (studioFlags & FMOD_STUDIO_INIT_LIVEUPDATE) != 0;
    mInitialized = true;
    return FMOD_OK;
}

// Makes the channel groups that were asked for. A bus that has one keeps it, so pointers handed
// out by getChannelGroup() stay good over later calls.
void System::FlushLocks()
{
    for (const std::unique_ptr<Bank>& bank : mBanks)
        if (bank->mLoaded)
            for (const std::unique_ptr<Bus>& bus : bank->mBuses)
                if (bus->mLockRequested && bus->mChannelGroup == nullptr)
                    bus->mChannelGroup = std::make_unique<ChannelGroup>();
}

// Carries one step of playback: settings, then time, then bus levels, then each live instance, and
// the mixer last. Changes made through the setters since the last call reach the sound here.
FMOD_RESULT System::update()
{
    if (!mInitialized)
        return FMOD_ERR_STUDIO_UNINITIALIZED;
    if (fmodlayer::RefreshKnobs())
        mCoreSystem->ChangeDrivers(fmodlayer::GetKnobs().drivers);
    const fmodlayer::Knobs& knobs = fmodlayer::GetKnobs();
    // An empty path closes the journal. A file is opened for appending, so earlier contents stay;
    // if it cannot be opened, the path is still remembered and it is not tried again until the
    // path changes.
    if (knobs.journalPath != mJournalPath)
    {
        if (mJournal != nullptr)
            std::fclose(mJournal);
        mJournalPath = knobs.journalPath;
        mJournal = mJournalPath.empty() ? nullptr : std::fopen(mJournalPath.c_str(), "a");
    }
    // A forced failure returns before the clock is read. With real time, the next successful
    // update therefore also covers the time of the failed ones.
    if (fmodlayer::CallFails("Studio::System::update"))
        return FMOD_ERR_INTERNAL;

    const auto now = std::chrono::steady_clock::now();
    double stepMs = knobs.fixedStepMs;
    // The first update has no earlier moment to measure from, so it advances by 0 unless a fixed
    // step is set.
    if (stepMs < 0.0)
        stepMs = mHasUpdated ? std::chrono::duration<double, std::milli>(now - mLastUpdate).count() : 0.0;
    mLastUpdate = now;
    mHasUpdated = true;
    // Also the stamp that LevelOf() compares, so it has to change before the first level is asked
    // for in this update.
    ++mUpdateCount;

    FlushLocks();
    // Done before any instance changes state, so the whole pass works with one set of levels.
    GatherBusLevels();
    for (const std::unique_ptr<fmodlayer::InstanceState>& slot : mInstances->slots)
    {
        fmodlayer::InstanceState& s = *slot;
        if (!s.live)
            continue;
        const fmodlayer::EventDescriptionData& data = s.description->GetData();
        // Either pause is enough, the instance's own or that of its bus, and neither one
        // overwrites the other.
        const bool held = s.paused || LevelOf(*s.description).paused;
        const double lengthMs = double(s.description->GetLengthSeconds()) * 1000.0;
        switch (s.state)
        {
        // The timeline does not advance in the update that begins playback. With steps of 16 ms
        // the sound starts at 0 and stands at 16 one update later.
        case FMOD_STUDIO_PLAYBACK_STARTING:
            s.state = FMOD_STUDIO_PLAYBACK_PLAYING;
            Journal(s, "playing");
            break;
        case FMOD_STUDIO_PLAYBACK_PLAYING:
        case FMOD_STUDIO_PLAYBACK_SUSTAINING:
            // The timeline keeps pace with the sound, which the pitch plays faster or slower (up to the
            // largest pitch that is played).
            if (!held)
                s.timelineMs += stepMs * std::min(double(s.pitch), kMaxPitch);
            // Tested even when held, so a paused instance whose position was moved past the end
            // still stops. An event of length 0 does not enter here.
            if (lengthMs > 0.0 && s.timelineMs >= lengthMs)
            {
                s.state = FMOD_STUDIO_PLAYBACK_STOPPED;
                Journal(s, "stopped");
            }
            break;
        // A stop that is not immediate lasts until this update, so callers can see the stopping
        // state in between.
        case FMOD_STUDIO_PLAYBACK_STOPPING:
            s.state = FMOD_STUDIO_PLAYBACK_STOPPED;
            Journal(s, "stopped");
            break;
        case FMOD_STUDIO_PLAYBACK_STOPPED:
            break;
        }
        // The one place where a released instance goes while its bank stays loaded. It also
        // catches one that was released without ever being started.
        if (s.released && s.state == FMOD_STUDIO_PLAYBACK_STOPPED)
        {
            DestroyInstance(s);
            continue;
        }
        // The magnitude is used because the volume may be negative. Bus levels are not part of
        // this figure; they enter only the voice's gain.
        float audibility = std::fabs(s.volume);
        if (data.is3D)
            audibility *= fmodlayer::RollOff(fmodlayer::Distance(s.attributes.position, mListener.position),
                                             data.minDistance, data.maxDistance);
        s.channelGroup.SetAudibility(audibility);
        MixInstance(s, held);
    }
    // Comes after the loop, so that the voice changes made for all the instances are there when
    // the mixer is served.
    mCoreSystem->Pump();
    return FMOD_OK;
}

// Builds the levels anew from the loaded banks, so nothing of an unloaded bank or a stopped
// snapshot remains. A mute counts as volume 0, which leaves the stored volume untouched.
void System::GatherBusLevels()
{
    mLevels.Clear();
    for (const std::unique_ptr<Bank>& bank : mBanks)
    {
        if (!bank->mLoaded)
            continue;
        for (const std::unique_ptr<Bus>& bus : bank->mBuses)
            mLevels.Add(bus->mPath, bus->mMute ? 0.0f : bus->mVolume, bus->mPaused);
        // A VCA has no place in the bus tree: its volume is added as one more level on each bus it
        // controls, and it cannot pause them.
        for (const std::unique_ptr<VCA>& vca : bank->mVCAs)
            for (const std::string& bus : *vca->mBuses)
                mLevels.Add(bus, vca->mVolume, false);
    }
    // A snapshot counts from the update that makes it play until the one that finds it stopped, once however
    // many of its instances play (a reverb asked for again starts a second while the first fades out).
    std::vector<const EventDescription*> snapshots;
    for (const std::unique_ptr<fmodlayer::InstanceState>& slot : mInstances->slots)
    {
        const EventDescription* snapshot = slot->description;
        if (!slot->live || !snapshot->mSnapshot || slot->state == FMOD_STUDIO_PLAYBACK_STOPPED ||
            std::find(snapshots.begin(), snapshots.end(), snapshot) != snapshots.end())
            continue;
        // Remembering the description, not the instance, is what makes two playing instances of
        // one snapshot count once. Adding its settings twice would apply them twice.
        snapshots.push_back(snapshot);
        for (const fmodlayer::BusSetting& setting : snapshot->GetData().busSettings)
            mLevels.Add(setting.bus, setting.mute ? 0.0f : setting.volume, setting.pause);
    }
}

// Looks the bus up once per update for each event and keeps the answer in the description, so many
// instances of one event share it. GatherBusLevels() must have run since the update count last
// changed, or an old level would be stored as current.
const fmodlayer::BusLevels::Level& System::LevelOf(EventDescription& description)
{
    if (description.mLevelUpdate != mUpdateCount)
    {
        description.mLevel = mLevels.For(description.GetData().bus);
        description.mLevelUpdate = mUpdateCount;
    }
    return description.mLevel;
}

namespace
{

// The frame of the sound that the timeline is at; false past the end of a sound that does not loop.
bool FrameAtTimeline(const fmodlayer::EventSound& sound, double timelineMs, uint64_t& frame)
{
    // At 48000 Hz, 1500 ms is frame 72000. In a loop of 48000 frames that is frame 24000, while a
    // one-shot of that length is over.
    frame = uint64_t(std::max(timelineMs, 0.0) * double(sound.format.rate) / 1000.0);
    if (sound.loop)
        frame %= sound.format.frames;
    return frame < sound.format.frames;
}

} // namespace

// Brings one instance's voice into line with its state: it ends, moves, starts or adjusts the
// voice. It is called after the state and the timeline have been advanced, and it relies on both.
void System::MixInstance(fmodlayer::InstanceState& s, bool held)
{
    const fmodlayer::EventSound* sound = s.description->GetSound();
    fmodlayer::Mixer* mixer = mCoreSystem->GetMixer();
    // An event may have no sound, as snapshots do or when its file was refused. It still runs
    // through its states and its timeline.
    if (sound == nullptr || mixer == nullptr)
        return;
    const bool sounding = s.state == FMOD_STUDIO_PLAYBACK_PLAYING || s.state == FMOD_STUDIO_PLAYBACK_SUSTAINING ||
                          s.state == FMOD_STUDIO_PLAYBACK_STOPPING;
    if (!sounding || s.soundFailed)
    {
        StopVoice(s);
        return;
    }
    if (s.stream != nullptr && s.stream->Failed())
    {
        zarn::LogPrint("[FMOD] The sound '%s' of %s stopped: %s\n", s.stream->Path().c_str(),
                       s.description->GetData().path.c_str(), s.stream->Failure().c_str());
        // Of the methods here only CreateInstance() clears this flag, so the failure is logged
        // once and the stream is not opened again at every update.
        s.soundFailed = true;
        StopVoice(s);
        return;
    }
    const fmodlayer::EventDescriptionData& data = s.description->GetData();
    // The factors multiply: an instance at 0.5, a sound at 0.8 and a bus at 0.5 give 0.2. Distance
    // and direction are added below for 3D events only.
    const float gain = s.volume * sound->volume * LevelOf(*s.description).gain;
    fmodlayer::VoiceSettings settings;
    settings.left = settings.right = gain;
    if (data.is3D)
    {
        const float rolled = gain * fmodlayer::RollOff(fmodlayer::Distance(s.attributes.position, mListener.position),
                                                       data.minDistance, data.maxDistance);
        const fmodlayer::PanGains pan = fmodlayer::Pan(mListener, s.attributes.position);
        settings.left = rolled * pan.left;
        settings.right = rolled * pan.right;
    }
    // The voices are few: one that nobody can hear (beyond its maximum distance, at volume 0, on a muted bus)
    // goes to sounds that are heard, and the sound takes one again where its timeline is once it can be heard.
    if (settings.left == 0.0f && settings.right == 0.0f && s.state != FMOD_STUDIO_PLAYBACK_STOPPING && !held)
    {
        StopVoice(s);
        return;
    }
    // A fade-out stop fades the sound out until the update that stops it.
    if (s.state == FMOD_STUDIO_PLAYBACK_STOPPING)
        settings.left = settings.right = 0.0f;
    // Source frames per output frame: a 44100 Hz sound on a 48000 Hz output at pitch 2 advances by
    // 1.8375.
    settings.step = double(sound->format.rate) / double(mixer->OutputRate()) * double(s.pitch);
    settings.paused = held;
    // A sound held whole can jump within its voice. A stream is ended instead, and StartVoice()
    // below opens a new one at the wanted frame, or none if the timeline is past the end.
    if (s.voice >= 0 && s.seek)
    {
        uint64_t frame = 0;
        if (s.stream != nullptr || !FrameAtTimeline(*sound, s.timelineMs, frame))
            StopVoice(s);
        else
            mixer->Seek(s.voice, frame);
    }
    // Cleared in both cases: an existing voice has now been told, and a new one starts from the
    // timeline anyway.
    s.seek = false;
    // Also the way back for an instance that found no free voice or had given its own up. It tries
    // again here at each update, from where its timeline has got to by then.
    if (s.voice < 0)
        StartVoice(s, *sound, data.is3D, settings);
    else
        mixer->Set(s.voice, settings);
}

// Starts the sound at the timeline's frame, and does nothing if that lies past its end. The mixer
// must exist, which MixInstance() has already made sure of.
void System::StartVoice(fmodlayer::InstanceState& s, const fmodlayer::EventSound& sound, bool downmix,
                        const fmodlayer::VoiceSettings& settings)
{
    fmodlayer::Mixer& mixer = *mCoreSystem->GetMixer();
    uint64_t frame = 0;
    if (!FrameAtTimeline(sound, s.timelineMs, frame))
        return;
    // Sounds held whole in memory need no stream; the result may be negative if the mixer has no
    // voice to give, and the instance then stays without one.
    if (sound.whole != nullptr)
    {
        s.voice = mixer.PlaySample(sound.whole, frame, sound.loop, downmix, settings);
        return;
    }
    auto stream = std::make_shared<fmodlayer::VorbisStreamJob>(sound.path, sound.format, frame, sound.loop);
    s.voice = mixer.PlayStream(stream->SharedBuffer(), downmix, settings);
    // Without a voice nobody would read the buffer, so the job is dropped before the stream thread
    // is told of it.
    if (s.voice < 0)
        return;
    mCoreSystem->GetStreamThread()->Add(stream);
    s.stream = std::move(stream);
}

// May be called without a voice or a stream, and then does nothing. It leaves both fields empty,
// which CreateInstance() and the restart in MixInstance() rely on.
void System::StopVoice(fmodlayer::InstanceState& s)
{
    if (s.voice >= 0)
        mCoreSystem->GetMixer()->Stop(s.voice);
    s.voice = -1;
    if (s.stream != nullptr)
        mCoreSystem->GetStreamThread()->Cancel(*s.stream, false);
    s.stream.reset();
}

// Carries out the waiting channel group locks only. Starts, stops and volume changes still wait
// for update().
FMOD_RESULT System::flushCommands()
{
    if (!mInitialized)
        return FMOD_ERR_STUDIO_UNINITIALIZED;
    FlushLocks();
    return FMOD_OK;
}

// Nothing is added to the system until the description has been read without error, so a failed
// load leaves the banks and parameters as they were, with the out pointer null.
FMOD_RESULT System::loadBankFile(const char* fileName, FMOD_STUDIO_LOAD_BANK_FLAGS /*flags*/, Bank** bank)
{
    if (bank == nullptr)
        return FMOD_ERR_INVALID_PARAM;
    *bank = nullptr;
    if (!mInitialized)
        return FMOD_ERR_STUDIO_UNINITIALIZED;
    if (fileName == nullptr || fileName[0] == '\0')
        return FMOD_ERR_INVALID_PARAM;
    if (fmodlayer::CallFails("Studio::System::loadBankFile"))
        return FMOD_ERR_INTERNAL;
    // Paths are compared as text, so "a.bank" and "./a.bank" count as different files. An unloaded
    // bank does not block its path, and loading it again makes a new object.
    for (const std::unique_ptr<Bank>& loaded : mBanks)
        if (loaded->mLoaded && loaded->mDiskPath == fileName)
            return FMOD_ERR_EVENT_ALREADY_LOADED;
    auto description = std::make_unique<fmodlayer::BankDescription>();
    const FMOD_RESULT result = fmodlayer::ReadBankDescription(fileName, *description);
    if (result != FMOD_OK)
        return result;
    mBanks.push_back(std::unique_ptr<Bank>(new Bank(this, fileName, std::move(description))));
    Bank* made = mBanks.back().get();
    // The first bank to describe a name sets its range and starting value. A later one adds
    // nothing, so loading it does not reset a value the game has set.
    for (const fmodlayer::ParameterDescriptionData& parameter : made->mDescription->parameters)
        if (FindParameter(parameter.name.c_str()) == nullptr)
            mParameters.push_back(GlobalParameter{made, &parameter, parameter.defaultValue});
    *bank = made;
    return FMOD_OK;
}

FMOD_RESULT System::getBankCount(int* count) const
{
    if (count == nullptr)
        return FMOD_ERR_INVALID_PARAM;
    *count = static_cast<int>(
        std::count_if(mBanks.begin(), mBanks.end(), [](const std::unique_ptr<Bank>& bank) { return bank->mLoaded; }));
    return FMOD_OK;
}

FMOD_RESULT System::getBankList(Bank** array, int capacity, int* count) const
{
    if (array == nullptr || capacity < 0)
        return FMOD_ERR_INVALID_PARAM;
    int written = 0;
    for (const std::unique_ptr<Bank>& bank : mBanks)
    {
        if (!bank->mLoaded)
            continue;
        // A full array ends the walk without an error, and the count then tells how many entries
        // were written rather than how many banks are loaded.
        if (written == capacity)
            break;
        array[written++] = bank.get();
    }
    if (count != nullptr)
        *count = written;
    return FMOD_OK;
}

// Searches the banks in the order they were loaded and returns the first match, without regard to
// case. Snapshots are found here too, and unloaded banks are passed over although they are still
// in the list.
FMOD_RESULT System::getEvent(const char* path, EventDescription** description) const
{
    if (description == nullptr || path == nullptr)
        return FMOD_ERR_INVALID_PARAM;
    *description = nullptr;
    if (fmodlayer::CallFails("Studio::System::getEvent"))
        return FMOD_ERR_INTERNAL;
    for (const std::unique_ptr<Bank>& bank : mBanks)
        if (bank->mLoaded)
            for (const std::unique_ptr<EventDescription>& event : bank->mEvents)
                if (SamePath(event->mData->path, path))
                {
                    *description = event.get();
                    return FMOD_OK;
                }
    return FMOD_ERR_EVENT_NOTFOUND;
}

FMOD_RESULT System::getBus(const char* path, Bus** bus) const
{
    if (bus == nullptr || path == nullptr)
        return FMOD_ERR_INVALID_PARAM;
    *bus = nullptr;
    for (const std::unique_ptr<Bank>& bank : mBanks)
        if (bank->mLoaded)
            for (const std::unique_ptr<Bus>& candidate : bank->mBuses)
                if (SamePath(candidate->mPath, path))
                {
                    *bus = candidate.get();
                    return FMOD_OK;
                }
    return FMOD_ERR_EVENT_NOTFOUND;
}

FMOD_RESULT System::getVCA(const char* path, VCA** vca) const
{
    if (vca == nullptr || path == nullptr)
        return FMOD_ERR_INVALID_PARAM;
    *vca = nullptr;
    for (const std::unique_ptr<Bank>& bank : mBanks)
        if (bank->mLoaded)
            for (const std::unique_ptr<VCA>& candidate : bank->mVCAs)
                if (SamePath(candidate->mPath, path))
                {
                    *vca = candidate.get();
                    return FMOD_OK;
                }
    return FMOD_ERR_EVENT_NOTFOUND;
}

// The pointer leads into a vector that loading and unloading banks can change, so it must not be
// kept beyond the current call.
System::GlobalParameter* System::FindParameter(const char* name)
{
    for (GlobalParameter& parameter : mParameters)
        if (strcasecmp(parameter.description->name.c_str(), name) == 0)
            return &parameter;
    return nullptr;
}

// Clamps rather than refuses: 1.5 in a range of 0 to 1 is stored as 1, and getParameterByName()
// then returns 1.
FMOD_RESULT System::setParameterByName(const char* name, float value, bool /*ignoreSeekSpeed*/)
{
    if (name == nullptr || !std::isfinite(value))
        return FMOD_ERR_INVALID_PARAM;
    if (fmodlayer::CallFails("Studio::System::setParameterByName"))
        return FMOD_ERR_INTERNAL;
    GlobalParameter* parameter = FindParameter(name);
    if (parameter == nullptr)
        return FMOD_ERR_EVENT_NOTFOUND;
    parameter->value = std::clamp(value, parameter->description->minimum, parameter->description->maximum);
    return FMOD_OK;
}

FMOD_RESULT System::getParameterByName(const char* name, float* value, float* finalValue) const
{
    if (name == nullptr)
        return FMOD_ERR_INVALID_PARAM;
    if (fmodlayer::CallFails("Studio::System::getParameterByName"))
        return FMOD_ERR_INTERNAL;
    const GlobalParameter* parameter = const_cast<System*>(this)->FindParameter(name);
    if (parameter == nullptr)
        return FMOD_ERR_EVENT_NOTFOUND;
    if (value != nullptr)
        *value = parameter->value;
    if (finalValue != nullptr)
        *finalValue = parameter->value;
    return FMOD_OK;
}

FMOD_RESULT System::getParameterDescriptionList(FMOD_STUDIO_PARAMETER_DESCRIPTION* array, int capacity,
                                                int* count) const
{
    if (array == nullptr || capacity < 0)
        return FMOD_ERR_INVALID_PARAM;
    const size_t written = std::min(static_cast<size_t>(capacity), mParameters.size());
    for (size_t i = 0; i < written; ++i)
    {
        // The name handed out is borrowed from the bank's description and must not be freed. It
        // stays readable after an unload, because the bank object lives as long as the system.
        const fmodlayer::ParameterDescriptionData& d = *mParameters[i].description;
        array[i] = FMOD_STUDIO_PARAMETER_DESCRIPTION{d.name.c_str(), d.minimum, d.maximum, d.defaultValue};
    }
    if (count != nullptr)
        *count = static_cast<int>(written);
    return FMOD_OK;
}

// There is one listener, so any index but 0 is refused. The new place is used from the next
// update() on.
FMOD_RESULT System::setListenerAttributes(int listener, const FMOD_3D_ATTRIBUTES* attributes,
                                          const FMOD_VECTOR* attenuationPosition)
{
    if (listener != 0 || attributes == nullptr || !IsFinite(*attributes) ||
        (attenuationPosition != nullptr && !IsFinite(*attenuationPosition)))
        return FMOD_ERR_INVALID_PARAM;
    mListener = *attributes;
    return FMOD_OK;
}

FMOD_RESULT System::getListenerAttributes(int listener, FMOD_3D_ATTRIBUTES* attributes,
                                          FMOD_VECTOR* attenuationPosition) const
{
    if (listener != 0 || attributes == nullptr)
        return FMOD_ERR_INVALID_PARAM;
    *attributes = mListener;
    if (attenuationPosition != nullptr)
        *attenuationPosition = mListener.position;
    return FMOD_OK;
}

// The pointer is dead after this call, as are the banks, buses and events obtained from the
// system. The destructor empties its table entry, so instance handles then fail to resolve.
FMOD_RESULT System::release()
{
    delete this;
    return FMOD_OK;
}

} // namespace Studio
} // namespace FMOD
