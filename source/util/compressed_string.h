#pragma once
// Strings the game persists travel as base64 of a small blob: {u32 version 1, u32 header size 16,
// u32 text length, u32 compressed length} little-endian, then the text compressed by zlib at level 9.

#include <string>
#include <string_view>

std::string EncodeCompressedString(const char* text);
// The text, or "" when the blob is not one this writes: wrong header, sizes that do not fit the data, or
// data that does not inflate to exactly the stated length. Stops at the text's first zero byte. Memory
// grows with what the data inflates to, not with the length it states; never throws.
std::string DecodeCompressedString(std::string_view base64Text);
