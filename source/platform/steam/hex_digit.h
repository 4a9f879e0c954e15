#pragma once
// Internal: one hexadecimal digit's value, for the texts of this folder that carry bytes.

namespace steam::internal
{

// 0 to 15, or -1 for a character that is no hexadecimal digit (either case).
inline int HexDigit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

} // namespace steam::internal
