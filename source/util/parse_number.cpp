/*
 * Parses decimal text into unsigned 64-bit values through strtoull, with null giving 0.
 */
#include "util/parse_number.h"

#include <cstdlib>

uint64_t ParseUInt64(const char* text)
{
    if (!text)
        return 0;
    return std::strtoull(text, nullptr, 10);
}

uint64_t ParseUInt64OrZero(const char* text)
{
    return text ? ParseUInt64(text) : 0;
}
