// Map layer render data: the mask atlas's variants, blob and corner quads with their places, UVs and cliff
// markers, priorities, chunk boxes, and which chunks a tile edit rebuilds.

#include "game/render/map_layer_render_data.h"

#include "assets/tex_writer.h"
#include "renderlib/tests/renderer_fixture.h"
#include "renderlib/texture_manager.h"
#include "renderlib/vertex_description.h"
#include "support/test_support.h"
#include "systemlib/file_manager.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace
{

// Element names 1..16 and 18..49, each variant v with u1 = v / 100 so that a quad shows its variant.
std::string FullAtlas(const std::string& extra = "")
{
    std::string xml = "\xEF\xBB\xBF<Atlas><Texture filename=\"mask.tex\"/><Elements>";
    for (int n = 1; n <= 49; ++n)
    {
        if (n == 17)
            continue;
        const int variant = n <= 16 ? n - 1 : n - 2;
        xml += "<Element name=\"" + std::to_string(n) + "\" u1=\"" + std::to_string(variant / 100.0) +
               "\" v1=\"0.5\" u2=\"0.75\" v2=\"1\"/>";
    }
    return xml + extra + "</Elements></Atlas>";
}

// A layer without renderer or files, its elements from the text.
struct Layer
{
    explicit Layer(uint8_t type, int32_t style = SampleStyle_Blob, const std::string& atlas = FullAtlas())
        : data(nullptr, nullptr, type, style, "atlas.xml", "mask.tex", "noise.tex", MapLayerColor{1, 1, 1, 1})
    {
        data.LoadElements(atlas.c_str());
    }
    // The variant (from u1) of every quad of the chunk's opaque or alpha vertices, in order.
    std::vector<int> Variants(const TileGrid& grid, bool alpha, const TilePriorities* priorities = nullptr, int cx = 0,
                              int cz = 0)
    {
        std::vector<MapVertex> opaque, blended;
        zarn::AABB bounds;
        data.BuildChunkVertices(grid, priorities, cx, cz, opaque, blended, bounds);
        const std::vector<MapVertex>& vertices = alpha ? blended : opaque;
        std::vector<int> variants;
        for (size_t i = 0; i < vertices.size(); i += 6)
            variants.push_back(int(vertices[i].u0 * 100 + 0.5f));
        return variants;
    }
    MapLayerRenderData data;
};

TEST(MapLayerRenderData, TheAtlasFillsTheVariantsFromTheirNames)
{
    zarntest::ClearCapturedLog();
    Layer layer(3);
    EXPECT_EQ(layer.data.GetFreeIndex(), 48u);
    for (int v = 0; v < 48; ++v)
        ASSERT_EQ(layer.data.GetElements(v).size(), 1u) << v;
    EXPECT_FLOAT_EQ(layer.data.GetElements(16)[0].mUV1.x, 0.16f) << "name 18 is variant 16";
    EXPECT_FLOAT_EQ(layer.data.GetElements(4)[0].mUV1.y, 0.5f);
    EXPECT_FLOAT_EQ(layer.data.GetElements(4)[0].mUV2.y, 1.0f);
    EXPECT_EQ(zarntest::CountAssertReports("idx < mFreeIndex"), 0u);

    // A second "5", a "17" (no variant), names of 0 and below and a missing coordinate.
    Layer more(3, SampleStyle_Blob,
               FullAtlas("<Element name=\"5\" u1=\"0.9\" v1=\"0\" u2=\"1\" v2=\"1\"/><Element name=\"17\"/>"
                         "<Element name=\"0\" u1=\"0\" v1=\"0\" u2=\"0\" v2=\"0\"/>"
                         "<Element name=\"-3\" u1=\"0\" v1=\"0\" u2=\"0\" v2=\"0\"/>"
                         "<Element name=\"7\" v1=\"0\" u2=\"0\" v2=\"0\"/>"));
    EXPECT_EQ(more.data.GetElements(4).size(), 2u);
    EXPECT_EQ(more.data.GetElements(6).size(), 2u);
    EXPECT_EQ(more.data.GetElements(6)[1].mUV1.x, 0.0f) << "a missing coordinate keeps 0";
    EXPECT_EQ(zarntest::CountAssertReports("idx < mFreeIndex"), 2u);
    EXPECT_EQ(zarntest::CountAssertReports("( XMLhelper::GetAttrFloat( element, \"u1\", elem.mUV1.x ) ) == ( true )"),
              1u);

    // Not an atlas: no elements.
    MapLayerRenderData none(nullptr, nullptr, 3, SampleStyle_Blob, "a", "b", "c", MapLayerColor{});
    EXPECT_FALSE(none.LoadElements("<Atlas><Elements/></Atlas>"));
    EXPECT_FALSE(none.LoadElements("not xml <"));
    EXPECT_EQ(none.GetFreeIndex(), 0u);
    EXPECT_EQ(none.GetColor(MapLayerRenderData::Color_Primary).r, 0.0f) << "no atlas was found";
}

TEST(MapLayerRenderData, BlobTransitionsNeedALowerNeighbourAndOpenEdges)
{
    TileGrid grid(10, 6);
    grid.GetTile(5, 5)->mType = 3;
    grid.GetTile(6, 5)->mType = 1;
    Layer layer(3);
    EXPECT_EQ(layer.Variants(grid, false), std::vector<int>{0});
    // Without priorities a type's priority is its value: 1 is below 3, empty tiles (255) are not.
    EXPECT_EQ(layer.Variants(grid, true), std::vector<int>{8});
    grid.SetEdgeMask(6, 5, 0xFF & ~TileGrid::kEdgeW);
    EXPECT_TRUE(layer.Variants(grid, true).empty()) << "the closed edge removes the transition";
    grid.SetEdgeMask(6, 5, 0xFF);

    // With priorities, the empty tiles (priority 0) around (5, 5) take transitions too, row by row.
    const TilePriorities priorities = {{3, 1}};
    EXPECT_EQ(layer.Variants(grid, true, &priorities), (std::vector<int>{17, 4, 19, 2, 8}))
        << "the row above (the tile on its SE, S and SW), then its W and E sides";
}

TEST(MapLayerRenderData, ABlobQuadCoversItsTileWithUAlongZAndTheCliffMarker)
{
    TileGrid grid(10, 6);
    grid.GetTile(5, 5)->mType = 3;
    grid.GetTile(5, 5)->mFlags = Tile::kCliff;
    grid.GetTile(1, 0)->mType = 3;
    Layer layer(3);
    std::vector<MapVertex> opaque, alpha;
    zarn::AABB bounds;
    layer.data.BuildChunkVertices(grid, nullptr, 0, 0, opaque, alpha, bounds);
    ASSERT_EQ(opaque.size(), 12u);
    // Tile (1, 0) first (rows first); the grid's origin is (-22, -14).
    const float x0 = -22 + 4, z0 = -14;
    const struct
    {
        float x, z, u, v;
    } corners[6] = {{x0, z0, 0, 0.5f}, {x0 + 4, z0, 0, 1},         {x0 + 4, z0 + 4, 0.75f, 1},
                    {x0, z0, 0, 0.5f}, {x0 + 4, z0 + 4, 0.75f, 1}, {x0, z0 + 4, 0.75f, 0.5f}};
    for (int i = 0; i < 6; ++i)
    {
        EXPECT_FLOAT_EQ(opaque[size_t(i)].x, corners[i].x) << i;
        EXPECT_FLOAT_EQ(opaque[size_t(i)].z, corners[i].z) << i;
        EXPECT_FLOAT_EQ(opaque[size_t(i)].u0, corners[i].u) << i;
        EXPECT_FLOAT_EQ(opaque[size_t(i)].v0, corners[i].v) << i;
        EXPECT_EQ(opaque[size_t(i)].u2, 1.0f) << "no cliff";
    }
    EXPECT_EQ(opaque[6].u2, 0.0f) << "the cliff tile";
    EXPECT_FLOAT_EQ(opaque[6].x, -2.0f);
    EXPECT_FLOAT_EQ(opaque[6].z, 6.0f);
}

TEST(MapLayerRenderData, CornerQuadsSitHalfATileOnAndFillTheBlock)
{
    TileGrid grid(4, 4);
    for (int y = 1; y <= 2; ++y)
        for (int x = 1; x <= 2; ++x)
            grid.GetTile(x, y)->mType = 5;
    Layer layer(5, SampleStyle_Corner);
    std::vector<MapVertex> opaque, alpha;
    zarn::AABB bounds;
    layer.data.BuildChunkVertices(grid, nullptr, 0, 0, opaque, alpha, bounds);
    ASSERT_EQ(opaque.size(), 6u) << "one full quad";
    // Centred on the corner the four tiles share: 2 units on from the first tile's centre (-4, -4).
    EXPECT_FLOAT_EQ((opaque[0].x + opaque[2].x) / 2, -2.0f);
    EXPECT_FLOAT_EQ((opaque[0].z + opaque[2].z) / 2, -2.0f);
    EXPECT_FLOAT_EQ(opaque[0].u0, 0.15f) << "variant 15";
    EXPECT_FLOAT_EQ(opaque[1].u0, 0.75f) << "u runs along X";
    EXPECT_EQ(alpha.size(), 8u * 6u) << "the partial corners around it";
    EXPECT_FLOAT_EQ(bounds.min.x, -10.0f + 2.0f);
    EXPECT_FLOAT_EQ(bounds.max.x, -10.0f + 64.0f + 2.0f);
}

TEST(MapLayerRenderData, AChunkAtTheBorderKeepsAWholeChunksBox)
{
    TileGrid grid(20, 4);
    grid.GetTile(18, 0)->mType = 3;
    Layer layer(3);
    std::vector<MapVertex> opaque, alpha;
    zarn::AABB bounds;
    layer.data.BuildChunkVertices(grid, nullptr, 1, 0, opaque, alpha, bounds);
    EXPECT_EQ(opaque.size(), 6u);
    const float ox = -42.0f;
    EXPECT_FLOAT_EQ(bounds.min.x, ox + 64);
    EXPECT_FLOAT_EQ(bounds.max.x, ox + 128) << "not cut at the grid's edge";
    EXPECT_FLOAT_EQ(bounds.min.y, -1);
    EXPECT_FLOAT_EQ(bounds.max.y, 1);
}

TEST(MapLayerRenderData, EmptyVariantListsAndOtherStylesDrawNothing)
{
    TileGrid grid(4, 4);
    grid.GetTile(1, 1)->mType = 3;
    Layer noAtlas(3, SampleStyle_Blob, "<Atlas><Texture/><Elements/></Atlas>");
    EXPECT_TRUE(noAtlas.Variants(grid, false).empty());
    Layer odd(3, 7);
    EXPECT_TRUE(odd.Variants(grid, false).empty());
}

// An 8 x 8 mask whose columns 0 to 4 are opaque and 5 to 7 transparent, and two rectangles on it: one whose
// reads weigh only opaque texels, its footprint columns 0 to 4, and the atlas's usual one, which reaches past them.
GroundMaskCoverage HalfOpaqueMask()
{
    zarnassets::Image image;
    image.width = 8;
    image.height = 8;
    image.rgba.assign(8 * 8 * 4, 255);
    for (uint32_t y = 0; y < 8; ++y)
        for (uint32_t x = 5; x < 8; ++x)
            image.Pixel(x, y)[3] = 0;
    std::string bytes, error;
    EXPECT_TRUE(zarnassets::WriteTex(image, zarnassets::TexEncoding::Bgra8, bytes, error)) << error;
    return GroundMaskCoverage::FromTexFile(bytes.data(), bytes.size());
}
constexpr const char* kOpaqueAlternatives = "<Element name=\"1\" u1=\"0.125\" v1=\"0.125\" u2=\"0.375\" v2=\"0.875\"/>"
                                            "<Element name=\"16\" u1=\"0.125\" v1=\"0\" u2=\"0.375\" v2=\"1\"/>";

// Where each quad of the vertices lies: its first corner's x and z.
std::vector<std::pair<float, float>> QuadPlaces(const std::vector<MapVertex>& vertices)
{
    std::vector<std::pair<float, float>> places;
    for (size_t i = 0; i < vertices.size(); i += 6)
        places.emplace_back(vertices[i].x, vertices[i].z);
    return places;
}

// The opaque quads of elements whose mask is opaque over them come first, counted; the others follow in their
// order, and the alpha quads are not touched.
TEST(MapLayerRenderData, TheOpaqueQuadsOfMaskOpaqueElementsComeFirst)
{
    struct Case
    {
        const char* what;
        int32_t style;
        uint8_t type;
        // The tiles of the type, the others below it, and which variation (0 or 1) each tile takes.
        std::vector<std::vector<int>> variations;
        // The opaque quads' places in the build without the mask's coverage, by index, in the expected order.
        std::vector<size_t> expectedOrder;
        size_t maskOpaqueQuads;
    };
    // Blob tiles pick their element by their own variation; corner quads by the variation of the tile at their
    // first corner, and the grid's first column and last row and column close no full corner quad. Alternative 1
    // of both full elements is the opaque one.
    const Case cases[] = {
        {"blob, mixed", SampleStyle_Blob, 3, {{0, 1, 0, 1}, {-1, -1, -1, -1}}, {1, 3, 0, 2}, 2},
        {"blob, all opaque", SampleStyle_Blob, 3, {{1, 1, 1}, {-1, 1, -1}}, {0, 1, 2, 3}, 4},
        {"blob, none opaque", SampleStyle_Blob, 3, {{0, 0, 0}, {-1, -1, 0}}, {0, 1, 2, 3}, 0},
        {"corner, mixed", SampleStyle_Corner, 5, {{0, 0, 1, 0}, {0, 1, 0, 0}, {0, 0, 0, 0}}, {1, 2, 0, 3}, 2},
    };
    for (const Case& test : cases)
    {
        const int32_t height = int32_t(test.variations.size());
        const int32_t width = int32_t(test.variations[0].size());
        TileGrid grid(width, height);
        for (int32_t y = 0; y < height; ++y)
            for (int32_t x = 0; x < width; ++x)
            {
                const int variation = test.variations[size_t(y)][size_t(x)];
                grid.GetTile(x, y)->mType = variation < 0 ? 1 : test.type;
                grid.GetTile(x, y)->mFlags = uint8_t(variation < 0 ? 0 : variation);
            }
        Layer layer(test.type, test.style, FullAtlas(kOpaqueAlternatives));
        std::vector<MapVertex> plainOpaque, plainAlpha, opaque, alpha;
        zarn::AABB bounds;
        uint32_t maskOpaque = 99;
        layer.data.BuildChunkVertices(grid, nullptr, 0, 0, plainOpaque, plainAlpha, bounds, &maskOpaque);
        EXPECT_EQ(maskOpaque, 0u) << test.what << ": without the mask's coverage nothing is opaque";
        layer.data.SetMaskCoverage(HalfOpaqueMask());
        layer.data.BuildChunkVertices(grid, nullptr, 0, 0, opaque, alpha, bounds, &maskOpaque);
        EXPECT_EQ(maskOpaque, test.maskOpaqueQuads * 6) << test.what;

        const std::vector<std::pair<float, float>> plainPlaces = QuadPlaces(plainOpaque);
        ASSERT_EQ(plainPlaces.size(), test.expectedOrder.size()) << test.what;
        std::vector<std::pair<float, float>> expected;
        for (size_t index : test.expectedOrder)
            expected.push_back(plainPlaces[index]);
        EXPECT_EQ(QuadPlaces(opaque), expected) << test.what;
        ASSERT_EQ(opaque.size(), plainOpaque.size()) << test.what;
        for (size_t q = 0; q < test.expectedOrder.size(); ++q)
            EXPECT_EQ(std::memcmp(&opaque[q * 6], &plainOpaque[test.expectedOrder[q] * 6], 6 * sizeof(MapVertex)), 0)
                << test.what << ": quad " << q << " is moved whole";
        ASSERT_EQ(alpha.size(), plainAlpha.size()) << test.what;
        EXPECT_EQ(std::memcmp(alpha.data(), plainAlpha.data(), alpha.size() * sizeof(MapVertex)), 0) << test.what;
    }
}

// The elements are marked by the coverage they are read with, or by the one set afterwards.
TEST(MapLayerRenderData, ElementsAreMarkedByTheMasksCoverage)
{
    Layer layer(3, SampleStyle_Blob, FullAtlas(kOpaqueAlternatives));
    ASSERT_EQ(layer.data.GetElements(0).size(), 2u);
    EXPECT_FALSE(layer.data.GetElements(0)[1].mMaskOpaque) << "no coverage yet";
    layer.data.SetMaskCoverage(HalfOpaqueMask());
    EXPECT_FALSE(layer.data.GetElements(0)[0].mMaskOpaque) << "the usual rectangle reaches the transparent columns";
    EXPECT_TRUE(layer.data.GetElements(0)[1].mMaskOpaque);
    EXPECT_TRUE(layer.data.GetElements(15)[1].mMaskOpaque);
    layer.data.LoadElements(FullAtlas(kOpaqueAlternatives).c_str());
    EXPECT_TRUE(layer.data.GetElements(0)[1].mMaskOpaque) << "a new atlas is read against the coverage";
    layer.data.SetMaskCoverage(GroundMaskCoverage());
    EXPECT_FALSE(layer.data.GetElements(0)[1].mMaskOpaque);
}

class MapLayerBuildTest : public testing::Test
{
protected:
    void SetUp() override
    {
        mRenderer.InitializeOffMainThread();
        auto* layout = new VertexDescription();
        layout->AddAttribute(VertexAttribute_Position, VertexElement_Float, 3);
        layout->AddAttribute(VertexAttribute_Normal, VertexElement_Float, 3);
        layout->AddAttribute(VertexAttribute_TexCoord0, VertexElement_Float, 2);
        layout->AddAttribute(VertexAttribute_TexCoord1, VertexElement_Float, 2);
        layout->AddAttribute(VertexAttribute_TexCoord2, VertexElement_Float, 2);
        mLayout = mRenderer.GetVertexDescriptionManager()->InsertNamed(layout, "MapRendererVD");
    }
    void TearDown() override
    {
        mRenderer.GetVertexDescriptionManager()->Release(mLayout);
        mRenderer.Shutdown();
    }

    std::map<int32_t, ResourceHandle> Buffers(const MapLayerRenderData& data)
    {
        std::map<int32_t, ResourceHandle> buffers;
        for (const auto& [key, chunk] : data.GetChunks())
            buffers[key] = chunk.mVertexBuffer;
        return buffers;
    }

    renderertest::RecordingGpu mGpu;
    renderertest::TestRenderer mRenderer;
    ResourceHandle mLayout = INVALID_RESOURCE_HANDLE;
};

// Textures and the atlas are found among what is loaded, never loaded by the layer; the atlas text is read
// from a copy, so the file manager's text is left as it was.
TEST_F(MapLayerBuildTest, TheLayerFindsLoadedTexturesAndTheAtlasAndLeavesTheirText)
{
    const ResourceHandle mask = mRenderer.CreateTextureFromMemory(0, nullptr, "levels/mask.tex");
    const ResourceHandle noise = mRenderer.CreateTextureFromMemory(0, nullptr, "levels/noise.tex");
    ASSERT_NE(mask, INVALID_RESOURCE_HANDLE);
    ASSERT_NE(noise, INVALID_RESOURCE_HANDLE);
    const std::string atlas = FullAtlas();
    FileManager files;
    auto* buffer = new FileBuffer();
    buffer->mSize = atlas.size();
    buffer->mData.reset(new char[atlas.size() + 1]);
    std::memcpy(buffer->mData.get(), atlas.c_str(), atlas.size() + 1);
    ASSERT_NE(files.AddByName(buffer, "levels/mask.xml"), INVALID_RESOURCE_HANDLE);

    zarntest::ClearCapturedLog();
    MapLayerRenderData found(&mRenderer, &files, 4, SampleStyle_Corner, "levels/mask.xml", "levels/mask.tex",
                             "levels/noise.tex", MapLayerColor{0.5f, 0.25f, 1, 1});
    EXPECT_EQ(found.GetMaskTexture(), mask);
    EXPECT_EQ(found.GetNoiseTexture(), noise);
    EXPECT_EQ(found.GetFreeIndex(), 48u);
    EXPECT_EQ(found.GetColor(MapLayerRenderData::Color_Minimap).g, 1.0f) << "colours are white once the atlas is read";
    EXPECT_EQ(found.GetTint().g, 0.25f);
    EXPECT_EQ(std::string(buffer->mData.get()), atlas) << "the shared text is not parsed in place";
    EXPECT_EQ(zarntest::CountAssertReports("mMaskTexture != INVALID_RESOURCE_HANDLE"), 0u);

    MapLayerRenderData missing(&mRenderer, &files, 4, SampleStyle_Blob, "levels/other.xml", "levels/none.tex",
                               "levels/noise.tex", MapLayerColor{1, 1, 1, 1});
    EXPECT_EQ(missing.GetMaskTexture(), INVALID_RESOURCE_HANDLE);
    EXPECT_EQ(zarntest::CountAssertReports("mMaskTexture != INVALID_RESOURCE_HANDLE"), 1u);
    EXPECT_EQ(missing.GetFreeIndex(), 0u) << "an atlas that is not loaded gives no elements";
    EXPECT_EQ(missing.GetColor(MapLayerRenderData::Color_Primary).a, 0.0f);
    EXPECT_EQ(mRenderer.GetTextureManager()->FindHandle("levels/none.tex"), INVALID_RESOURCE_HANDLE)
        << "nothing was loaded";

    MapLayerRenderData unnamed(&mRenderer, &files, 4, SampleStyle_Blob, nullptr, nullptr, nullptr,
                               MapLayerColor{1, 1, 1, 1});
    EXPECT_EQ(zarntest::CountAssertReports("mask_atlas_filename"), 1u);
    EXPECT_EQ(unnamed.GetFreeIndex(), 0u);
    mRenderer.GetTextureManager()->Release(mask);
    mRenderer.GetTextureManager()->Release(noise);
}

// A built chunk knows its opaque vertices and how many of them are mask-opaque, as the chunk's build gave them.
TEST_F(MapLayerBuildTest, AChunkCountsItsOpaqueAndMaskOpaqueVertices)
{
    TileGrid grid(20, 3);
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 20; ++x)
        {
            grid.GetTile(x, y)->mType = 3;
            grid.GetTile(x, y)->mFlags = uint8_t(x % 3 == 0 ? 1 : 0);
        }
    Layer layer(3, SampleStyle_Blob, FullAtlas(kOpaqueAlternatives));
    layer.data.SetMaskCoverage(HalfOpaqueMask());
    layer.data.Build(&mRenderer, mLayout, grid, nullptr);
    ASSERT_EQ(layer.data.GetChunks().size(), 2u);
    for (const auto& [key, chunk] : layer.data.GetChunks())
    {
        std::vector<MapVertex> opaque, alpha;
        zarn::AABB bounds;
        uint32_t maskOpaque = 0;
        layer.data.BuildChunkVertices(grid, nullptr, key, 0, opaque, alpha, bounds, &maskOpaque);
        EXPECT_EQ(chunk.mVertexCount, uint32_t(opaque.size())) << key;
        EXPECT_EQ(chunk.mMaskOpaqueVertexCount, maskOpaque) << key;
    }
    // Columns 0, 3, .., 15 in the first chunk, 18 in the second, two rows each.
    EXPECT_EQ(layer.data.GetChunks().at(0).mMaskOpaqueVertexCount, 6u * 2u * 6u);
    EXPECT_EQ(layer.data.GetChunks().at(1).mMaskOpaqueVertexCount, 6u * 2u);
    EXPECT_EQ(layer.data.GetChunks().at(1).mVertexCount, 6u * 2u * 4u);
    layer.data.ClearChunks(&mRenderer);
}

TEST_F(MapLayerBuildTest, EditsRebuildTheChunksAcrossTheBorderTheyTouch)
{
    TileGrid grid(40, 40);
    for (int y = 0; y < 40; ++y)
        for (int x = 0; x < 40; ++x)
            grid.GetTile(x, y)->mType = 3;
    Layer layer(3);
    layer.data.Build(&mRenderer, mLayout, grid, nullptr);
    ASSERT_EQ(layer.data.GetChunks().size(), 9u);
    const struct
    {
        int32_t x, y;
        std::vector<int32_t> rebuilt; // chunk keys, 3 across
    } cases[] = {
        {16, 0, {0, 1}}, {17, 0, {1}}, {15, 15, {0, 1, 3, 4}}, {39, 39, {8}}, {16, 32, {3, 4, 6, 7}},
        {-1, 0, {}},     {40, 3, {}},
    };
    for (const auto& c : cases)
    {
        const std::map<int32_t, ResourceHandle> before = Buffers(layer.data);
        layer.data.RebuildAt(&mRenderer, mLayout, c.x, c.y, grid, nullptr);
        const std::map<int32_t, ResourceHandle> after = Buffers(layer.data);
        ASSERT_EQ(after.size(), 9u);
        std::vector<int32_t> changed;
        for (const auto& [key, handle] : after)
            if (before.at(key) != handle)
                changed.push_back(key);
        EXPECT_EQ(changed, c.rebuilt) << c.x << "," << c.y;
    }
    layer.data.ClearChunks(&mRenderer);
    EXPECT_TRUE(layer.data.GetChunks().empty());
}

} // namespace
