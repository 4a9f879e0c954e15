/*
 * Turns a stream holding a JPEG into RGB pixels and a copy of its first quantisation table, with
 * failures reported in the result. DecodeJpeg owns the buffers and passes plain pointers to
 * detail::Decode, which drives libjpeg. A libjpeg error reaches EscapeDecode, which stores the
 * message and jumps back into Decode. The buffers are sized beforehand because such a jump must
 * not skip destructors.
 */
#pragma once
// JPEG files decoded with libjpeg, for the tests that check what the engine encoded.

#include "zarn_sys/stream.h"

#include <csetjmp>
#include <cstdint>
#include <string>
#include <vector>

#include <jpeglib.h>

namespace rendertest
{

struct DecodedJpeg
{
    bool ok = false;
    std::string error;
    uint32_t width = 0;
    uint32_t height = 0;
    std::vector<uint8_t> rgb;
    // The luminance quantisation table, in libjpeg's natural order.
    std::vector<uint16_t> luminanceTable;

    // Rows are packed with three bytes per pixel: at width 4, pixel (1, 2) starts at (2 * 4 + 1) *
    // 3 = 27. The caller keeps x and y inside the image.
    const uint8_t* At(uint32_t x, uint32_t y) const { return rgb.data() + (size_t(y) * width + x) * 3; }
};

namespace detail
{
// The libjpeg part must stay the first member, since EscapeDecode casts a pointer to it back to
// the whole struct.
struct DecodeErrors
{
    jpeg_error_mgr standard;
    std::jmp_buf escape;
    char message[JMSG_LENGTH_MAX];
};

[[noreturn]] inline void EscapeDecode(j_common_ptr cinfo)
{
    auto* errors = reinterpret_cast<DecodeErrors*>(cinfo->err);
    cinfo->err->format_message(cinfo, errors->message);
    std::longjmp(errors->escape, 1);
}

// Only plain data in this frame: libjpeg's errors jump back into it.
inline bool Decode(const uint8_t* bytes, size_t size, DecodedJpeg* out, uint8_t* rows, size_t capacity,
                   DecodeErrors* errors)
{
    jpeg_decompress_struct cinfo{};
    cinfo.err = jpeg_std_error(&errors->standard);
    errors->standard.error_exit = EscapeDecode;
    // Set before the decompressor is created, because creating it can already fail; the zeroed
    // cinfo lets the destroy call cope with that.
    if (setjmp(errors->escape) != 0)
    {
        jpeg_destroy_decompress(&cinfo);
        return false;
    }
    jpeg_create_decompress(&cinfo);
    jpeg_mem_src(&cinfo, bytes, static_cast<unsigned long>(size));
    jpeg_read_header(&cinfo, TRUE);
    if (cinfo.quant_tbl_ptrs[0] != nullptr)
        for (int i = 0; i < DCTSIZE2; ++i)
            out->luminanceTable[i] = cinfo.quant_tbl_ptrs[0]->quantval[i];
    cinfo.out_color_space = JCS_RGB;
    jpeg_start_decompress(&cinfo);
    out->width = cinfo.output_width;
    out->height = cinfo.output_height;
    // Checked before any row is written. No message is set here, which is how DecodeJpeg knows to
    // report the size instead.
    if (size_t(cinfo.output_width) * cinfo.output_height * 3 > capacity)
    {
        jpeg_destroy_decompress(&cinfo);
        return false;
    }
    while (cinfo.output_scanline < cinfo.output_height)
    {
        JSAMPROW row = rows + size_t(cinfo.output_scanline) * cinfo.output_width * 3;
        jpeg_read_scanlines(&cinfo, &row, 1);
    }
    jpeg_finish_decompress(&cinfo);
    jpeg_destroy_decompress(&cinfo);
    return true;
}
} // namespace detail

// Reads the whole stream from its start.
inline DecodedJpeg DecodeJpeg(zarn::Stream& stream, size_t maxPixels = 1 << 22)
{
    DecodedJpeg out;
    std::vector<uint8_t> bytes(static_cast<size_t>(stream.GetLength() > 0 ? stream.GetLength() : 0));
    stream.SetPosition(0);
    if (bytes.empty() || stream.Read(bytes.data(), bytes.size()) != static_cast<int64_t>(bytes.size()))
    {
        out.error = "empty or short stream";
        return out;
    }
    out.luminanceTable.assign(DCTSIZE2, 0);
    std::vector<uint8_t> rows(maxPixels * 3);
    detail::DecodeErrors errors{};
    out.ok = detail::Decode(bytes.data(), bytes.size(), &out, rows.data(), rows.size(), &errors);
    if (!out.ok)
    {
        out.error = errors.message[0] != '\0' ? errors.message : "larger than expected";
        return out;
    }
    rows.resize(size_t(out.width) * out.height * 3);
    out.rgb = std::move(rows);
    return out;
}

} // namespace rendertest
