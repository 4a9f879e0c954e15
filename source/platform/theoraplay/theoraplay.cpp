/*
 * Decodes the Theora and Vorbis streams of an Ogg input on a background thread into two linked
 * queues, one of pictures and one of sound, which the caller empties. THEORAPLAY_startDecode
 * creates the shared THEORAPLAY_Decoder and its thread; there a MovieReader parses the headers,
 * publishes which streams can be played, then alternates between decoding buffered packets and
 * reading further pages. The queues and status flags sit behind one mutex, and a condition
 * variable holds the decoder back until the caller takes an item or stops. The library states
 * belong to the decoder thread alone. THEORAPLAY_stopDecode has to be the last call on a decoder,
 * since it joins the thread and deletes the object.
 */
#include "platform/theoraplay/theoraplay.h"

#include <ogg/ogg.h>
#include <theora/theoradec.h>
#include <vorbis/codec.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstring>
#include <mutex>
#include <new>
#include <system_error>
#include <thread>

using namespace theoraplaylayer;

namespace
{

// Both the size asked of the caller's read and the largest result ReadPage accepts from it.
constexpr long kReadChunk = 4096;
// The decoder waits rather than queue more than this many picture bytes, whatever the frame count says.
constexpr size_t kMaxQueuedVideoBytes = size_t(256) << 20;
// Sound runs ahead of pictures by at most this many samples; past it the decoder waits for the sound to be
// taken, or, when no picture is queued to be shown with it, drops it.
constexpr size_t kMaxQueuedAudioSamples = size_t(4) << 20;
// A rate outside 1 to this value makes ReadHeaders drop the sound; the pictures can still play.
constexpr long kMaxAudioRate = 192000;

// DecodePicture allocates and charges videoBytes by this formula and THEORAPLAY_getVideo subtracts
// by it, so it must stay equal to what CopyPlanes writes. A 5 x 3 picture takes 15 + 2 * (2 * 1) =
// 19 bytes.
size_t PlaneBytes(unsigned int width, unsigned int height)
{
    return size_t(width) * height + 2 * size_t(width / 2) * (height / 2);
}

} // namespace

// Shared by the caller and the decoder thread. io and maxFrames are set before the thread starts
// and not changed afterwards, so they are read without the lock; the fields from stop downwards
// are guarded by it.
struct THEORAPLAY_Decoder
{
    THEORAPLAY_Io* io = nullptr;
    unsigned int maxFrames = 1;
    std::thread thread;

    std::mutex lock;
    // Only the decoder thread waits here. Anything new that a wait condition depends on must also
    // notify it, or the thread may sleep on.
    std::condition_variable room;
    bool stop = false;
    bool initialized = false;
    // Starts true, so a caller that asks before the thread has run does not take the empty queue
    // for the end of the movie.
    bool decoding = true;
    bool hasVideo = false;
    bool hasAudio = false;
    // The oldest picture; the list runs through next to videoTail, and both ends are null when it
    // is empty.
    THEORAPLAY_VideoFrame* videoHead = nullptr;
    THEORAPLAY_VideoFrame* videoTail = nullptr;
    unsigned int videoCount = 0;
    // The sum of PlaneBytes over the queued pictures.
    size_t videoBytes = 0;
    THEORAPLAY_AudioPacket* audioHead = nullptr;
    THEORAPLAY_AudioPacket* audioTail = nullptr;
    // Counts single floats, not sample frames: a stereo packet of 1024 frames adds 2048.
    size_t audioSamples = 0;
};

namespace
{

// What the decoder thread owns while it reads one movie.
class MovieReader
{
public:
    // The info and comment structures are initialised at once because the destructor clears them
    // whatever happened in between. The stream, synthesis and block states stay untouched until
    // their flags say they are in use.
    explicit MovieReader(THEORAPLAY_Decoder& decoder) : mDecoder(decoder)
    {
        ogg_sync_init(&mSync);
        th_info_init(&mTheoraInfo);
        th_comment_init(&mTheoraComment);
        vorbis_info_init(&mVorbisInfo);
        vorbis_comment_init(&mVorbisComment);
    }
    // The flags decide which states were really set up. The block goes before the synthesis state
    // it was made from, and that goes before the vorbis_info it refers to. th_setup_free accepts
    // the null left when no setup header was parsed.
    ~MovieReader()
    {
        if (mTheoraDecoder != nullptr)
            th_decode_free(mTheoraDecoder);
        th_setup_free(mTheoraSetup);
        th_comment_clear(&mTheoraComment);
        th_info_clear(&mTheoraInfo);
        if (mVorbisReady)
        {
            vorbis_block_clear(&mVorbisBlock);
            vorbis_dsp_clear(&mVorbisDsp);
        }
        vorbis_comment_clear(&mVorbisComment);
        vorbis_info_clear(&mVorbisInfo);
        if (mTheoraStreamOpen)
            ogg_stream_clear(&mTheoraStream);
        if (mVorbisStreamOpen)
            ogg_stream_clear(&mVorbisStream);
        ogg_sync_clear(&mSync);
    }
    // A copy would share the libraries' allocations, and both destructors would free them.
    MovieReader(const MovieReader&) = delete;
    MovieReader& operator=(const MovieReader&) = delete;

    // The stream flags and initialized are set under one lock, so a caller that sees initialized
    // also sees the final flags. They report working decoders, not merely streams found in the
    // input.
    void Run()
    {
        ReadHeaders();
        {
            std::lock_guard<std::mutex> guard(mDecoder.lock);
            mDecoder.hasVideo = mTheoraDecoder != nullptr;
            mDecoder.hasAudio = mVorbisReady;
            mDecoder.initialized = true;
        }
        if (mTheoraDecoder != nullptr || mVorbisReady)
            Decode();
    }

private:
    // Takes the lock itself, so it must not be called with the lock held: std::mutex is not
    // recursive.
    bool Stopping()
    {
        std::lock_guard<std::mutex> guard(mDecoder.lock);
        return mDecoder.stop;
    }

    // The next whole page; false at the end of the input, on a read error or when stopping. Bytes that do not
    // form a page are skipped by libogg.
    bool ReadPage(ogg_page& page)
    {
        for (;;)
        {
            const int found = ogg_sync_pageout(&mSync, &page);
            if (found == 1)
                return true;
            // A negative result means libogg skipped bytes to find a page start. The buffer may
            // still hold a whole page, so it is asked again before more input is read.
            if (found < 0)
                continue;
            // Checked only once the buffered pages are used up, so pages read before the end are
            // still handed out.
            if (mEnded || Stopping())
                return false;
            char* buffer = ogg_sync_buffer(&mSync, kReadChunk);
            if (buffer == nullptr)
                return false;
            // Runs without the lock, so a slow read does not hold up a caller that is taking
            // frames.
            const long read = mDecoder.io->read(mDecoder.io, buffer, kReadChunk);
            if (read <= 0 || read > kReadChunk)
            {
                mEnded = true;
                return false;
            }
            ogg_sync_wrote(&mSync, read);
        }
    }

    void PageIn(ogg_page& page)
    {
        // Each stream takes only pages of its own serial number.
        if (mTheoraStreamOpen)
            ogg_stream_pagein(&mTheoraStream, &page);
        if (mVorbisStreamOpen)
            ogg_stream_pagein(&mVorbisStream, &page);
    }

    // Clearing the flag keeps the destructor from clearing the stream a second time and makes
    // TheoraWantsHeaders false, which ends the header loops. Calling it with no open stream does
    // no harm.
    void DropTheora()
    {
        if (mTheoraStreamOpen)
            ogg_stream_clear(&mTheoraStream);
        mTheoraStreamOpen = false;
        mTheoraHeaders = 0;
    }
    void DropVorbis()
    {
        if (mVorbisStreamOpen)
            ogg_stream_clear(&mVorbisStream);
        mVorbisStreamOpen = false;
        mVorbisHeaders = 0;
    }

    // Works in three stages: find the streams on their opening pages, collect three header packets
    // for each, then create the decoders. Afterwards each kind is either ready to decode or
    // dropped, and one can fail without the other.
    void ReadHeaders()
    {
        ogg_page page;
        bool pendingPage = false;
        // The first pages start the streams; the first stream of each kind is the one played.
        while (ReadPage(page))
        {
            // Ogg puts the opening pages of all streams first, so the first other page ends the
            // search. It may already carry headers and is kept for PageIn.
            if (!ogg_page_bos(&page))
            {
                pendingPage = true;
                break;
            }
            ogg_stream_state candidate;
            ogg_stream_init(&candidate, ogg_page_serialno(&page));
            ogg_stream_pagein(&candidate, &page);
            ogg_packet packet;
            if (ogg_stream_packetout(&candidate, &packet) == 1)
            {
                if (!mTheoraStreamOpen && th_decode_headerin(&mTheoraInfo, &mTheoraComment, &mTheoraSetup, &packet) > 0)
                {
                    // The structure copy hands libogg's buffers over to the member. The continue
                    // then skips ogg_stream_clear, which would free memory the member now uses.
                    mTheoraStream = candidate;
                    mTheoraStreamOpen = true;
                    mTheoraHeaders = 1;
                    continue;
                }
                if (!mVorbisStreamOpen && vorbis_synthesis_headerin(&mVorbisInfo, &mVorbisComment, &packet) == 0)
                {
                    mVorbisStream = candidate;
                    mVorbisStreamOpen = true;
                    mVorbisHeaders = 1;
                    continue;
                }
            }
            ogg_stream_clear(&candidate);
        }
        // The page points into the buffer of mSync, so it has to be fed in before the next
        // ReadPage call reuses that memory.
        if (pendingPage)
            PageIn(page);
        // Packets already buffered are used up before another page is read, because one page can
        // carry several headers.
        while (TheoraWantsHeaders() || VorbisWantsHeaders())
        {
            ogg_packet packet;
            while (TheoraWantsHeaders() && ogg_stream_packetout(&mTheoraStream, &packet) == 1)
            {
                // 0 is a picture before the last header: the stream is broken.
                if (th_decode_headerin(&mTheoraInfo, &mTheoraComment, &mTheoraSetup, &packet) <= 0)
                    DropTheora();
                else
                    ++mTheoraHeaders;
            }
            while (VorbisWantsHeaders() && ogg_stream_packetout(&mVorbisStream, &packet) == 1)
            {
                if (vorbis_synthesis_headerin(&mVorbisInfo, &mVorbisComment, &packet) != 0)
                    DropVorbis();
                else
                    ++mVorbisHeaders;
            }
            if (!TheoraWantsHeaders() && !VorbisWantsHeaders())
                break;
            // The input ended too early: only a stream that still lacks headers is dropped.
            if (!ReadPage(page))
            {
                if (TheoraWantsHeaders())
                    DropTheora();
                if (VorbisWantsHeaders())
                    DropVorbis();
                break;
            }
            PageIn(page);
        }
        if (mTheoraStreamOpen && PictureIsSane())
            mTheoraDecoder = th_decode_alloc(&mTheoraInfo, mTheoraSetup);
        // Covers a missing stream, a refused picture size and a failed allocation alike.
        if (mTheoraDecoder == nullptr)
            DropTheora();
        if (mVorbisStreamOpen && mVorbisInfo.channels >= 1 && mVorbisInfo.channels <= kMaxAudioChannels &&
            mVorbisInfo.rate >= 1 && mVorbisInfo.rate <= kMaxAudioRate && vorbis_synthesis_init(&mVorbisDsp, &mVorbisInfo) == 0)
        {
            // mVorbisReady promises that both the synthesis state and the block exist, and the
            // destructor relies on that. If the block fails, the synthesis state is therefore
            // cleared here.
            if (vorbis_block_init(&mVorbisDsp, &mVorbisBlock) == 0)
                mVorbisReady = true;
            else
                vorbis_dsp_clear(&mVorbisDsp);
        }
        if (!mVorbisReady)
            DropVorbis();
        // Without a usable rate mFps stays 0, and DecodePicture then gives each picture the time
        // 0.
        if (mTheoraInfo.fps_numerator > 0 && mTheoraInfo.fps_denominator > 0)
            mFps = double(mTheoraInfo.fps_numerator) / double(mTheoraInfo.fps_denominator);
    }

    bool TheoraWantsHeaders() const { return mTheoraStreamOpen && mTheoraHeaders < 3; }
    bool VorbisWantsHeaders() const { return mVorbisStreamOpen && mVorbisHeaders < 3; }

    // The coded frame bounds what libtheora allocates; the picture must lie inside it.
    bool PictureIsSane() const
    {
        const th_info& info = mTheoraInfo;
        // Coded frames are multiples of 16, so a picture of the largest size that starts off the
        // grid needs one more step: 4096 wide at pic_x 8 needs a frame 4112 wide.
        if (info.pic_width == 0 || info.pic_height == 0 || info.pic_width > kMaxPictureSide ||
            info.pic_height > kMaxPictureSide || info.frame_width > kMaxPictureSide + 16 ||
            info.frame_height > kMaxPictureSide + 16)
            return false;
        // CopyPlanes copies whole luma rows from this rectangle without clamping, so it depends on
        // this check.
        if (info.pic_x + info.pic_width > info.frame_width || info.pic_y + info.pic_height > info.frame_height)
            return false;
        return info.pixel_fmt == TH_PF_420 || info.pixel_fmt == TH_PF_422 || info.pixel_fmt == TH_PF_444;
    }

    // Each pass takes one step and starts over: sound first, then one picture, and a new page only
    // when neither has a packet left. Sound from pages already read is thus queued before the
    // thread may block on a full picture queue.
    void Decode()
    {
        ogg_page page;
        for (;;)
        {
            if (Stopping())
                return;
            if (mVorbisReady && DecodeAudio())
                continue;
            if (mTheoraDecoder != nullptr)
            {
                // Waits before taking a packet, and even when none is buffered, so a full picture
                // queue also pauses reading of the input.
                if (!WaitForPictureRoom())
                    return;
                ogg_packet packet;
                if (ogg_stream_packetout(&mTheoraStream, &packet) == 1)
                {
                    DecodePicture(packet);
                    continue;
                }
            }
            if (!ReadPage(page))
                break;
            PageIn(page);
        }
        // The input has ended: what the streams still hold is decoded, then nothing more comes.
        while (!Stopping() && mVorbisReady && DecodeAudio())
        {
        }
        ogg_packet packet;
        while (mTheoraDecoder != nullptr && WaitForPictureRoom() && ogg_stream_packetout(&mTheoraStream, &packet) == 1)
            DecodePicture(packet);
    }

    // One step of sound: queues what the synthesis holds, or feeds it the next packet. False: nothing to do.
    bool DecodeAudio()
    {
        // libvorbis keeps these samples in its own storage, so they are copied before
        // vorbis_synthesis_read releases them. Without that call the next pass would get the same
        // samples again.
        float** pcm = nullptr;
        const int frames = vorbis_synthesis_pcmout(&mVorbisDsp, &pcm);
        if (frames > 0)
        {
            QueueAudio(pcm, frames);
            vorbis_synthesis_read(&mVorbisDsp, frames);
            return true;
        }
        ogg_packet packet;
        if (ogg_stream_packetout(&mVorbisStream, &packet) != 1)
            return false;
        // A packet that does not decode is passed over. The result is still true, which means
        // progress was made, not that sound was queued.
        if (vorbis_synthesis(&mVorbisBlock, &packet) == 0)
            vorbis_synthesis_blockin(&mVorbisDsp, &mVorbisBlock);
        return true;
    }

    // Turns one array per channel into interleaved floats: in stereo, frame 3 of channel 1 lands
    // at index 3 * 2 + 1 = 7.
    void QueueAudio(float** pcm, int frames)
    {
        const int channels = mVorbisInfo.channels;
        auto* packet = new (std::nothrow) THEORAPLAY_AudioPacket{};
        float* samples = new (std::nothrow) float[size_t(frames) * channels];
        if (packet == nullptr || samples == nullptr)
        {
            delete packet;
            delete[] samples;
            return;
        }
        for (int frame = 0; frame < frames; ++frame)
            for (int channel = 0; channel < channels; ++channel)
                samples[size_t(frame) * channels + channel] = pcm[channel][frame];
        // The time of the packet's first sample, taken before the count moves on: after 66150
        // frames at 44100 Hz it is 1500 ms.
        packet->playms = (unsigned int)(mAudioFrames * 1000 / uint64_t(mVorbisInfo.rate));
        packet->channels = channels;
        packet->freq = int(mVorbisInfo.rate);
        packet->frames = frames;
        packet->samples = samples;
        // Advanced before the packet may be dropped below, so later sound keeps its right time.
        mAudioFrames += uint64_t(frames);

        const size_t count = size_t(frames) * channels;
        std::unique_lock<std::mutex> guard(mDecoder.lock);
        // The test for an empty picture queue prevents a deadlock: a caller waiting for the next
        // picture may take no sound, while this thread would wait for sound to be taken and never
        // reach that picture.
        mDecoder.room.wait(guard, [&] {
            return mDecoder.stop || mDecoder.audioSamples + count <= kMaxQueuedAudioSamples || mDecoder.videoCount == 0;
        });
        // The wait can end with the queue still full, so the limit is tested again. At 48000 Hz
        // stereo, 4194304 samples are about 43 seconds.
        if (mDecoder.stop || mDecoder.audioSamples + count > kMaxQueuedAudioSamples)
        {
            guard.unlock();
            THEORAPLAY_freeAudio(packet);
            return;
        }
        if (mDecoder.audioTail != nullptr)
            mDecoder.audioTail->next = packet;
        else
            mDecoder.audioHead = packet;
        mDecoder.audioTail = packet;
        mDecoder.audioSamples += count;
    }

    // Only this thread adds pictures, so room found here still exists when DecodePicture appends.
    // The byte limit is tested before the new picture is counted and can be passed by one: at 24
    // MiB each, ten pictures make 240 MiB, an eleventh is let in, and then it waits.
    bool WaitForPictureRoom()
    {
        std::unique_lock<std::mutex> guard(mDecoder.lock);
        mDecoder.room.wait(guard, [&] {
            return mDecoder.stop ||
                   (mDecoder.videoCount < mDecoder.maxFrames && mDecoder.videoBytes < kMaxQueuedVideoBytes);
        });
        return !mDecoder.stop;
    }

    // A duplicate frame yields the previous picture again and is queued as a full copy, so it uses
    // up one frame time like any other.
    void DecodePicture(ogg_packet& packet)
    {
        ogg_int64_t granule = -1;
        const int decoded = th_decode_packetin(mTheoraDecoder, &packet, &granule);
        // Taken before the increment, so the first picture has index 0. The count moves on even if
        // the picture cannot be output or allocated, which keeps the times of later ones right.
        const uint64_t index = mFrameIndex;
        if (decoded == 0 || decoded == TH_DUPFRAME)
            ++mFrameIndex;
        // Header packets met again, or broken ones, are no pictures.
        if (decoded != 0 && decoded != TH_DUPFRAME)
            return;
        th_ycbcr_buffer planes;
        if (th_decode_ycbcr_out(mTheoraDecoder, planes) != 0)
            return;
        const unsigned int width = mTheoraInfo.pic_width;
        const unsigned int height = mTheoraInfo.pic_height;
        auto* frame = new (std::nothrow) THEORAPLAY_VideoFrame{};
        const size_t bytes = PlaneBytes(width, height);
        unsigned char* pixels = new (std::nothrow) unsigned char[bytes];
        if (frame == nullptr || pixels == nullptr)
        {
            delete frame;
            delete[] pixels;
            return;
        }
        // The planes belong to the decoder and change with the next packet, hence the copy. It is
        // made before the lock is taken, so the caller does not wait for it.
        CopyPlanes(planes, pixels);
        // A hostile rate may put the time past what the field holds: it stops at the largest.
        const double playms = mFps > 0.0 ? double(index) * 1000.0 / mFps : 0.0;
        // Compared first, because converting a double beyond the range of unsigned int is
        // undefined. Picture 45 at 30 frames a second gets 1500 ms.
        frame->playms = playms < 4294967295.0 ? (unsigned int)playms : 4294967295u;
        frame->fps = mFps;
        frame->width = width;
        frame->height = height;
        frame->format = THEORAPLAY_VIDFMT_IYUV;
        frame->pixels = pixels;

        std::lock_guard<std::mutex> guard(mDecoder.lock);
        if (mDecoder.videoTail != nullptr)
            mDecoder.videoTail->next = frame;
        else
            mDecoder.videoHead = frame;
        mDecoder.videoTail = frame;
        ++mDecoder.videoCount;
        mDecoder.videoBytes += bytes;
    }

    // The picture rectangle as IYUV: full Y, chroma at half the picture's size whatever the coded subsampling.
    void CopyPlanes(const th_ycbcr_buffer planes, unsigned char* out) const
    {
        const th_info& info = mTheoraInfo;
        const unsigned int width = info.pic_width;
        const unsigned int height = info.pic_height;
        // Row offsets are computed as ptrdiff_t because stride is a signed int.
        const th_img_plane& luma = planes[0];
        for (unsigned int row = 0; row < height; ++row)
            std::memcpy(out + size_t(row) * width,
                        luma.data + ptrdiff_t(info.pic_y + row) * luma.stride + info.pic_x, width);
        out += size_t(width) * height;
        for (int index = 1; index <= 2; ++index)
        {
            const th_img_plane& chroma = planes[index];
            // The subsampling is read off the plane sizes: both shifts are 1 for 4:2:0, only
            // xShift for 4:2:2, and neither for 4:4:4.
            const unsigned int xShift = chroma.width < luma.width ? 1 : 0;
            const unsigned int yShift = chroma.height < luma.height ? 1 : 0;
            for (unsigned int row = 0; row < height / 2; ++row)
            {
                // Picks one source row for each output row, without averaging. With pic_y 16,
                // output row 10 reads chroma row 36 >> 1 = 18 in 4:2:0 and row 36 in 4:4:4. The
                // minimum keeps it within the plane; columns work the same way.
                const unsigned int sourceRow = std::min((info.pic_y + 2 * row) >> yShift, unsigned(chroma.height - 1));
                const unsigned char* source = chroma.data + ptrdiff_t(sourceRow) * chroma.stride;
                for (unsigned int column = 0; column < width / 2; ++column)
                    *out++ = source[std::min((info.pic_x + 2 * column) >> xShift, unsigned(chroma.width - 1))];
            }
        }
    }

    THEORAPLAY_Decoder& mDecoder;
    ogg_sync_state mSync;
    // Once set, the caller's read is not called again.
    bool mEnded = false;
    // Holds a valid state only while mTheoraStreamOpen is true; mVorbisStream and its flag work
    // alike.
    ogg_stream_state mTheoraStream;
    bool mTheoraStreamOpen = false;
    int mTheoraHeaders = 0;
    th_info mTheoraInfo;
    th_comment mTheoraComment;
    // Built up by th_decode_headerin, needed by th_decode_alloc, and owned here until the
    // destructor.
    th_setup_info* mTheoraSetup = nullptr;
    th_dec_ctx* mTheoraDecoder = nullptr;
    double mFps = 0.0;
    uint64_t mFrameIndex = 0;
    ogg_stream_state mVorbisStream;
    bool mVorbisStreamOpen = false;
    int mVorbisHeaders = 0;
    vorbis_info mVorbisInfo;
    vorbis_comment mVorbisComment;
    vorbis_dsp_state mVorbisDsp;
    vorbis_block mVorbisBlock;
    bool mVorbisReady = false;
    // Sample frames decoded so far, whatever the channel count; the sound's clock.
    uint64_t mAudioFrames = 0;
};

// The inner scope destroys the reader first. decoding turns false after the last append, so a
// caller that sees 0 and then empties the queues has everything. The input may still be open at
// that moment; only THEORAPLAY_stopDecode guarantees that close has run.
void DecoderThread(THEORAPLAY_Decoder* decoder)
{
    {
        MovieReader reader(*decoder);
        reader.Run();
    }
    {
        std::lock_guard<std::mutex> guard(decoder->lock);
        decoder->initialized = true;
        decoder->decoding = false;
    }
    // The input record is the caller's; this is the last use of it.
    if (decoder->io->close != nullptr)
        decoder->io->close(decoder->io);
}

} // namespace

// Once io is not null, each failure path closes it, so the caller must not close it again after a
// null result.
THEORAPLAY_Decoder* THEORAPLAY_startDecode(THEORAPLAY_Io* io, unsigned int maxFrames, THEORAPLAY_VideoFormat format)
{
    if (io == nullptr)
        return nullptr;
    auto* decoder = new (std::nothrow) THEORAPLAY_Decoder;
    if (io->read == nullptr || format != THEORAPLAY_VIDFMT_IYUV || decoder == nullptr)
    {
        delete decoder;
        if (io->close != nullptr)
            io->close(io);
        return nullptr;
    }
    decoder->io = io;
    // 0 becomes 1, since with no frame allowed WaitForPictureRoom would block until the stop; 1000
    // becomes 60.
    decoder->maxFrames = std::clamp(maxFrames, 1u, kMaxQueuedFrames);
    try
    {
        // The new thread reads io and maxFrames at once, so both must be set before this line.
        decoder->thread = std::thread(&DecoderThread, decoder);
    }
    catch (const std::system_error&)
    {
        // No thread came into being, so the record is closed here instead of at the end of
        // DecoderThread.
        delete decoder;
        if (io->close != nullptr)
            io->close(io);
        return nullptr;
    }
    return decoder;
}

void THEORAPLAY_stopDecode(THEORAPLAY_Decoder* decoder)
{
    if (decoder == nullptr)
        return;
    {
        // Setting stop under the lock means the decoder cannot miss the wake-up between testing
        // its condition and going to sleep.
        std::lock_guard<std::mutex> guard(decoder->lock);
        decoder->stop = true;
    }
    decoder->room.notify_all();
    // Waits until a caller's read in progress has returned. After the join nothing is added, so
    // the loops below empty the queues for good.
    if (decoder->thread.joinable())
        decoder->thread.join();
    while (const THEORAPLAY_VideoFrame* frame = THEORAPLAY_getVideo(decoder))
        THEORAPLAY_freeVideo(frame);
    while (const THEORAPLAY_AudioPacket* packet = THEORAPLAY_getAudio(decoder))
        THEORAPLAY_freeAudio(packet);
    delete decoder;
}

int THEORAPLAY_isInitialized(THEORAPLAY_Decoder* decoder)
{
    if (decoder == nullptr)
        return 0;
    std::lock_guard<std::mutex> guard(decoder->lock);
    return decoder->initialized ? 1 : 0;
}

// Also 0 while the headers are still being read, so the answer counts only once
// THEORAPLAY_isInitialized returns 1.
int THEORAPLAY_hasVideoStream(THEORAPLAY_Decoder* decoder)
{
    if (decoder == nullptr)
        return 0;
    std::lock_guard<std::mutex> guard(decoder->lock);
    return decoder->hasVideo ? 1 : 0;
}

int THEORAPLAY_hasAudioStream(THEORAPLAY_Decoder* decoder)
{
    if (decoder == nullptr)
        return 0;
    std::lock_guard<std::mutex> guard(decoder->lock);
    return decoder->hasAudio ? 1 : 0;
}

int THEORAPLAY_isDecoding(THEORAPLAY_Decoder* decoder)
{
    if (decoder == nullptr)
        return 0;
    std::lock_guard<std::mutex> guard(decoder->lock);
    return decoder->decoding ? 1 : 0;
}

// A snapshot: the decoder may add pictures right after the lock is released.
unsigned int THEORAPLAY_availableVideo(THEORAPLAY_Decoder* decoder)
{
    if (decoder == nullptr)
        return 0;
    std::lock_guard<std::mutex> guard(decoder->lock);
    return decoder->videoCount;
}

const THEORAPLAY_VideoFrame* THEORAPLAY_getVideo(THEORAPLAY_Decoder* decoder)
{
    if (decoder == nullptr)
        return nullptr;
    THEORAPLAY_VideoFrame* frame = nullptr;
    {
        std::lock_guard<std::mutex> guard(decoder->lock);
        frame = decoder->videoHead;
        if (frame == nullptr)
            return nullptr;
        decoder->videoHead = frame->next;
        // The tail must go along with the last item, or the next append would write through a
        // frame the caller may have freed.
        if (decoder->videoHead == nullptr)
            decoder->videoTail = nullptr;
        --decoder->videoCount;
        decoder->videoBytes -= PlaneBytes(frame->width, frame->height);
    }
    // The frame now belongs to the caller and must not lead back into the queue.
    frame->next = nullptr;
    decoder->room.notify_all();
    return frame;
}

// Mirrors THEORAPLAY_getVideo. Taking sound lowers audioSamples, which can release a decoder
// waiting in QueueAudio.
const THEORAPLAY_AudioPacket* THEORAPLAY_getAudio(THEORAPLAY_Decoder* decoder)
{
    if (decoder == nullptr)
        return nullptr;
    THEORAPLAY_AudioPacket* packet = nullptr;
    {
        std::lock_guard<std::mutex> guard(decoder->lock);
        packet = decoder->audioHead;
        if (packet == nullptr)
            return nullptr;
        decoder->audioHead = packet->next;
        if (decoder->audioHead == nullptr)
            decoder->audioTail = nullptr;
        decoder->audioSamples -= size_t(packet->frames) * packet->channels;
    }
    packet->next = nullptr;
    decoder->room.notify_all();
    return packet;
}

// Needs no decoder, so frames already taken can be freed after THEORAPLAY_stopDecode.
void THEORAPLAY_freeVideo(const THEORAPLAY_VideoFrame* frame)
{
    if (frame == nullptr)
        return;
    delete[] frame->pixels;
    delete frame;
}

void THEORAPLAY_freeAudio(const THEORAPLAY_AudioPacket* packet)
{
    if (packet == nullptr)
        return;
    delete[] packet->samples;
    delete packet;
}
