// Pictures packed into one page: each lands whole and apart from the others with its edges repeated into the
// padding, the atlas file names its rectangle the way the engine's atlas and the map's mask atlas read it,
// and inputs that cannot make a page are refused.

#include "assets/atlas_packer.h"

#include "game/render/atlas.h"
#include "game/render/map_layer_render_data.h"
#include "util/string_hash.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

namespace
{

using namespace zarnassets;

// A picture whose every pixel tells where it came from: red and green the position, blue the picture.
Image Marked(uint32_t width, uint32_t height, uint8_t id)
{
    Image image;
    image.width = width;
    image.height = height;
    // Rows are appended top to bottom and left to right, so pixel (x, y) starts at byte (y * width
    // + x) * 4. A position is kept in one byte and would repeat from 256 on; the largest side used
    // here is 40.
    for (uint32_t y = 0; y < height; ++y)
        for (uint32_t x = 0; x < width; ++x)
            image.rgba.insert(image.rgba.end(), {uint8_t(x), uint8_t(y), id, 255});
    return image;
}

// The shapes differ on purpose: a long row, a tall column, a square and a single pixel, whose
// padding repeats the same pixel on every side.
std::vector<AtlasInput> SomePictures()
{
    return {{"wide", Marked(40, 8, 1)},
            {"tall", Marked(6, 30, 2)},
            {"square", Marked(16, 16, 3)},
            {"dot", Marked(1, 1, 4)}};
}

TEST(AtlasPackerTest, EveryPictureLandsWholeApartFromTheOthersWithItsEdgesRepeated)
{
    const std::vector<AtlasInput> inputs = SomePictures();
    PackedAtlas atlas;
    std::string error;
    ASSERT_TRUE(PackAtlas(inputs, 2, 1024, atlas, error)) << error;
    EXPECT_EQ(atlas.page.width, atlas.page.height);
    // Clearing the lowest set bit leaves zero only for a power of two (or zero): 64 & 63 is 0,
    // while 48 & 47 is 32.
    EXPECT_EQ(atlas.page.width & (atlas.page.width - 1), 0u) << "a power of two";
    // The wide picture alone is 40 pixels across, so a side of 32 cannot hold it and 64 is the
    // next power of two, far below the 1024 allowed.
    EXPECT_EQ(atlas.page.width, 64u) << "the smallest page that holds them";
    ASSERT_EQ(atlas.placements.size(), inputs.size());
    for (size_t i = 0; i < inputs.size(); ++i)
    {
        const AtlasPlacement& at = atlas.placements[i];
        // Placements must come back in input order, since each is compared with the input of the
        // same index.
        EXPECT_EQ(at.name, inputs[i].name);
        ASSERT_EQ(at.width, inputs[i].image.width);
        ASSERT_EQ(at.height, inputs[i].image.height);
        // The picture itself, then two pixels of padding all round that repeat its nearest edge pixel.
        for (int64_t y = -2; y < int64_t(at.height) + 2; ++y)
            for (int64_t x = -2; x < int64_t(at.width) + 2; ++x)
            {
                // For the wide picture, x -2 reads source column 0 and x 41 reads column 39. The
                // loop counters are signed so that they can go below zero.
                const uint32_t sx = uint32_t(std::clamp<int64_t>(x, 0, at.width - 1));
                const uint32_t sy = uint32_t(std::clamp<int64_t>(y, 0, at.height - 1));
                const uint8_t* page = atlas.page.Pixel(uint32_t(at.x + x), uint32_t(at.y + y));
                const uint8_t* source = inputs[i].image.Pixel(sx, sy);
                // All four channels must match. On failure the blue byte tells which picture's
                // pixel landed there.
                ASSERT_TRUE(std::equal(page, page + 4, source))
                    << at.name << " at " << x << ", " << y << " holds picture " << int(page[2]);
            }
        for (size_t j = 0; j < i; ++j)
        {
            const AtlasPlacement& other = atlas.placements[j];
            // Each picture owns 2 pixels of padding, so 4 must lie between two of them, and a gap
            // along one axis is enough. A picture at x 2 and 40 wide lets its neighbour start at x
            // 46.
            const bool apart = at.x + at.width + 4 <= other.x || other.x + other.width + 4 <= at.x ||
                               at.y + at.height + 4 <= other.y || other.y + other.height + 4 <= at.y;
            EXPECT_TRUE(apart) << at.name << " and " << other.name << " share padding";
        }
    }
}

TEST(AtlasPackerTest, TheAtlasFileGivesEachRegionItsRectangleWithV1AtTheBottomEdge)
{
    PackedAtlas atlas;
    std::string error;
    ASSERT_TRUE(PackAtlas(SomePictures(), 2, 1024, atlas, error)) << error;
    const std::string xml = WriteAtlasXml(atlas, "things.tex");

    Atlas read("images/things.xml");
    ASSERT_TRUE(read.LoadXMLData(xml.c_str(), nullptr, true, false));
    // The XML holds the bare texture name; the folder comes from the path the atlas was
    // constructed with.
    EXPECT_EQ(read.GetTextureFileName(), "images/things.tex");
    ASSERT_EQ(read.GetRegions().size(), atlas.placements.size());
    // UVs are fractions of the page, so multiplying by the side gives pixels again. One side
    // serves both axes because the page is square.
    const float side = float(atlas.page.width);
    for (const AtlasPlacement& at : atlas.placements)
    {
        const AtlasRegion* region = read.FindRegion(HashString(at.name.c_str()));
        ASSERT_NE(region, nullptr) << at.name;
        EXPECT_FLOAT_EQ(region->mUVParams[0] * side, float(at.x)) << at.name;
        EXPECT_FLOAT_EQ(region->mUVParams[2] * side, float(at.x + at.width)) << at.name;
        // Rows count downwards, so V1 is the larger value: a picture at y 2 and 8 high gives 10
        // here and 2 for V2.
        EXPECT_FLOAT_EQ(region->mUVParams[1] * side, float(at.y + at.height)) << at.name << ": the bottom edge";
        EXPECT_FLOAT_EQ(region->mUVParams[3] * side, float(at.y)) << at.name << ": the top edge";
    }
}

TEST(AtlasPackerTest, PicturesNamedByNumberMakeAMaskAtlasThatFillsEveryCornerVariant)
{
    std::vector<AtlasInput> masks;
    // The number serves as both the name and the blue byte, which lets the lookup below recognise
    // a picture by its pixel alone.
    for (int name = 1; name <= 16; ++name)
        masks.push_back({std::to_string(name), Marked(8, 8, uint8_t(name))});
    PackedAtlas atlas;
    std::string error;
    ASSERT_TRUE(PackAtlas(masks, 1, 1024, atlas, error)) << error;

    MapLayerRenderData layer(nullptr, nullptr, 1, SampleStyle_Corner, "mask.xml", "mask.tex", "noise.tex",
                             MapLayerColor{1, 1, 1, 1});
    ASSERT_TRUE(layer.LoadElements(WriteAtlasXml(atlas, "mask.tex").c_str()));
    EXPECT_EQ(layer.GetFreeIndex(), 16u);
    for (int32_t variant = 0; variant < 16; ++variant)
    {
        ASSERT_EQ(layer.GetElements(variant).size(), 1u) << "variant " << variant;
        // Picture n is variant n - 1: its rectangle's left top pixel carries its number.
        const MapLayerElement& element = layer.GetElements(variant)[0];
        // The left edge is U1 and the top edge V2, as V1 is the bottom. Rounding keeps a float
        // product just under a whole pixel from dropping to the one before.
        const uint32_t x = uint32_t(std::lround(element.mUV1.x * atlas.page.width));
        const uint32_t y = uint32_t(std::lround(element.mUV2.y * atlas.page.height));
        EXPECT_EQ(atlas.page.Pixel(x, y)[2], variant + 1);
    }
}

TEST(AtlasPackerTest, InputsThatCannotMakeAPageAreRefused)
{
    struct Case
    {
        const char* what;
        std::vector<AtlasInput> inputs;
        uint32_t maxSide;
        const char* reason;
    };
    // Each case breaks one rule only: the twins differ in size, so just their name clashes, and
    // either 40 pixel square would fit a side of 64 alone, but two side by side need 80 before
    // padding.
    const Case cases[] = {
        {"nothing", {}, 1024, "no pictures"},
        {"a name twice", {{"a", Marked(2, 2, 1)}, {"a", Marked(3, 3, 2)}}, 1024, "two pictures are named 'a'"},
        {"an empty picture", {{"a", Image{}}}, 1024, "is empty"},
        {"too large", {{"a", Marked(40, 40, 1)}, {"b", Marked(40, 40, 2)}}, 64, "do not fit"},
    };
    for (const Case& c : cases)
    {
        PackedAtlas atlas;
        std::string error;
        EXPECT_FALSE(PackAtlas(c.inputs, 1, c.maxSide, atlas, error)) << c.what;
        // The reason is only a fragment of the message, so the text around it may change freely.
        EXPECT_NE(error.find(c.reason), std::string::npos) << c.what << ": " << error;
    }
}

} // namespace
