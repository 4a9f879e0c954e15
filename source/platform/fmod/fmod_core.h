#pragma once
// The core system of the sound layer: the mixer settings and the output driver. Silent: it keeps what it is
// told and mixes nothing. Owned by the Studio system, which creates it.

#include "platform/fmod/fmod_common.h"

namespace FMOD
{

class System
{
public:
    FMOD_RESULT setSoftwareFormat(int sampleRate, FMOD_SPEAKERMODE speakerMode, int numRawSpeakers);
    FMOD_RESULT setStreamBufferSize(unsigned int size, FMOD_TIMEUNIT unit);
    FMOD_RESULT setUserData(void* userData);
    FMOD_RESULT getUserData(void** userData) const;
    FMOD_RESULT setCallback(FMOD_SYSTEM_CALLBACK callback, FMOD_SYSTEM_CALLBACK_TYPE mask);
    // The silent output has one driver, 0.
    FMOD_RESULT getNumDrivers(int* count) const;
    FMOD_RESULT setDriver(int driver);
    FMOD_RESULT getDriver(int* driver) const;

    int GetSampleRate() const { return mSampleRate; }

private:
    int mSampleRate = 48000;
    FMOD_SPEAKERMODE mSpeakerMode = FMOD_SPEAKERMODE_DEFAULT;
    unsigned int mStreamBufferSize = 16384;
    void* mUserData = nullptr;
    FMOD_SYSTEM_CALLBACK mCallback = nullptr;
    FMOD_SYSTEM_CALLBACK_TYPE mCallbackMask = 0;
    int mDriver = 0;
};

} // namespace FMOD
