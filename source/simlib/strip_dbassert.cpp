/*
 * Blanks out assertion calls in a copy of the script text, scanning forward from one found word to
 * the next. The copy is made only once the word is known to occur, and its length never changes.
 */
#include "simlib/strip_dbassert.h"

#include <cstring>
#include <string_view>

bool StripDbAssertCalls(const char* buffer, size_t length, std::string& out)
{
    static constexpr std::string_view kWord = "dbassert";
    if (buffer == nullptr || length < kWord.size())
        return false;
    const std::string_view text(buffer, length);
    if (text.find(kWord) == std::string_view::npos)
        return false;

    out.assign(buffer, length);
    size_t search = 0;
    while (true)
    {
        const size_t start = out.find(kWord, search);
        if (start == std::string::npos)
            break;
        size_t cursor = start + kWord.size();
        while (cursor < out.size() && (out[cursor] == ' ' || out[cursor] == '\t'))
            ++cursor;
        if (cursor >= out.size() || out[cursor] != '(')
        {
            search = start + kWord.size();
            continue;
        }
        // Nested parentheses are counted so the call ends at its own one: in "dbassert(f(x))" the
        // depth runs 1, 2, 1, 0.
        int depth = 0;
        size_t end = cursor;
        for (; end < out.size(); ++end)
        {
            if (out[end] == '(')
                ++depth;
            else if (out[end] == ')' && --depth == 0)
                break;
        }
        // Without a match, end equals the size, so the last character is the limit.
        const size_t last = end < out.size() ? end : out.size() - 1;
        for (size_t i = start; i <= last; ++i)
            if (out[i] != '\n' && out[i] != '\r')
                out[i] = ' ';
        search = last + 1;
    }
    return true;
}
