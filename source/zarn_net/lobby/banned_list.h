#pragma once
// The host's banned list as the store keeps it under "BannedList": the entry count (32 bits, little-endian),
// then for each entry its endpoint text and the name, each a LEB128 length and its bytes.

#include "zarn_net/lobby/lobby_manager.h"

#include <cstdint>
#include <vector>

constexpr const char* kBannedListKey = "BannedList";

void WriteBannedList(const std::vector<BannedListEntry>& list, std::vector<uint8_t>& out);
// Reads entry by entry, as many as the count says and the bytes hold: the first entry cut short ends the list,
// and nothing is set aside for a count the bytes cannot back. An entry whose endpoint text names no endpoint
// bans nobody and is left out. False when the bytes end early (the entries before are kept).
bool ReadBannedList(const uint8_t* bytes, size_t size, std::vector<BannedListEntry>& out);
