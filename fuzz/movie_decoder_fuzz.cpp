// The movie decoder layer on arbitrary bytes as a movie file: it never crashes, reads outside its input, hands
// out a picture whose planes disagree with its size, or keeps the input after it has stopped.

#include "platform/theoraplay/theoraplay.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <thread>

namespace
{

struct Input
{
    THEORAPLAY_Io io;
    const uint8_t* data;
    size_t size;
    size_t at;
    int closes;
};

long Read(THEORAPLAY_Io* io, void* buffer, long length)
{
    auto* input = static_cast<Input*>(io->userdata);
    const size_t count = std::min(size_t(length), input->size - input->at);
    std::memcpy(buffer, input->data + input->at, count);
    input->at += count;
    return long(count);
}

void Close(THEORAPLAY_Io* io)
{
    ++static_cast<Input*>(io->userdata)->closes;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    Input input{{&Read, &Close, nullptr}, data, size, 0, 0};
    input.io.userdata = &input;
    THEORAPLAY_Decoder* decoder = THEORAPLAY_startDecode(&input.io, 8, THEORAPLAY_VIDFMT_IYUV);
    if (decoder == nullptr)
        std::abort();
    // A bounded look at what comes out: enough pictures and packets to run the decoding paths, then a stop
    // that must not wait for the rest.
    int pictures = 0;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    while (pictures < 16 && std::chrono::steady_clock::now() < deadline)
    {
        const bool decoding = THEORAPLAY_isDecoding(decoder) != 0;
        bool took = false;
        if (const THEORAPLAY_VideoFrame* frame = THEORAPLAY_getVideo(decoder))
        {
            if (frame->width == 0 || frame->height == 0 || frame->width > theoraplaylayer::kMaxPictureSide ||
                frame->height > theoraplaylayer::kMaxPictureSide || frame->format != THEORAPLAY_VIDFMT_IYUV)
                std::abort();
            const size_t bytes = size_t(frame->width) * frame->height + 2 * size_t(frame->width / 2) * (frame->height / 2);
            volatile unsigned char last = frame->pixels[bytes - 1];
            (void)last;
            THEORAPLAY_freeVideo(frame);
            ++pictures;
            took = true;
        }
        while (const THEORAPLAY_AudioPacket* packet = THEORAPLAY_getAudio(decoder))
        {
            if (packet->channels < 1 || packet->channels > theoraplaylayer::kMaxAudioChannels || packet->frames < 0)
                std::abort();
            if (packet->frames > 0)
            {
                volatile float last = packet->samples[size_t(packet->frames) * packet->channels - 1];
                (void)last;
            }
            THEORAPLAY_freeAudio(packet);
            took = true;
        }
        if (!decoding && !took)
            break;
        if (!took)
            std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    THEORAPLAY_stopDecode(decoder);
    if (input.closes != 1)
        std::abort();
    return 0;
}
