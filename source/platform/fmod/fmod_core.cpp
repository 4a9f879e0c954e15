/*
 * Implements the FMOD-shaped calls on the layer's own objects. System owns the DSPs, sounds and
 * channels it hands out as raw pointers, and the output, mixer and stream thread behind them.
 * StartOutput builds those last three; playSound refuses until it has run, and Pump does nothing
 * before then. A DSP and the control it is attached to point at each other, and addDSP, removeDSP
 * and DetachAll change both sides together, which is what lets release tell whether a DSP is in
 * use.
 */
#include "platform/fmod/fmod_core.h"

#include "platform/fmod/audio_output.h"
#include "platform/fmod/fmod_knobs.h"
#include "platform/fmod/fmod_sound.h"
#include "platform/fmod/mixer.h"
#include "platform/fmod/stream_thread.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

namespace FMOD
{

ChannelControl::~ChannelControl()
{
    DetachAll();
}

// Clears each DSP's back pointer, so that it can be released or attached elsewhere instead of
// pointing at a dead control. The DSPs must therefore still exist when a control is destroyed.
void ChannelControl::DetachAll()
{
    for (DSP* dsp : mDSPs)
        dsp->mAttachedTo = nullptr;
    mDSPs.clear();
}

FMOD_RESULT ChannelControl::addDSP(int index, DSP* dsp)
{
    // CallFails is asked by call name before the arguments are looked at, so a call it fails
    // leaves the list as it was.
    if (fmodlayer::CallFails("ChannelControl::addDSP"))
        return FMOD_ERR_INTERNAL;
    // An index equal to the size appends: with two DSPs attached, 0, 1 and 2 are valid.
    if (dsp == nullptr || index < 0 || index > static_cast<int>(mDSPs.size()))
        return FMOD_ERR_INVALID_PARAM;
    if (dsp->mReleased)
        return FMOD_ERR_INVALID_HANDLE;
    // A DSP sits on one control at a time; even adding it again to the same one is refused.
    if (dsp->mAttachedTo != nullptr)
        return FMOD_ERR_DSP_INUSE;
    mDSPs.insert(mDSPs.begin() + index, dsp);
    dsp->mAttachedTo = this;
    return FMOD_OK;
}

FMOD_RESULT ChannelControl::removeDSP(DSP* dsp)
{
    if (dsp == nullptr)
        return FMOD_ERR_INVALID_PARAM;
    // Looks in this control's own list, so a DSP attached elsewhere is reported as not found and
    // keeps its attachment.
    const auto found = std::find(mDSPs.begin(), mDSPs.end(), dsp);
    if (found == mDSPs.end())
        return FMOD_ERR_DSP_NOTFOUND;
    mDSPs.erase(found);
    dsp->mAttachedTo = nullptr;
    return FMOD_OK;
}

FMOD_RESULT ChannelControl::getNumDSPs(int* count) const
{
    if (count == nullptr)
        return FMOD_ERR_INVALID_PARAM;
    *count = static_cast<int>(mDSPs.size());
    return FMOD_OK;
}

FMOD_RESULT ChannelControl::getDSP(int index, DSP** dsp) const
{
    if (dsp == nullptr)
        return FMOD_ERR_INVALID_PARAM;
    *dsp = nullptr;
    if (index < 0 || index >= static_cast<int>(mDSPs.size()))
        return FMOD_ERR_INVALID_PARAM;
    *dsp = mDSPs[static_cast<size_t>(index)];
    return FMOD_OK;
}

FMOD_RESULT ChannelControl::getAudibility(float* audibility) const
{
    if (fmodlayer::CallFails("ChannelControl::getAudibility"))
        return FMOD_ERR_INTERNAL;
    if (audibility == nullptr)
        return FMOD_ERR_INVALID_PARAM;
    *audibility = mAudibility;
    return FMOD_OK;
}

// The starting cutoffs, 10 for a highpass and 22000 otherwise, let nearly the whole audible range
// through until one is set.
DSP::DSP(FMOD_DSP_TYPE type) : mType(type), mCutoff(type == FMOD_DSP_TYPE_HIGHPASS ? 10.0f : 22000.0f) {}

FMOD_RESULT DSP::getType(FMOD_DSP_TYPE* type) const
{
    if (mReleased)
        return FMOD_ERR_INVALID_HANDLE;
    if (type == nullptr)
        return FMOD_ERR_INVALID_PARAM;
    *type = mType;
    return FMOD_OK;
}

FMOD_RESULT DSP::setParameterFloat(int index, float value)
{
    if (mReleased)
        return FMOD_ERR_INVALID_HANDLE;
    // NaN needs its own test, since it would slip through both range comparisons. The cutoff is
    // the sole parameter, at index 0.
    if (index != 0 || !std::isfinite(value) || value < 1.0f || value > 22000.0f)
        return FMOD_ERR_INVALID_PARAM;
    mCutoff = value;
    return FMOD_OK;
}

FMOD_RESULT DSP::getParameterFloat(int index, float* value, char* valueText, int valueTextLength) const
{
    if (mReleased)
        return FMOD_ERR_INVALID_HANDLE;
    if (index != 0 || value == nullptr)
        return FMOD_ERR_INVALID_PARAM;
    *value = mCutoff;
    // No text is made for the value; a caller's buffer just gets an empty string.
    if (valueText != nullptr && valueTextLength > 0)
        valueText[0] = '\0';
    return FMOD_OK;
}

FMOD_RESULT DSP::setUserData(void* userData)
{
    if (mReleased)
        return FMOD_ERR_INVALID_HANDLE;
    mUserData = userData;
    return FMOD_OK;
}

FMOD_RESULT DSP::getUserData(void** userData) const
{
    if (mReleased)
        return FMOD_ERR_INVALID_HANDLE;
    if (userData == nullptr)
        return FMOD_ERR_INVALID_PARAM;
    *userData = mUserData;
    return FMOD_OK;
}

// Only marks the DSP. The object stays in the System's list, so later calls through the old
// pointer meet the mReleased checks and get FMOD_ERR_INVALID_HANDLE. It must be removed from its
// control first.
FMOD_RESULT DSP::release()
{
    if (mReleased)
        return FMOD_ERR_INVALID_HANDLE;
    if (mAttachedTo != nullptr)
        return FMOD_ERR_DSP_INUSE;
    mReleased = true;
    return FMOD_OK;
}

System::System() : mDrivers(fmodlayer::GetKnobs().drivers) {}

System::~System()
{
    // Nothing renders or streams once these two are gone; only then may what they read go.
    mOutput.reset();
    mStreams.reset();
    mChannels.clear();
    mSounds.clear();
    mMixer.reset();
}

// Calling it again does nothing once the mixer exists.
void System::StartOutput(int voices)
{
    if (mMixer != nullptr)
        return;
    mOutput = std::make_unique<fmodlayer::AudioOutput>(mSampleRate);
    // The output comes first because the device may settle on another rate: if 48000 is asked for
    // and it runs at 44100, the mixer is built for 44100.
    mMixer = std::make_unique<fmodlayer::Mixer>(mOutput->Rate(), voices);
    mStreams = std::make_unique<fmodlayer::StreamThread>();
    // Started last, since rendering may call the mixer from then on.
    mOutput->Start(*mMixer);
}

// Before the output starts this is the rate asked for, afterwards the one really mixed at.
int System::GetOutputRate() const
{
    return mMixer != nullptr ? mMixer->OutputRate() : mSampleRate;
}

uint64_t System::GetMixedFrames() const
{
    return mMixer != nullptr ? mMixer->MixedFrames() : 0;
}

// Belongs on the main thread, as KeepPlaying does; playSound calls it too and so is bound to the
// same thread.
void System::Pump()
{
    if (mMixer == nullptr)
        return;
    mOutput->KeepPlaying();
    for (const std::unique_ptr<Channel>& channel : mChannels)
        channel->Reap();
    mMixer->Pump();
}

FMOD_RESULT System::setSoftwareFormat(int sampleRate, FMOD_SPEAKERMODE speakerMode, int numRawSpeakers)
{
    if (fmodlayer::CallFails("System::setSoftwareFormat"))
        return FMOD_ERR_INTERNAL;
    if (sampleRate < 8000 || sampleRate > 384000 || numRawSpeakers < 0)
        return FMOD_ERR_INVALID_PARAM;
    // Just stored here: StartOutput reads it when it opens the device, so it has to be set before
    // that to count for the mix.
    mSampleRate = sampleRate;
    mSpeakerMode = speakerMode;
    return FMOD_OK;
}

FMOD_RESULT System::setStreamBufferSize(unsigned int size, FMOD_TIMEUNIT unit)
{
    if (fmodlayer::CallFails("System::setStreamBufferSize"))
        return FMOD_ERR_INTERNAL;
    if (size == 0 || (unit != FMOD_TIMEUNIT_MS && unit != FMOD_TIMEUNIT_RAWBYTES))
        return FMOD_ERR_INVALID_PARAM;
    mStreamBufferSize = size;
    return FMOD_OK;
}

FMOD_RESULT System::setUserData(void* userData)
{
    mUserData = userData;
    return FMOD_OK;
}

FMOD_RESULT System::getUserData(void** userData) const
{
    if (userData == nullptr)
        return FMOD_ERR_INVALID_PARAM;
    *userData = mUserData;
    return FMOD_OK;
}

FMOD_RESULT System::setCallback(FMOD_SYSTEM_CALLBACK callback, FMOD_SYSTEM_CALLBACK_TYPE mask)
{
    if (fmodlayer::CallFails("System::setCallback"))
        return FMOD_ERR_INTERNAL;
    // ChangeDrivers calls this only if it is not null and the mask has the device list bit, so a
    // null callback turns the notice off.
    mCallback = callback;
    mCallbackMask = mask;
    return FMOD_OK;
}

FMOD_RESULT System::getNumDrivers(int* count) const
{
    if (fmodlayer::CallFails("System::getNumDrivers"))
        return FMOD_ERR_INTERNAL;
    if (count == nullptr)
        return FMOD_ERR_INVALID_PARAM;
    *count = static_cast<int>(mDrivers.size());
    return FMOD_OK;
}

FMOD_RESULT System::getDriverInfo(int id, char* name, int nameLength, FMOD_GUID* guid, int* systemRate,
                                  FMOD_SPEAKERMODE* speakerMode, int* speakerModeChannels) const
{
    if (fmodlayer::CallFails("System::getDriverInfo"))
        return FMOD_ERR_INTERNAL;
    // The length matters only when a name is wanted; zero must be refused, as nameLength - 1 would
    // become a huge size below.
    if (id < 0 || id >= static_cast<int>(mDrivers.size()) || (name != nullptr && nameLength <= 0))
        return FMOD_ERR_INVALID_PARAM;
    const std::string& driver = mDrivers[static_cast<size_t>(id)];
    // A driver named "!..." stands for a device that cannot be asked about.
    if (!driver.empty() && driver[0] == '!')
        return FMOD_ERR_INTERNAL;
    if (name != nullptr)
    {
        // A long name is cut to leave room for the terminator: "Speakers" into 4 bytes gives
        // "Spe".
        const size_t copied = std::min(static_cast<size_t>(nameLength - 1), driver.size());
        std::memcpy(name, driver.data(), copied);
        name[copied] = '\0';
    }
    if (guid != nullptr)
    {
        std::memset(guid, 0, sizeof(*guid));
        // Built from the list position, so driver 0 gets 1 and no driver has an all-zero GUID.
        guid->Data1 = static_cast<uint32_t>(id + 1);
    }
    if (systemRate != nullptr)
        *systemRate = mSampleRate;
    if (speakerMode != nullptr)
        *speakerMode = FMOD_SPEAKERMODE_STEREO;
    if (speakerModeChannels != nullptr)
        *speakerModeChannels = 2;
    return FMOD_OK;
}

FMOD_RESULT System::setDriver(int driver)
{
    if (fmodlayer::CallFails("System::setDriver"))
        return FMOD_ERR_INTERNAL;
    if (driver < 0 || driver >= static_cast<int>(mDrivers.size()))
        return FMOD_ERR_INVALID_PARAM;
    mDriver = driver;
    return FMOD_OK;
}

FMOD_RESULT System::getDriver(int* driver) const
{
    if (driver == nullptr)
        return FMOD_ERR_INVALID_PARAM;
    *driver = mDriver;
    return FMOD_OK;
}

FMOD_RESULT System::createDSPByType(FMOD_DSP_TYPE type, DSP** dsp)
{
    if (dsp == nullptr)
        return FMOD_ERR_INVALID_PARAM;
    *dsp = nullptr;
    if (fmodlayer::CallFails("System::createDSPByType"))
        return FMOD_ERR_INTERNAL;
    // Checked after `*dsp` was set to null, so a refused type leaves the caller a null pointer,
    // not a stale one.
    if (type != FMOD_DSP_TYPE_LOWPASS && type != FMOD_DSP_TYPE_HIGHPASS)
        return FMOD_ERR_INVALID_PARAM;
    DSP* made = new (std::nothrow) DSP(type);
    if (made == nullptr)
        return FMOD_ERR_MEMORY;
    // The list owns the DSP from here; the caller's pointer is only borrowed and must not be
    // deleted.
    mDSPs.emplace_back(made);
    *dsp = made;
    return FMOD_OK;
}

FMOD_RESULT System::createSound(const char*, FMOD_MODE mode, FMOD_CREATESOUNDEXINFO* info, Sound** sound)
{
    if (sound == nullptr)
        return FMOD_ERR_INVALID_PARAM;
    *sound = nullptr;
    if (fmodlayer::CallFails("System::createSound"))
        return FMOD_ERR_INTERNAL;
    // Both flags are required: only streams filled by the caller's callback can be made, which is
    // why the name argument is ignored.
    if ((mode & FMOD_OPENUSER) == 0 || (mode & FMOD_CREATESTREAM) == 0)
        return FMOD_ERR_FORMAT;
    // The cbsize test catches a caller built with another layout of the struct before its other
    // fields are believed.
    if (info == nullptr || info->cbsize != int(sizeof(FMOD_CREATESOUNDEXINFO)) ||
        info->format != FMOD_SOUND_FORMAT_PCMFLOAT || info->numchannels < 1 || info->numchannels > 32 ||
        info->defaultfrequency < 1000 || info->defaultfrequency > 384000 || info->decodebuffersize == 0 ||
        info->decodebuffersize > (1u << 20) || info->pcmreadcallback == nullptr)
        return FMOD_ERR_INVALID_PARAM;
    Sound* made = new (std::nothrow) Sound(*this, *info);
    if (made == nullptr)
        return FMOD_ERR_MEMORY;
    mSounds.emplace_back(made);
    *sound = made;
    return FMOD_OK;
}

FMOD_RESULT System::playSound(Sound* sound, ChannelGroup*, bool paused, Channel** channel)
{
    if (channel != nullptr)
        *channel = nullptr;
    if (fmodlayer::CallFails("System::playSound"))
        return FMOD_ERR_INTERNAL;
    // Compares addresses without touching `sound`, so null or a pointer from elsewhere is refused
    // before IsReleased is called on it.
    const bool ours =
        std::any_of(mSounds.begin(), mSounds.end(), [&](const auto& owned) { return owned.get() == sound; });
    if (!ours)
        return FMOD_ERR_INVALID_PARAM;
    if (sound->IsReleased())
        return FMOD_ERR_INVALID_HANDLE;
    if (mMixer == nullptr)
        return FMOD_ERR_UNINITIALIZED;
    Pump();
    Channel* made = new (std::nothrow) Channel(*this, *sound, paused, mRecordReads);
    if (made == nullptr)
        return FMOD_ERR_MEMORY;
    mChannels.emplace_back(made);
    // The caller may pass null and let the sound play without keeping its channel.
    if (channel != nullptr)
        *channel = made;
    return FMOD_OK;
}

void System::StopChannelsOf(Sound& sound)
{
    for (const std::unique_ptr<Channel>& channel : mChannels)
    {
        Sound* current = nullptr;
        if (channel->getCurrentSound(&current) == FMOD_OK && current == &sound)
            channel->stop();
    }
}

void System::ChangeDrivers(std::vector<std::string> drivers)
{
    mDrivers = std::move(drivers);
    // With driver 2 chosen and a new list of two, the choice falls back to 0; an empty list gives
    // 0 as well.
    if (mDriver >= static_cast<int>(mDrivers.size()))
        mDriver = 0;
    // Called last, so a callback that asks for the drivers already sees the new list and a
    // corrected choice.
    if (mCallback != nullptr && (mCallbackMask & FMOD_SYSTEM_CALLBACK_DEVICELISTCHANGED) != 0)
        mCallback(this, FMOD_SYSTEM_CALLBACK_DEVICELISTCHANGED, nullptr, nullptr, mUserData);
}

} // namespace FMOD
