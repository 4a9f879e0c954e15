#pragma once
// A signed-distance-field bitmap font made from a TrueType font: every wanted code point the font has is
// rendered as a distance field, packed into one-channel pages, and described in the XML the game's font
// reader takes ("font.fnt": info, common, pages, chars, kernings).

#include <cstdint>
#include <string>
#include <vector>

namespace fontwriter
{

struct SdfFontOptions
{
    // Pixel height of the font's ascent to descent; the line height adds the font's line gap.
    float pixelHeight = 32.0f;
    // Pixels of distance field around each glyph, written as the font's outline.
    int padding = 4;
    // Side of the square pages, pixels.
    int pageSize = 512;
    std::string face = "font";
    std::vector<uint32_t> codePoints;
};

struct SdfGlyph
{
    uint32_t id = 0;
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
    int xoffset = 0;
    int yoffset = 0;
    int xadvance = 0;
    int page = 0;
};

struct SdfKerning
{
    uint32_t first = 0;
    uint32_t second = 0;
    int amount = 0;
};

struct SdfFont
{
    static constexpr int kMaxPages = 8;

    int lineHeight = 0;
    int base = 0;
    int padding = 0;
    int pageSize = 0;
    std::string face;
    std::vector<SdfGlyph> glyphs;
    std::vector<SdfKerning> kernings;
    // One byte a pixel, rows top first.
    std::vector<std::vector<uint8_t>> pages;
};

// Parses "32-126,160-255,0x25A1": decimal or 0x-hexadecimal code points and inclusive ranges. False on a
// malformed list.
bool ParseCodePointList(const std::string& text, std::vector<uint32_t>& out);

// False (with the reason) for bytes that are no TrueType font, options out of range, or glyphs that do not fit
// into eight pages. Code points the font lacks are left out.
bool BuildSdfFont(const std::vector<uint8_t>& ttf, const SdfFontOptions& options, SdfFont& font, std::string& error);

// The font's "font.fnt"; the glyph's distance field is in the alpha channel of its page (chnl 8).
std::string DescribeFont(const SdfFont& font);

} // namespace fontwriter
