// The "anim.bin" reader on arbitrary bytes: it must never crash, read past the data or allocate beyond what
// the bytes can hold, and what it accepts must hang together.

#include "animlib/anim_file.h"
#include "animlib/anim_file_reader.h"
#include "zarn_sys/memory_stream.h"

#include <cstdint>
#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    auto stream = zarn::MemoryStream::CreateBorrowed(const_cast<uint8_t*>(data), size);
    AnimationFile file;
    std::string error;
    if (ReadAnimFile(*stream, file, nullptr, error) != AnimFileStatus::Loaded)
        return 0;
    // Every frame and element an animation points at lies in the file's arrays.
    for (const Anim& anim : file.mAnims)
        for (uint32_t f = 0; f < anim.mFrameCount; ++f)
        {
            const AnimFrame& frame = anim.mFrames[f];
            if (&frame < file.mFrames.data() || &frame >= file.mFrames.data() + file.mFrames.size())
                std::abort();
            if (frame.mElementCount != 0 &&
                (frame.mElements < file.mElements.data() ||
                 frame.mElements + frame.mElementCount > file.mElements.data() + file.mElements.size()))
                std::abort();
        }
    return 0;
}
