// The movie decoder layer on movies the tests encode: pictures and sound as they went in, the queue bound,
// stopping mid-movie, and files that hold no playable picture.

#include "platform/theoraplay/theoraplay.h"
#include "support/test_movie.h"
#include "support/wait_until.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace
{

using zarntest::EncodeTestMovie;
using zarntest::TestMovieOptions;

// Encodes small movies in memory, decodes them and compares pictures, sound, times and final state
// with what went in. MemoryInput serves the bytes through the reader callbacks and counts how
// often it is closed, because the decoder takes charge of the input once it is handed over.
// DrainAll moves the decoder's output into Decoded, which frees it. The decoder works in the
// background, so the tests wait for a state before they check it, and they look at the read
// position only after the decoder has stopped.
struct MemoryInput
{
    // Holds the address of this object, so the object must stay where it is while a decoder uses
    // it; the atomic member already rules out copying.
    THEORAPLAY_Io io{&Read, &Close, this};
    std::string bytes;
    size_t at = 0;
    // Atomic because a test reads it while the decoder may still be running.
    std::atomic<int> closes{0};

    explicit MemoryInput(std::string data) : bytes(std::move(data)) {}
    static long Read(THEORAPLAY_Io* io, void* buffer, long length)
    {
        auto* self = static_cast<MemoryInput*>(io->userdata);
        // The last read is shortened to what is left and later ones return 0, the end of the data:
        // with 10 bytes left, a request for 4096 gives 10 and then 0.
        const size_t count = std::min(size_t(length), self->bytes.size() - self->at);
        std::memcpy(buffer, self->bytes.data() + self->at, count);
        self->at += count;
        return long(count);
    }
    static void Close(THEORAPLAY_Io* io) { ++static_cast<MemoryInput*>(io->userdata)->closes; }
};

// Owns what was taken from the decoder and frees it even when an ASSERT leaves the test early. In
// the tests it is destroyed after THEORAPLAY_stopDecode, so frames and packets have to outlive
// their decoder.
struct Decoded
{
    std::vector<const THEORAPLAY_VideoFrame*> frames;
    std::vector<const THEORAPLAY_AudioPacket*> packets;
    ~Decoded()
    {
        for (const THEORAPLAY_VideoFrame* frame : frames)
            THEORAPLAY_freeVideo(frame);
        for (const THEORAPLAY_AudioPacket* packet : packets)
            THEORAPLAY_freeAudio(packet);
    }
};

// Takes everything until the decoder has finished and nothing is left; false when that takes too long.
bool DrainAll(THEORAPLAY_Decoder* decoder, Decoded& out)
{
    return zarntest::WaitUntil([&] {
        // Asked before the queues are emptied. If it were asked afterwards, the decoder could
        // queue its last picture and finish between the two steps, and that picture would be
        // missed.
        const bool finished = !THEORAPLAY_isDecoding(decoder);
        while (const THEORAPLAY_VideoFrame* frame = THEORAPLAY_getVideo(decoder))
            out.frames.push_back(frame);
        // Sound is taken in the same pass as the pictures, so neither queue is left to fill up
        // while the other is drained.
        while (const THEORAPLAY_AudioPacket* packet = THEORAPLAY_getAudio(decoder))
            out.packets.push_back(packet);
        return finished && THEORAPLAY_availableVideo(decoder) == 0;
    });
}

TEST(MovieDecoder, PicturesAndSoundComeBackAsTheyWentIn)
{
    struct Case
    {
        uint32_t width, height, fps, frames;
        int channels;
    };
    // Odd sizes round the chroma planes down; 25 fps times do not fall on whole milliseconds.
    for (const Case& c : {Case{64, 48, 30, 12, 2}, Case{63, 47, 25, 7, 1}, Case{32, 16, 30, 5, 0}})
    {
        SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height));
        TestMovieOptions options;
        options.width = c.width;
        options.height = c.height;
        options.fps = c.fps;
        options.frames = c.frames;
        options.audioChannels = c.channels;
        options.audioRate = 22050;
        MemoryInput input(EncodeTestMovie(options));
        ASSERT_FALSE(input.bytes.empty());
        // Sixty is more than the pictures of any case here, so the queue bound plays no part in
        // this test.
        THEORAPLAY_Decoder* decoder = THEORAPLAY_startDecode(&input.io, 60, THEORAPLAY_VIDFMT_IYUV);
        ASSERT_NE(decoder, nullptr);
        // Whether there are picture and sound streams is known only after the decoder has gone
        // through the headers.
        ASSERT_TRUE(zarntest::WaitUntil([&] { return THEORAPLAY_isInitialized(decoder) != 0; }));
        EXPECT_TRUE(THEORAPLAY_hasVideoStream(decoder));
        EXPECT_EQ(THEORAPLAY_hasAudioStream(decoder) != 0, c.channels > 0);
        Decoded decoded;
        ASSERT_TRUE(DrainAll(decoder, decoded));

        ASSERT_EQ(decoded.frames.size(), c.frames);
        for (uint32_t i = 0; i < c.frames; ++i)
        {
            const THEORAPLAY_VideoFrame& frame = *decoded.frames[i];
            ASSERT_EQ(frame.width, c.width);
            ASSERT_EQ(frame.height, c.height);
            EXPECT_EQ(frame.format, THEORAPLAY_VIDFMT_IYUV);
            EXPECT_DOUBLE_EQ(frame.fps, double(c.fps));
            // Each time is worked out from the picture's number and rounded down, so rounding does
            // not add up: at 30 fps picture 1 is at 33 ms and picture 10 at 333, not 330.
            EXPECT_EQ(frame.playms, uint32_t(uint64_t(i) * 1000 / c.fps)) << i;
            const size_t lumaBytes = size_t(c.width) * c.height;
            // For 63 by 47 this gives 31 * 23 = 713 bytes for each chroma plane after 2961 bytes
            // of luma, so the last byte of V is at 2961 + 1426 - 1 = 4386.
            const size_t chromaBytes = size_t(c.width / 2) * (c.height / 2);
            // Corners and the middle of Y, the last byte of V: the planes are packed without padding.
            for (size_t at : {size_t(0), size_t(c.width - 1), lumaBytes / 2, lumaBytes - 1})
                EXPECT_NEAR(frame.pixels[at], zarntest::TestMovieLuma(i), 2) << "frame " << i << " byte " << at;
            // The first byte of U; 128 is neutral, so the test pictures are grey. The tolerance of
            // 2 allows for lossy coding.
            EXPECT_NEAR(frame.pixels[lumaBytes], 128, 2);
            EXPECT_NEAR(frame.pixels[lumaBytes + 2 * chromaBytes - 1], 128, 2);
        }

        if (c.channels == 0)
        {
            EXPECT_TRUE(decoded.packets.empty());
        }
        else
        {
            // The tone in order, packet after packet, each packet's time where the previous one ended.
            uint64_t at = 0;
            double error = 0.0;
            for (const THEORAPLAY_AudioPacket* packet : decoded.packets)
            {
                ASSERT_EQ(packet->channels, c.channels);
                ASSERT_EQ(packet->freq, options.audioRate);
                // Counted in samples per channel since the start: if the first packet held 1024 of
                // them at 22050 Hz, the second would start at 46 ms.
                EXPECT_EQ(packet->playms, uint32_t(at * 1000 / uint64_t(options.audioRate)));
                for (int frame = 0; frame < packet->frames; ++frame)
                    error += std::fabs(packet->samples[size_t(frame) * c.channels] - zarntest::TestMovieTone(options, at + frame));
                at += uint64_t(packet->frames);
            }
            // The sound should last as long as the pictures: 12 pictures at 30 fps and 22050 Hz
            // make 8820 samples per channel. The margin below leaves room for coding in blocks.
            const uint64_t expected = uint64_t(c.frames) * uint64_t(options.audioRate) / c.fps;
            EXPECT_NEAR(double(at), double(expected), 2048.0);
            // The mean deviation per sample. Without any samples this is 0 / 0, which is not less
            // than anything, so missing sound fails here as well.
            EXPECT_LT(error / double(at), 0.05);
        }
        THEORAPLAY_stopDecode(decoder);
        EXPECT_EQ(input.closes.load(), 1);
    }
}

TEST(MovieDecoder, QueuesAtMostTheFramesAskedForAndGoesOnAsTheyAreTaken)
{
    TestMovieOptions options;
    options.frames = 20;
    MemoryInput input(EncodeTestMovie(options));
    THEORAPLAY_Decoder* decoder = THEORAPLAY_startDecode(&input.io, 5, THEORAPLAY_VIDFMT_IYUV);
    ASSERT_NE(decoder, nullptr);
    ASSERT_TRUE(zarntest::WaitUntil([&] { return THEORAPLAY_availableVideo(decoder) == 5; }));
    // The wait above ends as soon as the fifth picture is there; this pause gives a decoder that
    // ignores the bound time to go past it.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(THEORAPLAY_availableVideo(decoder), 5u);
    // A decoder waiting for room still counts as decoding, since 15 of the 20 pictures are yet to
    // come.
    EXPECT_TRUE(THEORAPLAY_isDecoding(decoder));
    // Taking one picture makes room for one more, so the count must climb back to 5.
    THEORAPLAY_freeVideo(THEORAPLAY_getVideo(decoder));
    EXPECT_TRUE(zarntest::WaitUntil([&] { return THEORAPLAY_availableVideo(decoder) == 5; }));
    const THEORAPLAY_VideoFrame* next = THEORAPLAY_getVideo(decoder);
    ASSERT_NE(next, nullptr);
    // Picture 0 was taken above, so picture 1 has to follow; a decoder that dropped pictures when
    // full would show another brightness.
    EXPECT_NEAR(next->pixels[0], zarntest::TestMovieLuma(1), 2);
    THEORAPLAY_freeVideo(next);
    THEORAPLAY_stopDecode(decoder);
    EXPECT_EQ(input.closes.load(), 1);
}

// Stopping wakes a decoder waiting for room and closes the input before it returns; what was queued is freed
// (the sanitizer build reports any leak).
TEST(MovieDecoder, StoppingMidMovieClosesTheInputOnce)
{
    TestMovieOptions options;
    options.frames = 30;
    options.audioChannels = 2;
    MemoryInput input(EncodeTestMovie(options));
    THEORAPLAY_Decoder* decoder = THEORAPLAY_startDecode(&input.io, 4, THEORAPLAY_VIDFMT_IYUV);
    ASSERT_NE(decoder, nullptr);
    // A full queue with 26 of 30 pictures still to come means that the decoder is held up when the
    // stop arrives.
    ASSERT_TRUE(zarntest::WaitUntil([&] { return THEORAPLAY_availableVideo(decoder) == 4; }));
    EXPECT_EQ(input.closes.load(), 0);
    THEORAPLAY_stopDecode(decoder);
    EXPECT_EQ(input.closes.load(), 1);
    // Unread bytes show that the stop did not simply run the movie to its end first.
    EXPECT_LT(input.at, input.bytes.size());
}

TEST(MovieDecoder, RefusedArgumentsCloseTheInputAtOnce)
{
    MemoryInput input(EncodeTestMovie(TestMovieOptions{}));
    // A refused start still takes charge of the input and closes it, so the caller must not close
    // it again.
    EXPECT_EQ(THEORAPLAY_startDecode(&input.io, 60, THEORAPLAY_VideoFormat(0)), nullptr);
    EXPECT_EQ(input.closes.load(), 1);
    MemoryInput noReader("");
    // Without a reader nothing can be decoded, but the close function is present and still has to
    // be called.
    noReader.io.read = nullptr;
    EXPECT_EQ(THEORAPLAY_startDecode(&noReader.io, 60, THEORAPLAY_VIDFMT_IYUV), nullptr);
    EXPECT_EQ(noReader.closes.load(), 1);
    // With no input there is nothing to close, and the call must return null without touching it.
    EXPECT_EQ(THEORAPLAY_startDecode(nullptr, 60, THEORAPLAY_VIDFMT_IYUV), nullptr);
}

// Whatever the file, the decoder finishes by itself, says whether it found a picture stream, and never hands
// out a picture it could not make whole.
TEST(MovieDecoder, FilesWithoutAPlayablePictureEndCleanly)
{
    TestMovieOptions soundOnly;
    soundOnly.video = false;
    soundOnly.audioChannels = 1;
    TestMovieOptions tooWide;
    // One past the limit in width only, so the height cannot be the reason for the refusal.
    tooWide.width = theoraplaylayer::kMaxPictureSide + 1;
    tooWide.height = 16;
    tooWide.frames = 1;
    TestMovieOptions longer;
    longer.frames = 40;
    longer.textured = true;
    const std::string movie = EncodeTestMovie(longer);
    std::string flipped = movie;
    // The first 40 bytes stay intact, so the file still begins like an Ogg stream while damage
    // runs through the rest.
    for (size_t i = 40; i < flipped.size(); i += 7)
        flipped[i] = char(flipped[i] ^ 0x5A);
    struct Case
    {
        const char* name;
        std::string bytes;
        int video; // whether a picture stream is found; -1: either
    };
    const Case cases[] = {
        {"empty", "", 0},
        {"not ogg", std::string(5000, 'x'), 0},
        {"sound only", EncodeTestMovie(soundOnly), 0},
        {"picture wider than the limit", EncodeTestMovie(tooWide), 0},
        {"headers only", movie.substr(0, 200), 0},
        {"cut in the middle", movie.substr(0, movie.size() / 2), 1}, // some pictures, not all
        {"bytes flipped throughout", flipped, -1},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        MemoryInput input(c.bytes);
        THEORAPLAY_Decoder* decoder = THEORAPLAY_startDecode(&input.io, 60, THEORAPLAY_VIDFMT_IYUV);
        // Starting succeeds even for an empty file, because the content is judged later by the
        // running decoder.
        ASSERT_NE(decoder, nullptr);
        Decoded decoded;
        ASSERT_TRUE(DrainAll(decoder, decoded));
        // Set even when no stream was found; otherwise a caller waiting for it would never get
        // past a bad file.
        EXPECT_TRUE(THEORAPLAY_isInitialized(decoder));
        if (c.video >= 0)
        {
            EXPECT_EQ(THEORAPLAY_hasVideoStream(decoder), c.video);
        }
        if (!THEORAPLAY_hasVideoStream(decoder))
        {
            EXPECT_TRUE(decoded.frames.empty());
        }
        if (c.video == 1)
        {
            EXPECT_GT(decoded.frames.size(), 0u);
            // Half of the file cannot yield all 40 pictures, so reaching that number would mean
            // that some were made up.
            EXPECT_LT(decoded.frames.size(), longer.frames);
        }
        for (const THEORAPLAY_VideoFrame* frame : decoded.frames)
        {
            // Matters most for the damaged file, whose headers may claim another size than was
            // encoded.
            EXPECT_LE(frame->width, theoraplaylayer::kMaxPictureSide);
            EXPECT_LE(frame->height, theoraplaylayer::kMaxPictureSide);
        }
        THEORAPLAY_stopDecode(decoder);
        EXPECT_EQ(input.closes.load(), 1);
    }
}

} // namespace
