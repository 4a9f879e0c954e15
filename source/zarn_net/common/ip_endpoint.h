#pragma once
// The name of a peer everywhere in the transport: the key of the connection tables, the address of every
// datagram, the subject of lobby membership, kicks and bans. A plain value laid out as the Steam networking
// identity, so it is handed to the platform's calls as one. The transport itself makes only empty endpoints
// and Steam IDs; the other kinds arise from parsing a text form.
//
// The text form is the platform's identity text; the log form never shows the address. Every log line that
// names a peer uses ToLogString.

#include "platform/steam/steam_records.h"

#include <cstdint>
#include <string>

namespace zarn
{
class BitStreamReader;
class BitStreamWriter;
class BinaryReader;
class BinaryWriter;
} // namespace zarn

class IPEndpoint
{
public:
    // The kinds are the platform's identity types.
    static constexpr int32_t kKindEmpty = steam::k_ESteamNetworkingIdentityType_Invalid;
    static constexpr int32_t kKindIPAddress = steam::k_ESteamNetworkingIdentityType_IPAddress;
    static constexpr int32_t kKindGenericString = steam::k_ESteamNetworkingIdentityType_GenericString;
    static constexpr int32_t kKindGenericBytes = steam::k_ESteamNetworkingIdentityType_GenericBytes;
    static constexpr int32_t kKindSteamID = steam::k_ESteamNetworkingIdentityType_SteamID;
    static constexpr int32_t kKindXboxPairwiseID = steam::k_ESteamNetworkingIdentityType_XboxPairwiseID;
    static constexpr int32_t kKindSonyPSN = steam::k_ESteamNetworkingIdentityType_SonyPSN;
    static constexpr int32_t kKindGoogleStadia = steam::k_ESteamNetworkingIdentityType_GoogleStadia;
    static constexpr int32_t kAddressCapacity = steam::SteamNetworkingIdentity::kAddressCapacity;

    // Empty: every byte zero.
    IPEndpoint() = default;
    // Kind 16, length 8, the id in the first 8 address bytes (0 included).
    static IPEndpoint FromSteamID(uint64_t steamId);
    // A platform identity as it came, checked: an unknown kind, or a length that does not fit the kind or the
    // address, gives the empty endpoint.
    static IPEndpoint FromIdentity(const steam::SteamNetworkingIdentity& identity);
    const steam::SteamNetworkingIdentity& AsIdentity() const { return mIdentity; }

    // False for a null text or one that names no endpoint; out is then left as it was.
    static bool FromString(const char* text, IPEndpoint& out);
    // The platform's identity text, at most 127 characters; empty when the platform is not running.
    std::string ToString() const;
    // Always "<Redacted - GDPR>".
    static const char* ToLogString();

    // The text form as a bit-stream string.
    void Write(zarn::BitStreamWriter& writer) const;
    // False when the string cannot be read or does not parse; the endpoint is then empty.
    bool Read(zarn::BitStreamReader& reader);
    // The text form as a length-prefixed byte-stream string.
    void WriteBinary(zarn::BinaryWriter& writer) const;
    bool ReadBinary(zarn::BinaryReader& reader);

    int32_t GetKind() const { return mIdentity.type; }
    int32_t GetLength() const { return mIdentity.size; }
    bool IsEmpty() const { return mIdentity.type == kKindEmpty; }
    bool IsSteamID() const { return mIdentity.type == kKindSteamID; }
    // The id of a Steam-ID endpoint, else 0.
    uint64_t GetSteamID() const;

    // Kinds, lengths and the first length address bytes equal.
    bool operator==(const IPEndpoint& other) const;
    bool operator!=(const IPEndpoint& other) const { return !(*this == other); }
    // Kind first; within a kind by its address as the kind orders it. Comparing two endpoints of a kind
    // without an order (the empty kind among them) is a failed check and yields false.
    bool operator<(const IPEndpoint& other) const;

private:
    steam::SteamNetworkingIdentity mIdentity{};
};
