// Font descriptions from arbitrary text, for a folder of 0 to 8 pages (the first byte): the parser either
// refuses the text or leaves a font that can be measured with: a line height and page size above 0, glyphs
// in ascending unique ids on pages the folder has, kerning pairs in ascending unique order.

#include "game/render/bitmap_font.h"

#include <cstddef>
#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* input, size_t size)
{
    if (size == 0)
        return 0;
    const size_t pages = input[0] % (BitmapFont::kMaxPages + 1);
    const std::string text(reinterpret_cast<const char*>(input + 1), size - 1);
    BitmapFont font(nullptr);
    if (!font.ParseDescription(text.c_str(), pages))
        return 0;
    if (font.GetLineHeight() == 0 || !(font.GetScaleW() > 0.0f) || !(font.GetScaleH() > 0.0f))
        __builtin_trap();
    const FontGlyph* previous = nullptr;
    for (const FontGlyph& glyph : font.GetGlyphs())
    {
        if ((previous != nullptr && glyph.mId <= previous->mId) || glyph.mPage >= pages ||
            font.FindGlyph(glyph.mId) != &glyph)
            __builtin_trap();
        previous = &glyph;
    }
    const FontKerning* last = nullptr;
    for (const FontKerning& kerning : font.GetKernings())
    {
        if (last != nullptr && kerning.mFirst <= last->mFirst)
            __builtin_trap();
        for (size_t i = 0; i < kerning.mPairs.size(); ++i)
        {
            if (i > 0 && kerning.mPairs[i].mSecond <= kerning.mPairs[i - 1].mSecond)
                __builtin_trap();
            if (font.GetKerning(kerning.mFirst, kerning.mPairs[i].mSecond) != kerning.mPairs[i].mAmount)
                __builtin_trap();
        }
        last = &kerning;
    }
    return 0;
}
