#pragma once
// The sound layer's shared types, in the shape of the FMOD calls the sound system makes. Output is silent:
// nothing reaches an audio device. Results are plain values; FMOD_OK is the only success.

#include <cstdint>

enum FMOD_RESULT : int32_t
{
    FMOD_OK = 0,
    FMOD_ERR_INVALID_PARAM,
    FMOD_ERR_INVALID_HANDLE,
    FMOD_ERR_INITIALIZED,
    FMOD_ERR_UNINITIALIZED,
    FMOD_ERR_STUDIO_UNINITIALIZED,
    FMOD_ERR_HEADER_MISMATCH,
    FMOD_ERR_FILE_NOTFOUND,
    FMOD_ERR_FILE_BAD,
    FMOD_ERR_FORMAT,
    FMOD_ERR_EVENT_ALREADY_LOADED,
    FMOD_ERR_EVENT_NOTFOUND,
    FMOD_ERR_MEMORY,
};

// The layer accepts the header version of the sound system it was written for.
constexpr uint32_t FMOD_VERSION = 0x00020220u;

enum FMOD_SPEAKERMODE : int32_t
{
    FMOD_SPEAKERMODE_DEFAULT = 0,
    FMOD_SPEAKERMODE_MONO,
    FMOD_SPEAKERMODE_STEREO,
};

using FMOD_INITFLAGS = uint32_t;
constexpr FMOD_INITFLAGS FMOD_INIT_NORMAL = 0;

using FMOD_STUDIO_INITFLAGS = uint32_t;
constexpr FMOD_STUDIO_INITFLAGS FMOD_STUDIO_INIT_NORMAL = 0;
constexpr FMOD_STUDIO_INITFLAGS FMOD_STUDIO_INIT_LIVEUPDATE = 1;

using FMOD_STUDIO_LOAD_BANK_FLAGS = uint32_t;
constexpr FMOD_STUDIO_LOAD_BANK_FLAGS FMOD_STUDIO_LOAD_BANK_NORMAL = 0;

using FMOD_TIMEUNIT = uint32_t;
constexpr FMOD_TIMEUNIT FMOD_TIMEUNIT_MS = 1;
constexpr FMOD_TIMEUNIT FMOD_TIMEUNIT_RAWBYTES = 8;

using FMOD_SYSTEM_CALLBACK_TYPE = uint32_t;
constexpr FMOD_SYSTEM_CALLBACK_TYPE FMOD_SYSTEM_CALLBACK_DEVICELISTCHANGED = 1;

namespace FMOD
{
class System;
}
using FMOD_SYSTEM_CALLBACK = FMOD_RESULT (*)(FMOD::System* system, FMOD_SYSTEM_CALLBACK_TYPE type, void* data1,
                                             void* data2, void* userData);

// A short description of a result; never null.
const char* FMOD_ErrorString(FMOD_RESULT result);
