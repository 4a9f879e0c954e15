#pragma once
// printf-style formatting into the fixed 256-byte buffers the network code keeps its texts in.

#include <cstddef>
#include <string>

constexpr size_t kFormatBufferSize = 256;

// Always terminated; the length written, clamped to 255 when the text was cut, and 0 (with an empty buffer)
// when the format fails.
int FormatToBuffer256(char (&buffer)[kFormatBufferSize], const char* format, ...) __attribute__((format(printf, 2, 3)));

// Peer names come from other machines: a text shows at most this many bytes of one, so a long name cannot push
// what follows it out of its line.
constexpr size_t kShownPeerNameBytes = 48;
// The length of the longest prefix of the text of at most maxBytes that does not end inside a UTF-8 sequence.
int Utf8PrefixLength(const std::string& text, size_t maxBytes = kShownPeerNameBytes);
