// The ground's tiles of a mask opaque over them, drawn without reading the mask, against the same ground drawn
// reading it everywhere, for real on the OpenGL back end under SDL's offscreen driver: the frames are the same,
// byte for byte, over opaque and partly transparent masks, the edges of a tile's footprint, a tint that is not
// opaque, and the sample's mask atlas with its transitions.

#include "gamelib/tests/map_ground_gl_fixture.h"

#include "assets/image.h"
#include "assets/tex_writer.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace
{

// A picture as a version-1 ".tex" file, the form the asset tools give the ground's masks and noises.
std::string GroundTexFile(uint32_t width, uint32_t height,
                          const std::function<void(uint32_t, uint32_t, uint8_t*)>& paint)
{
    zarnassets::Image image;
    image.width = width;
    image.height = height;
    image.rgba.assign(size_t(width) * height * 4, 255);
    for (uint32_t y = 0; y < height; ++y)
        for (uint32_t x = 0; x < width; ++x)
            paint(x, y, image.Pixel(x, y));
    std::string bytes, error;
    EXPECT_TRUE(zarnassets::WriteTex(image, zarnassets::TexEncoding::Bgra8, bytes, error)) << error;
    return bytes;
}

std::string SampleLevelFile(const char* name)
{
    std::string bytes, error;
    const std::filesystem::path path = std::filesystem::path(ZARN_SOURCE_DIR) / "data" / "levels" / name;
    EXPECT_TRUE(zarnassets::ReadWholeFile(path.string(), bytes, error)) << error;
    return bytes;
}

// One atlas element over the rectangle (in texels of an 8 x 8 mask) for the full tile, variant 0.
std::string OneElementAtlas(float u1, float v1, float u2, float v2)
{
    return "<Atlas><Texture filename='mask.tex'/><Elements><Element name='1' u1='" + std::to_string(u1 / 8) +
           "' v1='" + std::to_string(v1 / 8) + "' u2='" + std::to_string(u2 / 8) + "' v2='" + std::to_string(v2 / 8) +
           "'/></Elements></Atlas>";
}

// Noise of varied colours, so that any difference in where or how a tile is read shows.
void VariedNoise(uint32_t x, uint32_t y, uint8_t* pixel)
{
    pixel[0] = uint8_t(40 + 50 * x + 7 * y);
    pixel[1] = uint8_t(200 - 30 * y + 3 * x);
    pixel[2] = uint8_t(90 + 20 * ((x + y) % 5));
}

class MapGroundMaskGlTest : public maptest::MapGroundGlTest
{
protected:
    void TearDown() override
    {
        MapRenderer::SetMaskOpaqueDrawsEnabled(true);
        MapGroundGlTest::TearDown();
    }

    ResourceHandle AddTexture(const std::string& bytes, const char* name)
    {
        const ResourceHandle handle = mRenderer.CreateTextureFromMemory(uint32_t(bytes.size()), bytes.data(), name);
        EXPECT_NE(handle, INVALID_RESOURCE_HANDLE) << name;
        mTextures.push_back(handle);
        return handle;
    }

    // A layer of the type over the grid, its mask's coverage read from the mask file's bytes as the game reads
    // them from the file.
    MapLayerRenderData& AddLayer(uint8_t type, const std::string& maskFile, const std::string& atlas,
                                 const char* noise, const MapLayerColor& tint, const TileGrid& grid,
                                 const TilePriorities* priorities)
    {
        // A name of its own each time: a texture made under a known name is the one already there.
        const std::string maskName = "mask" + std::to_string(mMasksMade++) + ".tex";
        AddTexture(maskFile, maskName.c_str());
        auto* layer =
            new MapLayerRenderData(&mRenderer, nullptr, type, SampleStyle_Blob, "mask.xml", maskName.c_str(), noise,
                                   tint);
        layer->SetMaskCoverage(GroundMaskCoverage::FromTexFile(maskFile.data(), maskFile.size()));
        EXPECT_TRUE(layer->LoadElements(atlas.c_str()));
        layer->Build(&mRenderer, mMap->GetVertexLayout(), grid, priorities);
        mLayers.push_back(mManager.GetLayers().InsertNamed(layer, maskName.c_str()));
        return *layer;
    }

    std::vector<uint8_t> Draw(bool maskOpaqueDraws)
    {
        MapRenderer::SetMaskOpaqueDrawsEnabled(maskOpaqueDraws);
        RenderAndCapture();
        EXPECT_EQ(mCallback.mWidth, kWidth);
        EXPECT_EQ(mCallback.mHeight, kHeight);
        return mCallback.mPixels;
    }

    static uint32_t MaskOpaqueVertices(const MapLayerRenderData& layer)
    {
        uint32_t count = 0;
        for (const auto& [key, chunk] : layer.GetChunks())
            count += chunk.mMaskOpaqueVertexCount;
        return count;
    }

    int mMasksMade = 0;
};

TEST_F(MapGroundMaskGlTest, TilesOfAnOpaqueMaskDrawnWithoutItLeaveTheBytesTheMaskedDrawLeaves)
{
    AddTexture(GroundTexFile(4, 4, VariedNoise), "noise.tex");
    const auto opaque = [](uint32_t, uint32_t, uint8_t*) {};
    const auto transparentAt = [](uint32_t column, uint32_t row)
    {
        return [column, row](uint32_t x, uint32_t y, uint8_t* pixel)
        {
            if (x == column && y == row)
                pixel[3] = 0;
        };
    };
    struct Case
    {
        const char* what;
        std::function<void(uint32_t, uint32_t, uint8_t*)> mask;
        std::string atlas;
        float tintAlpha;
        bool maskOpaque;
    };
    const Case cases[] = {
        {"an opaque mask", opaque, OneElementAtlas(0, 0, 8, 8), 1.0f, true},
        {"an opaque mask under a tint of alpha 0.5", opaque, OneElementAtlas(0, 0, 8, 8), 0.5f, true},
        {"a transparent texel the element's left edge reads weigh", transparentAt(1, 4), OneElementAtlas(2, 2, 6, 6),
         1.0f, false},
        {"a transparent texel the element's bottom edge reads weigh", transparentAt(3, 6),
         OneElementAtlas(2, 2, 6, 6), 1.0f, false},
        {"a transparent texel beyond the element's footprint", transparentAt(0, 4), OneElementAtlas(2, 2, 6, 6), 1.0f,
         true},
        {"a partly transparent mask", [](uint32_t x, uint32_t y, uint8_t* pixel) { pixel[3] = uint8_t(255 - 9 * (x + y)); },
         OneElementAtlas(0, 0, 8, 8), 1.0f, false},
        {"an almost opaque texel inside", [](uint32_t x, uint32_t y, uint8_t* pixel) { pixel[3] = x == 4 && y == 3 ? 254 : 255; },
         OneElementAtlas(2, 2, 6, 6), 1.0f, false},
    };
    // A 2 x 2 map: 8 x 8 world units about the origin, its edges and the tiles' inside in view.
    TileGrid grid(2, 2);
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 2; ++x)
            grid.GetTile(x, y)->mType = 1;
    // Each of the three effects that have a mask-opaque form: the ground shadow read, the entities' shadow read
    // too, and neither read over shadow textures that hold only their clear colours.
    const auto shade = [](uint8_t value) { return [value](uint32_t, uint32_t, uint8_t* p) { p[0] = p[1] = p[2] = value; }; };
    const ResourceHandle groundShadow = AddTexture(GroundTexFile(2, 2, shade(150)), "ground_shadow.tex");
    const ResourceHandle entityShadow = AddTexture(GroundTexFile(2, 2, shade(90)), "entity_shadow.tex");
    const ResourceHandle white = AddTexture(GroundTexFile(2, 2, shade(255)), "white.tex");
    const struct
    {
        const char* effect;
        ResourceHandle groundShadow, entityShadow;
        bool groundShadowClear;
    } effects[] = {
        {"base", groundShadow, INVALID_RESOURCE_HANDLE, false},
        {"shadowed", groundShadow, entityShadow, false},
        {"unshadowed", white, INVALID_RESOURCE_HANDLE, true},
    };
    for (const Case& test : cases)
    {
        for (ResourceHandle layer : mLayers)
            mManager.GetLayers().Release(layer);
        mLayers.clear();
        const MapLayerRenderData& layer = AddLayer(1, GroundTexFile(8, 8, test.mask), test.atlas, "noise.tex",
                                                   MapLayerColor{1, 0.8f, 0.9f, test.tintAlpha}, grid, nullptr);
        EXPECT_EQ(MaskOpaqueVertices(layer) > 0, test.maskOpaque) << test.what;
        for (const auto& effect : effects)
        {
            mMap->SetGroundShadowTexture(effect.groundShadow);
            mMap->SetEntityShadowTexture(effect.entityShadow);
            mMap->SetGroundShadowClear(effect.groundShadowClear);
            const std::vector<uint8_t> masked = Draw(false);
            const std::vector<uint8_t> unmasked = Draw(true);
            ASSERT_EQ(masked.size(), unmasked.size()) << test.what;
            EXPECT_TRUE(masked == unmasked) << test.what << ", " << effect.effect;
            const uint8_t* centre = mCallback.At(kWidth / 2, kHeight / 2);
            EXPECT_GT(centre[0] + centre[1] + centre[2], 0) << test.what << ", " << effect.effect << ": drawn";
        }
    }
}

// The sample's mask atlas and noises over two layers, the higher's transitions over the lower's tiles, seen from
// far enough up for many tiles: the full tiles are mask-opaque and the frame is the same.
TEST_F(MapGroundMaskGlTest, TheSamplesGroundDrawnWithoutReadingItsOpaqueMaskLeavesTheSameBytes)
{
    AddTexture(SampleLevelFile("dirt_noise.tex"), "levels/dirt_noise.tex");
    AddTexture(SampleLevelFile("grass_noise.tex"), "levels/grass_noise.tex");
    const std::string mask = SampleLevelFile("ground_blob.tex");
    const std::string atlas = SampleLevelFile("ground_blob.xml");
    ASSERT_FALSE(mask.empty());
    ASSERT_FALSE(GroundMaskCoverage::FromTexFile(mask.data(), mask.size()).IsEmpty()) << "the sample's mask is read";
    constexpr uint8_t kGrass = 1, kDirt = 2;
    TileGrid grid(12, 10);
    for (int y = 0; y < 10; ++y)
        for (int x = 0; x < 12; ++x)
        {
            const bool path = y == 4 + (x / 3) % 3 || y == 5 + (x / 3) % 3 || (x - 8) * (x - 8) + (y - 2) * (y - 2) < 5;
            grid.GetTile(x, y)->mType = path ? kDirt : kGrass;
            grid.GetTile(x, y)->mFlags = uint8_t((x * 7 + y * 3) % 16);
        }
    // As the map orders them: the first layer (dirt) lowest.
    const TilePriorities priorities = {{kDirt, 2}, {kGrass, 3}};
    const MapLayerRenderData& dirt =
        AddLayer(kDirt, mask, atlas, "levels/dirt_noise.tex", MapLayerColor{1, 1, 1, 1}, grid, &priorities);
    const MapLayerRenderData& grass =
        AddLayer(kGrass, mask, atlas, "levels/grass_noise.tex", MapLayerColor{1, 1, 1, 1}, grid, &priorities);
    for (const MapLayerRenderData* layer : {&dirt, &grass})
        for (const auto& [key, chunk] : layer->GetChunks())
            EXPECT_EQ(chunk.mMaskOpaqueVertexCount, chunk.mVertexCount) << "every full tile is mask-opaque";
    EXPECT_GT(MaskOpaqueVertices(dirt), 0u);
    EXPECT_GT(MaskOpaqueVertices(grass), 0u);
    const std::string white = GroundTexFile(2, 2, [](uint32_t, uint32_t, uint8_t*) {});
    mMap->SetGroundShadowTexture(AddTexture(white, "white.tex"));
    mMap->SetGroundShadowClear(true);

    // Low and slanted, as the sample's camera looks, and then from straight above.
    const struct
    {
        zarn::Vector3 position, direction, up;
    } cameras[] = {
        {{2, 18, -26}, {0, -0.6f, 0.8f}, {0, 0.8f, 0.6f}},
        {{0, 40, 0}, {0, -1, 0}, {0, 0, 1}},
    };
    for (const auto& [position, direction, up] : cameras)
    {
        mCamera.SetPosition(position);
        mCamera.SetDirection(direction);
        mCamera.SetUp(up);
        mView = SceneRenderView(mCamera.GetProjectionMatrix(), mCamera.GetViewMatrix());
        const std::vector<uint8_t> masked = Draw(false);
        const std::vector<uint8_t> unmasked = Draw(true);
        ASSERT_EQ(masked.size(), unmasked.size());
        EXPECT_TRUE(masked == unmasked) << "camera at " << position.y;
        const uint8_t* centre = mCallback.At(kWidth / 2, kHeight / 2);
        EXPECT_GT(centre[0] + centre[1] + centre[2], 0) << "the ground is drawn, camera at " << position.y << " " << int(centre[3]);
    }
}

} // namespace
