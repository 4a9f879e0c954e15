#pragma once
// One signed-distance-field font read from a font folder: "font.fnt" (XML: metrics, glyphs, kerning pairs)
// and up to eight page textures "font0.tex" .. "font7.tex". The font manager creates, reloads and destroys
// fonts; the layout reads their metrics and glyphs and the font renderer binds their pages. Main thread only.

#include "systemlib/resource_manager.h"

#include <cstdint>
#include <string>
#include <vector>

class Renderer;
class BitmapFont;

struct FontGlyph
{
    uint32_t mId = 0;
    // The glyph's rectangle on its page and its offset from the pen, pixels, y downwards.
    float mX = 0.0f;
    float mY = 0.0f;
    float mWidth = 0.0f;
    float mHeight = 0.0f;
    float mXOffset = 0.0f;
    float mYOffset = 0.0f;
    float mXAdvance = 0.0f;
    uint8_t mPage = 0;
    // Bytes 0 to 3 in memory order, 255 in the texture channel that holds the glyph's distance field.
    uint32_t mChannelMask = 0;
};

struct FontKerningPair
{
    uint32_t mSecond = 0;
    float mAmount = 0.0f;
};

struct FontKerning
{
    uint32_t mFirst = 0;
    // Sorted by second code point, each once.
    std::vector<FontKerningPair> mPairs;
};

struct FontFallback
{
    ResourceHandle mHandle = INVALID_RESOURCE_HANDLE;
    BitmapFont* mFont = nullptr;
};

class BitmapFont
{
public:
    static constexpr int32_t kMaxPages = 8;

    explicit BitmapFont(Renderer* renderer);
    BitmapFont(const BitmapFont&) = delete;
    BitmapFont& operator=(const BitmapFont&) = delete;
    // The tables only: page textures go through ReleasePages or Reload.
    ~BitmapFont() = default;

    // Fills the font from the folder. False for a folder without a readable "font.fnt", a description that
    // is no XML or lacks what every font needs, and a font of line height or page size 0; the pages it made
    // are given back then.
    bool Load(Renderer* renderer, const char* folder);
    // Empties the tables and gives back the pages, then loads again; the fallbacks stay.
    bool Reload(Renderer* renderer, const char* folder);
    void ReleasePages(Renderer* renderer);
    // Reads the metrics, glyphs and kerning pairs of a "font.fnt" text into the font, for a folder of that many
    // pages (a glyph on a page past them is dropped). False as for Load.
    bool ParseDescription(const char* text, size_t pageCount);

    // Null when the font has no glyph for the code point. Inline for the layout, which asks once a glyph.
    const FontGlyph* FindGlyph(uint32_t codePoint) const
    {
        if (codePoint < 128)
            return mAsciiGlyphs[codePoint] >= 0 ? &mGlyphs[size_t(mAsciiGlyphs[codePoint])] : nullptr;
        return SearchGlyph(codePoint);
    }
    // Pixels added before the second of the pair; 0 for a pair the font does not list. Few characters start
    // a pair: an ASCII one that starts none is answered without a search.
    float GetKerning(uint32_t first, uint32_t second) const
    {
        if (first < 128 && (mAsciiKerningFirsts[first / 32] & (1u << (first % 32))) == 0)
            return 0.0f;
        return SearchKerning(first, second);
    }

    const std::string& GetName() const { return mName; }
    uint16_t GetLineHeight() const { return mLineHeight; }
    uint16_t GetBase() const { return mBase; }
    float GetOutline() const { return mOutline; }
    float GetScaleW() const { return mScaleW; }
    float GetScaleH() const { return mScaleH; }
    const std::vector<FontGlyph>& GetGlyphs() const { return mGlyphs; }
    const std::vector<FontKerning>& GetKernings() const { return mKernings; }
    const std::vector<ResourceHandle>& GetPages() const { return mPages; }
    // Searched in order for a code point this font lacks; not owned.
    std::vector<FontFallback>& GetFallbacks() { return mFallbacks; }
    const std::vector<FontFallback>& GetFallbacks() const { return mFallbacks; }

private:
    // Text is mostly ASCII: those code points find their glyph without a search, and their kerning without
    // one when they start no pair.
    void IndexAsciiGlyphs();
    void IndexAsciiKernings();
    const FontGlyph* SearchGlyph(uint32_t codePoint) const;
    float SearchKerning(uint32_t first, uint32_t second) const;

    std::vector<FontFallback> mFallbacks;
    std::string mName;
    uint16_t mLineHeight = 0;
    uint16_t mBase = 0;
    float mOutline = 0.0f;
    float mScaleW = 0.0f;
    float mScaleH = 0.0f;
    std::vector<FontGlyph> mGlyphs;
    // Index into mGlyphs of code points 0..127, -1 for none.
    int32_t mAsciiGlyphs[128];
    std::vector<FontKerning> mKernings;
    // Bit c set: some pair starts with code point c (0..127).
    uint32_t mAsciiKerningFirsts[4];
    std::vector<ResourceHandle> mPages;
    Renderer* mRenderer;
};
