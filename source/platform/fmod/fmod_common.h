#pragma once
// The sound layer's shared types, in the shape of the FMOD calls the sound system makes. Results are plain
// values; FMOD_OK is the only success.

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
    FMOD_ERR_STUDIO_NOT_LOADED,
    FMOD_ERR_DSP_INUSE,
    FMOD_ERR_DSP_NOTFOUND,
    FMOD_ERR_INTERNAL,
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
constexpr FMOD_TIMEUNIT FMOD_TIMEUNIT_PCM = 2;
constexpr FMOD_TIMEUNIT FMOD_TIMEUNIT_RAWBYTES = 8;

using FMOD_SYSTEM_CALLBACK_TYPE = uint32_t;
constexpr FMOD_SYSTEM_CALLBACK_TYPE FMOD_SYSTEM_CALLBACK_DEVICELISTCHANGED = 1;

enum FMOD_DSP_TYPE : int32_t
{
    FMOD_DSP_TYPE_UNKNOWN = 0,
    FMOD_DSP_TYPE_LOWPASS,
    FMOD_DSP_TYPE_HIGHPASS,
};

enum FMOD_STUDIO_STOP_MODE : int32_t
{
    FMOD_STUDIO_STOP_ALLOWFADEOUT = 0,
    FMOD_STUDIO_STOP_IMMEDIATE,
};

enum FMOD_STUDIO_PLAYBACK_STATE : int32_t
{
    FMOD_STUDIO_PLAYBACK_PLAYING = 0,
    FMOD_STUDIO_PLAYBACK_SUSTAINING = 1,
    FMOD_STUDIO_PLAYBACK_STOPPED = 2,
    FMOD_STUDIO_PLAYBACK_STARTING = 3,
    FMOD_STUDIO_PLAYBACK_STOPPING = 4,
};

struct FMOD_VECTOR
{
    float x;
    float y;
    float z;
};

struct FMOD_3D_ATTRIBUTES
{
    FMOD_VECTOR position;
    FMOD_VECTOR velocity;
    FMOD_VECTOR forward;
    FMOD_VECTOR up;
};

struct FMOD_GUID
{
    uint32_t Data1;
    uint16_t Data2;
    uint16_t Data3;
    uint8_t Data4[8];
};

// A global parameter as the Studio system lists it; the name stays valid while its bank is loaded.
struct FMOD_STUDIO_PARAMETER_DESCRIPTION
{
    const char* name;
    float minimum;
    float maximum;
    float defaultvalue;
};

// How a sound is made: the layer makes user streams, filled by the caller's PCM read callback.
using FMOD_MODE = uint32_t;
constexpr FMOD_MODE FMOD_LOOP_NORMAL = 0x00000002;
constexpr FMOD_MODE FMOD_2D = 0x00000008;
constexpr FMOD_MODE FMOD_CREATESTREAM = 0x00000080;
constexpr FMOD_MODE FMOD_OPENUSER = 0x00000400;

enum FMOD_SOUND_FORMAT : int32_t
{
    FMOD_SOUND_FORMAT_NONE = 0,
    FMOD_SOUND_FORMAT_PCMFLOAT = 5,
};

// The sound a callback is called for; the same object as the FMOD::Sound it was made as.
struct FMOD_SOUND;
using FMOD_SOUND_PCMREAD_CALLBACK = FMOD_RESULT (*)(FMOD_SOUND* sound, void* data, unsigned int length);
using FMOD_SOUND_PCMSETPOS_CALLBACK = FMOD_RESULT (*)(FMOD_SOUND* sound, int subsound, unsigned int position,
                                                      FMOD_TIMEUNIT unit);

// What a user stream is made of. cbsize must be sizeof(FMOD_CREATESOUNDEXINFO); fields the layer does not use
// are not here.
struct FMOD_CREATESOUNDEXINFO
{
    int cbsize;
    unsigned int length; // bytes; 0xFFFFFFFF for a stream without an end
    int numchannels;
    int defaultfrequency;
    FMOD_SOUND_FORMAT format;
    unsigned int decodebuffersize; // sample frames per read
    FMOD_SOUND_PCMREAD_CALLBACK pcmreadcallback;
    FMOD_SOUND_PCMSETPOS_CALLBACK pcmsetposcallback;
    void* userdata;
};

namespace FMOD
{
class System;
}
using FMOD_SYSTEM_CALLBACK = FMOD_RESULT (*)(FMOD::System* system, FMOD_SYSTEM_CALLBACK_TYPE type, void* data1,
                                             void* data2, void* userData);

// A short description of a result; never null.
const char* FMOD_ErrorString(FMOD_RESULT result);
