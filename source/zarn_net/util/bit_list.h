#pragma once
// A fixed number of flags packed into 32-bit words: bit i lives in word i >> 5 at bit i & 31, counted from the
// least significant bit.

#include <cstdint>
#include <vector>

class BitList
{
public:
    // n flags, all set to value; a negative n is a failed check and leaves the list empty.
    void Resize(int32_t n, bool value);
    int32_t GetCount() const { return mCount; }
    // An index outside the list is a failed check: reading it gives false, setting it does nothing.
    bool Get(int32_t index) const;
    void Set(int32_t index, bool value);
    const std::vector<uint32_t>& GetWords() const { return mWords; }

private:
    int32_t mCount = 0;
    std::vector<uint32_t> mWords;
};
