#include "systemlib/ini_text.h"

#include <cstring>

bool IsWellFormedIniText(const char* text, size_t length)
{
    if (length == 0)
        return true;
    if (text == nullptr || std::memchr(text, '\0', length) != nullptr)
        return false;
    size_t start = 0;
    // The ini reader takes a leading UTF-8 signature as such.
    if (length >= 3 && std::memcmp(text, "\xEF\xBB\xBF", 3) == 0)
        start = 3;
    while (start < length)
    {
        // The reader ends a line at a carriage return as at a line feed.
        size_t end = start;
        while (end < length && text[end] != '\n' && text[end] != '\r')
            ++end;
        size_t first = start;
        while (first < end && (text[first] == ' ' || text[first] == '\t' || text[first] == '\r'))
            ++first;
        size_t last = end;
        while (last > first && (text[last - 1] == ' ' || text[last - 1] == '\t' || text[last - 1] == '\r'))
            --last;
        if (first < last)
        {
            const char lead = text[first];
            const bool comment = lead == ';' || lead == '#';
            const bool entry = std::memchr(text + first, '=', last - first) != nullptr;
            if (lead == '[')
            {
                // The reader takes a line that opens with '[' as a section whatever follows: it drops what
                // comes after the first ']', and a line with none runs the name on into the lines below. Only
                // a comment may follow, as a player notes what a section is for.
                const char* close = static_cast<const char*>(std::memchr(text + first + 1, ']', last - first - 1));
                if (close == nullptr)
                    return false;
                const char* rest = close + 1;
                while (rest < text + last && (*rest == ' ' || *rest == '\t'))
                    ++rest;
                if (rest != text + last && *rest != ';' && *rest != '#')
                    return false;
            }
            else if (!comment && !entry)
                return false;
        }
        start = end + 1;
    }
    return true;
}
