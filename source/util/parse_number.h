#pragma once
#include <cstdint>

// Decimal, as the C library reads it (leading blanks, an optional sign; a negative value wraps).
uint64_t ParseUInt64(const char* text);
// The same, 0 for null.
uint64_t ParseUInt64OrZero(const char* text);
