#include "zarn_sys/wildcard.h"

#include <cstring>
#include <vector>

namespace zarn
{

namespace
{

char FoldCase(char c)
{
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

// The rule reads naturally as a recursion that tries, at each '*', to end the run or to take one more
// character. Followed literally that costs exponential time on patterns with many stars, so the same
// recursion is evaluated bottom-up: match[i][j] says whether pattern[i..] matches name[j..], one row per
// pattern position, keeping only the row below.
bool MatchTable(const char* pattern, const char* name, bool foldCase)
{
    const size_t m = std::strlen(pattern);
    const size_t n = std::strlen(name);

    thread_local std::vector<unsigned char> rows;
    rows.assign(2 * (n + 1), 0);
    unsigned char* below = rows.data();
    unsigned char* current = rows.data() + (n + 1);

    // Past the end of the pattern only the end of the name matches.
    below[n] = 1;

    for (size_t i = m; i-- > 0;)
    {
        const char p = pattern[i];
        const bool moreAfterStar = (p == '*') && (i + 1 < m);
        for (size_t j = n + 1; j-- > 0;)
        {
            bool result;
            const bool atEnd = (j == n);
            if (moreAfterStar && atEnd)
                result = false;
            else if (!atEnd && (p == '?' || (foldCase ? FoldCase(p) == FoldCase(name[j]) : p == name[j])))
                result = below[j + 1] != 0;
            else if (p == '*')
                result = below[j] != 0 || (!atEnd && current[j + 1] != 0);
            else
                result = false;
            current[j] = result ? 1 : 0;
        }
        unsigned char* swap = below;
        below = current;
        current = swap;
    }
    return below[0] != 0;
}

} // namespace

bool WildcardMatch(const char* pattern, const char* name)
{
    if (pattern == nullptr || name == nullptr)
        return false;
    return MatchTable(pattern, name, false);
}

bool WildcardMatchDiskName(const char* pattern, const char* name)
{
    if (pattern == nullptr || name == nullptr)
        return false;
    if (std::strcmp(pattern, "*.*") == 0)
        return true;
    return MatchTable(pattern, name, true);
}

} // namespace zarn
