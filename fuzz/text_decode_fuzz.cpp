// UTF-8 decoding with Arabic shaping on arbitrary bytes: it ends at the terminator, keeps no vowel marks,
// never outgrows the bytes, and text that is not marked right-to-left comes out exactly as decoded.

#include "game/render/arabic_shaper.h"
#include "util/multibyte_string.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* input, size_t size)
{
    const std::string text(reinterpret_cast<const char*>(input), size);
    std::vector<uint32_t> codePoints;
    bool rightToLeft = false;
    ArabicShaper::DecodeUtf8(text.c_str(), codePoints, rightToLeft);
    if (codePoints.size() > text.size())
        __builtin_trap();
    std::vector<uint32_t> plain;
    const char* cursor = text.c_str();
    for (uint32_t c = MultiByteString::DecodeCodepoint(cursor); c != 0; c = MultiByteString::DecodeCodepoint(cursor))
        if (!((c >= 0x064B && c <= 0x0653) || (c >= 0xFC60 && c <= 0xFC62)))
            plain.push_back(c);
    if (codePoints.size() != plain.size())
        __builtin_trap();
    if (!rightToLeft && codePoints != plain)
        __builtin_trap();
    for (uint32_t c : codePoints)
        if (c >= 0x064B && c <= 0x0653)
            __builtin_trap();
    return 0;
}
