/*
 * Converts between bytes and base64 text through one alphabet and a reverse table derived from it
 * at compile time. Encoding turns 3 bytes into 4 characters and pads the tail; decoding gathers 6
 * bits per character and emits 3 bytes for every 4. The functions share only constants, so
 * concurrent calls don't interfere.
 */
#include "util/base64.h"

#include <array>

namespace
{

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

constexpr std::array<int8_t, 256> MakeDecodeTable()
{
    std::array<int8_t, 256> table{};
    // Zero is the value of 'A', so characters outside the alphabet need -1 to stand apart.
    for (auto& entry : table)
        entry = -1;
    for (int i = 0; i < 64; ++i)
        table[static_cast<uint8_t>(kAlphabet[i])] = static_cast<int8_t>(i);
    return table;
}
constexpr std::array<int8_t, 256> kDecode = MakeDecodeTable();

} // namespace

std::string Base64Encode(const void* bytes, size_t count)
{
    const uint8_t* in = static_cast<const uint8_t*>(bytes);
    std::string out;
    // Rounds up to whole groups: 4 bytes give 6 / 3 * 4 = 8 characters.
    out.reserve((count + 2) / 3 * 4);
    size_t i = 0;
    for (; i + 3 <= count; i += 3)
    {
        const uint32_t group = (uint32_t(in[i]) << 16) | (uint32_t(in[i + 1]) << 8) | in[i + 2];
        out += kAlphabet[(group >> 18) & 63];
        out += kAlphabet[(group >> 12) & 63];
        out += kAlphabet[(group >> 6) & 63];
        out += kAlphabet[group & 63];
    }
    const size_t rest = count - i;
    if (rest == 1)
    {
        const uint32_t group = uint32_t(in[i]) << 16;
        out += kAlphabet[(group >> 18) & 63];
        out += kAlphabet[(group >> 12) & 63];
        out += "==";
    }
    else if (rest == 2)
    {
        const uint32_t group = (uint32_t(in[i]) << 16) | (uint32_t(in[i + 1]) << 8);
        out += kAlphabet[(group >> 18) & 63];
        out += kAlphabet[(group >> 12) & 63];
        out += kAlphabet[(group >> 6) & 63];
        out += '=';
    }
    return out;
}

std::vector<uint8_t> Base64Decode(std::string_view text)
{
    std::vector<uint8_t> out;
    out.reserve(text.size() / 4 * 3 + 2);
    uint32_t group = 0;
    int filled = 0;
    for (char c : text)
    {
        // Where char is signed, a byte above 127 would index below the table without the cast.
        const int8_t value = kDecode[static_cast<uint8_t>(c)];
        if (value < 0)
            break;
        group = (group << 6) | uint32_t(value);
        if (++filled == 4)
        {
            out.push_back(uint8_t(group >> 16));
            out.push_back(uint8_t(group >> 8));
            out.push_back(uint8_t(group));
            group = 0;
            filled = 0;
        }
    }
    if (filled == 2)
    {
        // Two characters hold 12 bits, of which the low 4 are dropped: "TQ" is 19 * 64 + 16 =
        // 1232, and 1232 >> 4 is 77, 'M'.
        out.push_back(uint8_t(group >> 4));
    }
    else if (filled == 3)
    {
        out.push_back(uint8_t(group >> 10));
        out.push_back(uint8_t(group >> 2));
    }
    return out;
}

void Base64Shutdown() {}
