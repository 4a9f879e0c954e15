// The sample ground as the build writes it, drawn for real on the OpenGL back end: its plain textures load,
// the dirt layer fills under the grass, and the mask atlases' pictures lie the way their tiles sample them:
// in corner style a grass edge covers the grass side of a mixed corner and leaves the dirt side; in blob style
// (the scene's) the grass bleeds over the border of the dirt tile beside it, and only cliff tiles are shaded.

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

// The two mask atlases the build writes, by their file names without extension.
constexpr const char* kCornerMasks = "levels/ground_mask";
constexpr const char* kBlobMasks = "levels/ground_blob";

// Seen straight down onto the origin, where the two halves meet.
class SampleGroundGlTest : public maptest::MapGroundGlTest
{
protected:
    void SetUp() override
    {
        MapGroundGlTest::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        BuildGround(SampleStyle_Corner, kCornerMasks, {});
    }

    // The ground in the style, with the atlas of that stem; the tiles listed are cliffs.
    void BuildGround(int32_t style, const std::string& masks, const std::vector<std::pair<int, int>>& cliffs)
    {
        const std::string maskTexture = masks + ".tex";
        for (const char* name : {maskTexture.c_str(), "levels/grass_noise.tex", "levels/dirt_noise.tex"})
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
        for (const auto& [x, y] : cliffs)
            grid.GetTile(x, y)->mFlags |= Tile::kCliff;
        const TilePriorities priorities = {{kDirt, 1}, {kGrass, 2}};
        std::string atlas;
        const std::string atlasFile = masks + ".xml";
        ASSERT_TRUE(zarnassets::ReadWholeFile(ZARN_SOURCE_DIR "/data/" + atlasFile, atlas, error)) << error;
        for (const auto& [type, noise] :
             {std::pair{kDirt, "levels/dirt_noise.tex"}, std::pair{kGrass, "levels/grass_noise.tex"}})
        {
            auto* layer = new MapLayerRenderData(&mRenderer, nullptr, type, style, atlasFile.c_str(),
                                                 maskTexture.c_str(), noise, MapLayerColor{1, 1, 1, 1});
            ASSERT_TRUE(layer->LoadElements(atlas.c_str()));
            layer->Build(&mRenderer, mMap->GetVertexLayout(), grid, &priorities);
            mLayers.push_back(mManager.GetLayers().InsertNamed(layer, noise));
        }
    }

    // Drops the ground's layers and textures, for another to be built.
    void ClearGround()
    {
        for (ResourceHandle layer : mLayers)
            mManager.GetLayers().Release(layer);
        mLayers.clear();
        for (ResourceHandle texture : mTextures)
            mRenderer.GetTextureManager()->Release(texture);
        mTextures.clear();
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

// The noise pictures' ramps (corner tiles draw at the ground shader's 0.6 of full brightness, as cliffs do):
// dirt is brown, red over green over blue, and grass green well above both.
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

// The scene's ground: blob tiles mark only the tiles whose cliff bit is set, so the meadow draws at the noise's
// full brightness, a cliff tile at the ground effect's cliff shade, and the grass bleeds over the dirt tile's
// side that borders it (tile 3 spans x -6 to -2, the first grass tile from -2).
class SampleBlobGroundGlTest : public SampleGroundGlTest
{
protected:
    void SetUp() override
    {
        MapGroundGlTest::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        BuildGround(SampleStyle_Blob, kBlobMasks, {});
    }
};

TEST_F(SampleBlobGroundGlTest, TheMeadowIsNoCliffAndTheGrassBleedsOverTheDirtTilesBorder)
{
    RenderAndCapture();
    ASSERT_EQ(mCallback.mWidth, kWidth);
    const std::vector<int> dirt = SeenAt(-8);
    const std::vector<int> grass = SeenAt(8);
    EXPECT_TRUE(IsDirt(dirt)) << Describe(dirt);
    EXPECT_TRUE(IsGrass(grass)) << Describe(grass);
    EXPECT_TRUE(IsDirt(SeenAt(-5))) << Describe(SeenAt(-5));
    EXPECT_TRUE(IsGrass(SeenAt(-2.3f))) << "the grass's edge over the dirt tile: " << Describe(SeenAt(-2.3f));

    // The same ground with the tiles under those points marked as cliffs (rows 1 and 2 hold the middle row).
    ClearGround();
    BuildGround(SampleStyle_Blob, kBlobMasks, {{2, 1}, {2, 2}, {6, 1}, {6, 2}});
    RenderAndCapture();
    const std::vector<int> dirtCliff = SeenAt(-8);
    const std::vector<int> grassCliff = SeenAt(8);
    for (int c = 0; c < 3; ++c)
    {
        EXPECT_NEAR(dirtCliff[c], dirt[c] * 0.6, 4) << "channel " << c << ": " << Describe(dirtCliff);
        EXPECT_NEAR(grassCliff[c], grass[c] * 0.6, 4) << "channel " << c << ": " << Describe(grassCliff);
    }
}

} // namespace
