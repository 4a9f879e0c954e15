/*
 * Decodes UTF-8 into code points and, once one of them is Arabic, rewrites the list for drawing
 * from right to left. DecodeUtf8 drives it: it filters the code points, then hands the list to
 * Shape and after that to ReorderRuns. Shape first turns the letters into isolated forms, because
 * SelectForm and its helpers recognise letters and neighbours by those values alone. SelectForm
 * then picks a form by adding 1, 2 or 3 to the isolated value. Shape keeps its working copy in one
 * static list shared by all calls, so two calls must not overlap.
 */
#include "game/render/arabic_shaper.h"

#include "util/multibyte_string.h"

#include <algorithm>
#include <array>

namespace
{

// Letter to isolated presentation form; the final, initial and medial forms follow it at +1, +2 and +3.
struct FormRow
{
    uint32_t letter;
    uint32_t isolated;
};

// U+0649 and U+06CC share the form 0xFBFC, so nothing after the first pass of Shape can tell them
// apart.
constexpr FormRow kIsolatedForms[] = {
    {0x0621, 0xFE80}, {0x0627, 0xFE8D}, {0x0623, 0xFE83}, {0x0624, 0xFE85}, {0x0625, 0xFE87}, {0x0649, 0xFBFC},
    {0x0626, 0xFE89}, {0x0628, 0xFE8F}, {0x062A, 0xFE95}, {0x062B, 0xFE99}, {0x062C, 0xFE9D}, {0x062D, 0xFEA1},
    {0x062E, 0xFEA5}, {0x062F, 0xFEA9}, {0x0630, 0xFEAB}, {0x0631, 0xFEAD}, {0x0632, 0xFEAF}, {0x0633, 0xFEB1},
    {0x0634, 0xFEB5}, {0x0635, 0xFEB9}, {0x0636, 0xFEBD}, {0x0637, 0xFEC1}, {0x0638, 0xFEC5}, {0x0639, 0xFEC9},
    {0x063A, 0xFECD}, {0x0641, 0xFED1}, {0x0642, 0xFED5}, {0x0643, 0xFED9}, {0x0644, 0xFEDD}, {0x0645, 0xFEE1},
    {0x0646, 0xFEE5}, {0x0647, 0xFEE9}, {0x0648, 0xFEED}, {0x064A, 0xFEF1}, {0x0622, 0xFE81}, {0x0629, 0xFE93},
    {0x067E, 0xFB56}, {0x0686, 0xFB7A}, {0x0698, 0xFB8A}, {0x06AF, 0xFB92}, {0x06A9, 0xFB8E}, {0x06CC, 0xFBFC},
};

// Every letter lies in U+0600 to U+06FF: one slot per code point there, 0 for none.
const std::array<uint32_t, 0x100>& IsolatedTable()
{
    // Built on the first call and kept from then on. A row whose letter lies outside U+0600 to
    // U+06FF would index past the array.
    static const std::array<uint32_t, 0x100> table = [] {
        std::array<uint32_t, 0x100> built{};
        for (const FormRow& row : kIsolatedForms)
            built[row.letter - 0x600] = row.isolated;
        return built;
    }();
    return table;
}

// The isolated form of U+0644, not the letter itself: it is compared after the first pass of
// Shape.
constexpr uint32_t kLam = 0xFEDD;

// The isolated alef forms a lam joins into a ligature, to the value 2 below the isolated ligature.
int32_t LamAlefValue(int32_t alef)
{
    switch (alef)
    {
    // SelectForm adds 2 or 3 to these values. An alef 0xFE8D gives 0xFEF9, which becomes 0xFEFB
    // for the isolated ligature and 0xFEFC for the final one.
    case 0xFE87:
        return 0xFEF7;
    case 0xFE8D:
        return 0xFEF9;
    case 0xFE83:
        return 0xFEF5;
    case 0xFE81:
        return 0xFEF3;
    default:
        return -1;
    }
}

// Letters, as isolated forms, that do not connect to the one after them. As the previous letter
// they offer no join; as the current one they must not get +2 or +3, since those values belong to
// other letters: 0xFE8D + 2 is 0xFE8F, the isolated form of U+0628.
bool IsNonJoining(int32_t c)
{
    switch (c)
    {
    case 0xFE80:
    case 0xFE81:
    case 0xFE83:
    case 0xFE85:
    case 0xFE87:
    case 0xFE8D:
    case 0xFEA9:
    case 0xFEAB:
    case 0xFEAD:
    case 0xFEAF:
    case 0xFB8A:
    case 0xFEED:
        return true;
    default:
        return false;
    }
}

// Values SelectForm may add an offset to. The six single values are the table's forms outside
// 0xFE70 to 0xFEFF; a new row with a form out there has to be added here too, or its letter stays
// isolated.
bool IsShapeable(int32_t c)
{
    return (c >= 0xFE70 && c <= 0xFEFF) || c == 0xFB56 || c == 0xFB7A || c == 0xFB8A || c == 0xFB8E ||
           c == 0xFB92 || c == 0xFBFC;
}

bool IsAsciiPunctuation(int32_t c)
{
    return (c >= 0x21 && c <= 0x2F) || (c >= 0x3A && c <= 0x3F) || (c >= 0x5B && c <= 0x60) ||
           (c >= 0x7B && c <= 0x7E);
}

// The C library's byte classes in the "C" locale, for values below 256 (none above 127 belongs to one).
bool IsControlByte(int32_t c)
{
    return (c >= 0 && c < 0x20) || c == 0x7F;
}
bool IsDigitByte(int32_t c)
{
    return c >= '0' && c <= '9';
}
bool IsLetterByte(int32_t c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}
bool IsPunctuationByte(int32_t c)
{
    return c > 0x20 && c < 0x7F && !IsDigitByte(c) && !IsLetterByte(c);
}
// A space falls in none of the four classes, which is why SelectForm tests for 0x20 separately.
bool IsClassifiedByte(int32_t c)
{
    return c >= 0 && c < 256 &&
           (IsControlByte(c) || IsPunctuationByte(c) || IsDigitByte(c) || IsLetterByte(c));
}

// One such code point is enough to have the whole text shaped. Presentation forms are not in these
// ranges, so text made of them alone is left in its order.
bool IsArabic(uint32_t c)
{
    return (c >= 0x0600 && c <= 0x06FF) || (c >= 0x0750 && c <= 0x077F) || (c >= 0x08A0 && c <= 0x08FF);
}

// SelectForm sees direct neighbours only, so a mark left between a lam and an alef would hide the
// pair from it.
bool IsDropped(uint32_t c)
{
    return (c >= 0x064B && c <= 0x0653) || (c >= 0xFC60 && c <= 0xFC62);
}

// The list stays in logical order while the pen runs leftwards, so an opening bracket has to be
// drawn with the closing glyph to face its content.
uint32_t Mirror(uint32_t c)
{
    switch (c)
    {
    case '[':
        return ']';
    case ']':
        return '[';
    case '(':
        return ')';
    case ')':
        return '(';
    case '<':
        return '>';
    case '>':
        return '<';
    case '{':
        return '}';
    case '}':
        return '{';
    default:
        return c;
    }
}

// Code points past 31 bits stand for nothing a table holds.
int32_t AsSigned(uint32_t c)
{
    // The clamp also keeps 0xFFFFFFFF from turning into -1, which SelectForm reads as "no
    // neighbour".
    return c <= 0x7FFFFFFFu ? static_cast<int32_t>(c) : 0x7FFFFFFF;
}

} // namespace

void ArabicShaper::DecodeUtf8(const char* text, std::vector<uint32_t>& codePoints, bool& rightToLeft)
{
    codePoints.clear();
    if (text == nullptr)
        return;
    bool arabic = false;
    const char* cursor = text;
    for (uint32_t c = MultiByteString::DecodeCodepoint(cursor); c != 0; c = MultiByteString::DecodeCodepoint(cursor))
    {
        // Tested before the filter, so a text of nothing but dropped vowel marks still counts as
        // Arabic although its list ends up empty.
        arabic = arabic || IsArabic(c);
        if (!IsDropped(c))
            codePoints.push_back(c);
    }
    if (!arabic)
        return;
    Shape(codePoints);
    ReorderRuns(codePoints);
    rightToLeft = true;
}

void ArabicShaper::Shape(std::vector<uint32_t>& codePoints)
{
    static std::vector<uint32_t> sScratch;
    const std::array<uint32_t, 0x100>& isolated = IsolatedTable();
    sScratch.clear();
    // The whole list is converted before any form is chosen, as SelectForm needs the next letter
    // in isolated form as well. Choosing in place would also show it a previous letter that is
    // already contextual.
    for (uint32_t c : codePoints)
    {
        const uint32_t form = c >= 0x600 && c <= 0x6FF ? isolated[c - 0x600] : 0;
        sScratch.push_back(form != 0 ? form : c);
    }
    codePoints.clear();
    const size_t count = sScratch.size();
    for (size_t i = 0; i < count; ++i)
    {
        const int32_t previous = i > 0 ? AsSigned(sScratch[i - 1]) : -1;
        const int32_t next = i + 1 < count ? AsSigned(sScratch[i + 1]) : -1;
        const int32_t form = SelectForm(previous, AsSigned(sScratch[i]), next);
        // Each input entry yields exactly one output entry. Lam and alef, 0x0644 0x0627, become
        // 0xFEDD 0xFE8D in the first pass and 0xFEFB 0xFFFF here.
        codePoints.push_back(form == -1 ? kAbsorbed : static_cast<uint32_t>(form));
    }
}

// The first matching rule wins. For three U+0628 in a row, each 0xFE8F at this point, the first
// has no previous and gets 0xFE91 (initial), the second has joining neighbours on both sides and
// gets 0xFE92 (medial), and the last has no next and gets 0xFE90 (final).
int32_t ArabicShaper::SelectForm(int32_t p, int32_t c, int32_t n)
{
    if (p == static_cast<int32_t>(kLam) && LamAlefValue(c) != -1)
        return -1;
    int32_t b = c;
    // From here b is the value to offset while n is still the alef. The alef passes the tests on n
    // below, so +2 gives the isolated ligature and +3 the one joined to the letter before.
    if (c == static_cast<int32_t>(kLam) && n != -1 && LamAlefValue(n) != -1)
        b = LamAlefValue(n);
    if (IsClassifiedByte(b) || IsAsciiPunctuation(b) || !IsShapeable(b))
        return b;

    const bool pPunctuation = p >= 0 && p < 256 && IsPunctuationByte(p);
    const bool nDigitOrPunctuation = n >= 0 && n < 256 && (IsDigitByte(n) || IsPunctuationByte(n));
    // Medial needs a join on both sides. It must be tried before the final form, whose test does
    // not look at n and would take these letters too.
    if (p != -1 && !IsNonJoining(p) && !pPunctuation && p != 0x20 && p != 0x2A && p != 0x3C && p != 0x3E &&
        !IsNonJoining(b) && n != -1 && n != 0x0D && n != 0x20 && n != 0xFE80 && !nDigitOrPunctuation &&
        !IsAsciiPunctuation(n))
        return b + 3;
    // Final: joined to the letter before only. An alef after U+0628 arrives here because it is
    // non-joining, and turns from 0xFE8D into 0xFE8E. Hamza is excluded since 0xFE80 + 1 is
    // already the form of U+0622.
    if (p != -1 && p != 0x20 && !IsNonJoining(p) && !pPunctuation && !IsAsciiPunctuation(p) && p != 0x3C &&
        p != 0x3E && c != 0x20 && c != 0xFE80)
        return b + 1;
    // Initial: nothing joins from before, but a letter follows to join to. If this fails as well,
    // the letter stands alone and keeps its isolated form.
    if ((p == -1 || pPunctuation || p == 0x20 || p == 0x3C || p == 0x3E || IsNonJoining(p)) && c != 0x20 &&
        !IsNonJoining(c) && n != -1 && n != 0x20 && !IsClassifiedByte(n) && !IsAsciiPunctuation(n) && n != 0xFE80)
        return b + 2;
    return b;
}

// A second pass over the same list would undo the first, as both the mirroring and the reversal
// are their own inverse, so it must run once per text.
void ArabicShaper::ReorderRuns(std::vector<uint32_t>& codePoints)
{
    const auto isDigit = [](uint32_t c) { return c >= '0' && c <= '9'; };
    auto it = codePoints.begin();
    while (it != codePoints.end())
    {
        // Line breaks stay where they are and end every run.
        if (*it == '\n' || *it == '\r')
        {
            ++it;
            continue;
        }
        *it = Mirror(*it);
        if (!isDigit(*it))
        {
            ++it;
            continue;
        }
        // The run "123" is stored as "321"; a pen moving left then puts the 3 rightmost and the
        // number reads 123 again.
        auto end = it;
        while (end != codePoints.end() && isDigit(*end))
            ++end;
        std::reverse(it, end);
        it = end;
    }
}
