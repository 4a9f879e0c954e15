// The layout pass of the font renderer: line breaking, alignment, kerning, fallback fonts, markup spans and
// the visible-character limit, and the queries built on it. One pass serves drawing, measuring, the caret and
// hit tests; only the switches on the state differ.

#include "game/render/text_layout.h"

#include "game/render/atlas.h"
#include "game/render/atlas_manager.h"
#include "game/render/bitmap_font.h"
#include "game/render/bitmap_font_manager.h"
#include "game/render/bitmap_font_renderer.h"
#include "gamelib/game_renderer.h"
#include "renderlib/texture.h"
#include "renderlib/texture_manager.h"
#include "util/logger.h"

#include <algorithm>
#include <cmath>
#include <iterator>

namespace
{

// Sorted once, searched by halves: the sets are read for every break opportunity.
constexpr uint32_t kNoLineStart[] = {
    0x0021, 0x0025, 0x0027, 0x0029, 0x002E, 0x002F, 0x003A, 0x003B, 0x003F, 0x005D, 0x007D, 0x00A2, 0x00A8, 0x00A9,
    0x00AE, 0x00B0, 0x00B7, 0x02C7, 0x02C9, 0x2013, 0x2014, 0x2015, 0x2016, 0x2019, 0x201D, 0x2025, 0x2026, 0x2027,
    0x2032, 0x2033, 0x2103, 0x2122, 0x2236, 0x2574, 0x3001, 0x3002, 0x3003, 0x3005, 0x3009, 0x300B, 0x300D, 0x300F,
    0x3011, 0x3015, 0x3017, 0x301E, 0x301F, 0x3041, 0x3043, 0x3045, 0x3047, 0x3049, 0x3063, 0x3083, 0x3085, 0x3087,
    0x308E, 0x3099, 0x309A, 0x309B, 0x309C, 0x309D, 0x309E, 0x30A1, 0x30A3, 0x30A5, 0x30A7, 0x30A9, 0x30C3, 0x30E3,
    0x30E5, 0x30E7, 0x30EE, 0x30F5, 0x30F6, 0x30FB, 0x30FC, 0x30FD, 0x30FE, 0xFE50, 0xFE51, 0xFE52, 0xFE54, 0xFE55,
    0xFE56, 0xFE57, 0xFE5A, 0xFE5C, 0xFE5E, 0xFF01, 0xFF02, 0xFF05, 0xFF07, 0xFF09, 0xFF0C, 0xFF0E, 0xFF1A, 0xFF1B,
    0xFF1F, 0xFF3D, 0xFF40, 0xFF5C, 0xFF5D, 0xFF5E, 0xFFE0};
// Characters a line must not end with; CanBreakBefore tests the character before the break against
// this set and the one after it against the other. A few, such as 0x0027 and 0xFFE0, are in both.
// Keep each table ascending, since the binary search relies on it.
constexpr uint32_t kNoLineEnd[] = {0x0024, 0x0027, 0x0028, 0x002F, 0x005B, 0x005C, 0x007B, 0x00A3, 0x00A5,
                                   0x00A7, 0x2018, 0x201C, 0x2035, 0x266F, 0x3008, 0x300A, 0x300C, 0x300E,
                                   0x3010, 0x3012, 0x3014, 0x3016, 0x301D, 0xFE59, 0xFE5B, 0xFE5D, 0xFF04,
                                   0xFF08, 0xFF20, 0xFF3B, 0xFF5B, 0xFFE0, 0xFFE1, 0xFFE5, 0xFFE6};
// Catches an entry lost or added by accident. It does not check the order, which an edit has to
// preserve by hand.
static_assert(std::size(kNoLineStart) == 105 && std::size(kNoLineEnd) == 35);

// The ASCII members of a set as bits, for text that is mostly ASCII.
struct AsciiSet
{
    // Two words of 64 bits cover code points 0 to 127.
    uint64_t bits[2] = {};
    template <size_t N> constexpr explicit AsciiSet(const uint32_t (&set)[N])
    {
        // 0x0021 is 33 and sets bit 33 of the first word; 0x005D is 93 and sets bit 29 of the
        // second. Larger code points are skipped and stay with the binary search.
        for (uint32_t c : set)
            if (c < 128)
                bits[c / 64] |= uint64_t(1) << (c % 64);
    }
    // Requires c below 128, as a larger value would index past the two words. The callers test
    // that first.
    constexpr bool Has(uint32_t c) const { return (bits[c / 64] >> (c % 64)) & 1u; }
};
constexpr AsciiSet kAsciiNoLineStart(kNoLineStart);
constexpr AsciiSet kAsciiNoLineEnd(kNoLineEnd);

// Serves as the limit on placed characters for passes that measure a whole text, and as the cap on
// a text's size in the state's constructor.
constexpr uint32_t kNoLimit = 0xFFFFFFFFu;

bool IsAsciiAlnum(uint32_t c)
{
    return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

// The range is half open: a span from 3 to 5 covers 3 and 4 but not 5, and one with equal ends
// covers nothing. Widening the index to signed 64 bits keeps a large one from turning negative in
// the comparison.
bool Covers(const TextMarkupSpan& span, uint32_t index)
{
    return span.mStart <= int64_t(index) && int64_t(index) < span.mEnd;
}

// An override of exactly 0 means none is set, and the text size is the distance between lines.
float LineAdvance(const TextRenderParams& params)
{
    return params.mLineHeightOverride != 0.0f ? params.mLineHeightOverride : params.mSize;
}

// y grows upwards, so a new line lowers penY. With a size of 20, no override and an empty-line
// scale of 0.5, an empty line moves the pen by 10 and any other by 20. charactersOnLine must still
// hold the finished line's count here; LayoutLine clears it when the next line starts. Only
// LayoutWord adds to it, so outside word wrap a line of nothing but blanks counts as empty.
void LineBreak(const TextRenderParams& params, TextLayoutState& state)
{
    const float advance = LineAdvance(params);
    state.penX = 0.0f;
    state.penY -= state.charactersOnLine == 0 ? params.mEmptyLineScale * advance : advance;
}

// The caret follows the pen until more characters have been placed than caretIndex, and then stays
// at its last position. Each step that moves the pen for good has to call this afterwards, or the
// caret lags by one step.
void UpdateCaret(TextLayoutState& state)
{
    if (state.placed <= state.caretIndex)
    {
        state.caretX = state.penX;
        state.caretY = state.penY;
    }
}

// The outline's room around every glyph, in text units of the font's own size.
float OutlinePad(const BitmapFont& font, const TextRenderParams& params)
{
    // With a size of 20, a line height of 40 and an outline of 4 the room is 2. The font's line
    // height must not be 0.
    return params.mSize / float(font.GetLineHeight()) * font.GetOutline();
}

// Texture coordinates travel as 16-bit normalised integers.
int16_t PackUnit(float t)
{
    // Clamping comes first so that the product fits 16 bits: 0.5 becomes 16383 and anything above
    // 1 becomes 32767.
    return int16_t(std::max(std::min(t, 1.0f), -1.0f) * 32767.0f);
}

} // namespace

// Keeps a pointer to the text, not a copy, so the vector must outlive the state and every copy
// made of it. The end of the range doubles as the caret's index, which is how a caret query is
// asked: lay out up to there and read where the pen stopped.
TextLayoutState::TextLayoutState(const std::vector<uint32_t>& txt, uint32_t start, uint32_t end, bool rtl)
    : rightToLeft(rtl), text(&txt)
{
    // Limited before the cast, so that a huge vector cannot wrap round to a small size.
    const uint32_t size = uint32_t(std::min<size_t>(txt.size(), kNoLimit));
    // A bad range is reported and then corrected, so layout goes on with an empty or shortened
    // one. For 5 characters, a start of 7 and an end of 3 first give an end of 7, and then both
    // are cut to 5.
    if (!ZARN_ASSERT_TEXT(start <= end, "startIndex <= endIndex"))
        end = start;
    if (!ZARN_ASSERT_TEXT(start <= size, "startIndex <= txt.size()"))
        start = size;
    if (!ZARN_ASSERT_TEXT(end <= size, "endIndex <= txt.size()"))
        end = size;
    index = std::min(start, end);
    caretIndex = end;
}

// Collects the rectangles a span occupies, growing the last one where possible. Glyph boxes on one
// line share their top and bottom, so 0 to 8 followed by 7 to 15 becomes a single 0 to 15. A new
// line has another row and normally starts a new rectangle. Only the last rectangle is compared,
// so the result depends on the order of the calls.
void TextMarkupSpan::AddBounds(const TextRect& rect, bool glyphs)
{
    if (!bounds.empty())
    {
        TextRect& last = bounds.back();
        // Bit n of the flags belongs to rectangle n. Boxes of glyphs and boxes of images are never
        // merged, since one flag could not describe both.
        const bool lastGlyphs = (mGlyphFlags >> (bounds.size() - 1)) & 1u;
        const bool sameColumns = last.mMinX == rect.mMinX && last.mMaxX == rect.mMaxX;
        const bool sameRow = last.mMinY == rect.mMinY && last.mMaxY == rect.mMaxY;
        if (lastGlyphs == glyphs && (sameColumns || sameRow))
        {
            last.mMinX = std::min(last.mMinX, rect.mMinX);
            last.mMinY = std::min(last.mMinY, rect.mMinY);
            last.mMaxX = std::max(last.mMaxX, rect.mMaxX);
            last.mMaxY = std::max(last.mMaxY, rect.mMaxY);
            return;
        }
    }
    // The flags have one bit a rectangle: a span wrapped over more lines keeps its first ones.
    if (bounds.size() >= size_t(kMaxBounds))
        return;
    // The flag is written before the push, while the size still equals the new rectangle's index.
    if (glyphs)
        mGlyphFlags |= 1u << bounds.size();
    else
        mGlyphFlags &= ~(1u << bounds.size());
    bounds.push_back(rect);
}

namespace zarn
{

// Tab to carriage return, the space and the ideographic space. The no-break space 0xA0 is not
// among them.
bool IsTextWhitespace(uint32_t c)
{
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x3000;
}

// Blanks that can stand inside a line. The carriage return passes as one; only the line feed is
// taken out.
bool IsTextSpaceLike(uint32_t c)
{
    return c != 0x0A && IsTextWhitespace(c);
}

// Wider than its name: besides Han characters the ranges take in Hangul, kana, CJK punctuation and
// the fullwidth forms, the scripts written without spaces or broken between syllables.
bool IsIdeographic(uint32_t c)
{
    return (c >= 0x1100 && c <= 0x11FF) || (c >= 0x3000 && c <= 0xD7AF) || (c >= 0xF900 && c <= 0xFAFF) ||
           (c >= 0xFF00 && c <= 0xFFDC);
}

bool IsNoLineStart(uint32_t c)
{
    if (c < 128)
        return kAsciiNoLineStart.Has(c);
    return std::binary_search(std::begin(kNoLineStart), std::end(kNoLineStart), c);
}

bool IsNoLineEnd(uint32_t c)
{
    if (c < 128)
        return kAsciiNoLineEnd.Has(c);
    return std::binary_search(std::begin(kNoLineEnd), std::end(kNoLineEnd), c);
}

// Decides whether a line may break between p and c, where q stands before p and n after c, and 0
// means there is no such character. In "a b" the break lies before the space, not after it:
// LayoutLine then consumes the space, and the next line starts with the b.
bool CanBreakBefore(uint32_t c, uint32_t p, uint32_t q, uint32_t n)
{
    if (p == 0)
        return false;
    // Between two letters or digits of a script without ideographs nothing below can allow a break; most text
    // asks only this.
    if (IsAsciiAlnum(c) && IsAsciiAlnum(p))
        return false;
    // A space before a character that cannot start a line holds on to its word: in "oui !" a break
    // at the space would leave the mark to open the next line.
    if (n != 0 && IsTextWhitespace(c) && IsNoLineStart(n))
        return false;
    if (c == 0x0A)
        return true;
    // An opening quote stays with its word.
    if (IsTextWhitespace(q) && p == 0x22 && !IsTextSpaceLike(c))
        return false;
    // Ends up false only when c is a blank other than a line feed. A blank therefore skips the
    // test of scripts and is judged by the two sets alone.
    bool checkScripts = false;
    if (n != 0 && !IsTextWhitespace(p) && c == 0x22)
    {
        // So does a closing one.
        if (IsTextWhitespace(n))
            return false;
        checkScripts = true;
    }
    else if (!IsTextSpaceLike(c))
        checkScripts = true;
    // Inside a run of letters only ideographs and hyphens open a break.
    if (checkScripts && !IsIdeographic(c) && !IsIdeographic(p) && p != 0x2D)
        return false;
    // In "well-known" the k passes the script test because a hyphen precedes it, and neither set
    // objects, so the hyphen stays on the upper line. Between an ideograph and the full stop
    // 0x3002 the first set forbids the break.
    return !IsNoLineStart(c) && !IsNoLineEnd(p);
}

} // namespace zarn

// Gathers the neighbours for CanBreakBefore. The next character counts only inside the range, so
// the range's end acts as the end of the text, whereas the two previous ones are read even if they
// lie before the range's start.
bool BitmapFontRenderer::CanBreakAt(const TextLayoutState& state)
{
    const uint32_t i = state.index;
    const uint32_t c = state.Current();
    const uint32_t p = i >= 1 ? state.At(i - 1) : 0;
    // Asked before every character of a word: the rule's own first answer, between two letters or digits, is
    // given here before its neighbours are read.
    if (IsAsciiAlnum(c) && IsAsciiAlnum(p))
        return false;
    const uint32_t q = i >= 2 ? state.At(i - 2) : 0;
    const uint32_t n = i + 1 < state.caretIndex ? state.At(i + 1) : 0;
    return zarn::CanBreakBefore(c, p, q, n);
}

// Size in pixels of a span's image, either a whole texture or one region of an atlas. On false,
// because a manager, atlas, region or texture is missing, width and height are left untouched.
bool BitmapFontRenderer::GetImageSize(const TextMarkupSpan& span, float& width, float& height)
{
    TextureManager* textures = mRenderer != nullptr ? mRenderer->GetTextureManager() : nullptr;
    if (textures == nullptr || span.mImage == INVALID_RESOURCE_HANDLE)
        return false;
    if (span.mIsAtlas)
    {
        Atlas* atlas = mAtlases != nullptr ? mAtlases->GetResource(span.mImage) : nullptr;
        const AtlasRegion* region = atlas != nullptr ? atlas->FindRegion(span.mRegion) : nullptr;
        const Texture* texture = region != nullptr ? textures->GetTexture(atlas->GetTextureHandle(textures)) : nullptr;
        if (texture == nullptr)
            return false;
        // The region's corners are fractions of the texture: 0.25 to 0.5 of a width of 256 gives
        // 64. The height subtracts the fourth value from the second, so the second is expected to
        // be the larger. Truncation keeps whole pixels.
        width = std::trunc((region->mUVParams[2] - region->mUVParams[0]) * float(texture->GetWidth()));
        height = std::trunc((region->mUVParams[1] - region->mUVParams[3]) * float(texture->GetHeight()));
    }
    else
    {
        const Texture* texture = textures->GetTexture(span.mImage);
        if (texture == nullptr)
            return false;
        width = float(texture->GetWidth());
        height = float(texture->GetHeight());
    }
    return true;
}

// Writes the quads of one glyph that PlaceCharacter has already found to be inside the region, and
// adds its box to the links and underlines covering it. font supplies the baseline of the line;
// glyphFont, which may be a fallback, supplies the page size and the slant. em must already
// include the markup scale and the fallback's correction.
void BitmapFontRenderer::EmitGlyph(const BitmapFont& font, const BitmapFont& glyphFont, const FontGlyph& glyph,
                                   const TextRenderParams& params, const TextLayoutState& state, int32_t stream,
                                   float em, float scale, const TextRect& box)
{
    std::vector<TextMarkupSpan>* spans = params.mMarkup;
    const float lineHeight = float(font.GetLineHeight());
    uint32_t color = state.color;
    bool italic = false;
    bool bold = false;
    bool shadow = false;
    if (spans != nullptr)
        for (auto it = spans->rbegin(); it != spans->rend(); ++it)
        {
            // The spans are walked from last to first and each match overwrites the colour, so
            // where colours and links overlap the one earliest in the list wins.
            if (!Covers(*it, state.index))
                continue;
            switch (it->mType)
            {
            case TextMarkup_Color:
                color = it->mColor;
                break;
            case TextMarkup_Italic:
                italic = true;
                break;
            case TextMarkup_Bold:
                bold = true;
                break;
            case TextMarkup_Underline:
                it->AddBounds(box, true);
                break;
            case TextMarkup_Link:
                it->AddBounds(box, true);
                color = it->mColor;
                break;
            case TextMarkup_Shadow:
                shadow = true;
                break;
            default:
                break;
            }
        }
    // Order is left, bottom, right, top, as EmitGlyphQuad reads it. Glyph rows count downwards on
    // the page, hence the bottom is mY plus the height.
    const float texture[4] = {glyph.mX / glyphFont.GetScaleW(), (glyph.mY + glyph.mHeight) / glyphFont.GetScaleH(),
                              (glyph.mX + glyph.mWidth) / glyphFont.GetScaleW(), glyph.mY / glyphFont.GetScaleH()};
    // penX is the left edge of the advance in both directions, because PlaceCharacter has already
    // moved it back for right-to-left text.
    const float xL = state.penX + state.originX + em * glyph.mXOffset;
    const float xR = xL + em * glyph.mWidth;
    // Scaled glyphs share the baseline of the text's own font.
    const float yT = state.originY + state.penY - float(font.GetBase()) * (params.mSize / lineHeight) * (1.0f - scale) -
                     em * glyph.mYOffset;
    // y grows upwards, so the bottom is found by subtracting. In the top edge above, the term with
    // 1 - scale moves small glyphs down to the baseline: a base of 30, size 20, line height 40 and
    // scale 0.5 give 7.5. At scale 1 it vanishes.
    const float yB = yT - em * glyph.mHeight;
    // Sideways shift of the glyph's top edge: 15 percent of the scaled text size, so 3 at size 20,
    // whichever font the glyph came from. Right-to-left text leans the other way.
    float slant = 0.0f;
    if (italic && params.mItalics)
        slant = float(glyphFont.GetLineHeight()) * 0.15f * em * (state.rightToLeft ? -1.0f : 1.0f);
    // A threshold of 0 or less means unset. With nothing set the edge is 0.4, bold 0.36, the
    // shadow 0.32, and the outline equals the edge.
    const float edge = params.mEdgeThreshold > 0.0f ? params.mEdgeThreshold : 0.4f;
    float threshold = edge;
    if (bold)
        threshold = params.mBoldThreshold > 0.0f ? params.mBoldThreshold : 0.9f * edge;
    const float outline = params.mOutlineThreshold > 0.0f ? params.mOutlineThreshold : edge;
    // Written before the glyph's own quad, so that the glyph comes later in the stream and lands
    // on top of its shadow.
    if (shadow)
    {
        const float dx = params.mShadowOffsetX;
        const float dy = params.mShadowOffsetY;
        const float corners[4][2] = {
            {xL + dx, yB + dy}, {xL + slant + dx, yT + dy}, {xR + slant + dx, yT + dy}, {xR + dx, yB + dy}};
        EmitGlyphQuad(stream, corners, texture, glyph.mPage,
                      params.mShadowThreshold > 0.0f ? params.mShadowThreshold : 0.8f * edge, outline,
                      params.mShadowColor, glyph.mChannelMask);
    }
    const float corners[4][2] = {{xL, yB}, {xL + slant, yT}, {xR + slant, yT}, {xR, yB}};
    EmitGlyphQuad(stream, corners, texture, glyph.mPage, threshold, outline, color, glyph.mChannelMask);
}

// Places one character at the pen and moves the pen on; advancing index is left to the caller.
// True means the character is dealt with, even if it took no room or was not drawn. False means
// the line cannot take it, because it is too wide or is itself a line end. force switches off the
// width test, but not the tests against the region that apply while drawing.
bool BitmapFontRenderer::PlaceCharacter(const BitmapFont& font, const TextRenderParams& params, uint32_t c,
                                        TextLayoutState& state, uint32_t limit, bool force)
{
    std::vector<TextMarkupSpan>* spans = params.mMarkup;
    float scale = 1.0f;
    if (spans != nullptr)
        for (auto it = spans->rbegin(); it != spans->rend(); ++it)
            if (it->mType == TextMarkup_Scale && Covers(*it, state.index))
                scale = it->mScale;
    const float lineHeight = float(font.GetLineHeight());
    // Text units per font pixel: size 20 over a line height of 40 gives 0.5, and a markup scale of
    // 0.5 makes that 0.25.
    float em = params.mSize / lineHeight * scale;
    const float width = params.mRegionWidth;
    const float height = params.mRegionHeight;

    // Line ends are refused even when forced. LayoutLine depends on that: a refused blank is what
    // makes it look for a line end.
    if (c == 0 || c == 0x0A || c == 0x0D)
        return false;
    // A tab is four spaces, so it adds up to four to the placed count while the caller moves index
    // by one.
    if (c == 0x09)
    {
        for (int32_t i = 0; i < 4; ++i)
            if (!PlaceCharacter(font, params, 0x20, state, limit, force))
                return false;
        return true;
    }
    // Consumed without taking any room.
    if (c == 0xFFFF)
        return true;

    // This code point stands for an inline image and is matched to an image span that starts
    // exactly at its index. Without such a span it is consumed and takes no room.
    if (c == 0x07)
    {
        if (spans == nullptr)
            return true;
        for (auto it = spans->rbegin(); it != spans->rend(); ++it)
        {
            if (it->mType != TextMarkup_Image || it->mStart != int64_t(state.index))
                continue;
            float pixelWidth = 0.0f;
            float pixelHeight = 0.0f;
            // An image of no height would be infinitely wide: it takes no room.
            if (!GetImageSize(*it, pixelWidth, pixelHeight) || !(pixelHeight > 0.0f) || !(pixelWidth > 0.0f))
                continue;
            const float imageScale = float(it->mImageScale);
            // The height is fitted to the text size and the proportions are kept: 64 by 32 pixels
            // at size 20 are 40 wide, times the image's scale.
            const float w = pixelWidth * params.mSize / pixelHeight * imageScale;
            // Centres a scaled image in the line: size 20 and scale 0.5 leave 5 above and 5 below.
            const float margin = (params.mSize - params.mSize * imageScale) * 0.5f;
            const float penBefore = state.penX;
            if (state.rightToLeft)
                state.penX -= w;
            // Right-to-left lines run from 0 into negative x, so the absolute value gives the
            // width used in either direction. The 0.01 absorbs rounding, letting a line that fills
            // the region exactly still fit.
            if (!force && std::fabs(penBefore) + w - width >= 0.01f)
                return false;
            const float x0 = state.penX + state.originX;
            const float x1 = x0 + w;
            const float bottom = state.originY + state.penY + margin - params.mSize;
            const float top = state.originY + state.penY - margin;
            // A drawing pass counts an image only if it lies wholly inside the region. Other
            // passes count it regardless, since measuring has to see the full extent.
            if (!state.emit || (x1 - width < 0.01f && bottom >= -0.01f && top - height < 0.01f && x0 >= -0.01f))
            {
                state.AddPoint(x0, bottom);
                state.AddPoint(x1, top);
                ++state.placed;
                if (state.emit && state.placed < limit)
                {
                    const TextRect box{x0, bottom, x1, top};
                    it->AddBounds(box, false);
                    // Links and underlines around the image get the same box, marked as an image
                    // rather than as glyphs.
                    for (TextMarkupSpan& other : *spans)
                        if ((other.mType == TextMarkup_Link || other.mType == TextMarkup_Underline) &&
                            Covers(other, state.index))
                            other.AddBounds(box, false);
                }
            }
            if (!state.rightToLeft)
                state.penX += w;
            UpdateCaret(state);
        }
        return true;
    }

    // The font, then one level of fallbacks (found again by handle: a fallback may have been unloaded), then
    // the replacement characters of the font itself.
    const FontGlyph* glyph = font.FindGlyph(c);
    const BitmapFont* glyphFont = &font;
    ResourceHandle glyphFontHandle = params.m_font;
    // Fallbacks are asked in their listed order and the first that has the glyph wins. The handle
    // is remembered along with the font, because the vertex stream is chosen by it.
    if (glyph == nullptr && mFonts != nullptr)
        for (const FontFallback& fallback : font.GetFallbacks())
        {
            const BitmapFont* other = mFonts->GetResource(fallback.mHandle);
            if (other != nullptr && (glyph = other->FindGlyph(c)) != nullptr)
            {
                glyphFont = other;
                glyphFontHandle = fallback.mHandle;
                break;
            }
        }
    if (glyph == nullptr)
        for (uint32_t replacement : {0x25A1u, 0xFFFDu, 0x25CAu, 0x2Au})
            if ((glyph = font.FindGlyph(replacement)) != nullptr)
                break;
    // With no replacement either, the character is consumed without room, so layout cannot get
    // stuck on it.
    if (glyph == nullptr)
        return true;
    // Brings a fallback to the size of the text's own font: at em 0.5 and line heights of 40 and
    // 80, em becomes 0.25 and both lines are 20 high.
    if (glyphFont != &font)
        em *= lineHeight / float(glyphFont->GetLineHeight());

    // SelectStream may claim a free stream for the font, so passes that only measure must not call
    // it.
    const int32_t stream = state.emit ? SelectStream(glyphFontHandle) : -1;

    const float penStart = state.penX;
    // Kerning comes from the font that supplied the glyph. previous is 0 after a hard line end, so
    // no pair reaches across it.
    const float kerning = glyphFont->GetKerning(state.previous, c) * em;
    state.penX += state.rightToLeft ? -kerning : kerning;
    const float penKerned = state.penX;
    const float advance = em * glyph->mXAdvance;
    const float pad = em * glyphFont->GetOutline();
    if (state.rightToLeft)
        state.penX -= advance;
    // With the pen at 95, an advance of 10, a pad of 1 and a width of 100 the excess is 6 and the
    // character is refused; an excess of exactly 0 fits.
    if (!force && std::fabs(penKerned) + advance + pad - width >= 0.01f)
        return false;

    const float left = state.penX + state.originX - pad;
    const float right = state.penX + state.originX + advance + pad;
    const float top = state.originY + state.penY;
    const float bottom = top - params.mSize;
    bool draw = true;
    // Applies only while drawing, to a box that leaves the region. Below the region the character
    // is consumed unseen. Past the right or top edge it is dropped when wrapping is off and
    // otherwise refused, which ends the line. Past the left edge only the drawing is skipped:
    // left-to-right text still moves the pen, so that later characters can come into view.
    if (state.emit && (right - width >= 0.01f || bottom < -0.01f || top - height >= 0.01f || left < -0.01f))
    {
        state.penX = penStart;
        if (bottom < -0.01f)
            return true;
        if (left >= -0.01f)
            return params.mWordWrap == 0;
        draw = false;
    }
    if (draw)
    {
        state.AddPoint(left, bottom);
        state.AddPoint(right, top);
        ++state.placed;
        // The visible-character limit suppresses only the quads. Hidden characters are still
        // placed and counted, so text revealed step by step does not reflow.
        if (state.emit && state.placed < limit && stream != -1 && state.index < params.mVisibleCount)
            EmitGlyph(font, *glyphFont, *glyph, params, state, stream, em, scale, TextRect{left, bottom, right, top});
    }

    if (!state.rightToLeft)
        state.penX += advance;
    // mEnd is the first index after the italic span, and the character there gets half its advance
    // extra: 10 becomes 15.
    if (params.mItalics && spans != nullptr)
        for (const TextMarkupSpan& span : *spans)
            if (span.mType == TextMarkup_Italic && span.mEnd == int64_t(state.index))
                state.penX += state.rightToLeft ? -advance * 0.5f : advance * 0.5f;
    UpdateCaret(state);
    // A hit is the first character whose far edge reaches hitX on the line found. LayoutWord looks
    // at the result after each character and stops there.
    if (state.hitTesting && state.hitLineFound && state.hitX <= state.penX + state.originX)
        state.hitResult = int32_t(state.index);
    return true;
}

// Lays out one word from index. False tells LayoutLine to end the line: either the word did not
// fit and is left for the next one, or it was cut and its rest follows there. Under word wrap the
// word is normally tried on a copy first, so a refusal leaves state unchanged and nothing half
// drawn.
bool BitmapFontRenderer::LayoutWord(const BitmapFont& font, const TextRenderParams& params, TextLayoutState& state,
                                    uint32_t limit)
{
    uint32_t cut = 0;
    const uint32_t first = state.index;
    if (params.mWordWrap == 1 && (params.mBreakLongWords || state.wordsOnLine > 0))
    {
        // The copy neither draws nor hit-tests, so the trial writes no quads, claims no streams
        // and touches no markup bounds.
        TextLayoutState trial = state;
        trial.emit = false;
        trial.hitTesting = false;
        bool fits = true;
        while (trial.Current() != 0 && trial.placed < limit)
        {
            // A word takes at least its first character; testing for a break there as well could
            // give an empty word that never moves on.
            if (trial.index != first && CanBreakAt(trial))
                break;
            const uint32_t c = trial.Current();
            if (!PlaceCharacter(font, params, c, trial, limit, state.wordsOnLine == 0 && trial.placed == 0))
            {
                if (state.wordsOnLine > 0 || !params.mBreakLongWords)
                    return false;
                // Number of characters that fit when a long word stands first on its line. If 7 of
                // 12 fit, the loop below places 7 and the other 5 start the next line. 0 means no
                // cut.
                cut = trial.placed - state.placed;
                fits = false;
                break;
            }
            ++trial.index;
            trial.previous = c;
        }
        // A pass that neither draws nor hit-tests would place the word again exactly as the trial did (placing
        // is forced there, but every character of a word that fits was placed anyway): the trial's state is
        // the result, with the characters it consumed counted on the line.
        if (fits && !state.emit && !state.hitTesting)
        {
            trial.charactersOnLine += trial.index - first;
            // Copying the whole trial back is sound only under the condition above: its emit and
            // hitTesting are off, and so must be those of the state it replaces.
            state = trial;
            return true;
        }
    }

    const uint32_t start = state.placed;
    while (state.Current() != 0 && state.placed < limit && (cut == 0 || state.placed - start < cut))
    {
        if (state.index != first)
        {
            // Only word wrap uses the break rules. In the other modes a word runs to the next
            // blank, and a blank at its start gives an empty word, which LayoutLine follows by
            // consuming the blank itself.
            if (params.mWordWrap == 1 ? CanBreakAt(state) : zarn::IsTextWhitespace(state.Current()))
                break;
        }
        else if (params.mWordWrap != 1 && zarn::IsTextWhitespace(state.Current()))
            break;
        const uint32_t c = state.Current();
        if (!PlaceCharacter(font, params, c, state, limit, true))
            return false;
        // Returns before index moves on, so it still points at the character that was hit.
        if (state.hitTesting && state.hitResult != -1)
            return true;
        ++state.index;
        ++state.charactersOnLine;
        state.previous = c;
    }
    // The line is full after a cut word. It is counted here because LayoutLine counts only words
    // reported with true.
    if (cut >= 1 && state.placed - start >= cut)
    {
        ++state.wordsOnLine;
        return false;
    }
    return true;
}

// Lays out one line as words alternating with the blanks after them, until a line end, a refusal,
// the limit, a hit or the end of the text. The caller sets penX beforehand, which is how alignment
// works. After a break the pen stands at the start of the next line; at the end of the text it
// stays behind the last character.
void BitmapFontRenderer::LayoutLine(const BitmapFont& font, const TextRenderParams& params, TextLayoutState& state,
                                    uint32_t limit)
{
    UpdateCaret(state);
    state.charactersOnLine = 0;
    state.wordsOnLine = 0;
    // A carriage return, a line feed or both end the line and count as one placed character.
    auto endsLine = [&state]() {
        const uint32_t c = state.Current();
        if (c != 0x0D && c != 0x0A)
            return false;
        // The pair is taken together only if its line feed lies inside the range: in "a\r\nb"
        // index goes from 1 to 3, but not if the range ends at 2.
        state.index += c == 0x0D && state.At(state.index + 1) == 0x0A && state.index + 1 < state.caretIndex ? 2 : 1;
        return true;
    };
    // A soft break. Unlike a hard line end it consumes no character and adds nothing to the placed
    // count.
    auto breakLine = [&]() {
        LineBreak(params, state);
        UpdateCaret(state);
    };
    while (state.placed < limit && state.Current() != 0)
    {
        if (endsLine())
        {
            // Cleared so that the next line's first character is not kerned against this line's
            // last. The caret is updated after the break, which puts a caret behind the line end
            // at the start of the new line.
            state.previous = 0;
            LineBreak(params, state);
            ++state.placed;
            UpdateCaret(state);
            return;
        }
        if (!LayoutWord(font, params, state, limit))
        {
            breakLine();
            return;
        }
        if (state.hitTesting && state.hitResult != -1)
            return;
        ++state.wordsOnLine;
        if (state.placed >= limit)
            return;
        bool breakDue = false;
        while (zarn::IsTextWhitespace(state.Current()) && state.placed < limit)
        {
            // Blanks that fit widen the line. One that does not is consumed without room and,
            // under word wrap, ends the line, so the blanks at a break do not indent the next
            // line. With wrapping off they are forced and stay on the line.
            if (PlaceCharacter(font, params, state.Current(), state, limit, params.mWordWrap == 0))
            {
                ++state.index;
                continue;
            }
            if (endsLine())
            {
                state.previous = 0;
                LineBreak(params, state);
                ++state.placed;
                UpdateCaret(state);
                return;
            }
            ++state.index;
            if (params.mWordWrap == 1)
                breakDue = true;
        }
        if (breakDue)
        {
            state.previous = 0;
            breakLine();
            return;
        }
        if (state.placed >= limit)
            return;
    }
}

// Works in two stages: the whole text is measured to find the origin, then the state's own range
// is laid out line by line from there. Drawing, caret queries and hit tests all pass through here,
// so they agree on line breaks and positions as long as they share the parameters.
void BitmapFontRenderer::LayoutText(const BitmapFont& font, const TextRenderParams& params, TextLayoutState& state,
                                    uint32_t limit, float anchorX, float anchorY)
{
    // Only a drawing pass starts the spans' rectangles afresh. Measuring and hit tests leave those
    // of the last drawing in place.
    if (state.emit && params.mMarkup != nullptr)
        for (TextMarkupSpan& span : *params.mMarkup)
        {
            span.bounds.clear();
            span.mGlyphFlags = 0;
        }

    // A line that neither places nor consumes anything (a glyph wider than the whole region while drawing)
    // would be laid out again below the last one for ever: its character is dropped instead.
    auto layOutLine = [&](TextLayoutState& s, uint32_t lineLimit) {
        const uint32_t index = s.index;
        const uint32_t placed = s.placed;
        LayoutLine(font, params, s, lineLimit);
        // A hit may stop on a line's first character with nothing consumed. That is a result, not
        // a stuck line, so index must stay.
        if (s.index == index && s.placed == placed && !(s.hitTesting && s.hitResult != -1))
            ++s.index;
    };

    // Always the whole text, even if the state covers only a part, so a caret or range query gets
    // the same origin as the full text. The bounds start one line high, which gives an empty text
    // the height of one line plus the outline's room.
    TextLayoutState measure(*state.text, 0, uint32_t(state.text->size()), params.mRightToLeft);
    measure.bounds = {0.0f, -params.mSize, 0.0f, 0.0f};
    while (measure.Current() != 0)
    {
        layOutLine(measure, kNoLimit);
        ++measure.lines;
    }

    const float pad = OutlinePad(font, params);
    const float top = measure.bounds.mMaxY + pad;
    const float height = top - (measure.bounds.mMinY - pad);
    // Brings the leftmost point to the anchor. Right-to-left text reaching from 0 to -80 thus
    // moves right by 80.
    state.originX = anchorX - measure.bounds.mMinX;
    // The region's bottom lies at anchorY. For a text of height 40 with its top at 0 in a region
    // of height 100, the origin is 100 above the anchor for top alignment, 40 for bottom and 70
    // for the centre.
    switch (params.mAlignV)
    {
    case TextAlignV_Top:
        state.originY = anchorY - top + params.mRegionHeight;
        break;
    case TextAlignV_Bottom:
        state.originY = anchorY - top + height;
        break;
    default:
        state.originY = anchorY - top + (height + params.mRegionHeight) * 0.5f;
        break;
    }

    // Nothing to lay out: the caret goes where an empty line would be aligned, which is what an
    // empty input field needs.
    if (state.Current() == 0 || state.placed >= limit)
    {
        state.penX = params.mAlignH == TextAlignH_Left    ? 0.0f
                     : params.mAlignH == TextAlignH_Right ? params.mRegionWidth
                                                          : params.mRegionWidth * 0.5f;
        state.caretX = state.penX;
        state.caretY = state.penY;
        return;
    }

    const float advance = LineAdvance(params);
    while (state.placed < limit)
    {
        state.penX = 0.0f;
        if (params.mAlignH == TextAlignH_Right || params.mAlignH == TextAlignH_Centre)
        {
            TextLayoutState line = state;
            line.bounds = {0.0f, 0.0f, 0.0f, 0.0f};
            line.emit = false;
            line.hitTesting = false;
            LayoutLine(font, params, line, limit);
            const float w = line.bounds.mMaxX - line.bounds.mMinX;
            state.penX = params.mAlignH == TextAlignH_Right ? params.mRegionWidth - w
                                                            : (params.mRegionWidth - w) * 0.5f + state.caretX;
        }
        // The line's band reaches from here down by one advance. If hitLineFound was set in
        // advance, the first line is taken whatever hitY is.
        const float lineTop = state.penY + state.originY;
        if (state.hitTesting &&
            (state.hitLineFound || (state.hitY <= lineTop && lineTop - advance <= state.hitY)))
        {
            // A point before the line's start selects the line's first index.
            if (state.hitX <= state.penX + state.originX)
            {
                state.hitResult = int32_t(state.index);
                return;
            }
            state.hitLineFound = true;
            LayoutLine(font, params, state, limit);
            if (state.hitResult == -1)
            {
                // The point lies beyond the line's last character. A line feed, carriage return or
                // space that ended the line is stepped back over, so the caret stays on this line:
                // in "ab\ncd" index is 3 after the first line and the result is 2.
                const uint32_t before = state.index >= 1 ? state.At(state.index - 1) : 0;
                state.hitResult =
                    int32_t(state.index) - (state.index > 1 && (before == 0x0A || before == 0x0D || before == 0x20));
            }
            return;
        }
        layOutLine(state, limit);
        ++state.lines;
        if (state.Current() == 0)
            break;
    }
}

// Size of the whole text without alignment or an origin: LineBreak returns the pen to 0, so each
// line starts there. A line that gets nowhere drops its character, as in LayoutText, or the loop
// would not end.
void BitmapFontRenderer::MeasureString(const BitmapFont& font, const std::vector<uint32_t>& codePoints,
                                       const TextRenderParams& params, float size[2], float topLeft[2])
{
    TextLayoutState state(codePoints, 0, uint32_t(codePoints.size()), params.mRightToLeft);
    state.bounds = {0.0f, -params.mSize, 0.0f, 0.0f};
    while (state.Current() != 0)
    {
        const uint32_t index = state.index;
        const uint32_t placed = state.placed;
        LayoutLine(font, params, state, kNoLimit);
        if (state.index == index && state.placed == placed)
            ++state.index;
        ++state.lines;
    }
    // Added only above and below, since the glyph boxes already include the outline's room on the
    // left and right.
    const float pad = OutlinePad(font, params);
    size[0] = state.bounds.mMaxX - state.bounds.mMinX;
    size[1] = (state.bounds.mMaxY + pad) - (state.bounds.mMinY - pad);
    if (topLeft != nullptr)
    {
        topLeft[0] = state.bounds.mMinX;
        topLeft[1] = state.bounds.mMaxY + pad;
    }
}

TextRect BitmapFontRenderer::MeasureBounds(const BitmapFont& font, const std::vector<uint32_t>& codePoints,
                                           const TextRenderParams& params, float origin[2], float caret[2],
                                           uint32_t* lines)
{
    return MeasureRange(font, codePoints, 0, uint32_t(codePoints.size()), params, origin, caret, lines);
}

// Lays out the range with the anchor at 0,0 and returns its bounds, with the outline's room added
// above and below. origin, caret and lines may each be null. The caret is in pen coordinates;
// origin has to be added to get its place in the region.
TextRect BitmapFontRenderer::MeasureRange(const BitmapFont& font, const std::vector<uint32_t>& codePoints,
                                          uint32_t start, uint32_t end, const TextRenderParams& params,
                                          float origin[2], float caret[2], uint32_t* lines)
{
    TextLayoutState state(codePoints, start, end, params.mRightToLeft);
    state.bounds = {0.0f, 0.0f, 0.0f, 0.0f};
    LayoutText(font, params, state, kMaxCharacters, 0.0f, 0.0f);
    const float pad = OutlinePad(font, params);
    if (origin != nullptr)
    {
        origin[0] = state.originX;
        origin[1] = state.originY;
    }
    if (caret != nullptr)
    {
        caret[0] = state.caretX;
        caret[1] = state.caretY;
    }
    if (lines != nullptr)
        *lines = state.lines;
    return {state.bounds.mMinX, state.bounds.mMinY - pad, state.bounds.mMaxX, state.bounds.mMaxY + pad};
}

// Makes index the end of the range, so layout stops there and the caret keeps the pen's last
// position. An index past the text is cut to its size first, so it is not reported as an error.
// The result does not include the origin.
void BitmapFontRenderer::GetCaretPosition(const BitmapFont& font, const std::vector<uint32_t>& codePoints,
                                          uint32_t start, uint32_t index, const TextRenderParams& params,
                                          float caret[2])
{
    TextLayoutState state(codePoints, start, std::min<size_t>(index, codePoints.size()), params.mRightToLeft);
    LayoutText(font, params, state, kMaxCharacters, 0.0f, 0.0f);
    caret[0] = state.caretX;
    caret[1] = state.caretY;
}

// Index of the character at a point given relative to the anchor. An empty text or a font that is
// not loaded gives 0; a point above or below every line leaves the result unset, at -1. firstLine
// makes the first line match whatever y is.
int32_t BitmapFontRenderer::HitTestIndex(const TextRenderParams& params, const std::vector<uint32_t>& codePoints,
                                         float x, float y, bool firstLine)
{
    const BitmapFont* font = mFonts != nullptr ? mFonts->GetResource(params.m_font) : nullptr;
    if (codePoints.empty() || font == nullptr)
        return 0;
    TextLayoutState state(codePoints, 0, uint32_t(codePoints.size()), params.mRightToLeft);
    state.hitTesting = true;
    state.hitX = x;
    state.hitY = y;
    state.hitLineFound = firstLine;
    LayoutText(*font, params, state, kMaxCharacters, 0.0f, 0.0f);
    return state.hitResult;
}

// Each font writes to a stream of its own, claimed on first use. Streams are filled from the
// front, so the first free one proves that the font has none yet. With all of them taken the
// result is -1, and PlaceCharacter still places the glyph but does not draw it.
int32_t BitmapFontRenderer::SelectStream(ResourceHandle font)
{
    for (int32_t i = 0; i < kStreamCount; ++i)
    {
        if (mStreamFonts[i] == font)
            return i;
        if (mStreamFonts[i] == INVALID_RESOURCE_HANDLE)
        {
            mStreamFonts[i] = font;
            return i;
        }
    }
    return -1;
}

void BitmapFontRenderer::EmitGlyphQuad(int32_t stream, const float corners[4][2], const float texture[4], uint32_t page,
                                       float edgeThreshold, float outlineThreshold, uint32_t color,
                                       uint32_t channelMask)
{
    // A shadowed glyph writes two quads: a full stream takes no more.
    if (stream < 0 || stream >= kStreamCount || mWritten[stream] + 6 > kStreamVertices)
        return;
    // mWritten counts vertices, not quads: after two quads it is 12 and the next one fills 12 to
    // 17.
    FontVertex* out = mStreams[stream].get() + mWritten[stream];
    mWritten[stream] += 6;
    const int16_t u0 = PackUnit(texture[0]);
    const int16_t vBottom = PackUnit(texture[1]);
    const int16_t u1 = PackUnit(texture[2]);
    const int16_t vTop = PackUnit(texture[3]);
    // Corners: bottom-left, top-left, top-right, bottom-right.
    const int order[6] = {0, 1, 3, 1, 2, 3};
    // Indexed by corner, in the same order as corners, so each position keeps its own texture
    // coordinates.
    const int16_t us[4] = {u0, u0, u1, u1};
    const int16_t vs[4] = {vBottom, vTop, vTop, vBottom};
    // Two triangles, 0 1 3 and 1 2 3, share the diagonal from top left to bottom right. Everything
    // but position and texture coordinates is the same in all six vertices.
    for (int i = 0; i < 6; ++i)
    {
        const int k = order[i];
        out[i] = FontVertex{corners[k][0], corners[k][1], float(page), edgeThreshold, outlineThreshold,
                            color,         us[k],         vs[k],       channelMask};
    }
}
