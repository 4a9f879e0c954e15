// Compressed-string decoding of arbitrary input: as base64 text, and as a raw blob whose header fields
// the fuzzer controls directly.
#include "util/base64.h"
#include "util/compressed_string.h"

#include <cstdlib>
#include <cstring>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const std::string fromText = DecodeCompressedString(text);
    const std::string fromBlob = DecodeCompressedString(Base64Encode(data, size));
    if (std::memchr(fromText.data(), 0, fromText.size()) || std::memchr(fromBlob.data(), 0, fromBlob.size()))
        std::abort();

    // Whatever text came out must survive its own round trip.
    if (DecodeCompressedString(EncodeCompressedString(fromBlob.c_str())) != fromBlob)
        std::abort();
    return 0;
}
