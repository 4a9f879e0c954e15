#pragma once
// A typed network address as the transport hands it around. Until the transport's own addressing lands this
// knows one kind besides the empty endpoint: a Steam ID (kind 16, 8 bytes, least significant first), whose
// text form is the Steam networking identity "steamid:<decimal id>".

#include <cstdint>
#include <string>

class IPEndpoint
{
public:
    static constexpr uint32_t kKindInvalid = 0;
    static constexpr uint32_t kKindSteamID = 16;

    IPEndpoint() = default;
    static IPEndpoint FromSteamID(uint64_t steamId);

    // False (and out left empty) for a null text or one that names no endpoint.
    static bool FromString(const char* text, IPEndpoint& out);
    std::string ToString() const;

    uint32_t GetKind() const { return mKind; }
    bool IsValid() const { return mKind != kKindInvalid; }
    // The Steam ID of a kind-16 endpoint, else 0.
    uint64_t GetSteamID() const;

    bool operator<(const IPEndpoint& other) const;
    bool operator==(const IPEndpoint& other) const;

private:
    uint32_t mKind = kKindInvalid;
    uint32_t mLength = 0;
    uint8_t mAddress[128] = {};
};
