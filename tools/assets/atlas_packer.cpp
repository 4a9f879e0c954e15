/*
 * Places named pictures on one square page with stb_rect_pack and describes the result as XML.
 * PackAtlas checks the inputs, works out the smallest side that could hold them, and doubles it
 * until the packer succeeds or the limit is passed. Only then does it copy the pictures, so on
 * failure the caller's atlas is left as it was. WriteAtlasXml turns the pixel placements into
 * fractions of the page.
 */
#include "assets/atlas_packer.h"

#include <algorithm>
#include <cstdio>
#include <set>

#define STB_RECT_PACK_IMPLEMENTATION
#define STBRP_STATIC
#include <stb_rect_pack.h>

namespace zarnassets
{

namespace
{

// Pictures padded on every side, placed on a page of the side; false when they do not all fit.
bool TryPack(const std::vector<AtlasInput>& inputs, uint32_t padding, uint32_t side, std::vector<stbrp_rect>& rects)
{
    // Every attempt starts from fresh rectangles, as the packer writes its results into them.
    rects.assign(inputs.size(), stbrp_rect{});
    for (size_t i = 0; i < inputs.size(); ++i)
    {
        rects[i].id = static_cast<int>(i);
        rects[i].w = static_cast<stbrp_coord>(inputs[i].image.width + 2 * padding);
        rects[i].h = static_cast<stbrp_coord>(inputs[i].image.height + 2 * padding);
    }
    // One node per pixel of width lets the packer work at full precision, without rounding widths
    // up.
    std::vector<stbrp_node> nodes(side);
    stbrp_context context;
    stbrp_init_target(&context, static_cast<int>(side), static_cast<int>(side), nodes.data(),
                      static_cast<int>(nodes.size()));
    // The packer puts the rectangles back in their input order, so rects[i] still belongs to
    // inputs[i].
    return stbrp_pack_rects(&context, rects.data(), static_cast<int>(rects.size())) == 1;
}

// Copies the picture to (x, y) of the page and repeats its edges padding pixels outwards.
void Place(const Image& image, uint32_t x, uint32_t y, uint32_t padding, Image& page)
{
    // Signed and wide, because px - x below is negative in the left padding.
    const int64_t left = int64_t(x) - padding;
    const int64_t top = int64_t(y) - padding;
    for (int64_t py = top; py < int64_t(y + image.height + padding); ++py)
        for (int64_t px = left; px < int64_t(x + image.width + padding); ++px)
        {
            // Clamping maps padding to the nearest edge pixel. For a picture 4 wide at x = 10 with
            // padding 2, px runs from 8 to 15: 8 and 9 read column 0, 14 and 15 read column 3.
            const uint32_t sx = uint32_t(std::clamp<int64_t>(px - x, 0, image.width - 1));
            const uint32_t sy = uint32_t(std::clamp<int64_t>(py - y, 0, image.height - 1));
            const uint8_t* from = image.Pixel(sx, sy);
            std::copy(from, from + 4, page.Pixel(uint32_t(px), uint32_t(py)));
        }
}

std::string Number(double value)
{
    // Seven significant digits without trailing zeros: 0.5 stays "0.5" and a third becomes
    // "0.3333333".
    char text[32];
    std::snprintf(text, sizeof(text), "%.7g", value);
    return text;
}

std::string EscapeAttribute(const std::string& text)
{
    // Builds a new string in one pass, so the '&' of an inserted entity is not escaped again.
    std::string out;
    for (char c : text)
    {
        switch (c)
        {
        case '&':
            out += "&amp;";
            break;
        case '<':
            out += "&lt;";
            break;
        case '>':
            out += "&gt;";
            break;
        case '"':
            out += "&quot;";
            break;
        case '\'':
            out += "&apos;";
            break;
        default:
            out += c;
        }
    }
    return out;
}

} // namespace

bool PackAtlas(const std::vector<AtlasInput>& inputs, uint32_t padding, uint32_t maxSide, PackedAtlas& out,
               std::string& error)
{
    if (inputs.empty())
    {
        error = "no pictures to pack";
        return false;
    }
    std::set<std::string> names;
    uint64_t area = 0;
    uint32_t widest = 0;
    for (const AtlasInput& input : inputs)
    {
        // Place relies on this: its clamp needs at least one pixel each way, and it reads four
        // bytes per pixel.
        if (input.image.width == 0 || input.image.height == 0 ||
            input.image.rgba.size() != size_t(input.image.width) * input.image.height * 4)
        {
            error = "picture '" + input.name + "' is empty";
            return false;
        }
        if (!names.insert(input.name).second)
        {
            error = "two pictures are named '" + input.name + "'";
            return false;
        }
        const uint64_t w = uint64_t(input.image.width) + 2 * padding;
        const uint64_t h = uint64_t(input.image.height) + 2 * padding;
        area += w * h;
        widest = uint32_t(std::min<uint64_t>(std::max<uint64_t>({widest, w, h}), UINT32_MAX));
    }
    uint32_t side = 1;
    // A lower bound only. Two 100 x 60 pictures with padding 2 take 104 x 64 each, 13312 pixels in
    // all: 64 is narrower than 104, so the search starts at 128.
    while (side < widest || uint64_t(side) * side < area)
        side *= 2;
    std::vector<stbrp_rect> rects;
    // Enough area does not mean that the shapes fit, so the packer decides and a failure doubles
    // the side.
    while (side <= maxSide && !TryPack(inputs, padding, side, rects))
        side *= 2;
    if (side > maxSide)
    {
        error = "the pictures do not fit a page of " + std::to_string(maxSide) + " pixels a side";
        return false;
    }

    out.page.width = side;
    out.page.height = side;
    out.page.rgba.assign(size_t(side) * side * 4, 0);
    out.placements.clear();
    for (size_t i = 0; i < inputs.size(); ++i)
    {
        AtlasPlacement placement;
        placement.name = inputs[i].name;
        // The packed rectangle includes the padding; the placement names the picture's own corner
        // inside it.
        placement.x = uint32_t(rects[i].x) + padding;
        placement.y = uint32_t(rects[i].y) + padding;
        placement.width = inputs[i].image.width;
        placement.height = inputs[i].image.height;
        Place(inputs[i].image, placement.x, placement.y, padding, out.page);
        out.placements.push_back(placement);
    }
    return true;
}

std::string WriteAtlasXml(const PackedAtlas& atlas, const std::string& textureFileName)
{
    const double width = atlas.page.width;
    const double height = atlas.page.height;
    std::string xml =
        "<Atlas>\n    <Texture filename=\"" + EscapeAttribute(textureFileName) + "\" />\n    <Elements>\n";
    for (const AtlasPlacement& placement : atlas.placements)
    {
        // The padding stays outside the region. A 100 x 60 picture at (2, 2) on a page of 128 gets
        // u1 0.015625, u2 0.796875, v1 0.484375 and v2 0.015625.
        xml += "        <Element name=\"" + EscapeAttribute(placement.name) + "\" u1=\"" + Number(placement.x / width) +
               "\" u2=\"" + Number((placement.x + placement.width) / width) + "\" v1=\"" +
               Number((placement.y + placement.height) / height) + "\" v2=\"" + Number(placement.y / height) +
               "\" />\n";
    }
    xml += "    </Elements>\n</Atlas>\n";
    return xml;
}

} // namespace zarnassets
