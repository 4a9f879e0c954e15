/*
 * Encodes interleaved float samples into a complete Ogg Vorbis file held in a string. The three
 * header packets go out first, then the samples pass through the encoder in chunks; the blocks it
 * yields become packets, and TakePages copies the finished Ogg pages to the output. Bad input and
 * settings the encoder refuses are reported before the stream is set up, with the output left
 * empty.
 */
#include "assets/vorbis_writer.h"

#include <ogg/ogg.h>
#include <vorbis/vorbisenc.h>

#include <algorithm>

namespace zarnassets
{

namespace
{

// The serial tells apart streams sharing one file; with a single stream a constant will do, and it
// does not vary the output between runs.
constexpr int kSerialNumber = 0x5157;
constexpr size_t kEncodeChunkFrames = 1024;

// Without flush, libogg hands out a page only once it has gathered enough data; with it, whatever
// waits goes out as a page, however short.
void TakePages(ogg_stream_state& stream, std::string& out, bool flush)
{
    ogg_page page;
    while (flush ? ogg_stream_flush(&stream, &page) != 0 : ogg_stream_pageout(&stream, &page) != 0)
    {
        out.append(reinterpret_cast<const char*>(page.header), size_t(page.header_len));
        out.append(reinterpret_cast<const char*>(page.body), size_t(page.body_len));
    }
}

} // namespace

bool EncodeVorbis(const std::vector<float>& samples, int channels, int rate, float quality, std::string& out,
                  std::string& error)
{
    out.clear();
    // The channel count is tested first, which keeps the remainder from dividing by zero. Three
    // samples in two channels are refused as a broken frame.
    if (channels < 1 || channels > 2 || samples.size() % size_t(channels) != 0 || samples.empty())
    {
        error = "a sound to encode has one or two channels and whole frames";
        return false;
    }
    vorbis_info info;
    vorbis_info_init(&info);
    if (vorbis_encode_init_vbr(&info, channels, rate, quality) != 0)
    {
        vorbis_info_clear(&info);
        error =
            "the Vorbis encoder refuses " + std::to_string(channels) + " channels at " + std::to_string(rate) + " Hz";
        return false;
    }
    vorbis_comment comment;
    vorbis_comment_init(&comment);
    vorbis_dsp_state dsp;
    vorbis_block block;
    vorbis_analysis_init(&dsp, &info);
    vorbis_block_init(&dsp, &block);
    ogg_stream_state stream;
    ogg_stream_init(&stream, kSerialNumber);

    ogg_packet identification;
    ogg_packet commentPacket;
    ogg_packet codebooks;
    vorbis_analysis_headerout(&dsp, &comment, &identification, &commentPacket, &codebooks);
    // The identification header alone on the first page, the other two on the next.
    ogg_stream_packetin(&stream, &identification);
    TakePages(stream, out, true);
    ogg_stream_packetin(&stream, &commentPacket);
    ogg_stream_packetin(&stream, &codebooks);
    TakePages(stream, out, true);

    const size_t frames = samples.size() / size_t(channels);
    ogg_packet packet;
    for (size_t done = 0;;)
    {
        // 2500 frames go in as 1024, 1024 and 452; the next pass finds 0, which tells the encoder
        // that the sound has ended. The blocks it still held back are drained below before the
        // loop stops.
        const size_t count = std::min(kEncodeChunkFrames, frames - done);
        if (count == 0)
            vorbis_analysis_wrote(&dsp, 0);
        else
        {
            float** buffer = vorbis_analysis_buffer(&dsp, int(count));
            for (size_t frame = 0; frame < count; ++frame)
                for (int channel = 0; channel < channels; ++channel)
                    buffer[channel][frame] = samples[(done + frame) * size_t(channels) + size_t(channel)];
            vorbis_analysis_wrote(&dsp, int(count));
            done += count;
        }
        while (vorbis_analysis_blockout(&dsp, &block) == 1)
        {
            vorbis_analysis(&block, nullptr);
            vorbis_bitrate_addblock(&block);
            while (vorbis_bitrate_flushpacket(&dsp, &packet) == 1)
            {
                ogg_stream_packetin(&stream, &packet);
                TakePages(stream, out, false);
            }
        }
        if (count == 0)
            break;
    }
    // The last page carries the end-of-stream mark and the sound's exact length.
    TakePages(stream, out, true);

    // The block and the encoder state are cleared before the info, which they were set up from and
    // still refer to.
    ogg_stream_clear(&stream);
    vorbis_block_clear(&block);
    vorbis_dsp_clear(&dsp);
    vorbis_comment_clear(&comment);
    vorbis_info_clear(&info);
    return true;
}

} // namespace zarnassets
