#pragma once
// Standard base64 (RFC 4648 alphabet, '=' padding).

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

std::string Base64Encode(const void* bytes, size_t count);
// Reads up to the end, the first '=' or the first character outside the alphabet; a final group of 2 or 3
// characters gives 1 or 2 bytes, a single leftover character nothing. Never fails.
std::vector<uint8_t> Base64Decode(std::string_view text);
// The alphabet is a constant table: nothing is held, so shutting down cannot pull it from under a thread
// still encoding. Kept for the shutdown paths that call it.
void Base64Shutdown();
