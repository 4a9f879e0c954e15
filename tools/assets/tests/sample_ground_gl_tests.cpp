// The sample ground as the build writes it, drawn for real on the OpenGL back end: its plain textures load,
// the dirt layer fills under the grass, and the mask atlas's corner pictures lie the way the corner tiles
// sample them, so that a grass edge covers the grass side of a mixed corner and leaves the dirt side.

#include "gamelib/tests/map_ground_gl_fixture.h"

#include "assets/image.h"
#include "assets/tex_writer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

namespace
{

constexpr uint8_t kGrass = 1;
constexpr uint8_t kDirt = 2;
constexpr const char* kMaskAtlas = "levels/ground_mask.xml";

// Seen straight down onto the origin, where the two halves meet.
class SampleGroundGlTest : public maptest::MapGroundGlTest
{
protected:
    void SetUp() override
    {
        MapGroundGlTest::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        for (const char* name : {"levels/ground_mask.tex", "levels/grass_noise.tex", "levels/dirt_noise.tex"})
            mTextures.push_back(Load(name));
        zarnassets::Image white;
        white.width = 2;
        white.height = 2;
        white.rgba.assign(16, 255);
        std::string whiteTex;
        std::string error;
        ASSERT_TRUE(zarnassets::WriteTex(white, zarnassets::TexEncoding::Bgra8, whiteTex, error)) << error;
        mTextures.push_back(mRenderer.CreateTextureFromMemory(uint32_t(whiteTex.size()), whiteTex.data(), "white.tex"));
        // Nothing in shadow: the ground-shadow texture is white.
        mMap->SetGroundShadowTexture(mTextures[3]);

        // 8 x 4 tiles, dirt in the west half and grass in the east, layered as the sample scene layers them.
        TileGrid grid(8, 4);
        for (int y = 0; y < 4; ++y)
            for (int x = 0; x < 8; ++x)
                grid.GetTile(x, y)->mType = x < 4 ? kDirt : kGrass;
        const TilePriorities priorities = {{kDirt, 1}, {kGrass, 2}};
        std::string atlas;
        ASSERT_TRUE(zarnassets::ReadWholeFile(ZARN_SOURCE_DIR "/data/levels/ground_mask.xml", atlas, error)) << error;
        for (const auto& [type, noise] :
             {std::pair{kDirt, "levels/dirt_noise.tex"}, std::pair{kGrass, "levels/grass_noise.tex"}})
        {
            auto* layer = new MapLayerRenderData(&mRenderer, nullptr, type, SampleStyle_Corner, kMaskAtlas,
                                                 "levels/ground_mask.tex", noise, MapLayerColor{1, 1, 1, 1});
            ASSERT_TRUE(layer->LoadElements(atlas.c_str()));
            layer->Build(&mRenderer, mMap->GetVertexLayout(), grid, &priorities);
            mLayers.push_back(mManager.GetLayers().InsertNamed(layer, noise));
        }
    }

    ResourceHandle Load(const char* name)
    {
        std::string bytes;
        std::string error;
        EXPECT_TRUE(zarnassets::ReadWholeFile(std::string(ZARN_SOURCE_DIR "/data/") + name, bytes, error)) << error;
        const ResourceHandle handle = mRenderer.CreateTextureFromMemory(uint32_t(bytes.size()), bytes.data(), name);
        EXPECT_NE(handle, INVALID_RESOURCE_HANDLE) << name;
        return handle;
    }

    // The captured pixel where the ground point (x, 0, 0) is seen, as R, G, B.
    std::vector<int> SeenAt(float x)
    {
        const zarn::Vector2 ndc = mCamera.WorldToScreen(zarn::Vector3(x, 0, 0));
        const int column = std::clamp(int((ndc.x + 1) * 0.5f * kWidth), 0, kWidth - 1);
        const uint8_t* pixel = mCallback.At(column, kHeight / 2);
        return {pixel[2], pixel[1], pixel[0]};
    }
};

// The noise pictures' ramps (corner tiles draw at the ground shader's 0.6 of full brightness): dirt is brown,
// red over green over blue, and grass green well above both.
bool IsDirt(const std::vector<int>& rgb)
{
    return rgb[0] > 55 && rgb[0] > rgb[1] + 10 && rgb[1] > rgb[2] + 10;
}
bool IsGrass(const std::vector<int>& rgb)
{
    return rgb[1] > 55 && rgb[1] > rgb[0] + 15 && rgb[1] > rgb[2] + 25;
}

std::string Describe(const std::vector<int>& rgb)
{
    return std::to_string(rgb[0]) + ", " + std::to_string(rgb[1]) + ", " + std::to_string(rgb[2]);
}

TEST_F(SampleGroundGlTest, DirtFillsUnderTheGrassAndTheGrassEdgeCoversOnlyItsOwnSideOfACorner)
{
    RenderAndCapture();
    ASSERT_EQ(mCallback.mWidth, kWidth);
    ASSERT_EQ(mCallback.mHeight, kHeight);
    // Well inside each half.
    EXPECT_TRUE(IsDirt(SeenAt(-8))) << Describe(SeenAt(-8));
    EXPECT_TRUE(IsGrass(SeenAt(8))) << Describe(SeenAt(8));
    // The corners between the last dirt column's centre (x -4) and the first grass column's (x 0) are half
    // dirt, half grass: dirt on the west side, grass on the east, the edge in between.
    EXPECT_TRUE(IsDirt(SeenAt(-3.5f))) << Describe(SeenAt(-3.5f));
    EXPECT_TRUE(IsGrass(SeenAt(-0.5f))) << Describe(SeenAt(-0.5f));
}

} // namespace
