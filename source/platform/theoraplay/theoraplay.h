#pragma once
// Our own movie decoder layer in the shape of the THEORAPLAY_ calls the video node makes, over Debian's
// libogg, libtheora and libvorbis. A decoder reads an Ogg file through the caller's input record on a thread
// of its own and queues decoded pictures (IYUV planes) and sound (interleaved 32-bit floats) for the caller to
// take and free. Movie files are untrusted: pictures larger than kMaxPictureSide on a side, sound with more
// than kMaxAudioChannels channels or an odd rate, and data past a broken page are left out, never trusted.

#include <cstdint>

// How a picture's planes are laid out; IYUV only: the Y plane (w x h bytes), then U and V ((w/2) x (h/2) each,
// halves rounded down).
enum THEORAPLAY_VideoFormat : int32_t
{
    THEORAPLAY_VIDFMT_IYUV = 1,
};

// The caller's input: read returns the bytes read (0 at the end, negative on an error); close is the last call
// the decoder makes through the record, on its thread (or at once when the decoder cannot start).
struct THEORAPLAY_Io
{
    long (*read)(THEORAPLAY_Io* io, void* buffer, long length);
    void (*close)(THEORAPLAY_Io* io);
    void* userdata;
};

struct THEORAPLAY_VideoFrame
{
    unsigned int playms; // presentation time from the movie's start
    double fps;
    unsigned int width;
    unsigned int height;
    THEORAPLAY_VideoFormat format;
    unsigned char* pixels; // width * height + 2 * (width / 2) * (height / 2) bytes
    THEORAPLAY_VideoFrame* next;
};

struct THEORAPLAY_AudioPacket
{
    unsigned int playms;
    int channels;
    int freq;
    int frames;     // sample frames; frames * channels floats
    float* samples; // interleaved
    THEORAPLAY_AudioPacket* next;
};

struct THEORAPLAY_Decoder;

namespace theoraplaylayer
{
constexpr unsigned int kMaxPictureSide = 4096;
constexpr int kMaxAudioChannels = 8;
constexpr unsigned int kMaxQueuedFrames = 60;
} // namespace theoraplaylayer

// Null when the arguments are bad or the thread cannot start; io's close has run then.
THEORAPLAY_Decoder* THEORAPLAY_startDecode(THEORAPLAY_Io* io, unsigned int maxFrames, THEORAPLAY_VideoFormat format);
// Stops the thread and waits for it (its close has run when this returns), then frees what is still queued.
void THEORAPLAY_stopDecode(THEORAPLAY_Decoder* decoder);
// The headers have been read: the streams are known.
int THEORAPLAY_isInitialized(THEORAPLAY_Decoder* decoder);
int THEORAPLAY_hasVideoStream(THEORAPLAY_Decoder* decoder);
int THEORAPLAY_hasAudioStream(THEORAPLAY_Decoder* decoder);
// The thread is still reading; once it is not, what is queued is all that will come.
int THEORAPLAY_isDecoding(THEORAPLAY_Decoder* decoder);
unsigned int THEORAPLAY_availableVideo(THEORAPLAY_Decoder* decoder);
// The oldest queued item, now the caller's (free it with the matching call), or null when none is queued.
const THEORAPLAY_VideoFrame* THEORAPLAY_getVideo(THEORAPLAY_Decoder* decoder);
const THEORAPLAY_AudioPacket* THEORAPLAY_getAudio(THEORAPLAY_Decoder* decoder);
void THEORAPLAY_freeVideo(const THEORAPLAY_VideoFrame* frame);
void THEORAPLAY_freeAudio(const THEORAPLAY_AudioPacket* packet);
