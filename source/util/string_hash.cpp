/*
 * Hashes names to 32 bits and maps the hashes back to text. HashedString reaches the table through
 * gHashStringLookup and falls back to fixed literals when the hash is 0 or the table is null.
 * HashStringLookup copies texts into one pool and chains entries of equal hash by index, with Find
 * and Register both holding mLock.
 */
#include "util/string_hash.h"

#include "util/logger.h"

#include <cstring>

HashStringLookup* gHashStringLookup = nullptr;

namespace
{

// The powers wrap modulo 2^32 just as the hash does, so one four-byte step equals four single
// ones.
constexpr uint32_t kMultiplier = 65599u;
constexpr uint32_t kMultiplier2 = kMultiplier * kMultiplier;
constexpr uint32_t kMultiplier3 = kMultiplier2 * kMultiplier;
constexpr uint32_t kMultiplier4 = kMultiplier3 * kMultiplier;

const char kFromNum[] = "FROMNUM";
const char kOutOfSpace[] = "OUTOFSPACE";
const char kEmpty[] = "";

// The byte as a signed value, ASCII upper case moved to lower case, as the unsigned addend.
inline uint32_t FoldedByte(unsigned char byte)
{
    const int32_t value = int8_t(byte);
    // The conversion to unsigned wraps for bytes below 'A', so a single comparison tests both ends
    // of the range.
    const uint32_t upper = uint32_t(byte - 'A') < 26u ? 32u : 0u;
    return uint32_t(value) + upper;
}

// Two texts name the same thing when they hash alike byte by byte, i.e. are equal but for ASCII case.
bool SameName(const char* a, const char* b)
{
    for (;; ++a, ++b)
    {
        const unsigned char ca = static_cast<unsigned char>(*a);
        const unsigned char cb = static_cast<unsigned char>(*b);
        if (FoldedByte(ca) != FoldedByte(cb))
            return false;
        // Only the zero byte folds to 0, so once the folded bytes match, both texts end together.
        if (ca == 0)
            return true;
    }
}

} // namespace

uint32_t HashString(const char* text)
{
    if (!text)
        return 0;
    const unsigned char* p = reinterpret_cast<const unsigned char*>(text);
    uint32_t h = 0;
    // Four bytes per step keep the multiply chain a quarter as long; the bytes are read one by one so that
    // nothing past the terminator is touched.
    for (;;)
    {
        const unsigned char b0 = p[0];
        if (b0 == 0)
            return h;
        const unsigned char b1 = p[1];
        if (b1 == 0)
            return h * kMultiplier + FoldedByte(b0);
        const unsigned char b2 = p[2];
        // With one to three bytes left, h is multiplied once for each of them. For "Ab", h is 0
        // and the result is 97 * 65599 + 98 = 6363201.
        if (b2 == 0)
            return h * kMultiplier2 + FoldedByte(b0) * kMultiplier + FoldedByte(b1);
        const unsigned char b3 = p[3];
        if (b3 == 0)
            return h * kMultiplier3 + FoldedByte(b0) * kMultiplier2 + FoldedByte(b1) * kMultiplier + FoldedByte(b2);
        h = h * kMultiplier4 + FoldedByte(b0) * kMultiplier3 + FoldedByte(b1) * kMultiplier2 +
            FoldedByte(b2) * kMultiplier + FoldedByte(b3);
        p += 4;
    }
}

// Data can be hashed in pieces by passing each result as the next seed, wherever the cuts fall,
// because the trailing loop continues the same recurrence.
uint32_t HashBytes(const void* bytes, uint32_t count, uint32_t seed)
{
    const unsigned char* p = static_cast<const unsigned char*>(bytes);
    uint32_t h = seed;
    uint32_t i = 0;
    for (; i + 4 <= count; i += 4)
        h = h * kMultiplier4 + p[i] * kMultiplier3 + p[i + 1] * kMultiplier2 + p[i + 2] * kMultiplier + p[i + 3];
    for (; i < count; ++i)
        h = h * kMultiplier + p[i];
    return h;
}

HashedString::HashedString(const char* text) : mHash(HashString(text)) {}

void HashedString::SetRegistered(const char* text)
{
    Register(text, false);
}

void HashedString::SetRegisteredOverwrite(const char* text)
{
    Register(text, true);
}

void HashedString::Register(const char* text, bool overwrite)
{
    mHash = HashString(text);
    // HashString gives 0 for null too, so the table is never handed a null text from here.
    if (mHash == 0)
        mDebugName = kEmpty;
    else if (gHashStringLookup)
        mDebugName = gHashStringLookup->Register(mHash, text, overwrite);
    else
        mDebugName = kFromNum;
}

const char* HashedString::GetDebugString() const
{
    if (mDebugName)
        return mDebugName;
    if (mHash == 0)
        mDebugName = kEmpty;
    else if (gHashStringLookup)
        mDebugName = gHashStringLookup->Find(mHash);
    else
        mDebugName = kFromNum;
    return mDebugName;
}

HashStringLookup::HashStringLookup() : mPool(new char[kPoolSize])
{
    // The reserved count is no limit: entries can grow beyond it, while the pool cannot.
    mEntries.reserve(kReservedEntries);
    mIndex.reserve(kReservedEntries);
}

const char* HashStringLookup::Find(uint32_t hash)
{
    std::lock_guard<std::mutex> lock(mLock);
    const auto it = mIndex.find(hash);
    return it == mIndex.end() ? kFromNum : mEntries[size_t(it->second)].text;
}

// Register calls this with mLock held, which protects mPoolUsed. That value never exceeds
// kPoolSize, so the subtraction below cannot wrap.
char* HashStringLookup::CopyToPool(const char* text, size_t length)
{
    if (size_t(kPoolSize - mPoolUsed) < length + 1)
        return nullptr;
    char* copy = mPool.get() + mPoolUsed;
    std::memcpy(copy, text, length + 1);
    mPoolUsed += uint32_t(length + 1);
    return copy;
}

const char* HashStringLookup::Register(uint32_t hash, const char* text, bool overwrite)
{
    std::lock_guard<std::mutex> lock(mLock);
    // Trails the walk and ends on the chain's tail, or stays -1 for a new hash. Linking new
    // entries at the tail keeps the chain's first text the one Find returns.
    int32_t last = -1;
    const auto it = mIndex.find(hash);
    if (it != mIndex.end())
    {
        for (int32_t i = it->second; i != -1; i = mEntries[size_t(i)].next)
        {
            Entry& entry = mEntries[size_t(i)];
            if (!SameName(entry.text, text))
            {
                last = i;
                continue;
            }
            // The text is replaced in place, so pointers returned earlier show the new spelling as
            // well.
            if (overwrite && std::strcmp(entry.text, text) != 0)
            {
                if (gLogger)
                    gLogger->Printf(LogLevel_Normal, LogChannel_General,
                                    "[WARNING]: Overwriting hash string lookup [%s] with [%s]", entry.text, text);
                // Texts of one name differ only in case, so the new one fits the old one's slot exactly.
                std::memcpy(entry.text, text, std::strlen(text) + 1);
            }
            return entry.text;
        }
    }

    char* copy = CopyToPool(text, std::strlen(text));
    if (!copy)
    {
        if (gLogger)
            gLogger->Printf(LogLevel_Normal, LogChannel_General, "[WARNING]: Hash string lookup out of space");
        return kOutOfSpace;
    }
    // Chains hold indexes because push_back may move the entries, which would leave pointers to
    // them dangling.
    const int32_t index = int32_t(mEntries.size());
    mEntries.push_back({copy, -1});
    if (last == -1)
        mIndex.emplace(hash, index);
    else
        mEntries[size_t(last)].next = index;
    return copy;
}
