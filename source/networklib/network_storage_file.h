#pragma once
// The "network_banlist" file: a version (1), a count, then per item its key (LEB128 byte length and the bytes)
// and its contents (a 32-bit size and the bytes), little-endian, items in ascending key order. Files and their
// damage come from the player's disk, so every count and length is checked against its limit and against the
// bytes that remain before anything is set aside for it.

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

class NetLogger;

namespace networkstorage
{
using Items = std::map<std::string, std::vector<uint8_t>>;

constexpr uint32_t kVersion = 1;
constexpr uint32_t kMaxItems = 10;
constexpr size_t kMaxKeyLength = 4095;
constexpr uint32_t kMaxItemSize = 65536;

// Fills out with the file's items (a key that occurs twice keeps its later bytes); on any fault the fault is
// logged, out is left as it was and the result is false. Bytes after the last item are not looked at.
bool Read(const uint8_t* bytes, size_t size, Items& out, NetLogger& logger);
// Replaces out with the file of the items.
void Write(const Items& items, std::vector<uint8_t>& out);
} // namespace networkstorage
