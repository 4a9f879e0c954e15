// The tile grid: storage in whole blocks, the size reset, the "VRSN" string form and its damaged texts, and
// where world points fall.

#include "game/render/tile_grid.h"

#include "support/test_support.h"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <string>

namespace
{

const char* kLengthCheck = "decoded_string.length() == offset + mWidth * mHeight * sizeof( Tile )";

// The tiles (1,0), (2,0x80), (255,3), (0,0x10), (7,0x0F), (254,0x91) of a 3 x 2 grid.
void FillSample(TileGrid& grid)
{
    const Tile tiles[6] = {{1, 0}, {2, 0x80}, {255, 3}, {0, 0x10}, {7, 0x0F}, {254, 0x91}};
    for (int i = 0; i < 6; ++i)
        *grid.GetTile(i % 3, i / 3) = tiles[i];
}

const char* kSample = "VlJTTgABAAAAAQACgP8DABAHD/6R";

TEST(TileGrid, AFreshGridHasNoTilesOpenEdgesAndAVariationEach)
{
    const TileGrid grid(17, 2);
    EXPECT_EQ(grid.GetBlocksX(), 2);
    EXPECT_EQ(grid.GetBlocksY(), 1);
    EXPECT_EQ(grid.GetStorageCount(), 32u * 16u);
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 17; ++x)
        {
            ASSERT_EQ(grid.GetTile(x, y)->mType, Tile::kNoTile);
            ASSERT_EQ(grid.GetTile(x, y)->mFlags & ~Tile::kVariationMask, 0);
            ASSERT_EQ(grid.GetEdgeMask(x, y), 0xFF);
        }
    // 17 tiles a row are saved, not the 32 of storage.
    EXPECT_EQ(grid.GetStringEncode().size(), (9u + 2u * 34u + 2u) / 3u * 4u);
    EXPECT_EQ(grid.GetTile(17, 0), nullptr);
    EXPECT_EQ(grid.GetTile(0, -1), nullptr);
    EXPECT_EQ(grid.GetEdgeMask(-1, 0), 0);
}

TEST(TileGrid, TheSameSizeAgainClearsTypesAndEdgesButKeepsTheFlags)
{
    TileGrid grid(3, 2);
    FillSample(grid);
    grid.SetEdgeMask(1, 1, 0x05);
    grid.SetSize(3, 2);
    EXPECT_EQ(grid.GetTile(1, 0)->mType, Tile::kNoTile);
    EXPECT_EQ(grid.GetTile(1, 0)->mFlags, 0x80);
    EXPECT_EQ(grid.GetTile(2, 1)->mFlags, 0x91);
    EXPECT_EQ(grid.GetEdgeMask(1, 1), 0xFF);
    // A new size makes new storage.
    grid.SetSize(4, 2);
    EXPECT_EQ(grid.GetTile(1, 0)->mFlags & ~Tile::kVariationMask, 0);
    grid.SetSize(-5, 3);
    EXPECT_EQ(grid.GetWidth(), 0);
    EXPECT_EQ(grid.GetTile(0, 0), nullptr);
    EXPECT_EQ(grid.GetStringEncode(), "VlJTTgABAAAA");
}

TEST(TileGrid, TilesEncodeToTheStringFormAndBackWithTheirFlags)
{
    TileGrid grid(3, 2);
    FillSample(grid);
    EXPECT_EQ(grid.GetStringEncode(), kSample);

    TileGrid copy(3, 2);
    copy.SetEdgeMask(0, 0, 0x0A);
    zarntest::ClearCapturedLog();
    copy.SetFromString(kSample);
    for (int i = 0; i < 6; ++i)
    {
        EXPECT_EQ(copy.GetTile(i % 3, i / 3)->mType, grid.GetTile(i % 3, i / 3)->mType) << i;
        EXPECT_EQ(copy.GetTile(i % 3, i / 3)->mFlags, grid.GetTile(i % 3, i / 3)->mFlags) << i;
    }
    EXPECT_EQ(copy.GetEdgeMask(0, 0), 0x0A) << "edge masks are not in the string";
    EXPECT_EQ(zarntest::CountAssertReports("version > 0") + zarntest::CountAssertReports(kLengthCheck), 0u);
}

TEST(TileGrid, DamagedTextsAreReportedAndShortOnesChangeNothing)
{
    struct Case
    {
        const char* name;
        std::string text;
        const char* report; // null: silent
        bool changes;
    };
    const Case cases[] = {
        {"another header", "VlJTWAABAAAAAAAAAAAAAAAAAAAA", "version > 0", false},
        {"no text", "", "version > 0", false},
        {"four bytes", "VlJTTg==", "version > 0", false},
        {"a header without its whole version", "VlJTTgAB", "version > 0", false},
        {"not base64 at all", "!!!!", "version > 0", false},
        {"version 2", "VlJTTgACAAAAAAAAAAAAAAAAAAAA", nullptr, false},
        // The header and three of the six tiles: too short to read.
        {"short", std::string(kSample).substr(0, 20), kLengthCheck, false},
        // Two more bytes than the grid needs: filled from the start, reported all the same.
        {"long", "VlJTTgABAAAAAAAAAAAAAAAAAAAAAAA=", kLengthCheck, true},
    };
    for (const Case& c : cases)
    {
        TileGrid grid(3, 2);
        FillSample(grid);
        zarntest::ClearCapturedLog();
        grid.SetFromString(c.text);
        EXPECT_EQ(zarntest::CountAssertReports("version > 0"),
                  std::string(c.report ? c.report : "") == "version > 0" ? 1u : 0u)
            << c.name;
        EXPECT_EQ(zarntest::CountAssertReports(kLengthCheck),
                  std::string(c.report ? c.report : "") == kLengthCheck ? 1u : 0u)
            << c.name;
        EXPECT_EQ(grid.GetStringEncode() == kSample, !c.changes) << c.name;
    }
}

TEST(TileGrid, WorldPointsFallIntoTilesByTruncation)
{
    const TileGrid grid(10, 6);
    struct Case
    {
        float x, z;
        int32_t tileX, tileY;
        bool inside;
    };
    const Case cases[] = {
        {-23, 0, 0, 3, true},
        {-26, 0, -1, 3, false},
        // The left edge of column 0, and up to four units past it still truncates to 0.
        {-22, 0, 0, 3, true},
        {-25.9f, 0, 0, 3, true},
        {17.9f, 9.9f, 9, 5, true},
        {18, 0, 10, 3, false},
        {NAN, 0, 0, 3, false},
        {1e30f, -1e30f, INT_MAX, INT_MIN, false},
    };
    for (const Case& c : cases)
    {
        int32_t x = -7, y = -7;
        EXPECT_EQ(grid.GetTileXYAtPoint(c.x, c.z, x, y), c.inside) << c.x << "," << c.z;
        EXPECT_EQ(x, c.tileX) << c.x;
        EXPECT_EQ(y, c.tileY) << c.z;
    }
    float cx = 0, cz = 0;
    grid.GetTileCenter(0, 3, cx, cz);
    EXPECT_EQ(cx, -20.0f);
    EXPECT_EQ(cz, 0.0f);
}

TEST(TileGrid, TheVariantTableGivesEveryBlendMaskItsBlobShape)
{
    const struct
    {
        uint8_t mask, variant;
    } cases[] = {
        {0x00, 0},  {0x0F, 15}, {0x05, 5},  {0x14, 40}, {0x90, 24}, {0xFF, 15}, {0x10, 16}, {0xF0, 30},
        // A corner beside a set edge does not count.
        {0x11, 1},  {0x21, 34}, {0x61, 38}, {0x42, 31}, {0xC2, 35}, {0x84, 32}, {0x18, 33}, {0x88, 8},  {0x28, 41},
        {0x43, 43}, {0x86, 44}, {0x29, 45}, {0x1C, 46},
    };
    for (const auto& c : cases)
        EXPECT_EQ(kAutotileVariant[c.mask], c.variant) << int(c.mask);
    for (int mask = 0; mask < 256; ++mask)
        EXPECT_LT(kAutotileVariant[size_t(mask)], 47) << mask << ": variant 47 is never made";
}

TEST(TileGrid, BlendMasksNeedTheNeighboursTypeAndBothEdgeMasks)
{
    TileGrid grid(10, 10);
    grid.GetTile(5, 5)->mType = 3;
    grid.GetTile(6, 5)->mType = 1;
    // (6, 5) takes its western neighbour's transition: W, variant 8.
    EXPECT_EQ(grid.GetBlendMask(3, 6, 5), TileGrid::kEdgeW);
    EXPECT_EQ(kAutotileVariant[grid.GetBlendMask(3, 6, 5)], 8);
    // Closing either side's edge removes it.
    grid.SetEdgeMask(6, 5, 0xFF & ~TileGrid::kEdgeW);
    EXPECT_EQ(grid.GetBlendMask(3, 6, 5), 0);
    grid.SetEdgeMask(6, 5, 0xFF);
    grid.SetEdgeMask(5, 5, 0xFF & ~TileGrid::kEdgeE);
    EXPECT_EQ(grid.GetBlendMask(3, 6, 5), 0);
    grid.SetEdgeMask(5, 5, 0xFF);
    // Every direction, seen from the tile in the middle of a ring of the type.
    for (int dy = -1; dy <= 1; ++dy)
        for (int dx = -1; dx <= 1; ++dx)
            if (dx != 0 || dy != 0)
                grid.GetTile(2 + dx, 2 + dy)->mType = 7;
    EXPECT_EQ(grid.GetBlendMask(7, 2, 2), 0xFF);
    grid.SetEdgeMask(3, 1, 0xFF & ~TileGrid::kEdgeSW);
    EXPECT_EQ(grid.GetBlendMask(7, 2, 2), 0xFF & ~TileGrid::kEdgeNE);
    // The grid's borders and outside it.
    grid.GetTile(1, 0)->mType = 7;
    EXPECT_EQ(grid.GetBlendMask(7, 0, 0), TileGrid::kEdgeE | TileGrid::kEdgeSE) << "(1, 1) is of the ring";
    EXPECT_EQ(grid.GetBlendMask(7, -1, 0), 0);
    EXPECT_EQ(grid.GetBlendMask(7, 10, 0), 0);
}

TEST(TileGrid, CornerMasksCountTheFourTilesAndLetTheLowestLayerFillUnder)
{
    TileGrid grid(4, 4);
    for (int y = 1; y <= 2; ++y)
        for (int x = 1; x <= 2; ++x)
            grid.GetTile(x, y)->mType = 5;
    EXPECT_EQ(grid.GetCornerMask(5, 1, 1, nullptr), 15) << "the corner shared by the block";
    EXPECT_EQ(grid.GetCornerMask(5, 2, 1, nullptr), 1 | 8);
    EXPECT_EQ(grid.GetCornerMask(5, 0, 0, nullptr), 4);
    // Column 0 counts as type 0, so does what lies past the last column and row.
    EXPECT_EQ(grid.GetCornerMask(0, 0, 0, nullptr), 1);
    EXPECT_EQ(grid.GetCornerMask(0, 3, 3, nullptr), 2 | 4 | 8);
    EXPECT_EQ(grid.GetCornerMask(5, 4, 0, nullptr), 0) << "outside the grid";

    // Types 5 (priority 1) and 6 (priority 2) meet at a corner with an empty tile: the lowest registered
    // tile is 5's, so layer 5 fills under the 6 as well; layer 6 gets only its own corner.
    TileGrid mixed(4, 4);
    mixed.GetTile(1, 1)->mType = 5;
    mixed.GetTile(2, 1)->mType = 6;
    mixed.GetTile(2, 2)->mType = 5;
    const TilePriorities priorities = {{5, 1}, {6, 2}};
    EXPECT_EQ(mixed.GetCornerMask(5, 1, 1, nullptr), 1 | 4);
    // The empty tile (255) has no priority: the lowest is it, not type 5.
    EXPECT_EQ(mixed.GetCornerMask(5, 1, 1, &priorities), 1 | 4);
    mixed.GetTile(1, 2)->mType = 6;
    EXPECT_EQ(mixed.GetCornerMask(5, 1, 1, &priorities), 15);
    EXPECT_EQ(mixed.GetCornerMask(6, 1, 1, &priorities), 2 | 8);
}

} // namespace
