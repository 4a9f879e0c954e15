/*
 * Derives a table of bytes from a key string and XORs it over datagrams. BuildKeystream hashes the
 * key into the seed of a linear congruential generator and fills the table from its outputs.
 * ScrambleDatagram only reads the table.
 */
#include "zarn_net/util/encryption.h"

#include "zarn_net/common/net_assert.h"

namespace
{

// Fixed for the protocol: every peer that is to talk to another uses the same ones.
constexpr uint32_t kKeyMultiplier = 16777619u;
constexpr uint32_t kStepMultiplier = 1103515245u;
constexpr uint32_t kStepIncrement = 12345u;

uint32_t NextKeystreamOutput(uint32_t& state)
{
    state = state * kStepMultiplier + kStepIncrement;
    return (state >> 16) & 0x7FFFu;
}

} // namespace

std::unique_ptr<Keystream> BuildKeystream(const char* key)
{
    uint32_t hash = 0;
    // The signed cast gives bytes above 0x7F the same hash whether or not the platform's char is
    // signed.
    for (const char* c = key != nullptr ? key : ""; *c != '\0'; ++c)
        hash = hash * kKeyMultiplier + uint32_t(int32_t(static_cast<signed char>(*c)));
    auto keystream = std::make_unique<Keystream>();
    uint32_t state = hash;
    NextKeystreamOutput(state);
    for (uint32_t i = 0; i < Keystream::kLength; ++i)
        keystream->bytes[i] = uint8_t(NextKeystreamOutput(state) % 255u);
    keystream->length = Keystream::kLength;
    return keystream;
}

void DestroyKeystream(std::unique_ptr<Keystream>& keystream)
{
    keystream.reset();
}

void ScrambleDatagram(const Keystream* keystream, uint8_t* bytes, int32_t count)
{
    if (!ZARN_NET_ASSERT(keystream != nullptr) || bytes == nullptr || count <= 0)
        return;
    const uint32_t n = uint32_t(count);
    // Start and mask depend only on the count, so both ends derive them alike: 1171 bytes start at
    // (1500 - 1171) / 2 = 164 with mask 151.
    uint32_t position = (Keystream::kLength - n % Keystream::kLength) / 2;
    const uint8_t mask = uint8_t(n % 255u);
    for (uint32_t i = 0; i < n; ++i)
    {
        bytes[i] ^= uint8_t(keystream->bytes[position] ^ mask);
        if (++position == Keystream::kLength)
            position = 0;
    }
}
