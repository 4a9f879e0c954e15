/*
 * Tests whether the letters of a pattern occur in a text in order, ignoring ASCII case, and scores
 * how well they sit. A cheap scan first rejects texts that cannot match. FuzzyMatcher then takes
 * each fitting letter but also tries, by recursion, to skip it for a later one, and keeps the
 * positions with the higher score.
 */
#include "game/imgui/fuzzy_match.h"

#include <cstring>

namespace
{

constexpr int kFuzzyMaxMatches = 256;
// Counts all calls of one search, not their depth: the tenth fails at once. This bounds the work
// on texts with many repeated letters.
constexpr int kFuzzyRecursionLimit = 10;

// Leaves bytes outside A to Z alone, so UTF-8 sequences are compared byte by byte.
char FoldAscii(char c)
{
    return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c;
}

bool IsAscii(char c)
{
    return static_cast<unsigned char>(c) < 0x80;
}

// One pass over the text: most items of a filtered list fail here, before any recursion. A byte or'ed with 0x20
// is a lower-case letter exactly when the byte is that letter in either case.
bool IsFoldedSubsequence(const char* pattern, const char* text)
{
    for (; *pattern != '\0'; ++pattern)
    {
        const unsigned char want = static_cast<unsigned char>(FoldAscii(*pattern));
        const bool letter = want >= 'a' && want <= 'z';
        while (*text != '\0' &&
               (letter ? (static_cast<unsigned char>(*text) | 0x20u) : static_cast<unsigned char>(*text)) != want)
            ++text;
        if (*text == '\0')
            return false;
        ++text;
    }
    return true;
}

struct FuzzyMatcher
{
    const char* textBegin;
    size_t textLength;
    // Positions past the pattern's length are never used, so copies stop there.
    size_t patternLength;
    int recursions = 0;

    // Matches the pattern from p against the text from t, the first k positions already in matches.
    bool Match(const char* p, const char* t, const uint8_t* known, uint8_t* matches, int k, int32_t& score)
    {
        // An empty pattern fails here, so it never counts as a match.
        if (++recursions >= kFuzzyRecursionLimit || *p == '\0' || *t == '\0')
            return false;
        bool alternative = false;
        uint8_t bestMatches[kFuzzyMaxMatches];
        int32_t bestScore = 0;
        bool first = true;
        while (*p != '\0' && *t != '\0')
        {
            if (FoldAscii(*p) == FoldAscii(*t))
            {
                if (k >= kFuzzyMaxMatches)
                    return false;
                if (first && known != nullptr)
                {
                    // Copied only once a letter fits, so branches that find nothing cost no copy.
                    std::memcpy(matches, known, size_t(k));
                    first = false;
                }
                uint8_t skipped[kFuzzyMaxMatches];
                int32_t skippedScore = 0;
                // Looks for the same pattern letter further on, as if this one did not fit; the
                // loop then goes on with this one taken.
                if (Match(p, t + 1, matches, skipped, k, skippedScore) && (!alternative || skippedScore > bestScore))
                {
                    std::memcpy(bestMatches, skipped, patternLength);
                    bestScore = skippedScore;
                    alternative = true;
                }
                // Positions are kept in 8 bits; a later one wraps around.
                matches[k++] = uint8_t(t - textBegin);
                ++p;
            }
            ++t;
        }
        const bool matched = *p == '\0';
        if (matched)
            score = Score(matches, k);
        // On equal scores the positions taken by this call win over the skipped ones. If this call
        // ran out of text, the alternative is used whatever its score.
        if (alternative && (!matched || bestScore > score))
        {
            std::memcpy(matches, bestMatches, patternLength);
            score = bestScore;
            return true;
        }
        return matched;
    }

    // Needs at least one position. For "fb" in "FooBar" the positions are 0 and 3: 100, less 4
    // unmatched letters, plus 15 for the start and 30 for the capital after a small letter, gives
    // 141.
    int32_t Score(const uint8_t* matches, int count) const
    {
        int32_t score = 100;
        int32_t leading = -5 * int32_t(matches[0]);
        // Each letter before the first match costs 5, but never more than 15 in total.
        score += leading < -15 ? -15 : leading;
        score -= int32_t(textLength) - count;
        for (int i = 0; i < count; ++i)
        {
            const uint8_t position = matches[i];
            if (i > 0 && int(position) == int(matches[i - 1]) + 1)
                score += 15;
            if (position == 0)
            {
                score += 15;
                // There is no letter before position 0, so the tests below would read in front of
                // the text.
                continue;
            }
            const char before = textBegin[position - 1];
            const char at = textBegin[position];
            if (IsAscii(before) && IsAscii(at) && before >= 'a' && before <= 'z' && at >= 'A' && at <= 'Z')
                score += 30;
            if (before == '_' || before == ' ')
                score += 30;
        }
        return score;
    }
};

} // namespace

FuzzyMatchResult ScoreFuzzyMatch(const char* pattern, const char* text)
{
    FuzzyMatchResult result;
    if (pattern == nullptr || text == nullptr || !IsFoldedSubsequence(pattern, text))
        return result;
    const size_t patternLength = std::strlen(pattern);
    // The position buffers have a fixed size, so a longer pattern is reported as no match.
    if (patternLength > size_t(kFuzzyMaxMatches))
        return result;
    FuzzyMatcher matcher{text, std::strlen(text), patternLength};
    uint8_t matches[kFuzzyMaxMatches];
    result.matched = matcher.Match(pattern, text, nullptr, matches, 0, result.score);
    if (!result.matched)
        result.score = 0;
    return result;
}
