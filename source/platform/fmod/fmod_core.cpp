#include "platform/fmod/fmod_core.h"

namespace FMOD
{

FMOD_RESULT System::setSoftwareFormat(int sampleRate, FMOD_SPEAKERMODE speakerMode, int numRawSpeakers)
{
    if (sampleRate < 8000 || sampleRate > 384000 || numRawSpeakers < 0)
        return FMOD_ERR_INVALID_PARAM;
    mSampleRate = sampleRate;
    mSpeakerMode = speakerMode;
    return FMOD_OK;
}

FMOD_RESULT System::setStreamBufferSize(unsigned int size, FMOD_TIMEUNIT unit)
{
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
    mCallback = callback;
    mCallbackMask = mask;
    return FMOD_OK;
}

FMOD_RESULT System::getNumDrivers(int* count) const
{
    if (count == nullptr)
        return FMOD_ERR_INVALID_PARAM;
    *count = 1;
    return FMOD_OK;
}

FMOD_RESULT System::setDriver(int driver)
{
    if (driver != 0)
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

} // namespace FMOD
