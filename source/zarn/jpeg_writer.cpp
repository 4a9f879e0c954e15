/*
 * Compresses 32-bit pixels to a JPEG in a memory stream through libjpeg's C callbacks. WriteJpeg
 * checks the input and owns the stream and the row buffer, then Compress feeds libjpeg one
 * converted row at a time. libjpeg calls the three destination functions to open, extend and
 * finally trim the stream. A fatal error at any of these points jumps back to the setjmp in
 * Compress, which skips destructors, so the objects that need them live one frame further out, in
 * WriteJpeg.
 */
#include "zarn/jpeg_writer.h"

#include "zarn_sys/log_print.h"
#include "zarn_sys/memory_stream.h"

#include <csetjmp>
#include <cstdio>
#include <vector>

#include <jerror.h>
#include <jpeglib.h>

namespace
{

constexpr uint64_t kJpegGrowth = 16384;

// libjpeg's standard error manager, whose fatal errors come back here instead of ending the process.
struct ErrorManager
{
    // Must stay the first member: libjpeg only knows a pointer to it, and ReturnFromJpegError
    // casts that pointer back to the whole ErrorManager.
    jpeg_error_mgr standard;
    std::jmp_buf escape;
};

void LogJpegMessage(j_common_ptr cinfo)
{
    char message[JMSG_LENGTH_MAX] = {};
    cinfo->err->format_message(cinfo, message);
    zarn::LogPrint("%s\n", message);
}

// libjpeg does not expect its error_exit to return, so this leaves by longjmp; the 1 is what
// setjmp then returns in Compress.
[[noreturn]] void ReturnFromJpegError(j_common_ptr cinfo)
{
    LogJpegMessage(cinfo);
    std::longjmp(reinterpret_cast<ErrorManager*>(cinfo->err)->escape, 1);
}

// The destination grows a memory stream in fixed steps; its length is cut to the file at the end.
struct Destination
{
    // First member for the same reason as in ErrorManager: the callbacks cast cinfo->dest back to
    // Destination.
    jpeg_destination_mgr manager;
    zarn::MemoryStream* stream;
};

void StartDestination(j_compress_ptr cinfo)
{
    auto* destination = reinterpret_cast<Destination*>(cinfo->dest);
    destination->stream->SetLength(kJpegGrowth);
    // The length is read back to find out whether the stream really grew; ERREXIT1 does not
    // return.
    if (static_cast<uint64_t>(destination->stream->GetLength()) != kJpegGrowth)
        ERREXIT1(cinfo, JERR_OUT_OF_MEMORY, 0);
    destination->manager.next_output_byte = destination->stream->GetData();
    destination->manager.free_in_buffer = kJpegGrowth;
}

boolean GrowDestination(j_compress_ptr cinfo)
{
    auto* destination = reinterpret_cast<Destination*>(cinfo->dest);
    // libjpeg calls this when the buffer is full, so the whole current length counts as written.
    // The first call grows 16384 bytes to 32768 and resumes at offset 16384.
    const uint64_t used = static_cast<uint64_t>(destination->stream->GetLength());
    destination->stream->SetLength(used + kJpegGrowth);
    if (static_cast<uint64_t>(destination->stream->GetLength()) != used + kJpegGrowth)
        ERREXIT1(cinfo, JERR_OUT_OF_MEMORY, 1);
    // The data pointer is fetched again after growing, so nothing depends on the storage staying
    // where it was.
    destination->manager.next_output_byte = destination->stream->GetData() + used;
    destination->manager.free_in_buffer = kJpegGrowth;
    // TRUE says that there is room again; FALSE would make libjpeg suspend its output.
    return TRUE;
}

void FinishDestination(j_compress_ptr cinfo)
{
    auto* destination = reinterpret_cast<Destination*>(cinfo->dest);
    const uint64_t length = static_cast<uint64_t>(destination->stream->GetLength());
    // Cuts off the unused tail: a 40000-byte file has grown the stream to 49152 with 9152 bytes
    // free, which leaves 40000.
    destination->stream->SetLength(length - destination->manager.free_in_buffer);
}

// Only plain data lives in this frame: libjpeg's error exit jumps back into it.
bool Compress(uint32_t width, uint32_t height, uint32_t pitch, const uint8_t* pixels, bool yFlip, int32_t quality,
              zarn::MemoryStream* stream, JSAMPLE* row)
{
    jpeg_compress_struct cinfo;
    ErrorManager errors;
    cinfo.err = jpeg_std_error(&errors.standard);
    errors.standard.error_exit = ReturnFromJpegError;
    errors.standard.output_message = LogJpegMessage;
    // Returns 0 when first called, and 1 when an error jumps back here, where libjpeg's own memory
    // is released.
    if (setjmp(errors.escape) != 0)
    {
        jpeg_destroy_compress(&cinfo);
        return false;
    }
    jpeg_create_compress(&cinfo);

    Destination destination;
    destination.manager.init_destination = StartDestination;
    destination.manager.empty_output_buffer = GrowDestination;
    destination.manager.term_destination = FinishDestination;
    destination.stream = stream;
    cinfo.dest = &destination.manager;

    cinfo.image_width = width;
    cinfo.image_height = height;
    cinfo.input_components = 3;
    cinfo.in_color_space = JCS_RGB;
    jpeg_set_defaults(&cinfo);
    // TRUE keeps the quantization values within the 8 bits that baseline JPEG allows, even at low
    // quality.
    jpeg_set_quality(&cinfo, quality, TRUE);
    jpeg_start_compress(&cinfo, TRUE);
    for (uint32_t y = 0; y < height; ++y)
    {
        // With yFlip and a height of 4, output row 0 reads source row 3. The 64-bit product keeps
        // the offset right in captures over 4 GiB.
        const uint8_t* source = pixels + static_cast<uint64_t>(pitch) * (yFlip ? height - 1 - y : y);
        for (uint32_t x = 0; x < width; ++x)
        {
            // BGRA to RGB: byte 2, red, goes first, and byte 3, alpha, is dropped.
            row[x * 3 + 0] = source[x * 4 + 2];
            row[x * 3 + 1] = source[x * 4 + 1];
            row[x * 3 + 2] = source[x * 4 + 0];
        }
        JSAMPROW rows[1] = {row};
        jpeg_write_scanlines(&cinfo, rows, 1);
    }
    jpeg_finish_compress(&cinfo);
    jpeg_destroy_compress(&cinfo);
    return true;
}

} // namespace

namespace zarninternal
{

zarn::StreamPtr WriteJpeg(uint32_t width, uint32_t height, uint32_t pitch, const void* pixels, uint64_t size,
                          bool yFlip, int32_t quality)
{
    // The rows are read up to pitch x height: a shorter capture would be read past its end.
    if (pixels == nullptr || pitch < static_cast<uint64_t>(width) * 4 || size < static_cast<uint64_t>(pitch) * height)
    {
        zarn::LogPrint("Cannot write a JPEG of %ux%u from %llu bytes with pitch %u.\n", width, height,
                       static_cast<unsigned long long>(size), pitch);
        return nullptr;
    }
    auto stream = std::make_unique<zarn::MemoryStream>();
    // The extra sample keeps the buffer from being empty at width 0, a size that libjpeg itself
    // then refuses.
    std::vector<JSAMPLE> row(static_cast<size_t>(width) * 3 + 1);
    if (!Compress(width, height, pitch, static_cast<const uint8_t*>(pixels), yFlip, quality, stream.get(), row.data()))
        return nullptr;
    // Writing leaves no useful read position, so the caller gets the stream set to the first byte
    // of the file.
    stream->SetPosition(0);
    return stream;
}

} // namespace zarninternal
