// Base64 decoding of arbitrary text, and the encode/decode round trip of arbitrary bytes.
#include "util/base64.h"

#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const std::vector<uint8_t> decoded = Base64Decode(text);
    if (decoded.size() > size)
        std::abort();

    const std::string encoded = Base64Encode(data, size);
    if (encoded.size() != (size + 2) / 3 * 4 || Base64Decode(encoded) != std::vector<uint8_t>(data, data + size))
        std::abort();
    return 0;
}
