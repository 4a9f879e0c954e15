/*
 * Encodes a short synthetic movie to an Ogg file held in memory, with a Theora stream, a Vorbis
 * stream or both. EncodeTestMovie sets up the encoders, writes the headers of both streams, then
 * goes picture by picture, adding one picture and the sound that belongs to it. TestMovieLuma and
 * TestMovieTone supply the content as pure functions of an index, so a test can call them again to
 * work out what a decoder should return. Packets pass through the libogg stream states, and
 * AppendPages moves the finished pages into the output string.
 */
#include "support/test_movie.h"

#include <ogg/ogg.h>
#include <theora/theoraenc.h>
#include <vorbis/vorbisenc.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <vector>

namespace zarntest
{

namespace
{

// With `flush` set, waiting packets leave at once, even on a page that is not full; otherwise
// libogg holds them until a page has filled. The page's pointers refer to memory the stream owns,
// so the bytes are copied before the next call.
void AppendPages(ogg_stream_state& stream, std::string& out, bool flush)
{
    ogg_page page;
    while (flush ? ogg_stream_flush(&stream, &page) : ogg_stream_pageout(&stream, &page))
    {
        out.append(reinterpret_cast<const char*>(page.header), size_t(page.header_len));
        out.append(reinterpret_cast<const char*>(page.body), size_t(page.body_len));
    }
}

} // namespace

// Brightness climbs by 24 a picture and wraps: pictures 0 to 7 give 32, 56 and so on up to 200,
// and picture 8 is back at 32. Neighbouring pictures therefore differ clearly, but pictures 8
// apart look the same.
uint8_t TestMovieLuma(uint32_t index)
{
    return uint8_t(32 + (index * 24) % 192);
}

// The phase comes from the absolute frame number, so the chunks made for successive pictures join
// without a jump in the wave.
float TestMovieTone(const TestMovieOptions& options, uint64_t frame)
{
    return options.toneAmplitude * std::sin(6.283185307179586 * options.toneHz * double(frame) / options.audioRate);
}

std::string EncodeTestMovie(const TestMovieOptions& options)
{
    std::string out;
    const bool audio = options.audioChannels > 0;

    th_info info;
    th_info_init(&info);
    // Theora codes whole 16-pixel blocks, so the coded size is rounded up (50 becomes 64, 48 stays
    // 48), while the pic_ fields keep the size a decoder should show.
    info.frame_width = (options.width + 15) & ~15u;
    info.frame_height = (options.height + 15) & ~15u;
    info.pic_width = options.width;
    info.pic_height = options.height;
    info.pic_x = 0;
    info.pic_y = 0;
    info.colorspace = TH_CS_UNSPECIFIED;
    info.pixel_fmt = TH_PF_420;
    // A zero bitrate makes the encoder work to the quality value, whose top is 63; this keeps the
    // decoded brightness close to the input.
    info.target_bitrate = 0;
    info.quality = 63;
    info.fps_numerator = options.fps;
    info.fps_denominator = 1;
    info.aspect_numerator = 1;
    info.aspect_denominator = 1;
    th_enc_ctx* encoder = options.video ? th_encode_alloc(&info) : nullptr;
    // The encoder keeps its own copy of the settings, so clearing them here, before the null
    // check, serves the failure path too.
    th_info_clear(&info);
    if (options.video && encoder == nullptr)
        return {};

    vorbis_info vorbisInfo;
    vorbis_dsp_state dsp;
    vorbis_block block;
    vorbis_info_init(&vorbisInfo);
    if (audio && vorbis_encode_init_vbr(&vorbisInfo, options.audioChannels, options.audioRate, 0.6f) != 0)
    {
        vorbis_info_clear(&vorbisInfo);
        th_encode_free(encoder);
        return {};
    }

    ogg_stream_state theoraStream;
    ogg_stream_state vorbisStream;
    // The serial numbers tell the two streams apart within one file, so they must differ.
    ogg_stream_init(&theoraStream, 1001);
    ogg_stream_init(&vorbisStream, 2002);
    ogg_packet packet;

    // Each stream's first header alone on the first pages, then the other headers.
    th_comment comment;
    th_comment_init(&comment);
    if (encoder != nullptr)
    {
        if (th_encode_flushheader(encoder, &comment, &packet) > 0)
            ogg_stream_packetin(&theoraStream, &packet);
        AppendPages(theoraStream, out, true);
    }
    vorbis_comment vorbisComment;
    vorbis_comment_init(&vorbisComment);
    if (audio)
    {
        vorbis_analysis_init(&dsp, &vorbisInfo);
        vorbis_block_init(&dsp, &block);
        ogg_packet identification, commentPacket, codebooks;
        vorbis_analysis_headerout(&dsp, &vorbisComment, &identification, &commentPacket, &codebooks);
        ogg_stream_packetin(&vorbisStream, &identification);
        AppendPages(vorbisStream, out, true);
        ogg_stream_packetin(&vorbisStream, &commentPacket);
        ogg_stream_packetin(&vorbisStream, &codebooks);
    }
    // libtheora wants every header fetched before the first picture goes in, hence the loop until
    // it returns zero.
    if (encoder != nullptr)
        while (th_encode_flushheader(encoder, &comment, &packet) > 0)
            ogg_stream_packetin(&theoraStream, &packet);
    // A stream that was given no packets yields no pages, so neither call needs a check.
    AppendPages(theoraStream, out, true);
    AppendPages(vorbisStream, out, true);

    const uint32_t frameWidth = (options.width + 15) & ~15u;
    const uint32_t frameHeight = (options.height + 15) & ~15u;
    std::vector<unsigned char> luma(size_t(frameWidth) * frameHeight);
    // 4:2:0 chroma has half the width and half the height of the luma plane; 128 is neutral grey.
    std::vector<unsigned char> chroma(size_t(frameWidth / 2) * (frameHeight / 2), 128);
    uint64_t audioFrames = 0;
    const uint32_t frames = options.frames;
    // A rate of zero counts as one picture a second, which keeps the sound calculation below from
    // dividing by zero.
    const uint32_t fps = options.fps == 0 ? 1 : options.fps;
    for (uint32_t index = 0; index < frames; ++index)
    {
        if (encoder != nullptr)
        {
            std::fill(luma.begin(), luma.end(), TestMovieLuma(index));
            if (options.brightTop)
                std::fill(luma.begin(), luma.begin() + std::ptrdiff_t(size_t(frameWidth) * (options.height / 2)),
                          kTestMovieBrightTop);
            // The pattern writes every pixel, so it also replaces a bright top. Each value is half
            // the flat brightness plus 0 to 63, at most 100 + 63 = 163, so it cannot wrap.
            if (options.textured)
                for (uint32_t y = 0; y < frameHeight; ++y)
                    for (uint32_t x = 0; x < frameWidth; ++x)
                        luma[size_t(y) * frameWidth + x] =
                            uint8_t(TestMovieLuma(index) / 2 + ((x * 7 + y * 13 + index * 5) * 2654435761u >> 26));
            th_ycbcr_buffer planes;
            planes[0] = {int(frameWidth), int(frameHeight), int(frameWidth), luma.data()};
            planes[1] = {int(frameWidth / 2), int(frameHeight / 2), int(frameWidth / 2), chroma.data()};
            planes[2] = planes[1];
            th_encode_ycbcr_in(encoder, planes);
            // The flag marks the last picture's packet as the end of the stream.
            while (th_encode_packetout(encoder, index + 1 == frames ? 1 : 0, &packet) > 0)
                ogg_stream_packetin(&theoraStream, &packet);
            AppendPages(theoraStream, out, true);
        }
        if (audio)
        {
            // Counting the total due from the start keeps rounding from adding up: 44100 Hz at 24
            // pictures a second gives totals of 1837 and 3675, so chunks of 1837 and then 1838
            // frames.
            const uint64_t until = uint64_t(index + 1) * uint64_t(options.audioRate) / fps;
            const int count = int(until - audioFrames);
            float** buffer = vorbis_analysis_buffer(&dsp, count);
            for (int frame = 0; frame < count; ++frame)
                for (int channel = 0; channel < options.audioChannels; ++channel)
                    buffer[channel][frame] = TestMovieTone(options, audioFrames + uint64_t(frame));
            audioFrames = until;
            vorbis_analysis_wrote(&dsp, count);
            // Writing zero frames tells libvorbis the sound has ended, so the loop below also gets
            // the remaining blocks.
            if (index + 1 == frames)
                vorbis_analysis_wrote(&dsp, 0);
            while (vorbis_analysis_blockout(&dsp, &block) == 1)
            {
                vorbis_analysis(&block, nullptr);
                vorbis_bitrate_addblock(&block);
                while (vorbis_bitrate_flushpacket(&dsp, &packet) == 1)
                    ogg_stream_packetin(&vorbisStream, &packet);
            }
            // Flushing both streams at each picture interleaves their pages, so neither runs far
            // ahead in the file.
            AppendPages(vorbisStream, out, true);
        }
    }

    ogg_stream_clear(&theoraStream);
    ogg_stream_clear(&vorbisStream);
    th_comment_clear(&comment);
    vorbis_comment_clear(&vorbisComment);
    // These two were set up only for sound, and they refer to vorbisInfo, so they are cleared
    // before it.
    if (audio)
    {
        vorbis_block_clear(&block);
        vorbis_dsp_clear(&dsp);
    }
    vorbis_info_clear(&vorbisInfo);
    if (encoder != nullptr)
        th_encode_free(encoder);
    return out;
}

} // namespace zarntest
