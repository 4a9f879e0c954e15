// The effect-file reader on arbitrary bytes: it never reads past the bytes it is given or its limit, and every
// name it accepts is a plain file name within the length limit.
#include "renderlib/effect_file.h"

#include <cstdlib>
#include <cstring>
#include <vector>

namespace
{

void CheckName(const std::string& name)
{
    if (name.empty() || name.size() > kEffectShaderNameLimit || name.find("..") != std::string::npos ||
        name.find_first_of("/\\: \t\r\n") != std::string::npos)
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // A copy of exactly the given length, so that any read past it is caught.
    std::vector<uint8_t> bytes(data, data + size);
    EffectFileNames names;
    if (ParseEffectFile(bytes.data(), bytes.size(), names))
    {
        CheckName(names.mVertexShader);
        CheckName(names.mFragmentShader);
        if (names.mVertexShader.size() + names.mFragmentShader.size() + 1 > kEffectFileReadLimit)
            std::abort();
    }
    return 0;
}
