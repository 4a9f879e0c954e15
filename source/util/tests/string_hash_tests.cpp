/*
 * Checks the string hash against known values and a simple byte-by-byte reference, then the table
 * that maps hashes back to readable names. HashString folds ASCII upper case and takes bytes as
 * signed, while HashBytes does neither and continues from a seed. The table tests share the global
 * gHashStringLookup, which the fixture sets and clears around each of them; the tests outside the
 * fixture need it to be null. A HashedString carries the hash and obtains its debug text from that
 * table.
 */
#include "util/string_hash.h"

#include "util/logger.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace
{

// The defining recurrence, one byte at a time.
uint32_t ReferenceHash(const std::string& text)
{
    uint32_t h = 0;
    for (char ch : text)
    {
        // The sign matters for bytes from 0x80 up: 0xC3 becomes -61 and 0xA9 becomes -87, so the
        // pair gives -61 * 65599 - 87 = -4001626, which is 4290965670 modulo 2^32.
        int c = static_cast<signed char>(ch);
        if (c >= 'A' && c <= 'Z')
            c += 32;
        h = h * 65599u + static_cast<uint32_t>(c);
    }
    return h;
}

// Same recurrence with unsigned bytes and no case folding, so it agrees with ReferenceHash just
// for text without upper case or high bytes.
uint32_t ReferenceRawHash(const std::string& bytes)
{
    uint32_t h = 0;
    for (unsigned char b : bytes)
        h = h * 65599u + b;
    return h;
}

TEST(HashString, KnownNames)
{
    const struct
    {
        const char* text;
        uint32_t hash;
    } cases[] = {
        {"", 0u},
        {"a", 97u},
        {"A", 97u},
        {"abc", 807794786u},
        {"Player", 942810529u},
        {"player", 942810529u},
        {"Transform", 920786540u},
        {"\xC3\xA9", 4290965670u}, // é in UTF-8: both bytes count as negative
        {"\xC3", 4294967235u},     // 0xC3 adds 2^32 - 61, not 195
    };
    for (const auto& c : cases)
        EXPECT_EQ(HashString(c.text), c.hash) << c.text;
    EXPECT_EQ(HashString(nullptr), 0u);
}

// The alphabet is written as two literals because a hex escape takes as many hex digits as follow:
// joined, \xFF would swallow the 0 and 9 after it.
TEST(HashString, MatchesTheRecurrenceForEveryLengthAndByte)
{
    // Lengths around the four-byte steps, with upper case, the bytes next to the letters and high bytes.
    const std::string alphabet = "@AZ[`az{\x7f\x80\xC3\xFF"
                                 "09_/.Qq";
    // Lengths 0 to 13 cover up to three whole four-byte steps with each possible remainder of 0 to
    // 3 bytes.
    for (size_t length = 0; length <= 13; ++length)
        for (size_t offset = 0; offset < alphabet.size(); ++offset)
        {
            std::string text;
            // Stepping by 7 through 19 characters does not repeat one within 13 picks, as 7 and 19
            // share no factor, and the offset moves each character through the positions.
            for (size_t i = 0; i < length; ++i)
                text += alphabet[(offset + i * 7) % alphabet.size()];
            EXPECT_EQ(HashString(text.c_str()), ReferenceHash(text)) << length << " " << offset;
        }
}

TEST(HashBytes, RawBytesWithoutFoldingContinuedFromTheSeed)
{
    const std::string lower = "transform";
    const std::string mixed = "Transform";
    EXPECT_EQ(HashBytes(lower.data(), uint32_t(lower.size()), 0), HashString(lower.c_str()));
    // The T counts as 84 here but as 116 once HashString has folded it.
    EXPECT_NE(HashBytes(mixed.data(), uint32_t(mixed.size()), 0), HashString(mixed.c_str()));
    EXPECT_EQ(HashBytes(mixed.data(), uint32_t(mixed.size()), 0), ReferenceRawHash(mixed));

    const unsigned char high[] = {0xC3};
    EXPECT_EQ(HashBytes(high, 1, 0), 195u);
    EXPECT_EQ(HashBytes(nullptr, 0, 1234u), 1234u);

    // Hashing in two runs continues where the first ended, wherever the split falls.
    const std::string whole = "anim/player_idle.bin";
    const uint32_t expected = HashBytes(whole.data(), uint32_t(whole.size()), 7u);
    // The split runs from 0 to the full length inclusive, so an empty first run and an empty
    // second run are covered too.
    for (size_t split = 0; split <= whole.size(); ++split)
    {
        const uint32_t first = HashBytes(whole.data(), uint32_t(split), 7u);
        EXPECT_EQ(HashBytes(whole.data() + split, uint32_t(whole.size() - split), first), expected) << split;
    }
}

// A fresh process-wide table for each test.
class HashLookupTest : public testing::Test
{
protected:
    // Runs before each test of the fixture. HashedString reaches the table through the global
    // pointer, so both it and mLookup refer to the same object.
    void SetUp() override
    {
        mLookup = std::make_unique<HashStringLookup>();
        gHashStringLookup = mLookup.get();
    }
    // Clears the global while the table still exists; mLookup is destroyed later, with the
    // fixture. Without this the pointer would dangle, and the tests that expect no table would
    // fail.
    void TearDown() override { gHashStringLookup = nullptr; }

    std::unique_ptr<HashStringLookup> mLookup;
};

TEST_F(HashLookupTest, RegisteredNamesReadBackFromTheirHash)
{
    // Nothing is registered yet, so a lookup by hash gives the placeholder text.
    EXPECT_STREQ(mLookup->Find(HashString("Transform")), "FROMNUM");

    std::string text = "Transform";
    HashedString name;
    name.SetRegistered(text.c_str());
    EXPECT_EQ(name.GetHash(), 920786540u);
    EXPECT_STREQ(name.GetDebugString(), "Transform");
    // The table keeps its own copy, not the caller's buffer.
    EXPECT_NE(name.GetDebugString(), text.c_str());
    text = "overwritten";
    EXPECT_STREQ(mLookup->Find(920786540u), "Transform");

    // A value built from text alone finds the name through the table.
    const HashedString plain("TRANSFORM");
    EXPECT_EQ(plain, name);
    EXPECT_STREQ(plain.GetDebugString(), "Transform");
}

TEST_F(HashLookupTest, SameNameInOtherCaseKeepsTheFirstTextUnlessOverwritten)
{
    HashedString first;
    first.SetRegistered("Player");
    HashedString second;
    second.SetRegistered("player");
    EXPECT_STREQ(second.GetDebugString(), "Player");

    // The overwrite warning goes through the global logger to standard output, so the logger is
    // installed before the capture starts and removed before it goes out of scope.
    cLogger logger;
    gLogger = &logger;
    testing::internal::CaptureStdout();
    HashedString latest;
    latest.SetRegisteredOverwrite("PLAYER");
    HashedString same;
    same.SetRegisteredOverwrite("PLAYER"); // equal text: nothing to say
    const std::string console = testing::internal::GetCapturedStdout();
    gLogger = nullptr;

    EXPECT_STREQ(latest.GetDebugString(), "PLAYER");
    EXPECT_STREQ(mLookup->Find(HashString("player")), "PLAYER");
    EXPECT_NE(console.find("[WARNING]: Overwriting hash string lookup [Player] with [PLAYER]"), std::string::npos)
        << console;
    // Searching again from one past the first hit proves there is a single warning, so registering
    // the identical text was silent.
    EXPECT_EQ(console.find("Overwriting", console.find("Overwriting") + 1), std::string::npos) << console;
}

TEST_F(HashLookupTest, CollidingNamesAreToldApartByTheirText)
{
    // Two different names with one hash.
    ASSERT_EQ(HashString("rhdliwe"), HashString("tpnl_oc"));
    const uint32_t hash = HashString("rhdliwe");

    HashedString a;
    a.SetRegistered("rhdliwe");
    HashedString b;
    b.SetRegistered("tpnl_oc");
    EXPECT_STREQ(a.GetDebugString(), "rhdliwe");
    EXPECT_STREQ(b.GetDebugString(), "tpnl_oc");
    // Overwriting renames only the entry of the same name.
    HashedString c;
    c.SetRegisteredOverwrite("TPNL_OC");
    EXPECT_STREQ(c.GetDebugString(), "TPNL_OC");
    // b was registered before the overwrite and had already been read, yet it shows the new
    // spelling: an overwrite reaches values that already hold the name.
    EXPECT_STREQ(b.GetDebugString(), "TPNL_OC");
    EXPECT_STREQ(a.GetDebugString(), "rhdliwe");
    // Registering again without overwrite returns the stored text that matches the name, even
    // though another name shares the hash.
    EXPECT_STREQ(mLookup->Register(hash, "rhdliwe", false), "rhdliwe");
    // By hash alone only the first stays readable.
    EXPECT_STREQ(mLookup->Find(hash), "rhdliwe");
}

TEST_F(HashLookupTest, PoolTakesTextsUpToItsLastByte)
{
    // Leave exactly 100 bytes free.
    const std::string filler(HashStringLookup::kPoolSize - 100 - 1, 'f');
    ASSERT_STREQ(mLookup->Register(HashString(filler.c_str()), filler.c_str(), false), filler.c_str());

    // With its terminating zero this text needs 101 bytes, one more than is free. The 99 letters
    // below need exactly 100 and fill the pool.
    const std::string tooLong(100, 'g');
    EXPECT_STREQ(mLookup->Register(HashString(tooLong.c_str()), tooLong.c_str(), false), "OUTOFSPACE");
    EXPECT_STREQ(mLookup->Find(HashString(tooLong.c_str())), "FROMNUM");

    const std::string fits(99, 'h');
    EXPECT_STREQ(mLookup->Register(HashString(fits.c_str()), fits.c_str(), false), fits.c_str());
    HashedString full;
    // Even one letter needs two bytes with its terminator, and none are left.
    full.SetRegistered("x");
    EXPECT_STREQ(full.GetDebugString(), "OUTOFSPACE");
    // Names already stored still answer.
    EXPECT_STREQ(mLookup->Find(HashString(fits.c_str())), fits.c_str());
}

TEST_F(HashLookupTest, DebugNameIsCachedOnFirstAsk)
{
    const HashedString early("Follower");
    // This read has to come before the registration: it makes the value keep the placeholder,
    // while a new value with the same hash, as in the last check, finds the name.
    EXPECT_STREQ(early.GetDebugString(), "FROMNUM");
    HashedString registered;
    registered.SetRegistered("Follower");
    EXPECT_STREQ(registered.GetDebugString(), "Follower");
    EXPECT_STREQ(early.GetDebugString(), "FROMNUM");
    EXPECT_STREQ(HashedString("Follower").GetDebugString(), "Follower");
}

TEST_F(HashLookupTest, ConcurrentRegistrationStoresEachNameOnce)
{
    constexpr int kThreads = 4;
    constexpr int kNames = 2000;
    // The result slots are allocated up front and each thread writes just its own row, so the
    // threads need no lock around the results.
    std::vector<std::vector<const char*>> results(kThreads, std::vector<const char*>(kNames));
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back(
            [&, t]
            {
                for (int i = 0; i < kNames; ++i)
                {
                    const std::string name = "prefab_" + std::to_string(i);
                    results[size_t(t)][size_t(i)] = mLookup->Register(HashString(name.c_str()), name.c_str(), false);
                }
            });
    // The joins must finish before the results are read.
    for (std::thread& thread : threads)
        thread.join();
    for (int i = 0; i < kNames; ++i)
    {
        const std::string name = "prefab_" + std::to_string(i);
        ASSERT_STREQ(results[0][size_t(i)], name.c_str());
        // This compares pointers, not text: equal addresses show that the threads were given one
        // shared copy of the name.
        for (int t = 1; t < kThreads; ++t)
            ASSERT_EQ(results[size_t(t)][size_t(i)], results[0][size_t(i)]) << name;
    }
}

TEST(HashedString, WithoutTableNamesReadAsFromNum)
{
    ASSERT_EQ(gHashStringLookup, nullptr);
    HashedString name;
    name.SetRegistered("Transform");
    EXPECT_EQ(name.GetHash(), 920786540u);
    EXPECT_STREQ(name.GetDebugString(), "FROMNUM");
    EXPECT_STREQ(HashedString("Transform").GetDebugString(), "FROMNUM");

    // Empty and default-made names read as empty text without a table, where other names give the
    // placeholder.
    HashedString empty;
    empty.SetRegistered("");
    EXPECT_EQ(empty.GetHash(), 0u);
    EXPECT_STREQ(empty.GetDebugString(), "");
    EXPECT_STREQ(HashedString("").GetDebugString(), "");
    EXPECT_STREQ(HashedString().GetDebugString(), "");
}

TEST(HashedString, OrderedByUnsignedHash)
{
    const HashedString high("\xC3"); // 4294967235
    const HashedString low("a");     // 97
    // Compared as signed numbers the order would flip, since 4294967235 would be -61.
    EXPECT_TRUE(low < high);
    EXPECT_FALSE(high < low);
    EXPECT_TRUE(HashedString("Player") == HashedString("PLAYER"));
}

} // namespace
