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

namespace
{

int PushTextBody(lua_State* L)
{
    const auto* text = static_cast<const std::string_view*>(lua_touserdata(L, 1));
    lua_pushlstring(L, text->data(), text->size());
    return 1;
}

// Lua raises an error when it cannot make the string; inside a protected call that error cannot skip the
// C++ objects of the frames that called in here (the decoded text among them).
bool PushProtected(lua_State* L, std::string_view text)
{
    if (!lua_checkstack(L, 2))
        return false;
    lua_pushcfunction(L, &PushTextBody);
    lua_pushlightuserdata(L, &text);
    if (lua_pcall(L, 1, 1, 0) != LUA_OK)
    {
        lua_pop(L, 1);
        return false;
    }
    return true;
}

// Plain text is pushed from the caller's bytes, never copied first.
bool PushDecoded(lua_State* L, std::string_view text, bool bareIsCompressed)
{
    bool compressed = bareIsCompressed;
    std::string_view payload = text;
    if (HasHeader(text))
    {
        payload = text.substr(kMureHeaderLength);
        compressed = text[kKindOffset] == kKindCompressed;
    }
    if (!compressed)
        return PushProtected(L, payload);
    const std::string decoded = DecodeCompressedString(payload);
    return PushProtected(L, decoded);
}

} // namespace

bool PushDecodedMureData(lua_State* L, std::string_view text)
{
    return PushDecoded(L, text, false);
}

bool PushDecodedMureUserFile(lua_State* L, std::string_view text)
{
    return PushDecoded(L, text, true);
}
