/*
 * Makes, checks, compares and serializes the identity of a peer. Parsed text, from a caller or a
 * stream, goes through ParseInto to FromIdentity, which accepts a length only if it fits the kind,
 * so the comparisons can trust the stored length. Conversion to and from text is left to the
 * platform: while it is not running, the text is empty and parsing fails, but comparing still
 * works. After a failed parse the stream readers leave an empty endpoint, while FromString leaves
 * its output alone.
 */
#include "zarn_net/common/ip_endpoint.h"

#include "platform/steam/steam_interfaces.h"
#include "zarn_net/common/net_assert.h"
#include "zarn_sys/binary_reader.h"
#include "zarn_sys/binary_writer.h"
#include "zarn_sys/bit_stream.h"

#include <algorithm>
#include <cstring>
#include <type_traits>

// The endpoint must stay nothing but the identity record. A second member or a virtual method
// would break these checks, and with them its use as the platform's own record and its copying as
// plain bytes.
static_assert(sizeof(IPEndpoint) == sizeof(steam::SteamNetworkingIdentity));
static_assert(std::is_standard_layout_v<IPEndpoint> && std::is_trivially_copyable_v<IPEndpoint>);

namespace
{

// Only ever from an endpoint made here; the clamp keeps a foreign copy from reading past the address.
size_t MeaningfulLength(const steam::SteamNetworkingIdentity& identity)
{
    return size_t(std::clamp(identity.size, 0, IPEndpoint::kAddressCapacity));
}

// Copied out because the address is a byte array, which need not be aligned for a 64-bit read.
// FromSteamID stores the number in the same native byte order, so it comes back unchanged.
uint64_t AddressNumber(const steam::SteamNetworkingIdentity& identity)
{
    uint64_t value = 0;
    std::memcpy(&value, identity.address, sizeof(value));
    return value;
}

// Unsigned byte order, a proper prefix first.
bool BytesLess(const uint8_t* a, size_t aLength, const uint8_t* b, size_t bLength)
{
    // Only the shared length is compared, and the lengths then break a tie: "ab" and "abc" agree
    // over two bytes, and 2 < 3 puts "ab" first.
    const int order = std::memcmp(a, b, std::min(aLength, bLength));
    return order != 0 ? order < 0 : aLength < bLength;
}

// A text kind's text: up to its terminator, within its length.
size_t TextLength(const steam::SteamNetworkingIdentity& identity)
{
    return strnlen(reinterpret_cast<const char*>(identity.address), MeaningfulLength(identity));
}

bool ParseInto(const char* text, IPEndpoint& out)
{
    steam::ISteamNetworkingUtils* utils = steam::SteamNetworkingUtils();
    // Parsed into a local record, so a text that fails leaves out untouched.
    steam::SteamNetworkingIdentity parsed{};
    if (utils == nullptr || !utils->SteamNetworkingIdentity_ParseString(&parsed, text))
        return false;
    out = IPEndpoint::FromIdentity(parsed);
    return true;
}

} // namespace

IPEndpoint IPEndpoint::FromSteamID(uint64_t steamId)
{
    IPEndpoint endpoint;
    endpoint.mIdentity.type = kKindSteamID;
    endpoint.mIdentity.size = int32_t(sizeof(steamId));
    std::memcpy(endpoint.mIdentity.address, &steamId, sizeof(steamId));
    return endpoint;
}

IPEndpoint IPEndpoint::FromIdentity(const steam::SteamNetworkingIdentity& identity)
{
    const int32_t size = identity.size;
    // Stays false for the empty kind and any unknown one, which reach the default case and come
    // back as the empty endpoint.
    bool fits = false;
    switch (identity.type)
    {
    case kKindSteamID:
    case kKindSonyPSN:
    case kKindGoogleStadia:
        fits = size == int32_t(sizeof(uint64_t));
        break;
    case kKindIPAddress:
        fits = size == int32_t(sizeof(steam::SteamNetworkingIPAddr));
        break;
    case kKindGenericString:
    case kKindXboxPairwiseID:
    {
        // A text of at least one character and its terminator, which is the last meaningful byte, short enough
        // for the text form.
        const int32_t longest = identity.type == kKindGenericString ? steam::kMaxGenericStringLength
                                                                    : steam::kMaxXboxPairwiseIDLength;
        // The range is tested first, so strnlen never gets a negative or oversized length. "abc"
        // with size 4 gives 3 = 4 - 1 and fits; a zero byte in the middle gives less, a missing
        // terminator gives 4, and both are refused.
        fits = size >= 2 && size <= longest + 1 &&
               strnlen(reinterpret_cast<const char*>(identity.address), size_t(size)) == size_t(size - 1);
        break;
    }
    case kKindGenericBytes:
        // Raw bytes have no terminator to check, so the length alone decides.
        fits = size >= 1 && size <= steam::kMaxGenericBytesLength;
        break;
    default:
        break;
    }
    IPEndpoint endpoint;
    if (!fits)
        return endpoint;
    endpoint.mIdentity.type = identity.type;
    endpoint.mIdentity.size = size;
    // Only the meaningful bytes are taken. The rest stay zero from construction, whatever the
    // source held behind them.
    std::memcpy(endpoint.mIdentity.address, identity.address, size_t(size));
    return endpoint;
}

bool IPEndpoint::FromString(const char* text, IPEndpoint& out)
{
    return text != nullptr && ParseInto(text, out);
}

std::string IPEndpoint::ToString() const
{
    steam::ISteamNetworkingUtils* utils = steam::SteamNetworkingUtils();
    if (utils == nullptr)
        return std::string();
    char text[steam::kIdentityTextCapacity];
    // Keeps the result an empty string if the platform writes nothing into the buffer.
    text[0] = '\0';
    utils->SteamNetworkingIdentity_ToString(mIdentity, text, sizeof(text));
    return text;
}

const char* IPEndpoint::ToLogString()
{
    return "<Redacted - GDPR>";
}

void IPEndpoint::Write(zarn::BitStreamWriter& writer) const
{
    writer.WriteString(ToString().c_str());
}

bool IPEndpoint::Read(zarn::BitStreamReader& reader)
{
    std::string text;
    // The order matters: the text is parsed only once it has been read in full.
    if (!reader.ReadString(text) || !ParseInto(text.c_str(), *this))
    {
        *this = IPEndpoint();
        return false;
    }
    return true;
}

void IPEndpoint::WriteBinary(zarn::BinaryWriter& writer) const
{
    writer.WriteCString(ToString().c_str());
}

bool IPEndpoint::ReadBinary(zarn::BinaryReader& reader)
{
    const std::string text = reader.ReadString();
    if (!ParseInto(text.c_str(), *this))
    {
        *this = IPEndpoint();
        return false;
    }
    return true;
}

uint64_t IPEndpoint::GetSteamID() const
{
    // The other kinds that hold a 64-bit number also give 0, so a number from another network is
    // not taken for a Steam ID.
    return IsSteamID() ? AddressNumber(mIdentity) : 0;
}

bool IPEndpoint::operator==(const IPEndpoint& other) const
{
    // With the sizes found equal first, one side's length serves for both. Two empty endpoints
    // compare zero bytes and are equal.
    return mIdentity.type == other.mIdentity.type && mIdentity.size == other.mIdentity.size &&
           std::memcmp(mIdentity.address, other.mIdentity.address, MeaningfulLength(mIdentity)) == 0;
}

bool IPEndpoint::operator<(const IPEndpoint& other) const
{
    // Settles different kinds here, so each case below can read both addresses as the same kind.
    if (mIdentity.type != other.mIdentity.type)
        return mIdentity.type < other.mIdentity.type;
    switch (mIdentity.type)
    {
    case kKindIPAddress:
    {
        // Ordered by the address text with its port, as the platform writes it; without the platform, by the
        // record's bytes, which keeps the order total.
        steam::ISteamNetworkingUtils* utils = steam::SteamNetworkingUtils();
        if (utils == nullptr)
            return BytesLess(mIdentity.address, MeaningfulLength(mIdentity), other.mIdentity.address,
                             MeaningfulLength(other.mIdentity));
        // Zeroed so that strlen below finds an end even if the platform writes nothing.
        char mine[steam::kIPAddrTextCapacity] = {};
        char theirs[steam::kIPAddrTextCapacity] = {};
        steam::SteamNetworkingIPAddr address;
        std::memcpy(&address, mIdentity.address, sizeof(address));
        utils->SteamNetworkingIPAddr_ToString(address, mine, sizeof(mine), true);
        std::memcpy(&address, other.mIdentity.address, sizeof(address));
        utils->SteamNetworkingIPAddr_ToString(address, theirs, sizeof(theirs), true);
        return BytesLess(reinterpret_cast<const uint8_t*>(mine), std::strlen(mine),
                         reinterpret_cast<const uint8_t*>(theirs), std::strlen(theirs));
    }
    case kKindGenericString:
    case kKindXboxPairwiseID:
        return BytesLess(mIdentity.address, TextLength(mIdentity), other.mIdentity.address,
                         TextLength(other.mIdentity));
    case kKindGenericBytes:
        return BytesLess(mIdentity.address, MeaningfulLength(mIdentity), other.mIdentity.address,
                         MeaningfulLength(other.mIdentity));
    case kKindSteamID:
    case kKindSonyPSN:
    case kKindGoogleStadia:
        // Compared as numbers, since byte order would mislead on a little-endian machine: 256 is
        // stored as 00 01 and 1 as 01 00, which would put 256 first.
        return AddressNumber(mIdentity) < AddressNumber(other.mIdentity);
    default:
        // Two empty endpoints end up here, whereas an empty one against a Steam ID was already
        // settled by kind. Ordered containers compare keys this way, so empty endpoints should be
        // kept out of them.
        ZARN_NET_ASSERT(false);
        return false;
    }
}
