#pragma once
// Internal: unsigned decimal numbers in the texts of this folder (identities, the broker's words).

#include <cstdint>
#include <string_view>

namespace steam::internal
{

// Decimal digits only, at least one, no sign, no overflow; out is set only on success.
inline bool ParseDecimal(std::string_view text, uint64_t& out)
{
    if (text.empty() || text.size() > 20)
        return false;
    uint64_t value = 0;
    for (const char c : text)
    {
        if (c < '0' || c > '9')
            return false;
        const uint64_t digit = uint64_t(c - '0');
        if (value > (UINT64_MAX - digit) / 10)
            return false;
        value = value * 10 + digit;
    }
    out = value;
    return true;
}

} // namespace steam::internal
