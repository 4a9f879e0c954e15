/*
 * Converts strictly between UTF-8 and UTF-16, one code point at a time. Both directions decode and
 * check a code point, then append it in the other encoding. The first bad sequence discards what
 * was converted so far, and since empty input also gives an empty string, ok is what tells the two
 * apart.
 */
#include "zarn_sys/wide_string.h"

#include "zarn_sys/log_print.h"

#include <cstdint>

namespace zarn
{

namespace
{

bool IsContinuation(unsigned char c)
{
    return (c & 0xC0) == 0x80;
}

// Decodes one sequence at text[i]; false for anything that is not the shortest form of a scalar value.
bool DecodeUtf8(const std::string& text, size_t& i, char32_t& out)
{
    const auto lead = static_cast<unsigned char>(text[i]);
    size_t extra;
    // Smallest value that needs this many bytes. C0 80 decodes to 0, below 0x80, and is refused as
    // overlong.
    char32_t minimum;
    if (lead < 0x80)
    {
        out = lead;
        ++i;
        return true;
    }
    if ((lead & 0xE0) == 0xC0)
    {
        extra = 1;
        minimum = 0x80;
        out = lead & 0x1F;
    }
    else if ((lead & 0xF0) == 0xE0)
    {
        extra = 2;
        minimum = 0x800;
        out = lead & 0x0F;
    }
    else if ((lead & 0xF8) == 0xF0)
    {
        extra = 3;
        minimum = 0x10000;
        out = lead & 0x07;
    }
    else
    {
        return false;
    }
    // The remaining size includes the lead byte, so it must exceed extra.
    if (text.size() - i <= extra)
        return false;
    for (size_t k = 1; k <= extra; ++k)
    {
        const auto c = static_cast<unsigned char>(text[i + k]);
        if (!IsContinuation(c))
            return false;
        out = (out << 6) | (c & 0x3F);
    }
    if (out < minimum || out > 0x10FFFF || (out >= 0xD800 && out <= 0xDFFF))
        return false;
    // Moved only on success, so the caller's log line names the lead byte of a bad sequence.
    i += extra + 1;
    return true;
}

// Expects a valid scalar value, which WideToUtf8 ensures. U+20AC becomes E2 82 AC.
void AppendUtf8(std::string& out, char32_t cp)
{
    if (cp < 0x80)
    {
        out += static_cast<char>(cp);
    }
    else if (cp < 0x800)
    {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
    else if (cp < 0x10000)
    {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
    else
    {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

} // namespace

std::u16string Utf8ToWide(const std::string& text, bool* ok)
{
    std::u16string out;
    // Enough for any input: no UTF-8 sequence yields more 16-bit units than it has bytes.
    out.reserve(text.size());
    size_t i = 0;
    while (i < text.size())
    {
        char32_t cp = 0;
        if (!DecodeUtf8(text, i, cp))
        {
            LogPrint("Utf8ToWide: malformed UTF-8 at byte %zu\n", i);
            if (ok)
                *ok = false;
            return std::u16string();
        }
        if (cp >= 0x10000)
        {
            // U+1F600 leaves 0xF600, whose upper bits give D83D and lower ten bits DE00.
            cp -= 0x10000;
            out += static_cast<char16_t>(0xD800 + (cp >> 10));
            out += static_cast<char16_t>(0xDC00 + (cp & 0x3FF));
        }
        else
        {
            out += static_cast<char16_t>(cp);
        }
    }
    if (ok)
        *ok = true;
    return out;
}

std::string WideToUtf8(const std::u16string& text, bool* ok)
{
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i)
    {
        char32_t cp = text[i];
        if (cp >= 0xD800 && cp <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF)
        {
            cp = 0x10000 + ((cp - 0xD800) << 10) + (text[i + 1] - 0xDC00);
            // The low surrogate is already used; the loop's own step passes the high one.
            ++i;
        }
        else if (cp >= 0xD800 && cp <= 0xDFFF)
        {
            LogPrint("WideToUtf8: unpaired surrogate at unit %zu\n", i);
            if (ok)
                *ok = false;
            return std::string();
        }
        AppendUtf8(out, cp);
    }
    if (ok)
        *ok = true;
    return out;
}

} // namespace zarn
