#pragma once
// The cursor of one layout pass over a text, and the line-break rule. One pass places a text into its region
// with line breaking, alignment, kerning, fallback fonts and markup; switches on the state make the same
// pass emit glyph quads, measure, find a caret position or find the character under a point.

#include "game/render/text_render_params.h"

#include <cfloat>
#include <cstdint>
#include <vector>

struct TextLayoutState
{
    // The range start..end of the text; end is the caret index. The assertions of a bad range are reported
    // and the range clamped to the text.
    TextLayoutState(const std::vector<uint32_t>& text, uint32_t start, uint32_t end, bool rightToLeft);

    // The code point at the index; 0 past the end.
    uint32_t Current() const { return index < text->size() ? (*text)[index] : 0; }
    uint32_t At(uint32_t i) const { return i < text->size() ? (*text)[i] : 0; }
    void AddPoint(float x, float y)
    {
        bounds.mMinX = x < bounds.mMinX ? x : bounds.mMinX;
        bounds.mMinY = y < bounds.mMinY ? y : bounds.mMinY;
        bounds.mMaxX = x > bounds.mMaxX ? x : bounds.mMaxX;
        bounds.mMaxY = y > bounds.mMaxY ? y : bounds.mMaxY;
    }

    uint32_t index = 0;
    // Glyphs, spaces, images and line breaks placed; skipped characters do not count.
    uint32_t placed = 0;
    TextRect bounds{FLT_MAX, FLT_MAX, -FLT_MAX, -FLT_MAX};
    float originX = 0.0f;
    float originY = 0.0f;
    uint32_t color = 0xFFFFFFFFu;
    // Placed last in the current word run, for kerning; 0 at a start.
    uint32_t previous = 0;
    uint32_t lines = 0;
    uint32_t charactersOnLine = 0;
    uint32_t wordsOnLine = 0;
    float hitX = 0.0f;
    float hitY = 0.0f;
    int32_t hitResult = -1;
    bool emit = false;
    bool hitTesting = false;
    bool hitLineFound = false;
    bool rightToLeft = false;
    uint32_t caretIndex = 0;
    const std::vector<uint32_t>* text;
    // The pen relative to the origin (y goes down a line advance a line) and the caret recorded from it. The
    // two are interleaved: every placed character copies the pen it has just moved into the caret, and a copy
    // of two adjacent floats becomes one 8-byte load that cannot take the 4-byte store just made.
    float penX = 0.0f;
    float caretX = 0.0f;
    float penY = 0.0f;
    float caretY = 0.0f;
};

namespace zarn
{

bool IsTextWhitespace(uint32_t c);
// Whitespace without the line feed.
bool IsTextSpaceLike(uint32_t c);
bool IsIdeographic(uint32_t c);
bool IsNoLineStart(uint32_t c);
bool IsNoLineEnd(uint32_t c);

// Whether a line may break between previous and current; beforePrevious and next are 0 where there is none.
bool CanBreakBefore(uint32_t current, uint32_t previous, uint32_t beforePrevious, uint32_t next);

} // namespace zarn
