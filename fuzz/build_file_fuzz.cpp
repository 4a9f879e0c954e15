// The "build.bin" reader on arbitrary bytes: it must never crash, read past the data or allocate beyond what
// the bytes can hold, and every symbol frame of a build it accepts draws vertices the build has.

#include "animlib/anim_build.h"
#include "animlib/anim_file.h"
#include "animlib/anim_file_reader.h"
#include "zarn_sys/memory_stream.h"

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    auto stream = zarn::MemoryStream::CreateBorrowed(const_cast<uint8_t*>(data), size);
    AnimationFile file;
    file.mBuild = std::make_unique<Build>(&file);
    std::string error;
    if (ReadBuildFile(*stream, file, nullptr, error) != BuildFileStatus::Loaded)
        return 0;
    const Build& build = *file.mBuild;
    for (const BuildSymbol& symbol : build.mSymbols)
        for (uint32_t f = 0; f < symbol.mFrameCount; ++f)
        {
            const BuildFrame& frame = symbol.mFrames[f];
            if (frame.mVertexCount != 0 && uint64_t(frame.mFirstVertex) + frame.mVertexCount > build.GetVertexCount())
                std::abort();
            // Symbols may come in any order: the search must still stay inside the build.
            (void)build.FindSymbolFrame(symbol.mName, frame.mFrameNumber);
        }
    for (const BuildVertex& vertex : build.GetVertices())
        if (vertex.material < 0 || static_cast<size_t>(vertex.material) >= build.mMaterials.size())
            std::abort();
    return 0;
}
