// The filtered combo's fuzzy matcher on an arbitrary pattern and text, split at the first zero byte: it must read
// neither past either terminator, and match exactly when the pattern is a case-folded subsequence of the text.
#include "game/imgui/fuzzy_match.h"

#include <cstdlib>
#include <cstring>
#include <vector>

namespace
{

char Fold(char c)
{
    return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c;
}

bool IsSubsequence(const char* pattern, const char* text)
{
    for (; *text != '\0' && *pattern != '\0'; ++text)
        if (Fold(*text) == Fold(*pattern))
            ++pattern;
    return *pattern == '\0';
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const uint8_t* split = static_cast<const uint8_t*>(std::memchr(data, 0, size));
    const size_t patternLength = split != nullptr ? size_t(split - data) : size;
    // Exact-size copies, so that a read past either terminator is caught.
    std::vector<char> pattern(data, data + patternLength);
    pattern.push_back('\0');
    std::vector<char> text;
    if (split != nullptr)
        text.assign(split + 1, data + size);
    text.push_back('\0');

    const FuzzyMatchResult result = ScoreFuzzyMatch(pattern.data(), text.data());
    const size_t used = std::strlen(pattern.data());
    // At most 256 positions are matched: a longer pattern never matches.
    const bool expected = used > 0 && used <= 256 && text[0] != '\0' && IsSubsequence(pattern.data(), text.data());
    if (result.matched != expected)
        std::abort();
    if (!result.matched && result.score != 0)
        std::abort();
    return 0;
}
