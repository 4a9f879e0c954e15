// The ".tex" reader over arbitrary bytes, through the engine's load from a stream: every kind of file
// (raw pixels, containers with a reported size, reference records, bare DDS and KTX containers) must give
// a texture or nothing, never a crash, a hang or a read outside the data.

#include "platform/gfx/bgfx.h"
#include "zarn/textures.h"
#include "zarn_sys/init_sys.h"
#include "zarn_sys/memory_stream.h"

#include <cstddef>
#include <cstdint>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* input, size_t size)
{
    static const bool sReady = []
    {
        zarn::InitSys();
        return bgfx::init(bgfx::Init{});
    }();
    if (!sReady)
        return 0;
    // An exactly sized copy, so that any read past the end is caught.
    std::vector<uint8_t> bytes(input, input + size);
    auto stream = zarn::MemoryStream::CreateBorrowed(bytes.data(), bytes.size());
    const zarn::TextureID id = zarn::LoadTexture(*stream, "fuzz.tex");
    zarn::DestroyTexture(id);
    // Frees what the graphics layer was handed and the handles destroyed.
    bgfx::frame();
    return 0;
}
