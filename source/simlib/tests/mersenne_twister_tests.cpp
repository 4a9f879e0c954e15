// The generator's outputs against the standard library's engine (an independent implementation of the same
// recurrence), and its state text: standard order, readable back, and refused when damaged.

#include "simlib/mersenne_twister.h"

#include <gtest/gtest.h>

#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace
{

// The buffer starts at full capacity and is then cut to the character count WriteState returns, so
// a refused write, which returns 0, shows up as an empty string.
std::string StateText(const cMersenneTwister& engine)
{
    std::string text(cMersenneTwister::kStateTextCapacity, '\0');
    text.resize(engine.WriteState(text.data(), text.size()));
    return text;
}

// Extraction ends at the end of the text or at the first token that does not parse as a 32-bit
// word. Bad text therefore gives a shorter list rather than an error, which is why callers compare
// the count or the whole list.
std::vector<uint32_t> Words(const std::string& text)
{
    std::vector<uint32_t> words;
    std::istringstream in(text);
    for (uint32_t word; in >> word;)
        words.push_back(word);
    return words;
}

// The output transform of the 32-bit Mersenne Twister. It is invertible, so two tempered values
// are equal exactly when the state words behind them are.
uint32_t Temper(uint32_t y)
{
    y ^= y >> 11;
    y ^= (y << 7) & 0x9D2C5680u;
    y ^= (y << 15) & 0xEFC60000u;
    return y ^ (y >> 18);
}

// Enough draws to cross several regenerations of a block-wise engine.
constexpr int kDraws = 2000;

TEST(MersenneTwister, ScalarSeedsGiveTheStandardSequence)
{
    for (uint32_t seed : {0u, 1u, 5489u, 42u, 0x80000000u, 0xFFFFFFFFu})
    {
        SCOPED_TRACE(seed);
        cMersenneTwister engine(seed);
        std::mt19937 reference(seed);
        for (int i = 0; i < kDraws; ++i)
            ASSERT_EQ(engine.Next(), reference()) << "draw " << i;
    }
}

TEST(MersenneTwister, SeedSequencesGiveTheStandardSequence)
{
    const std::vector<std::vector<uint32_t>> pairs = {{42, 7}, {1, 0xFFFFFFFFu}, {0xDEADBEEFu, 3}, {0, 0}};
    for (const std::vector<uint32_t>& pair : pairs)
    {
        SCOPED_TRACE(pair[0]);
        // Each engine gets its own sequence object with the same words, so nothing Seed does to
        // its argument can reach the reference.
        std::seed_seq ours(pair.begin(), pair.end());
        std::seed_seq theirs(pair.begin(), pair.end());
        cMersenneTwister engine;
        engine.Seed(ours);
        std::mt19937 reference(theirs);
        for (int i = 0; i < kDraws; ++i)
            ASSERT_EQ(engine.Next(), reference()) << "draw " << i;
    }
}

TEST(MersenneTwister, DefaultEngineGivesTheStandardsTenThousandthValue)
{
    cMersenneTwister engine;
    uint32_t value = 0;
    // Only the last draw is kept. 10000 is 16 * 624 + 16, so the value comes from the seventeenth
    // block of state and depends on every regeneration before it, as well as on the default seed
    // being 5489.
    for (int i = 0; i < 10000; ++i)
        value = engine.Next();
    EXPECT_EQ(value, 4123659995u);
}

TEST(MersenneTwister, StateTextAfterSeedingIsTheSeededWords)
{
    cMersenneTwister engine(5489);
    const std::string text = StateText(engine);
    // Searching backwards from position 0 can match only at the start, so this is a prefix test.
    // The second word follows from the seeding rule: 1812433253 * 5489 + 1, modulo 2^32, is
    // 1301868182.
    EXPECT_EQ(text.rfind("5489 1301868182 ", 0), 0u);
    EXPECT_NE(text.front(), ' ');
    EXPECT_NE(text.back(), ' ');
    EXPECT_EQ(text.find("  "), std::string::npos);

    // Before any draw the standard engine's stream form holds the same words (followed by its own extra
    // position word, which ours does not write).
    std::ostringstream standard;
    standard << std::mt19937(5489);
    std::vector<uint32_t> expected = Words(standard.str());
    // The count is checked before the last word is dropped, because dropping it is right only if
    // the position really follows the 624 state words.
    ASSERT_EQ(expected.size(), 625u);
    expected.pop_back();
    EXPECT_EQ(Words(text), expected);
}

TEST(MersenneTwister, StateTextHoldsTheLastWordsOldestFirst)
{
    // Each output is a tempered state word, so after at least 624 draws the text's words, tempered, are
    // exactly the last 624 outputs in the order they came.
    for (int draws : {624, 625, 1000, 1871})
    {
        SCOPED_TRACE(draws);
        cMersenneTwister engine(20240611);
        std::vector<uint32_t> outputs;
        for (int i = 0; i < draws; ++i)
            outputs.push_back(engine.Next());
        const std::vector<uint32_t> words = Words(StateText(engine));
        ASSERT_EQ(words.size(), cMersenneTwister::kStateSize);
        // After 1000 draws word 0 must match output 376 and word 623 output 999. The subtraction
        // cannot wrap, since each case draws at least 624 times. 1871 is one draw short of three
        // full blocks.
        for (size_t i = 0; i < words.size(); ++i)
            ASSERT_EQ(Temper(words[i]), outputs[outputs.size() - cMersenneTwister::kStateSize + i]) << "word " << i;
    }
}

TEST(MersenneTwister, EngineReadFromItsTextContinuesTheSequence)
{
    // The counts fall on both sides of a block end (623, 624, 625) and include an untouched
    // engine. As the text carries no position, the order of its words alone must let the reader
    // resume from any of these points.
    for (int draws : {0, 1, 396, 623, 624, 625, 1300})
    {
        SCOPED_TRACE(draws);
        cMersenneTwister original(777);
        for (int i = 0; i < draws; ++i)
            original.Next();
        const std::string text = StateText(original);

        // Seeded differently from the original, so a read that reported success without loading
        // anything would fail the comparisons below.
        cMersenneTwister copy(1);
        ASSERT_TRUE(copy.ReadState(text.data(), text.size()));
        // Compared before any further draw, while the original still stands where its text was
        // taken.
        EXPECT_EQ(StateText(copy), text);
        for (int i = 0; i < kDraws; ++i)
            ASSERT_EQ(copy.Next(), original.Next()) << "draw " << i;
    }
}

TEST(MersenneTwister, WritingNeedsRoomForTheWholeText)
{
    cMersenneTwister engine(0xFFFFFFFFu);
    const std::string text = StateText(engine);
    // One character short must give 0 rather than a cut-off text. The exact size must then
    // succeed, which shows that no room for a terminator is required.
    std::string small(text.size() - 1, '\0');
    EXPECT_EQ(engine.WriteState(small.data(), small.size()), 0u);
    std::string exact(text.size(), '\0');
    EXPECT_EQ(engine.WriteState(exact.data(), exact.size()), text.size());
    EXPECT_EQ(exact, text);
}

TEST(MersenneTwister, StateTextReadingAcceptsAnyBlanksAndIgnoresWhatFollows)
{
    cMersenneTwister source(31337);
    const std::vector<uint32_t> words = Words(StateText(source));
    // Blanks before the first word, and mixed runs of them after each word, must all count as one
    // separator. The last run also keeps the trailing letters from joining word 624.
    std::string text = "\n\t ";
    for (uint32_t word : words)
        text += std::to_string(word) + " \r\n\t\v\f";
    text += "trailing words are not read";

    cMersenneTwister engine(1);
    ASSERT_TRUE(engine.ReadState(text.data(), text.size()));
    EXPECT_EQ(StateText(engine), StateText(source));
}

TEST(MersenneTwister, DamagedStateTextIsRefusedAndChangesNothing)
{
    const std::string good = StateText(cMersenneTwister(5489));
    const std::string withoutLast = good.substr(0, good.rfind(' '));
    // Starts with the blank after the first word, so putting a token in front gives 624 words
    // again. Those cases can then be refused only for the token itself, not for a wrong count.
    const std::string firstReplaced = good.substr(good.find(' '));
    struct Case
    {
        const char* name;
        std::string text;
    };
    const std::vector<Case> cases = {
        {"empty", ""},
        {"blanks only", "   \n "},
        {"623 words", withoutLast},
        {"a word past 32 bits", "4294967296" + firstReplaced},
        {"a negative word", "-1" + firstReplaced},
        {"a signed word", "+5" + firstReplaced},
        {"a fraction", "1.5" + firstReplaced},
        {"a letter inside a word", "12a4" + firstReplaced},
        {"a comma between words", withoutLast + ",1"},
        {"a seed, not a state", "5489"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        cMersenneTwister engine(99);
        // Taken before the failed read: a reader that stored words as it parsed them would alter
        // the state in cases such as the 623 words, where the fault appears only at the end.
        const std::string before = StateText(engine);
        EXPECT_FALSE(engine.ReadState(c.text.data(), c.text.size()));
        EXPECT_EQ(StateText(engine), before);
    }
    // The limits themselves are words.
    const std::string limits = "0 4294967295" + good.substr(good.find(' ', good.find(' ') + 1));
    // The limits replace the first two words and the other 622 stay. 4294967295 is the largest
    // 32-bit value, one below the word refused above.
    cMersenneTwister engine;
    ASSERT_TRUE(engine.ReadState(limits.data(), limits.size()));
    EXPECT_EQ(StateText(engine).rfind("0 4294967295 ", 0), 0u);
}

TEST(MersenneTwister, ReadingStopsAtTheGivenLength)
{
    // A text taken from a longer buffer: what lies past the length is never read, even digits.
    const std::string text = StateText(cMersenneTwister(8));
    // Keeps the final blank, so the digits added next form word 624 instead of lengthening word
    // 623. The same buffer is then refused at the shorter length and accepted at the full one,
    // where the last word ends with the text and no blank follows.
    const std::string withoutLast = text.substr(0, text.rfind(' ') + 1);
    const std::string buffer = withoutLast + "123";
    cMersenneTwister engine;
    EXPECT_FALSE(engine.ReadState(buffer.data(), withoutLast.size()));
    EXPECT_TRUE(engine.ReadState(buffer.data(), buffer.size()));
}

} // namespace
