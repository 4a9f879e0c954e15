#pragma once
// The scrambling of datagrams: a 1500-byte keystream drawn from a key string (the network version), so that
// peers of another version, and senders that do not speak the protocol at all, fail the checksum after
// unscrambling. It keeps nobody from reading the traffic; it keeps strangers' datagrams out.

#include <cstdint>
#include <memory>

struct Keystream
{
    static constexpr uint32_t kLength = 1500;
    // Each byte in 0..254.
    uint8_t bytes[kLength];
    uint32_t length = kLength;
};

// The keystream of a zero-terminated key string (empty allowed; null counts as empty).
std::unique_ptr<Keystream> BuildKeystream(const char* key);
void DestroyKeystream(std::unique_ptr<Keystream>& keystream);
// Scrambles or unscrambles the bytes in place: its own inverse for a given count. A missing keystream is a
// failed check and leaves the bytes as they are.
void ScrambleDatagram(const Keystream* keystream, uint8_t* bytes, int32_t count);
