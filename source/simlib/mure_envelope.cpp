#include "simlib/mure_envelope.h"

#include "util/compressed_string.h"

#include <cstdio>

namespace
{

constexpr int kMureVersion = 1;
constexpr char kKindCompressed = 'D';
constexpr size_t kKindOffset = 10;

bool HasHeader(std::string_view text)
{
    return text.size() >= kMureHeaderLength && text.compare(0, 4, "MURE") == 0;
}

} // namespace

std::string EncodeMureData(std::string_view text, bool compress)
{
    // The compressed blob cannot carry a zero byte; the plain form loses nothing.
    if (compress && text.find('\0') != std::string_view::npos)
        compress = false;
    char header[kMureHeaderLength + 1];
    std::snprintf(header, sizeof(header), "MURE%6d%c", kMureVersion, compress ? kKindCompressed : ' ');
    std::string result(header, kMureHeaderLength);
    if (compress)
        result += EncodeCompressedString(std::string(text).c_str());
    else
        result.append(text.data(), text.size());
    return result;
}

std::string DecodeMureData(std::string_view text)
{
    if (!HasHeader(text))
        return std::string(text);
    const std::string_view payload = text.substr(kMureHeaderLength);
    if (text[kKindOffset] == kKindCompressed)
        return DecodeCompressedString(payload);
    return std::string(payload);
}

std::string DecodeMureUserFile(std::string_view text)
{
    if (HasHeader(text))
        return DecodeMureData(text);
    return DecodeCompressedString(text);
}

int PushDecodedMureData(lua_State* L, std::string_view text)
{
    const std::string decoded = DecodeMureData(text);
    lua_pushlstring(L, decoded.data(), decoded.size());
    return 1;
}
