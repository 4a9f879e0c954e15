// The model file reader under arbitrary bytes: every count is checked against what is left before anything
// is allocated, so a read either fails with its reason or gives meshes whose vertices all came from the input.

#include "modellib/model_file.h"
#include "zarn_sys/vector_stream.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::vector<uint8_t> bytes(data, data + size);
    zarn::StdVectorStream stream(bytes);
    ModelFile file;
    std::string error;
    const bool read = ReadModelFile(stream, file, nullptr, -1, error);
    if (read != error.empty())
        std::abort();
    // Each vertex is 32 bytes of the input: more than the input holds would mean a read past its end.
    uint64_t vertices = 0;
    for (const auto& mesh : file.mMeshes)
        vertices += mesh->mVertexCount;
    if (vertices * 32 > size)
        std::abort();
    return 0;
}
