#pragma once
// A player's platform identity: a Steam id or a console platform's user id, with the text form that travels
// in settings keys, logs and network messages ("P:", "R:", "X:" or "I:" before the id; a Steam id bare).

#include <cstddef>
#include <cstdint>
#include <string>

enum NetIDType : uint32_t
{
    NetIDType_None = 0,
    NetIDType_Steam = 1,
    NetIDType_PSN = 2,
    NetIDType_Rail = 3,
    NetIDType_XB1 = 4,
    NetIDType_IOS = 5,
};

struct NetID
{
    static constexpr size_t kTextSize = 32;

    uint32_t mType = NetIDType_None;
    char mText[kTextSize] = {}; // NUL-terminated
    uint64_t mSteamID = 0;      // set only by the Steam paths

    // 0 gives the empty id.
    static NetID FromSteamID(uint64_t steamId);
    // Parses a text form; false, with a log line, when it does not parse, and the id is left as it was.
    bool FromString(const char* text, size_t length);
    std::string ToString() const;
};
