#pragma once
// Names are identified by a 32-bit hash of their text. HashedString carries the hash with a lazily found
// debug name; HashStringLookup is the process-wide reverse table from hash to text for logs and displays.
// The hash must come out bit for bit the same everywhere: names from scripts and data meet through it.

#include <cstdint>
#include <memory>
#include <mutex>
#include <unordered_map>
#include <vector>

// h = h * 65599 + c over the bytes taken as signed, with ASCII upper case folded to lower; "" is 0.
uint32_t HashString(const char* text);
// The same recurrence continued from the seed over raw unsigned bytes, without folding.
uint32_t HashBytes(const void* bytes, uint32_t count, uint32_t seed);

class HashedString
{
public:
    HashedString() = default;
    // Computes the hash only; the lookup table is not touched.
    explicit HashedString(const char* text);
    // A name known only by its hash (a peer's or a script's number); its debug name is looked up as usual.
    static HashedString FromHash(uint32_t hash)
    {
        HashedString name;
        name.mHash = hash;
        return name;
    }

    // Hash the text and record it in the lookup table; an existing text for the same name is kept.
    void SetRegistered(const char* text);
    // The same, but the new text replaces a differently written text of the same name.
    void SetRegisteredOverwrite(const char* text);

    uint32_t GetHash() const { return mHash; }
    // Found on first use and cached, "FROMNUM" included.
    const char* GetDebugString() const;

    bool operator==(const HashedString& other) const { return mHash == other.mHash; }
    bool operator<(const HashedString& other) const { return mHash < other.mHash; }

private:
    void Register(const char* text, bool overwrite);

    uint32_t mHash = 0;
    mutable const char* mDebugName = nullptr;
};

class HashStringLookup
{
public:
    static constexpr uint32_t kPoolSize = 3 * 1024 * 1024;
    static constexpr uint32_t kReservedEntries = 30000;

    HashStringLookup();
    HashStringLookup(const HashStringLookup&) = delete;
    HashStringLookup& operator=(const HashStringLookup&) = delete;

    // The first text stored for the hash, or "FROMNUM".
    const char* Find(uint32_t hash);
    // The stored text of the same name (texts equal but for ASCII case), adding the text when the name is new.
    // Texts of different names whose hashes collide are kept apart, each returning its own text.
    // "OUTOFSPACE" when the pool cannot take the text.
    const char* Register(uint32_t hash, const char* text, bool overwrite);

private:
    struct Entry
    {
        char* text;
        int32_t next; // next entry with the same hash, -1 at the end of the chain
    };

    char* CopyToPool(const char* text, size_t length);

    std::mutex mLock;
    // Texts are never removed or moved, so returned pointers stay valid for the table's lifetime.
    std::unique_ptr<char[]> mPool;
    uint32_t mPoolUsed = 0;
    std::vector<Entry> mEntries;
    // Hash to the first entry of its chain.
    std::unordered_map<uint32_t, int32_t> mIndex;
};

// Null before start-up creates it and after shutdown; every use then yields "FROMNUM".
extern HashStringLookup* gHashStringLookup;
