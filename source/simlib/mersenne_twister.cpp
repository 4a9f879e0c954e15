/*
 * Produces 32-bit random words one at a time from a ring of 624 state words, and converts that
 * ring to and from decimal text. Seeding fills the ring and sets mOldest to index 0; each Next
 * then overwrites the oldest word and moves mOldest on by one. WriteState starts at mOldest, so
 * ReadState can store the words from index 0 and still continue the same sequence.
 */
#include "simlib/mersenne_twister.h"

#include <charconv>
#include <type_traits>

static_assert(std::is_trivially_destructible_v<cMersenneTwister>);

namespace
{

constexpr size_t kShift = 397;
constexpr uint32_t kTwistMask = 0x9908B0DFu;
constexpr uint32_t kUpperMask = 0x80000000u;
constexpr uint32_t kLowerMask = 0x7FFFFFFFu;
constexpr uint32_t kInitMultiplier = 1812433253u;

bool IsBlank(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

} // namespace

void cMersenneTwister::Seed(uint32_t seed)
{
    mWords[0] = seed;
    for (size_t i = 1; i < kStateSize; ++i)
    {
        const uint32_t previous = mWords[i - 1];
        mWords[i] = kInitMultiplier * (previous ^ (previous >> 30)) + uint32_t(i);
    }
    mOldest = 0;
}

void cMersenneTwister::Seed(std::seed_seq& sequence)
{
    sequence.generate(mWords, mWords + kStateSize);
    // An all-zero state would only ever give zeros; the standard sets the one bit that the twist reads of the
    // oldest word in that case.
    bool rest = false;
    for (size_t i = 1; i < kStateSize && !rest; ++i)
        rest = mWords[i] != 0;
    // Low bits of word 0 alone do not help: with mWords[0] = 5 and zeros elsewhere, joined is 0
    // and every output stays 0.
    if (!rest && (mWords[0] & kUpperMask) == 0)
        mWords[0] = kUpperMask;
    mOldest = 0;
}

uint32_t cMersenneTwister::Next()
{
    const size_t oldest = mOldest;
    const size_t second = oldest + 1 == kStateSize ? 0 : oldest + 1;
    // Wraps past the end of the ring: oldest 300 gives 697 - 624 = 73, while oldest 100 gives 497
    // unchanged.
    const size_t shifted = oldest + kShift >= kStateSize ? oldest + kShift - kStateSize : oldest + kShift;

    const uint32_t joined = (mWords[oldest] & kUpperMask) | (mWords[second] & kLowerMask);
    const uint32_t word = mWords[shifted] ^ (joined >> 1) ^ ((joined & 1u) != 0 ? kTwistMask : 0u);
    mWords[oldest] = word;
    mOldest = second;

    // Only this copy is tempered; the ring keeps the raw word, which later steps and the state
    // text build on.
    uint32_t y = word;
    y ^= y >> 11;
    y ^= (y << 7) & 0x9D2C5680u;
    y ^= (y << 15) & 0xEFC60000u;
    y ^= y >> 18;
    return y;
}

size_t cMersenneTwister::WriteState(char* out, size_t capacity) const
{
    char* cursor = out;
    char* const end = out + capacity;
    for (size_t i = 0; i < kStateSize; ++i)
    {
        if (i > 0)
        {
            if (cursor == end)
                return 0;
            *cursor++ = ' ';
        }
        const size_t index = (mOldest + i) % kStateSize;
        const std::to_chars_result written = std::to_chars(cursor, end, mWords[index]);
        if (written.ec != std::errc())
            return 0;
        cursor = written.ptr;
    }
    return size_t(cursor - out);
}

bool cMersenneTwister::ReadState(const char* text, size_t length)
{
    // Parsed into a local array first, so a bad word late in the text cannot leave the ring half
    // replaced.
    uint32_t words[kStateSize];
    const char* cursor = text;
    const char* const end = text + length;
    for (size_t i = 0; i < kStateSize; ++i)
    {
        while (cursor != end && IsBlank(*cursor))
            ++cursor;
        // Digits only: a sign, a fraction or a value past 32 bits is a corrupted text, not a word to bend.
        const std::from_chars_result read = std::from_chars(cursor, end, words[i], 10);
        if (read.ec != std::errc())
            return false;
        cursor = read.ptr;
    }
    for (size_t i = 0; i < kStateSize; ++i)
        mWords[i] = words[i];
    mOldest = 0;
    return true;
}
