#pragma once
// The 32-bit Mersenne Twister (MT19937) with a state that can be written out as text and read back into an
// identical generator. The text is the standard one: the 624 state words from the oldest to the newest in
// decimal, one blank between them. The engine keeps its words in that order (a ring of the last 624 words)
// rather than as a block generated ahead, so the text can be written at any point of the sequence; the
// standard library's engine cannot give it, since its stream form carries an extra position word.
//
// Trivially destructible on purpose: the Lua bindings keep one on the C stack across calls that may raise.

#include <cstddef>
#include <cstdint>
#include <random>

class cMersenneTwister
{
public:
    static constexpr size_t kStateSize = 624;
    static constexpr uint32_t kDefaultSeed = 5489u;
    // Enough for 624 words of at most 10 digits with the blanks between them.
    static constexpr size_t kStateTextCapacity = kStateSize * 11;

    cMersenneTwister() { Seed(kDefaultSeed); }
    explicit cMersenneTwister(uint32_t seed) { Seed(seed); }

    // The standard scalar seeding.
    void Seed(uint32_t seed);
    // The standard seeding from a seed sequence.
    void Seed(std::seed_seq& sequence);

    uint32_t Next();

    // Writes the state text without a terminator and returns its length; 0 when the buffer is too small.
    size_t WriteState(char* out, size_t capacity) const;
    // Reads 624 whitespace-separated unsigned 32-bit decimals (what follows them is not looked at). On any
    // unreadable word the engine is left as it was and the result is false.
    bool ReadState(const char* text, size_t length);

private:
    uint32_t mWords[kStateSize];
    // Where the oldest word sits; the next output replaces it.
    size_t mOldest = 0;
};
