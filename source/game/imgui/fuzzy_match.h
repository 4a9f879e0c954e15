#pragma once
// Fuzzy, case-insensitive subsequence matching of a typed pattern against an item's text, with a score that favours
// matches at the start, adjacent letters, letters after a separator and camel-case humps.

#include <cstdint>

struct FuzzyMatchResult
{
    bool matched = false;
    int32_t score = 0;
};

// At most 256 match positions and 10 recursion steps a match. ASCII letters alone are folded.
FuzzyMatchResult ScoreFuzzyMatch(const char* pattern, const char* text);
