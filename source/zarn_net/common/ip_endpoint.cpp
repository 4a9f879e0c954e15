#include "zarn_net/common/ip_endpoint.h"

#include <cinttypes>
#include <cstdio>
#include <cstring>

namespace
{

constexpr const char kSteamIdPrefix[] = "steamid:";

} // namespace

IPEndpoint IPEndpoint::FromSteamID(uint64_t steamId)
{
    IPEndpoint endpoint;
    if (steamId == 0)
        return endpoint;
    endpoint.mKind = kKindSteamID;
    endpoint.mLength = 8;
    for (int i = 0; i < 8; ++i)
        endpoint.mAddress[i] = uint8_t(steamId >> (8 * i));
    return endpoint;
}

bool IPEndpoint::FromString(const char* text, IPEndpoint& out)
{
    out = IPEndpoint();
    if (text == nullptr || std::strncmp(text, kSteamIdPrefix, sizeof(kSteamIdPrefix) - 1) != 0)
        return false;
    const char* digits = text + sizeof(kSteamIdPrefix) - 1;
    uint64_t id = 0;
    size_t count = 0;
    for (; digits[count] != '\0'; ++count)
    {
        const char c = digits[count];
        if (c < '0' || c > '9' || count >= 20)
            return false;
        const uint64_t digit = uint64_t(c - '0');
        if (id > (UINT64_MAX - digit) / 10)
            return false;
        id = id * 10 + digit;
    }
    if (count == 0 || id == 0)
        return false;
    out = FromSteamID(id);
    return true;
}

uint64_t IPEndpoint::GetSteamID() const
{
    if (mKind != kKindSteamID)
        return 0;
    uint64_t id = 0;
    for (int i = 0; i < 8; ++i)
        id |= uint64_t(mAddress[i]) << (8 * i);
    return id;
}

std::string IPEndpoint::ToString() const
{
    if (mKind != kKindSteamID)
        return std::string();
    char text[32];
    std::snprintf(text, sizeof(text), "steamid:%" PRIu64, GetSteamID());
    return text;
}

bool IPEndpoint::operator<(const IPEndpoint& other) const
{
    if (mKind != other.mKind)
        return mKind < other.mKind;
    return GetSteamID() < other.GetSteamID();
}

bool IPEndpoint::operator==(const IPEndpoint& other) const
{
    return mKind == other.mKind && mLength == other.mLength && std::memcmp(mAddress, other.mAddress, mLength) == 0;
}
