/*
 * Walks, converts and slices zero-terminated UTF-8 by bytes, keeping nothing between calls.
 * DecodeCodepoint reports malformed sequences and still returns a value, whereas ToWide relies on
 * DecodeStrict, which turns them into U+FFFD. SubString combines the other walkers: CharCount
 * resolves negative positions, then NextCharOffset and PrevCharOffset step byte offsets from
 * whichever end a position counts from.
 */
#include "util/multibyte_string.h"

#include "util/logger.h"

#include <algorithm>
#include <bit>
#include <cstring>

namespace
{

bool Check(bool condition, const char* expression, int line)
{
    if (!condition)
    {
        ReportAssertFailure(expression, line, __FILE__);
        zarn::DebugBreakIfDebugging();
    }
    return condition;
}
#define UTF8_CHECK(condition, text) Check((condition), text, __LINE__)

// In a lead byte the high ones give the sequence length: 0xE2 is 1110 0010, hence 3. A
// continuation byte gives 1, ASCII 0.
int LeadingOnes(uint8_t byte)
{
    return std::countl_one(byte);
}

bool IsLeadByte(uint8_t byte)
{
    return byte >= 0xC0 && byte <= 0xFD;
}

bool IsContinuation(uint8_t byte)
{
    return (byte & 0xC0) == 0x80;
}

const uint8_t* Bytes(const char* text)
{
    return reinterpret_cast<const uint8_t*>(text);
}

} // namespace

void MultiByteString::AppendCodepoint(std::string& text, int32_t codepoint)
{
    if (!UTF8_CHECK(codepoint >= 0, "(unicodechar >= 0) && (unicodechar <= 0x7fffffff)"))
    {
        text += char(codepoint);
        return;
    }
    const uint32_t value = uint32_t(codepoint);
    if (value <= 127)
    {
        text += char(value);
        return;
    }
    // A sequence of n bytes, n from 2 up, carries 5n + 1 bits, hence the limits. U+20AC needs 14
    // bits, so it takes 3 bytes: E2 82 AC.
    const int bits = 32 - std::countl_zero(value);
    const int length = bits <= 11 ? 2 : bits <= 16 ? 3 : bits <= 21 ? 4 : bits <= 26 ? 5 : 6;
    // The cast drops what was shifted above the low byte, leaving one high one per byte: for 3,
    // 0x1FE0 becomes 0xE0.
    const uint8_t leadMarker = uint8_t(0xFF << (8 - length));
    text += char(leadMarker | uint8_t(value >> (6 * (length - 1))));
    for (int i = length - 2; i >= 0; --i)
        text += char(0x80 | ((value >> (6 * i)) & 0x3F));
}

uint32_t MultiByteString::DecodeCodepoint(const char*& cursor)
{
    const uint8_t c = *Bytes(cursor);
    // The terminator ends every walk; stepping over it would read past the text.
    if (c == 0)
        return 0;
    ++cursor;
    if (c < 0x80)
        return c;
    const int n = LeadingOnes(c);
    // The length and overlong checks report without returning, so a stray continuation byte comes
    // out as its low six bits: 0x85 gives 5.
    UTF8_CHECK(n > 1, "n > 1");
    UTF8_CHECK(n <= 6, "n <= 6");
    const uint8_t next = *Bytes(cursor);
    // A sequence is overlong when the bits that a shorter form could not hold are all zero. Beyond
    // two bytes these are the lead's payload and the top payload bits of the next byte: for E0 80
    // both 0xE0 & 0x0F and 0x80 & 0x20 are 0, so it is reported.
    const bool notOverlong =
        (n == 2) ? ((c & 0x1e) != 0) : (((c & ((0x80 >> n) - 1)) | (next & (0x3f & ~((0x100 >> n) - 1)))) != 0);
    UTF8_CHECK(notOverlong, "(n == 2)? ((c & 0x1e) != 0): ((c & ((0x80 >> n) - 1)) | (*reinterpret_cast<unsigned "
                            "char *>(*s) & (0x3f & ~((0x100 >> n) - 1))))");
    // The guard keeps the shift count from going negative for 0xFF, which has eight leading ones.
    uint32_t codepoint = n < 7 ? (c & ((1u << (7 - n)) - 1)) : 0;
    for (int i = 1; i < n; ++i)
    {
        const uint8_t t = *Bytes(cursor);
        // Any other wrong byte is reported but still folded in, so the cursor moves by the length
        // the lead byte claims.
        if (!UTF8_CHECK((t & 0xc0) == 0x80, "(t & 0xc0) == 0x80") && t == 0)
            break;
        ++cursor;
        codepoint = (codepoint << 6) | (t & 0x3F);
    }
    return codepoint;
}

int32_t MultiByteString::EncodeCodepoint(uint32_t codepoint, char* buffer, int32_t bufferSize)
{
    if (!buffer || bufferSize < 5)
        return -1;
    // Clearing the four bytes behind the first puts a terminator after whichever form is written
    // below.
    std::memset(buffer + 1, 0, 4);
    if (codepoint < 0x80)
    {
        buffer[0] = char(codepoint);
        return 2;
    }
    if (codepoint < 0x800)
    {
        buffer[0] = char(0xC0 | (codepoint >> 6));
        buffer[1] = char(0x80 | (codepoint & 0x3F));
        return 3;
    }
    if (codepoint < 0x10000 && (codepoint < 0xD800 || codepoint >= 0xD800 + 2048))
    {
        buffer[0] = char(0xE0 | (codepoint >> 12));
        buffer[1] = char(0x80 | ((codepoint >> 6) & 0x3F));
        buffer[2] = char(0x80 | (codepoint & 0x3F));
        return 4;
    }
    buffer[0] = char(uint8_t(0xF0 + (codepoint >> 18)));
    buffer[1] = char(uint8_t(0x80 + ((codepoint >> 12) & 0x3F)));
    buffer[2] = char(uint8_t(0x80 + ((codepoint >> 6) & 0x3F)));
    buffer[3] = char(uint8_t(0x80 + (codepoint & 0x3F)));
    return 5;
}

int32_t MultiByteString::CharCount(const char* text)
{
    if (!text)
        return 0;
    const uint8_t* p = Bytes(text);
    int32_t count = 0;
    while (*p)
    {
        if (!IsLeadByte(*p))
        {
            ++count;
            ++p;
            continue;
        }
        const int expected = LeadingOnes(*p) - 1;
        const uint8_t* q = p + 1;
        int seen = 0;
        while (seen < expected && IsContinuation(*q))
        {
            ++seen;
            ++q;
        }
        if (seen == expected)
        {
            count += 1;
            p = q;
        }
        else if (*q == 0)
        {
            // Each byte of a sequence cut off by the terminator counts: a final E2 82 gives 2.
            count += 1 + seen;
            p = q;
        }
        else
        {
            // The interrupting byte counts as well and is passed over, even when it leads a sequence.
            count += 1 + seen + 1;
            p = q + 1;
        }
    }
    return count;
}

// The offset must not lie past the terminator, as it is not checked against the length. A lead
// byte without all its continuation bytes is stepped over alone, and the terminator fails the
// continuation test, which ends the loop in time.
int32_t MultiByteString::NextCharOffset(const char* text, int32_t offset)
{
    if (!text || offset < 0)
        return 0;
    const uint8_t* p = Bytes(text) + offset;
    if (*p == 0)
        return offset;
    if (!IsLeadByte(*p))
        return offset + 1;
    const int length = LeadingOnes(*p);
    for (int i = 1; i < length; ++i)
        if (!IsContinuation(p[i]))
            return offset + 1;
    return offset + length;
}

int32_t MultiByteString::PrevCharOffset(const char* text, int32_t offset)
{
    if (!text || offset < 1)
        return 0;
    const uint8_t* bytes = Bytes(text);
    if (bytes[offset - 1] < 0x80)
        return offset - 1;
    int32_t position = offset - 1;
    int k = 0;
    // Only a lead byte announcing exactly k + 1 bytes takes the whole run in one step; otherwise
    // the walk goes back a single byte. For E2 82 AC from offset 3, k is 2 and the lead has three
    // high ones, so the result is 0.
    while (position >= 0 && IsContinuation(bytes[position]))
    {
        ++k;
        --position;
    }
    if (position >= 0 && IsLeadByte(bytes[position]) && LeadingOnes(bytes[position]) == k + 1)
        return position;
    return offset - 1;
}

std::string MultiByteString::SubString(const char* text, int32_t first, int32_t last)
{
    if (!text)
        return std::string();
    const int64_t characters = CharCount(text);
    const int32_t length = int32_t(std::strlen(text));

    int64_t firstIndex;
    int32_t start;
    if (first < 0)
    {
        if (last < 0 && last < first)
            return std::string();
        firstIndex = std::max<int64_t>(characters + first, 0);
        start = length;
        for (int64_t i = 0; i < -int64_t(first) && start > 0; ++i)
            start = PrevCharOffset(text, start);
    }
    else
    {
        if (characters < int64_t(first) + 1)
            return std::string();
        firstIndex = first;
        start = 0;
        for (int32_t i = 0; i < first && text[start]; ++i)
            start = NextCharOffset(text, start);
    }
    if (last >= 0 && last < firstIndex)
        return std::string();

    // Offsets below are relative to this point, so trimming from the end cannot step back before
    // the first character.
    const char* from = text + start;
    const int32_t rest = length - start;
    if (last >= 0)
    {
        // Both positions are inclusive: in "hello", first -3 is index 2, so last 3 keeps 3 - 2 + 1
        // = 2 characters, "ll".
        const int64_t keep = int64_t(last) - firstIndex + 1;
        int32_t end = 0;
        for (int64_t i = 0; i < keep && from[end]; ++i)
            end = NextCharOffset(from, end);
        return std::string(from, size_t(end));
    }
    if (last < -1)
    {
        // A last of -1 drops nothing and -2 drops one character; widening before the negation
        // keeps INT32_MIN from overflowing.
        const int64_t drop = -int64_t(last) - 1;
        int32_t end = rest;
        for (int64_t i = 0; i < drop && end > 0; ++i)
            end = PrevCharOffset(from, end);
        return std::string(from, size_t(end));
    }
    return std::string(from, size_t(rest));
}

std::string MultiByteString::ToLower(const char* text)
{
    std::string out;
    if (!text)
        return out;
    for (const uint8_t* p = Bytes(text); *p; ++p)
    {
        if (*p >= 'A' && *p <= 'Z')
        {
            out += char(*p + 32);
        }
        else if (*p == 0xC3 && p[1] >= 0x80 && p[1] <= 0x9E && p[1] != 0x97)
        {
            // These capitals lie 0x20 below their small letters under the same first byte, so C3
            // 89 becomes C3 A9. The excluded 0x97 is the multiplication sign, which has no case.
            out += char(0xC3);
            out += char(p[1] + 0x20);
            ++p;
        }
        else
        {
            out += char(*p);
        }
    }
    return out;
}

std::string MultiByteString::ToUpper(const char* text)
{
    std::string out;
    if (!text)
        return out;
    for (const uint8_t* p = Bytes(text); *p; ++p)
    {
        if (*p >= 'a' && *p <= 'z')
        {
            out += char(*p - 32);
        }
        else if (*p == 0xC3 && p[1] >= 0xA0 && p[1] <= 0xBE && p[1] != 0xB7)
        {
            // The division sign, 0xB7, is left out, and so is 0xBF, whose capital U+0178 lies
            // outside this block.
            out += char(0xC3);
            out += char(p[1] - 0x20);
            ++p;
        }
        else
        {
            out += char(*p);
        }
    }
    return out;
}

namespace
{

// One well-formed UTF-8 sequence (Unicode's table of well-formed byte sequences), or U+FFFD for the longest
// ill-formed prefix. Never moves past the terminator.
uint32_t DecodeStrict(const uint8_t*& p)
{
    // The first byte is consumed whatever it is, so callers must stop at the terminator
    // themselves.
    const uint8_t b0 = *p++;
    if (b0 < 0x80)
        return b0;
    int length;
    // Bounds for the next byte, narrowed only right after the lead: E0 and F0 raise low against
    // overlong forms, ED lowers high against surrogates, and F4 lowers it to end at U+10FFFF.
    uint8_t low = 0x80;
    uint8_t high = 0xBF;
    uint32_t value;
    if (b0 >= 0xC2 && b0 <= 0xDF)
    {
        length = 2;
        value = b0 & 0x1F;
    }
    else if (b0 >= 0xE0 && b0 <= 0xEF)
    {
        length = 3;
        value = b0 & 0x0F;
        if (b0 == 0xE0)
            low = 0xA0;
        else if (b0 == 0xED)
            high = 0x9F;
    }
    else if (b0 >= 0xF0 && b0 <= 0xF4)
    {
        length = 4;
        value = b0 & 0x07;
        if (b0 == 0xF0)
            low = 0x90;
        else if (b0 == 0xF4)
            high = 0x8F;
    }
    else
    {
        return 0xFFFD;
    }
    for (int i = 1; i < length; ++i)
    {
        const uint8_t b = *p;
        // The offending byte is not consumed, so the next call starts on it and a terminator stays
        // visible to ToWide's loop.
        if (b < low || b > high)
            return 0xFFFD;
        ++p;
        value = (value << 6) | (b & 0x3F);
        low = 0x80;
        high = 0xBF;
    }
    return value;
}

} // namespace

int32_t MultiByteString::ToWide(const char* text, char16_t* buffer, int32_t bufferSize)
{
    if (!text || !buffer || bufferSize <= 0)
        return 0;
    const uint8_t* p = Bytes(text);
    int32_t written = 0;
    while (*p)
    {
        const uint32_t codepoint = DecodeStrict(p);
        const int32_t units = codepoint >= 0x10000 ? 2 : 1;
        // The extra unit reserves the terminator's place. On this return the units already written
        // have no terminator, so the buffer must not be read as text after a 0.
        if (written + units + 1 > bufferSize)
            return 0;
        if (units == 2)
        {
            // U+1F600 leaves 0xF600, which splits into D83D and DE00.
            const uint32_t v = codepoint - 0x10000;
            buffer[written++] = char16_t(0xD800 + (v >> 10));
            buffer[written++] = char16_t(0xDC00 + (v & 0x3FF));
        }
        else
        {
            buffer[written++] = char16_t(codepoint);
        }
    }
    buffer[written++] = u'\0';
    return written;
}
