#pragma once
// The draws the scripts' generators make from a Mersenne Twister. Their exact sequences are part of what
// a seed means to the game (a world seed must give the same world everywhere), so they never change.

#include "simlib/mersenne_twister.h"

#include <cstdint>

namespace zarn
{

// Two outputs x1 then x2 as (x1 + x2 * 2^32) / 2^64 in double precision: in [0, 1], where the rounding of
// the sum can give exactly 1.
double RandomUnitDouble(cMersenneTwister& engine);

// Uniform in [0, count - 1]; a count of 0 stands for 2^64 (the whole 64-bit range). Counts up to 2^32 take
// one output a word, larger ones two (the first the high half); words that would bias the result are drawn
// again.
uint64_t RandomBelow(cMersenneTwister& engine, uint64_t count);

} // namespace zarn
