/*
 * Reads a character list, renders each listed glyph through stb_truetype as a distance field,
 * packs the pictures into square pages and describes the result as XML. BuildSdfFont drives the
 * work: it checks the options, takes the metrics, renders, calls Pack and then collects glyphs and
 * kerning pairs. Pack writes positions back into the rendered glyphs, so the glyph list can be
 * copied only after it. DescribeFont reads just the finished font and needs no TrueType data.
 */
#include "sdf_font.h"

#define STB_TRUETYPE_IMPLEMENTATION
#define STBTT_STATIC
#include <stb_truetype.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

namespace fontwriter
{

namespace
{

// The edge of the glyph sits at half the distance range; the range spans the padding on either side.
constexpr unsigned char kOnEdgeValue = 128;
// Pixels left between packed glyphs, so that sampling never bleeds into a neighbour.
constexpr int kGap = 1;

// Base 0 lets strtoul accept both 65 and 0x41. The whole text must be consumed, and values past
// 0x10FFFF, the last Unicode code point, are refused; out is written only on success.
bool ParseNumber(const std::string& text, uint32_t& out)
{
    if (text.empty())
        return false;
    char* end = nullptr;
    const unsigned long value = std::strtoul(text.c_str(), &end, 0);
    if (end == nullptr || *end != '\0' || value > 0x10FFFFul)
        return false;
    out = uint32_t(value);
    return true;
}

struct RenderedGlyph
{
    SdfGlyph glyph;
    std::vector<uint8_t> pixels;
};

// Shelves of glyphs, tallest first, page after page.
bool Pack(std::vector<RenderedGlyph>& rendered, SdfFont& font, std::string& error)
{
    // Pointers are sorted instead of the glyphs, so the caller's list keeps its code point order
    // while positions are still written into it.
    std::vector<RenderedGlyph*> order;
    for (RenderedGlyph& r : rendered)
        order.push_back(&r);
    std::stable_sort(order.begin(), order.end(),
                     [](const RenderedGlyph* a, const RenderedGlyph* b) { return a->glyph.height > b->glyph.height; });
    const int side = font.pageSize;
    int page = -1;
    int x = side;
    int y = 0;
    int shelf = 0;
    for (RenderedGlyph* r : order)
    {
        SdfGlyph& g = r->glyph;
        if (g.width == 0 || g.height == 0)
        {
            g.x = g.y = g.page = 0;
            continue;
        }
        if (g.width + kGap > side || g.height + kGap > side)
        {
            error = "glyph " + std::to_string(g.id) + " is larger than a page";
            return false;
        }
        // The row is full: the next shelf starts below the tallest glyph of this one. With a
        // 64-pixel page, x at 50 and a 20-pixel glyph, 50 + 20 + 1 passes 64, so x returns to 0.
        if (x + g.width + kGap > side)
        {
            x = 0;
            y += shelf;
            shelf = 0;
        }
        // A shelf's first glyph is its tallest, so this can only trigger at the start of a shelf
        // and never splits one across pages.
        if (page < 0 || y + g.height + kGap > side)
        {
            if (++page >= SdfFont::kMaxPages)
            {
                error = "the glyphs need more than eight pages";
                return false;
            }
            font.pages.emplace_back(size_t(side) * size_t(side), 0);
            x = 0;
            y = 0;
            shelf = 0;
        }
        g.x = x;
        g.y = y;
        g.page = page;
        std::vector<uint8_t>& pixels = font.pages[size_t(page)];
        for (int row = 0; row < g.height; ++row)
            std::memcpy(&pixels[size_t(y + row) * size_t(side) + size_t(x)], &r->pixels[size_t(row) * size_t(g.width)],
                        size_t(g.width));
        x += g.width + kGap;
        shelf = std::max(shelf, g.height + kGap);
    }
    // A font of spaces alone still gets one blank page, so the page 0 named by its glyphs exists.
    if (font.pages.empty())
        font.pages.emplace_back(size_t(side) * size_t(side), 0);
    return true;
}

} // namespace

bool ParseCodePointList(const std::string& text, std::vector<uint32_t>& out)
{
    out.clear();
    size_t start = 0;
    // The <= gives an empty list or a trailing comma one last empty item, which ParseNumber
    // refuses: "65," fails at start 3.
    while (start <= text.size())
    {
        size_t comma = text.find(',', start);
        if (comma == std::string::npos)
            comma = text.size();
        const std::string item = text.substr(start, comma - start);
        const size_t dash = item.find('-');
        uint32_t first = 0;
        uint32_t last = 0;
        if (dash == std::string::npos)
        {
            if (!ParseNumber(item, first))
                return false;
            last = first;
        }
        else if (!ParseNumber(item.substr(0, dash), first) || !ParseNumber(item.substr(dash + 1), last) || last < first)
            return false;
        for (uint32_t c = first; c <= last; ++c)
            out.push_back(c);
        start = comma + 1;
    }
    // Order and duplicates in the list do not matter: "67,65-66,65" ends as 65, 66, 67.
    std::sort(out.begin(), out.end());
    out.erase(std::unique(out.begin(), out.end()), out.end());
    return !out.empty();
}

bool BuildSdfFont(const std::vector<uint8_t>& ttf, const SdfFontOptions& options, SdfFont& font, std::string& error)
{
    font = SdfFont{};
    // Written as a negated range so that a NaN height is refused too.
    if (!(options.pixelHeight >= 4.0f && options.pixelHeight <= 256.0f) || options.padding < 1 ||
        options.padding > 64 || options.pageSize < 16 || options.pageSize > 4096)
    {
        error = "size 4..256, padding 1..64 and page 16..4096 pixels are needed";
        return false;
    }
    stbtt_fontinfo info;
    if (ttf.empty() || stbtt_GetNumberOfFonts(ttf.data()) < 1 ||
        !stbtt_InitFont(&info, ttf.data(), stbtt_GetFontOffsetForIndex(ttf.data(), 0)))
    {
        error = "not a TrueType font";
        return false;
    }
    const float scale = stbtt_ScaleForPixelHeight(&info, options.pixelHeight);
    int ascent = 0, descent = 0, lineGap = 0;
    stbtt_GetFontVMetrics(&info, &ascent, &descent, &lineGap);
    // stb_truetype gives descent as a negative number, hence the subtraction. An ascent of 1500, a
    // descent of -500 and no gap at 32 pixels scale by 0.016 to a base of 24 and a line height of
    // 32.
    font.base = int(std::lround(float(ascent) * scale));
    font.lineHeight = int(std::lround(float(ascent - descent + lineGap) * scale));
    font.padding = options.padding;
    font.pageSize = options.pageSize;
    font.face = options.face;

    // Value lost per pixel outside the edge: padding 4 gives 128 / 4 = 32, so the field falls to 0
    // exactly 4 pixels out, at the rim of the picture.
    const float distanceScale = float(kOnEdgeValue) / float(options.padding);
    std::vector<RenderedGlyph> rendered;
    for (uint32_t c : options.codePoints)
    {
        const int index = stbtt_FindGlyphIndex(&info, int(c));
        if (index == 0)
            continue;
        RenderedGlyph r;
        int advance = 0, bearing = 0;
        stbtt_GetGlyphHMetrics(&info, index, &advance, &bearing);
        r.glyph.id = c;
        r.glyph.xadvance = int(std::lround(float(advance) * scale));
        int w = 0, h = 0, xoff = 0, yoff = 0;
        unsigned char* sdf =
            stbtt_GetGlyphSDF(&info, scale, index, options.padding, kOnEdgeValue, distanceScale, &w, &h, &xoff, &yoff);
        // Null comes back for a glyph with no outline, such as a space; it keeps size 0 and its
        // advance, and Pack gives it no room.
        if (sdf != nullptr)
        {
            r.glyph.width = w;
            r.glyph.height = h;
            r.glyph.xoffset = xoff;
            // yoff counts from the baseline, negative upwards; adding the base counts from the
            // line's top, so -22 with a base of 24 becomes 2.
            r.glyph.yoffset = font.base + yoff;
            r.pixels.assign(sdf, sdf + size_t(w) * size_t(h));
            stbtt_FreeSDF(sdf, nullptr);
        }
        rendered.push_back(std::move(r));
    }
    if (rendered.empty())
    {
        error = "the font has none of the code points";
        return false;
    }
    if (!Pack(rendered, font, error))
        return false;
    for (const RenderedGlyph& r : rendered)
        font.glyphs.push_back(r.glyph);
    // Each ordered pair is asked for, so the work grows with the square of the glyph count: 191
    // glyphs mean 36,481 lookups. Amounts that round to 0 pixels are dropped.
    for (const SdfGlyph& first : font.glyphs)
        for (const SdfGlyph& second : font.glyphs)
        {
            const int kern = stbtt_GetCodepointKernAdvance(&info, int(first.id), int(second.id));
            const int amount = int(std::lround(float(kern) * scale));
            if (amount != 0)
                font.kernings.push_back({first.id, second.id, amount});
        }
    return true;
}

std::string DescribeFont(const SdfFont& font)
{
    std::string xml = "<?xml version=\"1.0\"?>\n<font>\n";
    xml += "  <info face=\"" + font.face + "\" size=\"" + std::to_string(font.lineHeight) + "\" outline=\"" +
           std::to_string(font.padding) + "\" />\n";
    xml += "  <common lineHeight=\"" + std::to_string(font.lineHeight) + "\" base=\"" + std::to_string(font.base) +
           "\" scaleW=\"" + std::to_string(font.pageSize) + "\" scaleH=\"" + std::to_string(font.pageSize) +
           "\" pages=\"" + std::to_string(font.pages.size()) + "\" />\n  <pages>\n";
    for (size_t i = 0; i < font.pages.size(); ++i)
        xml += "    <page id=\"" + std::to_string(i) + "\" file=\"font" + std::to_string(i) + ".tex\" />\n";
    xml += "  </pages>\n  <chars count=\"" + std::to_string(font.glyphs.size()) + "\">\n";
    for (const SdfGlyph& g : font.glyphs)
        xml += "    <char id=\"" + std::to_string(g.id) + "\" x=\"" + std::to_string(g.x) + "\" y=\"" +
               std::to_string(g.y) + "\" width=\"" + std::to_string(g.width) + "\" height=\"" +
               std::to_string(g.height) + "\" xoffset=\"" + std::to_string(g.xoffset) + "\" yoffset=\"" +
               std::to_string(g.yoffset) + "\" xadvance=\"" + std::to_string(g.xadvance) + "\" page=\"" +
               std::to_string(g.page) + "\" chnl=\"8\" />\n";
    xml += "  </chars>\n";
    if (!font.kernings.empty())
    {
        xml += "  <kernings count=\"" + std::to_string(font.kernings.size()) + "\">\n";
        for (const SdfKerning& k : font.kernings)
            xml += "    <kerning first=\"" + std::to_string(k.first) + "\" second=\"" + std::to_string(k.second) +
                   "\" amount=\"" + std::to_string(k.amount) + "\" />\n";
        xml += "  </kernings>\n";
    }
    return xml + "</font>\n";
}

} // namespace fontwriter
