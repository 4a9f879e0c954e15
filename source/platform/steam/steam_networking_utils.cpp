// The networking utilities: identities and addresses to text and back. Nothing here reads the client's
// state, so the transport's network thread may call it as freely as the main thread.

#include "platform/steam/decimal_text.h"
#include "platform/steam/hex_digit.h"
#include "platform/steam/steam_interfaces.h"

#include <arpa/inet.h>

#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <string_view>

namespace
{

using namespace steam;
using steam::internal::ParseDecimal;

struct IdentityPrefix
{
    ESteamNetworkingIdentityType type;
    std::string_view prefix;
};

constexpr IdentityPrefix kIdentityPrefixes[] = {
    {k_ESteamNetworkingIdentityType_SteamID, "steamid:"},         {k_ESteamNetworkingIdentityType_IPAddress, "ip:"},
    {k_ESteamNetworkingIdentityType_GenericString, "str:"},       {k_ESteamNetworkingIdentityType_GenericBytes, "gen:"},
    {k_ESteamNetworkingIdentityType_XboxPairwiseID, "xboxpwid:"}, {k_ESteamNetworkingIdentityType_SonyPSN, "psn:"},
    {k_ESteamNetworkingIdentityType_GoogleStadia, "stadia:"},
};
constexpr std::string_view kInvalidText = "invalid";

std::string_view PrefixOf(int32_t type)
{
    for (const IdentityPrefix& entry : kIdentityPrefixes)
        if (entry.type == type)
            return entry.prefix;
    return {};
}

uint64_t NumberOf(const SteamNetworkingIdentity& identity)
{
    uint64_t value = 0;
    std::memcpy(&value, identity.address, sizeof(value));
    return value;
}

void SetNumber(SteamNetworkingIdentity& identity, int32_t type, uint64_t value)
{
    identity.type = type;
    identity.size = int32_t(sizeof(value));
    std::memcpy(identity.address, &value, sizeof(value));
}

bool IsV4Mapped(const SteamNetworkingIPAddr& address)
{
    static constexpr uint8_t kMappedPrefix[12] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF};
    return std::memcmp(address.ipv6, kMappedPrefix, sizeof(kMappedPrefix)) == 0;
}

// "a.b.c.d:port" or "[v6]:port".
bool ParseAddress(std::string_view text, SteamNetworkingIPAddr& out)
{
    const size_t colon = text.rfind(':');
    if (colon == std::string_view::npos)
        return false;
    uint64_t port = 0;
    if (!ParseDecimal(text.substr(colon + 1), port) || port > UINT16_MAX)
        return false;
    std::string_view host = text.substr(0, colon);
    char buffer[64];
    SteamNetworkingIPAddr address{};
    if (host.size() >= 2 && host.front() == '[' && host.back() == ']')
    {
        host = host.substr(1, host.size() - 2);
        if (host.size() >= sizeof(buffer))
            return false;
        std::memcpy(buffer, host.data(), host.size());
        buffer[host.size()] = '\0';
        if (inet_pton(AF_INET6, buffer, address.ipv6) != 1)
            return false;
    }
    else
    {
        if (host.size() >= sizeof(buffer))
            return false;
        std::memcpy(buffer, host.data(), host.size());
        buffer[host.size()] = '\0';
        address.ipv6[10] = 0xFF;
        address.ipv6[11] = 0xFF;
        if (inet_pton(AF_INET, buffer, address.ipv6 + 12) != 1)
            return false;
    }
    address.port = uint16_t(port);
    out = address;
    return true;
}

// The meaningful text of a text identity: up to its terminator within its size.
std::string_view TextOf(const SteamNetworkingIdentity& identity)
{
    const size_t size = size_t(identity.size);
    const char* text = reinterpret_cast<const char*>(identity.address);
    return std::string_view(text, strnlen(text, size));
}

bool HasValidSize(const SteamNetworkingIdentity& identity)
{
    return identity.size >= 0 && identity.size <= SteamNetworkingIdentity::kAddressCapacity;
}

} // namespace

namespace steam
{

void ISteamNetworkingUtils::SteamNetworkingIdentity_ToString(const SteamNetworkingIdentity& identity, char* buffer,
                                                             uint32_t size)
{
    if (buffer == nullptr || size == 0)
        return;
    char text[kIdentityTextCapacity + 64];
    text[0] = '\0';
    const std::string_view prefix = PrefixOf(identity.type);
    const bool numberSized = identity.size == int32_t(sizeof(uint64_t));
    switch (identity.type)
    {
    case k_ESteamNetworkingIdentityType_SteamID:
    case k_ESteamNetworkingIdentityType_SonyPSN:
    case k_ESteamNetworkingIdentityType_GoogleStadia:
        if (numberSized)
            std::snprintf(text, sizeof(text), "%.*s%" PRIu64, int(prefix.size()), prefix.data(), NumberOf(identity));
        break;
    case k_ESteamNetworkingIdentityType_IPAddress:
        if (identity.size == int32_t(sizeof(SteamNetworkingIPAddr)))
        {
            SteamNetworkingIPAddr address;
            std::memcpy(&address, identity.address, sizeof(address));
            char addressText[kIPAddrTextCapacity];
            SteamNetworkingIPAddr_ToString(address, addressText, sizeof(addressText), true);
            std::snprintf(text, sizeof(text), "ip:%s", addressText);
        }
        break;
    case k_ESteamNetworkingIdentityType_GenericString:
    case k_ESteamNetworkingIdentityType_XboxPairwiseID:
        if (HasValidSize(identity) && identity.size > 0)
        {
            const std::string_view value = TextOf(identity);
            std::snprintf(text, sizeof(text), "%.*s%.*s", int(prefix.size()), prefix.data(), int(value.size()),
                          value.data());
        }
        break;
    case k_ESteamNetworkingIdentityType_GenericBytes:
        if (HasValidSize(identity) && identity.size > 0)
        {
            size_t used = size_t(std::snprintf(text, sizeof(text), "gen:"));
            for (int32_t i = 0; i < identity.size && used + 3 <= sizeof(text); ++i)
                used += size_t(std::snprintf(text + used, sizeof(text) - used, "%02x", identity.address[i]));
        }
        break;
    default:
        break;
    }
    if (text[0] == '\0')
        std::snprintf(text, sizeof(text), "%.*s", int(kInvalidText.size()), kInvalidText.data());
    std::snprintf(buffer, size, "%s", text);
}

bool ISteamNetworkingUtils::SteamNetworkingIdentity_ParseString(SteamNetworkingIdentity* identity, const char* text)
{
    if (identity == nullptr)
        return false;
    *identity = SteamNetworkingIdentity{};
    if (text == nullptr)
        return false;
    const std::string_view whole(text, strnlen(text, kIdentityTextCapacity));
    if (whole.size() >= kIdentityTextCapacity)
        return false;
    if (whole == kInvalidText)
        return true;
    SteamNetworkingIdentity parsed{};
    for (const IdentityPrefix& entry : kIdentityPrefixes)
    {
        if (whole.substr(0, entry.prefix.size()) != entry.prefix)
            continue;
        const std::string_view value = whole.substr(entry.prefix.size());
        uint64_t number = 0;
        switch (entry.type)
        {
        case k_ESteamNetworkingIdentityType_SteamID:
        case k_ESteamNetworkingIdentityType_SonyPSN:
        case k_ESteamNetworkingIdentityType_GoogleStadia:
            if (!ParseDecimal(value, number))
                return false;
            SetNumber(parsed, entry.type, number);
            break;
        case k_ESteamNetworkingIdentityType_IPAddress:
        {
            SteamNetworkingIPAddr address;
            if (!ParseAddress(value, address))
                return false;
            parsed.type = entry.type;
            parsed.size = int32_t(sizeof(address));
            std::memcpy(parsed.address, &address, sizeof(address));
            break;
        }
        case k_ESteamNetworkingIdentityType_GenericString:
        case k_ESteamNetworkingIdentityType_XboxPairwiseID:
            if (value.empty())
                return false;
            parsed.type = entry.type;
            parsed.size = int32_t(value.size() + 1);
            std::memcpy(parsed.address, value.data(), value.size());
            break;
        case k_ESteamNetworkingIdentityType_GenericBytes:
            if (value.empty() || value.size() % 2 != 0)
                return false;
            for (size_t i = 0; i < value.size(); i += 2)
            {
                const int high = steam::internal::HexDigit(value[i]);
                const int low = steam::internal::HexDigit(value[i + 1]);
                if (high < 0 || low < 0)
                    return false;
                parsed.address[i / 2] = uint8_t(high * 16 + low);
            }
            parsed.type = entry.type;
            parsed.size = int32_t(value.size() / 2);
            break;
        default:
            return false;
        }
        *identity = parsed;
        return true;
    }
    return false;
}

void ISteamNetworkingUtils::SteamNetworkingIPAddr_ToString(const SteamNetworkingIPAddr& address, char* buffer,
                                                           uint32_t size, bool withPort)
{
    if (buffer == nullptr || size == 0)
        return;
    char host[INET6_ADDRSTRLEN + 2] = {};
    if (IsV4Mapped(address))
        inet_ntop(AF_INET, address.ipv6 + 12, host, sizeof(host));
    else
    {
        host[0] = '[';
        inet_ntop(AF_INET6, address.ipv6, host + 1, sizeof(host) - 2);
        std::strcat(host, "]");
    }
    if (withPort)
        std::snprintf(buffer, size, "%s:%u", host, unsigned(address.port));
    else
        std::snprintf(buffer, size, "%s", host);
}

bool ISteamNetworkingUtils::CheckPingDataUpToDate(float /*maxAgeSeconds*/)
{
    return true;
}

} // namespace steam
