#pragma once
// What a text is laid out and drawn with: the parameter block of one text, and the markup spans that colour,
// slant, embolden, underline, link, scale, shadow or illustrate ranges of its code points. A text node owns
// both; the layout reads them and records per line where each span ended up.

#include "mathlib/color_transform.h"
#include "systemlib/resource_manager.h"

#include <cfloat>
#include <cstdint>
#include <string>
#include <vector>

class BrightnessMap;

enum TextMarkupType : uint32_t
{
    TextMarkup_Color = 0,
    TextMarkup_Italic = 1,
    TextMarkup_Bold = 2,
    TextMarkup_Underline = 3,
    TextMarkup_Link = 4,
    TextMarkup_Image = 6,
    TextMarkup_Shadow = 7,
    TextMarkup_Scale = 8,
};

// An axis-aligned rectangle of text space.
struct TextRect
{
    float mMinX = 0.0f;
    float mMinY = 0.0f;
    float mMaxX = 0.0f;
    float mMaxY = 0.0f;
};

struct TextMarkupSpan
{
    // The glyph flags are one bit a rectangle.
    static constexpr int32_t kMaxBounds = 32;

    // Covers code points start <= index < end.
    int32_t mStart = 0;
    int32_t mEnd = 0;
    uint32_t mType = TextMarkup_Color;
    // R, G, B, A bytes in memory order.
    uint32_t mColor = 0xFFFFFFFFu;
    float mScale = 1.0f;
    // A link's target, an image's name.
    std::string mName;
    // Where the span was placed, one rectangle a line as a rule; at most kMaxBounds.
    std::vector<TextRect> bounds;
    // Bit i set: rectangle i holds glyphs (it is underlined); clear: it holds an image.
    uint32_t mGlyphFlags = 0;
    // Image height as a fraction of the text size.
    double mImageScale = 1.0;
    float mImageRotation = 0.0f;
    // A texture handle, or an atlas handle when mIsAtlas is set; -1 none.
    ResourceHandle mImage = INVALID_RESOURCE_HANDLE;
    // Name hash of the atlas region.
    uint32_t mRegion = 0;
    bool mIsAtlas = false;

    // Records a rectangle with its glyph flag: merged into the last one when both hold the same kind and share
    // their left and right or their bottom and top edges; dropped once the span holds kMaxBounds.
    void AddBounds(const TextRect& rect, bool glyphs);
};

enum TextAlignH : int32_t
{
    TextAlignH_Left = 0,
    TextAlignH_Right = 1,
    TextAlignH_Centre = 2,
};

enum TextAlignV : int32_t
{
    TextAlignV_Top = 0,
    TextAlignV_Bottom = 1,
    TextAlignV_Centre = 2,
};

// The scripts' alignment numbers (0 centres, 1 is left or top, 2 right or bottom, anything else counts as 1)
// as the layout's codes above.
inline int32_t TextAlignFromScript(int32_t align)
{
    return align == 0 ? 2 : align == 2 ? 1 : 0;
}

struct TextRenderParams
{
    ResourceHandle m_font = INVALID_RESOURCE_HANDLE;
    // Height of a line box in text units.
    float mSize = 10.0f;
    // Distance-field cut-offs; 0 or less takes the layout's own (0.4, 0.9 and 0.8 of the edge, the edge).
    float mEdgeThreshold = 0.0f;
    float mBoldThreshold = 0.0f;
    float mShadowThreshold = 0.0f;
    float mOutlineThreshold = 0.0f;
    // Line advance; 0 means the size.
    float mLineHeightOverride = 0.0f;
    // Factor on the line advance after a line on which nothing was placed.
    float mEmptyLineScale = 1.0f;
    bool mRightToLeft = false;
    bool mItalics = true;
    // Characters at or after this index take their room but are not drawn.
    uint32_t mVisibleCount = 0x7FFFFFFFu;
    float mRegionWidth = FLT_MAX;
    float mRegionHeight = FLT_MAX;
    float mShadowOffsetX = 1.0f;
    float mShadowOffsetY = -1.0f;
    // 1: lines break at break opportunities; 0: nothing wraps.
    uint32_t mWordWrap = 0;
    bool mBreakLongWords = false;
    int32_t mAlignH = TextAlignH_Centre;
    int32_t mAlignV = TextAlignV_Centre;
    uint32_t mHighlightColor = 0xFFFFFFFFu;
    uint32_t mGlyphColor = 0xFFFFFFFFu;
    uint32_t mOutlineColor = 0xFF000000u;
    uint32_t mShadowColor = 0xFF000000u;
    // Not owned; may be null.
    std::vector<TextMarkupSpan>* mMarkup = nullptr;
    cColorTransform mColorTransform;
    bool mUnderlines = false;
    // The draw's gradient texture; not owned, null for none (or a map that is not set).
    const BrightnessMap* mBrightnessMap = nullptr;
};
