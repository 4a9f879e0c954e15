#pragma once
// Text as the layout consumes it: UTF-8 decoded to code points. Arabic is prepared for a right-to-left pen
// in logical order: vowel marks dropped, every letter replaced by its contextual presentation form (lam-alef
// pairs by their ligature and a U+FFFF place holder), brackets mirrored and runs of ASCII digits reversed,
// so that numbers still read left to right. Main thread only (the shaper keeps one scratch list).

#include <cstdint>
#include <vector>

class ArabicShaper
{
public:
    // Stands in for the alef a lam-alef ligature took in; the layout skips it without moving the pen.
    static constexpr uint32_t kAbsorbed = 0xFFFF;

    // The code points of the text (without its terminator). For text with Arabic the list is shaped and
    // reordered and the flag set; the flag is never cleared here. Malformed bytes are reported by the decoder
    // and never read past the terminator.
    static void DecodeUtf8(const char* text, std::vector<uint32_t>& codePoints, bool& rightToLeft);
    // Contextual forms in place.
    static void Shape(std::vector<uint32_t>& codePoints);
    // The form of the current code point between its neighbours (-1 at either end), all isolated forms; -1
    // for an alef absorbed by the lam before it.
    static int32_t SelectForm(int32_t previous, int32_t current, int32_t next);
    // Mirrors brackets and reverses digit runs, line by line.
    static void ReorderRuns(std::vector<uint32_t>& codePoints);
};
