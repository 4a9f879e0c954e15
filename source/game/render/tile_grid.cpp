/*
 * Holds a map's tiles and works out how neighbouring tiles blend. SetSize must come first, as the
 * constructor does it: it sets the dimensions that every lookup, the string form and the world
 * conversions rely on. Storage is rounded up to whole blocks, yet tiles are indexed by row over
 * the real width, so the surplus at the end is never addressed. The blend mask of a cell can index
 * the variant table, which is computed once from the rules in VariantOf, while corner masks are a
 * separate scheme with four bits.
 */
#include "game/render/tile_grid.h"

#include "util/base64.h"
#include "util/logger.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>

namespace
{

constexpr char kMagic[5] = {'V', 'R', 'S', 'N', '\0'};

// Rounds up, so 16 tiles take one block and 17 take two. The sum is made in 64 bits because adding
// 15 to a width near the integer limit would overflow.
int32_t BlocksFor(int32_t tiles)
{
    return int32_t((int64_t(tiles) + TileGrid::kBlockSize - 1) / TileGrid::kBlockSize);
}

// Toward zero, saturated at the integer range; NaN gives 0 and false.
bool TruncateToInt(float value, int32_t& out)
{
    if (std::isnan(value))
    {
        out = 0;
        return false;
    }
    if (value <= float(std::numeric_limits<int32_t>::min()))
    {
        out = std::numeric_limits<int32_t>::min();
        return false;
    }
    // The largest integer rounds up to 2147483648 as a float, so the comparison must include
    // equality. Casting a float outside the integer range is undefined, which is why both ends are
    // caught before the cast.
    if (value >= float(std::numeric_limits<int32_t>::max()))
    {
        out = std::numeric_limits<int32_t>::max();
        return false;
    }
    out = int32_t(value);
    return true;
}

constexpr uint8_t kN = 0x01, kE = 0x02, kS = 0x04, kW = 0x08, kNE = 0x10, kSE = 0x20, kSW = 0x40, kNW = 0x80;

// Edges alone give 0 to 15, corners alone 16 to 30, mixed shapes 31 to 46. For example, N with NE
// drops the corner and gives 1, NE with SW gives 15 + 5 = 20, and N with SE gives 34.
constexpr uint8_t VariantOf(uint8_t mask)
{
    const uint8_t e = mask & 0x0F;
    uint8_t c = 0;
    if ((mask & kNE) && !(mask & (kN | kE)))
        c |= 1;
    if ((mask & kSE) && !(mask & (kS | kE)))
        c |= 2;
    if ((mask & kSW) && !(mask & (kS | kW)))
        c |= 4;
    if ((mask & kNW) && !(mask & (kN | kW)))
        c |= 8;
    if (c == 0)
        return e;
    if (e == 0)
        return uint8_t(15 + c);
    // One edge: the corners left on the far side.
    struct Mixed
    {
        uint8_t edges, corners, variant;
    };
    // Lists every mix that can get here: one edge leaves two free corners, two adjoining edges
    // leave one, and opposite edges or three edges leave none. The final return is therefore not
    // reached.
    constexpr Mixed kMixed[] = {
        {kN, 2, 34},      {kN, 4, 42},      {kN, 6, 38},      {kE, 4, 31},      {kE, 8, 39},
        {kE, 12, 35},     {kS, 8, 32},      {kS, 1, 40},      {kS, 9, 36},      {kW, 1, 33},
        {kW, 2, 41},      {kW, 3, 37},      {kN | kE, 4, 43}, {kE | kS, 8, 44}, {kN | kW, 2, 45},
        {kS | kW, 1, 46},
    };
    for (const Mixed& m : kMixed)
        if (m.edges == e && m.corners == c)
            return m.variant;
    return 0;
}

constexpr std::array<uint8_t, 256> MakeVariants()
{
    std::array<uint8_t, 256> table{};
    for (int mask = 0; mask < 256; ++mask)
        table[size_t(mask)] = VariantOf(uint8_t(mask));
    return table;
}

} // namespace

// The initialiser is a constant expression, so the table is ready before any dynamic initialiser
// runs in another source.
const std::array<uint8_t, 256> kAutotileVariant = MakeVariants();

uint8_t TileGrid::GetBlendMask(uint8_t type, int32_t x, int32_t y) const
{
    if (!IsInside(x, y))
        return 0;
    struct Neighbour
    {
        int32_t dx, dy;
        uint8_t facing, bit;
    };
    // Each entry pairs the bit to set with the opposite bit, which the neighbour must have open:
    // the tile to the north has to open south.
    static constexpr Neighbour kNeighbours[] = {
        {0, -1, kS, kN}, {1, 0, kW, kE},   {0, 1, kN, kS},   {-1, 0, kE, kW},
        {1, -1, kSW, kNE}, {1, 1, kNW, kSE}, {-1, 1, kNE, kSW}, {-1, -1, kSE, kNW},
    };
    uint8_t mask = 0;
    for (const Neighbour& n : kNeighbours)
    {
        // Null past the border, so a tile in a grid corner gets no bits from the five neighbours
        // that lie outside.
        const Tile* tile = GetTile(x + n.dx, y + n.dy);
        if (tile != nullptr && tile->mType == type && (GetEdgeMask(x + n.dx, y + n.dy) & n.facing) != 0)
            mask |= n.bit;
    }
    return mask & GetEdgeMask(x, y);
}

uint8_t TileGrid::GetCornerMask(uint8_t type, int32_t x, int32_t y, const TilePriorities* priorities) const
{
    if (!IsInside(x, y))
        return 0;
    const bool lastColumn = x == mWidth - 1;
    const bool lastRow = y == mHeight - 1;
    const uint8_t corners[4] = {
        x == 0 ? uint8_t(0) : GetTile(x, y)->mType,
        lastColumn ? uint8_t(0) : GetTile(x + 1, y)->mType,
        lastColumn || lastRow ? uint8_t(0) : GetTile(x + 1, y + 1)->mType,
        lastRow ? uint8_t(0) : GetTile(x, y + 1)->mType,
    };
    uint8_t mask = 0;
    for (int i = 0; i < 4; ++i)
        if (corners[i] == type)
            mask |= uint8_t(1 << i);
    // An empty mask stays empty, so a type found at none of the four tiles never gains a corner
    // through priorities, and a full one has nothing to add.
    if (mask == 0 || mask == 15 || priorities == nullptr)
        return mask;
    int32_t priority[4] = {};
    for (int i = 0; i < 4; ++i)
    {
        const auto found = priorities->find(corners[i]);
        priority[i] = found != priorities->end() ? found->second : 0;
    }
    int lowest = 0;
    // Starting from at most 100 means that a later tile must be below 100 to replace the first,
    // and the strict comparison gives ties to the earlier tile. With types 1, 1, 2, 2 and
    // priorities 1 and 5, type 1 goes from mask 3 to 15, while type 2 keeps 12.
    int32_t lowestPriority = std::min(priority[0], 100);
    for (int i = 1; i < 4; ++i)
        if (priority[i] < lowestPriority)
        {
            lowest = i;
            lowestPriority = priority[i];
        }
    // The lowest layer fills under every registered type.
    if (corners[lowest] == type)
        for (int i = 0; i < 4; ++i)
            if (priority[i] != 0)
                mask |= uint8_t(1 << i);
    return mask;
}

TileGrid::TileGrid(int32_t width, int32_t height)
{
    SetSize(width, height);
}

void TileGrid::SetSize(int32_t width, int32_t height)
{
    width = width > 0 ? width : 0;
    height = height > 0 ? height : 0;
    // Must be worked out before the members are overwritten.
    const bool changed = width != mWidth || height != mHeight || mTiles.empty();
    mWidth = width;
    mHeight = height;
    mBlocksX = BlocksFor(width);
    mBlocksY = BlocksFor(height);
    if (changed)
    {
        // A 20 x 10 grid takes 2 x 1 blocks, so 512 tiles are stored and 200 are used. Nothing is
        // carried over from the old size, since a new width changes every index.
        const size_t count = size_t(mBlocksX) * size_t(mBlocksY) * size_t(kBlockSize * kBlockSize);
        mTiles.assign(count, Tile{});
        for (Tile& tile : mTiles)
            tile.mFlags = uint8_t(std::rand() & Tile::kVariationMask);
        mEdgeMasks.assign(count, kAllEdges);
    }
    for (size_t i = 0; i < TileCount(); ++i)
    {
        mTiles[i].mType = Tile::kNoTile;
        mEdgeMasks[i] = kAllEdges;
    }
}

// Writes neither the dimensions nor the edge masks, so the reader must already have the right
// size. A 2 x 2 grid gives 9 + 8 = 17 bytes before base64.
std::string TileGrid::GetStringEncode() const
{
    std::vector<uint8_t> bytes(kHeaderSize + sizeof(Tile) * TileCount());
    std::memcpy(bytes.data(), kMagic, sizeof(kMagic));
    const uint32_t version = kFormatVersion;
    // Written byte by byte, lowest first, so the text does not depend on the machine's byte order.
    for (int i = 0; i < 4; ++i)
        bytes[5 + size_t(i)] = uint8_t(version >> (8 * i));
    for (size_t i = 0; i < TileCount(); ++i)
    {
        bytes[kHeaderSize + 2 * i] = mTiles[i].mType;
        bytes[kHeaderSize + 2 * i + 1] = mTiles[i].mFlags;
    }
    return Base64Encode(bytes.data(), bytes.size());
}

// All checks come before the first write, so a rejected text leaves the grid as it was.
void TileGrid::SetFromString(const std::string& text)
{
    const std::vector<uint8_t> bytes = Base64Decode(text);
    // Without a whole header there is no version to read.
    int32_t version = 0;
    if (bytes.size() >= kHeaderSize && std::memcmp(bytes.data(), kMagic, sizeof(kMagic)) == 0)
        version = int32_t(uint32_t(bytes[5]) | uint32_t(bytes[6]) << 8 | uint32_t(bytes[7]) << 16 |
                          uint32_t(bytes[8]) << 24);
    // A version with its top bit set turns negative and fails here along with the 0 of a missing
    // header.
    if (!ZARN_ASSERT(version > 0))
        return;
    if (version != kFormatVersion)
        return;
    const size_t offset = kHeaderSize;
    const size_t expected = offset + TileCount() * sizeof(Tile);
    if (bytes.size() != expected)
    {
        ReportAssertFailure("decoded_string.length() == offset + mWidth * mHeight * sizeof( Tile )", __LINE__,
                            __FILE__);
        // A longer text fills the grid from its start; a shorter one has too few tiles to read.
        if (bytes.size() < expected)
            return;
    }
    for (size_t i = 0; i < TileCount(); ++i)
    {
        mTiles[i].mType = bytes[offset + 2 * i];
        mTiles[i].mFlags = bytes[offset + 2 * i + 1];
    }
}

bool TileGrid::GetTileXYAtPoint(float worldX, float worldZ, int32_t& x, int32_t& y) const
{
    // Adding half the grid and half a tile makes tile centres land on .5: in a grid 10 wide, world
    // 0 gives 22 * 0.25 = 5.5, so tile 5.
    const bool xFits = TruncateToInt((float(mWidth) * kTileScale * 0.5f + (worldX + 2.0f)) * 0.25f, x);
    const bool yFits = TruncateToInt((float(mHeight) * kTileScale * 0.5f + (worldZ + 2.0f)) * 0.25f, y);
    // Both conversions have already run, so x and y are set even when one of them fails.
    return xFits && yFits && IsInside(x, y);
}

void TileGrid::GetTileCenter(int32_t x, int32_t y, float& worldX, float& worldZ) const
{
    // The division is in floats to keep the half of an odd width: tile 2 of 5 is centred at (2 -
    // 2.5) * 4 = -2, which GetTileXYAtPoint turns back into 2. Positions outside the grid are
    // computed the same way.
    worldX = (float(x) - float(mWidth) / 2.0f) * kTileScale;
    worldZ = (float(y) - float(mHeight) / 2.0f) * kTileScale;
}
