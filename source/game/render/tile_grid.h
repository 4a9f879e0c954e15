#pragma once
// The storage of a tile map: a rectangle of two-byte tiles and one edge-mask byte per tile, kept in whole
// 16 x 16 blocks but addressed row by row (x + y * width). Scripts save and restore the tiles as text: the
// "VRSN" string form, base64 of a nine-byte header and the tiles in index order. The grid lies in the world's
// X/Z plane centred on the origin, four world units a tile, y growing towards +Z.

#include <array>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

struct Tile
{
    static constexpr uint8_t kNoTile = 255;
    static constexpr uint8_t kVariationMask = 0x0F;
    static constexpr uint8_t kVisited = 0x10;
    static constexpr uint8_t kCliff = 0x80;

    uint8_t mType = kNoTile;
    // Bits 0-3 the variation, bit 4 visited, bit 7 cliff; a navigation grid keeps its island number in 0-6.
    uint8_t mFlags = 0;
};
static_assert(sizeof(Tile) == 2, "a tile is two bytes in the string form");

// Tile type to drawing priority, per draw layer; a type absent from it has priority 0.
using TilePriorities = std::map<uint8_t, int32_t>;

// The blob variant (0..46) of each blend mask: the four edge bits alone, the corners alone (a corner counts
// only when neither edge beside it is set), or the mixed shapes.
extern const std::array<uint8_t, 256> kAutotileVariant;

class TileGrid
{
public:
    static constexpr int32_t kBlockSize = 16;
    static constexpr float kTileScale = 4.0f;
    static constexpr uint8_t kAllEdges = 0xFF;
    // One bit per neighbour that a tile may blend with.
    static constexpr uint8_t kEdgeN = 0x01, kEdgeE = 0x02, kEdgeS = 0x04, kEdgeW = 0x08;
    static constexpr uint8_t kEdgeNE = 0x10, kEdgeSE = 0x20, kEdgeSW = 0x40, kEdgeNW = 0x80;
    static constexpr int32_t kFormatVersion = 1;
    static constexpr size_t kHeaderSize = 9;

    TileGrid(int32_t width, int32_t height);

    // Every tile of the size becomes "no tile" with all edges open. Storage is made again only when the size
    // changes (with a fresh random variation per tile); otherwise variation, visited and cliff bits stay. A
    // negative size is taken as 0.
    void SetSize(int32_t width, int32_t height);

    std::string GetStringEncode() const;
    // Loads tiles written for a grid of this size. A text that is no version-1 string, or too short for the
    // grid, is reported and changes nothing; a longer one fills the grid from its start. Edge masks stay.
    void SetFromString(const std::string& text);

    int32_t GetWidth() const { return mWidth; }
    int32_t GetHeight() const { return mHeight; }
    int32_t GetBlocksX() const { return mBlocksX; }
    int32_t GetBlocksY() const { return mBlocksY; }
    size_t GetStorageCount() const { return mTiles.size(); }

    bool IsInside(int32_t x, int32_t y) const { return x >= 0 && y >= 0 && x < mWidth && y < mHeight; }
    // Null outside the grid.
    Tile* GetTile(int32_t x, int32_t y) { return IsInside(x, y) ? &mTiles[Index(x, y)] : nullptr; }
    const Tile* GetTile(int32_t x, int32_t y) const { return IsInside(x, y) ? &mTiles[Index(x, y)] : nullptr; }
    // 0 outside the grid; setting outside it does nothing.
    uint8_t GetEdgeMask(int32_t x, int32_t y) const { return IsInside(x, y) ? mEdgeMasks[Index(x, y)] : 0; }
    void SetEdgeMask(int32_t x, int32_t y, uint8_t mask)
    {
        if (IsInside(x, y))
            mEdgeMasks[Index(x, y)] = mask;
    }

    // Which neighbours of (x, y) are of the type and may blend into it: bits N, E, S, W, NE, SE, SW, NW for a
    // neighbour inside the grid whose edge mask opens towards (x, y), then masked by (x, y)'s own edge mask.
    // 0 outside the grid.
    uint8_t GetBlendMask(uint8_t type, int32_t x, int32_t y) const;
    // Which of the four tiles around the corner below and right of (x, y) are of the type (bits 1, 2, 4, 8 for
    // (x, y), (x+1, y), (x+1, y+1), (x, y+1)); (x, y) counts as type 0 in column 0 and the tiles past the last
    // column or row as type 0. With priorities, a corner whose lowest-priority tile is of the type takes every
    // tile that has a priority. 0 outside the grid.
    uint8_t GetCornerMask(uint8_t type, int32_t x, int32_t y, const TilePriorities* priorities) const;

    // The tile a world point lies in, by truncation toward zero; true when that tile is inside the grid. A
    // point too far out for an integer (or not a number) is outside, with x and y saturated (0 for NaN).
    bool GetTileXYAtPoint(float worldX, float worldZ, int32_t& x, int32_t& y) const;
    // The centre of a tile in world X and Z.
    void GetTileCenter(int32_t x, int32_t y, float& worldX, float& worldZ) const;

private:
    size_t Index(int32_t x, int32_t y) const { return size_t(x) + size_t(y) * size_t(mWidth); }
    size_t TileCount() const { return size_t(mWidth) * size_t(mHeight); }

    int32_t mWidth = 0;
    int32_t mHeight = 0;
    int32_t mBlocksX = 0;
    int32_t mBlocksY = 0;
    std::vector<Tile> mTiles;
    std::vector<uint8_t> mEdgeMasks;
};
