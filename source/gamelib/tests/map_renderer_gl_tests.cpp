// The map renderer rendering for real on the OpenGL back end under SDL's offscreen driver: a layer's chunk seen
// from straight above is the noise colour times the tint where the mask is opaque, lit by the light pass's
// texture (the ambient colour with the lights added), darkened by the ground-shadow texture, and the rest of the
// frame is untouched.

#include "gamelib/tests/map_ground_gl_fixture.h"

#include "support/texture_files.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

namespace
{

// A 2 x 2 ".tex" file of one colour, R, G, B, A.
std::string SolidTexture(uint8_t r, uint8_t g, uint8_t b, uint8_t a)
{
    // Stored B, G, R, A, the layout the texture files use for plain pixels.
    zarntest::DdsLayout layout = zarntest::PixelLayout(0x41, 32, 0x00ff0000u, 0x0000ff00u, 0x000000ffu, 0xff000000u, 4);
    layout.width = 2;
    layout.height = 2;
    for (int i = 0; i < 4; ++i)
        layout.payload += std::string{char(b), char(g), char(r), char(a)};
    return zarntest::QtexContainer(3, 2, 2, zarntest::DdsFile(layout));
}

// The map filling the middle of the frame.
class MapRendererGlTest : public maptest::MapGroundGlTest
{
protected:
    void SetUp() override
    {
        MapGroundGlTest::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        mTextures = {Texture("mask.tex", 255, 255, 255, 255), Texture("noise.tex", 200, 100, 50, 255),
                     Texture("white.tex", 255, 255, 255, 255), Texture("grey.tex", 128, 128, 128, 255),
                     Texture("black.tex", 0, 0, 0, 255)};
        // A 2 x 2 map: 8 x 8 world units about the origin.
        TileGrid grid(2, 2);
        for (int y = 0; y < 2; ++y)
            for (int x = 0; x < 2; ++x)
                grid.GetTile(x, y)->mType = 1;
        auto* layer = new MapLayerRenderData(&mRenderer, nullptr, 1, SampleStyle_Blob, "mask.xml", "mask.tex",
                                             "noise.tex", MapLayerColor{1, 0.5f, 1, 1});
        layer->LoadElements("<Atlas><Texture filename='mask.tex'/><Elements>"
                            "<Element name='1' u1='0' v1='0' u2='1' v2='1'/></Elements></Atlas>");
        layer->Build(&mRenderer, mMap->GetVertexLayout(), grid, nullptr);
        mLayers.push_back(mManager.GetLayers().InsertNamed(layer, "mask.xml"));
    }

    ResourceHandle Texture(const char* name, uint8_t r, uint8_t g, uint8_t b, uint8_t a)
    {
        const std::string bytes = SolidTexture(r, g, b, a);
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

TEST_F(MapRendererGlTest, TheGroundIsTheTintedNoiseWhereTheMaskIsAndTheShadowDarkensIt)
{
    mMap->SetGroundShadowTexture(mTextures[2]);
    RenderAndCapture();
    ASSERT_EQ(mCallback.mWidth, kWidth);
    ASSERT_EQ(mCallback.mHeight, kHeight);
    const uint8_t* centre = mCallback.At(kWidth / 2, kHeight / 2);
    // Noise (200, 100, 50) times the tint (1, 0.5, 1); the screenshot's bytes are B, G, R, A.
    EXPECT_NEAR(centre[2], 200, 3) << "red";
    EXPECT_NEAR(centre[1], 50, 3) << "green";
    EXPECT_NEAR(centre[0], 50, 3) << "blue";
    const std::vector<uint8_t> corner(mCallback.At(0, 0), mCallback.At(0, 0) + 3);

    mMap->SetGroundShadowTexture(mTextures[3]);
    RenderAndCapture();
    const uint8_t* shaded = mCallback.At(kWidth / 2, kHeight / 2);
    EXPECT_NEAR(shaded[2], 100, 4) << "half as bright under the grey ground shadow";
    EXPECT_NEAR(shaded[1], 25, 4);
    // The map covers the middle only: the left edge of the frame is the same as without it.
    EXPECT_EQ(std::vector<uint8_t>(mCallback.At(0, 0), mCallback.At(0, 0) + 3), corner);
    EXPECT_NE(int(mCallback.At(0, 0)[2]), int(shaded[2]));
}

// With shadows on, the ground draws with the entities' shadow texture as well. The shadow pass clears that
// texture to opaque black where nothing casts a shadow: there the ground keeps its colour; where a caster
// covers it fully (white), it goes dark, and half a shadow halves it.
TEST_F(MapRendererGlTest, TheEntityShadowTextureDarkensTheGroundOnlyWhereCastersCoverIt)
{
    mMap->SetGroundShadowTexture(mTextures[2]);
    const struct
    {
        const char* what;
        ResourceHandle shadow;
        int red, green, blue;
    } cases[] = {
        {"no shadow cast (the shadow pass's opaque black)", mTextures[4], 200, 50, 50},
        {"half a shadow", mTextures[3], 100, 25, 25},
        {"a full shadow", mTextures[2], 0, 0, 0},
    };
    for (const auto& c : cases)
    {
        mMap->SetEntityShadowTexture(c.shadow);
        RenderAndCapture();
        ASSERT_EQ(mCallback.mWidth, kWidth);
        const uint8_t* centre = mCallback.At(kWidth / 2, kHeight / 2);
        EXPECT_NEAR(centre[2], c.red, 4) << c.what;
        EXPECT_NEAR(centre[1], c.green, 4) << c.what;
        EXPECT_NEAR(centre[0], c.blue, 4) << c.what;
    }
}

// Where neither shadow texture holds more than its clear colour (the ground shadow white, the entities' black),
// the ground drawn without reading them is the same frame, byte for byte, as the one drawn through them.
TEST_F(MapRendererGlTest, GroundLeftUnshadowedOverClearShadowsIsTheSameFrame)
{
    mMap->SetGroundShadowTexture(mTextures[2]);
    mMap->SetEntityShadowTexture(mTextures[4]);
    RenderAndCapture();
    ASSERT_EQ(mCallback.mWidth, kWidth);
    const std::vector<uint8_t> shadowed = mCallback.mPixels;
    mMap->SetEntityShadowTexture(INVALID_RESOURCE_HANDLE);
    RenderAndCapture();
    const std::vector<uint8_t> groundShadowOnly = mCallback.mPixels;
    mMap->SetGroundShadowClear(true);
    RenderAndCapture();
    ASSERT_EQ(mCallback.mPixels.size(), shadowed.size());
    EXPECT_TRUE(mCallback.mPixels == shadowed) << "unshadowed against both shadows read";
    EXPECT_TRUE(groundShadowOnly == shadowed) << "the ground shadow alone against both";
    const uint8_t* centre = mCallback.At(kWidth / 2, kHeight / 2);
    EXPECT_NEAR(centre[2], 200, 3) << "the lit ground itself";
}

// The world is lit as the light pass leaves it: a dim ambient scales the whole ground, and a light brightens
// the ground where it falls, in its colour, while the ground away from it keeps the ambient alone.
TEST_F(MapRendererGlTest, TheGroundIsLitByTheAmbientColourAndBrighterWhereALightFalls)
{
    mMap->SetGroundShadowTexture(mTextures[2]);
    // Half the light everywhere: bytes R, G, B, A in memory.
    mAmbient = 0xFF808080u;
    RenderAndCapture();
    ASSERT_EQ(mCallback.mWidth, kWidth);
    // The map spans x -6 to 2: a point in each of its tiles, 4 units apart.
    const std::vector<int> west = SeenAt(-4.5f);
    const std::vector<int> east = SeenAt(-0.5f);
    for (const std::vector<int>* seen : {&west, &east})
    {
        EXPECT_NEAR((*seen)[0], 100, 4) << "the noise's red 200 under half the light";
        EXPECT_NEAR((*seen)[1], 25, 4);
        EXPECT_NEAR((*seen)[2], 25, 4);
    }

    // A white light over the west tile, whose quad reaches 3.7 units about its centre.
    cLightEmitterComponent* light = mScene.NewLight(-4.5f, 0);
    light->SetRadius(1);
    light->SetIntensity(0.5f);
    light->SetColor(1, 1, 1);
    RenderAndCapture();
    const std::vector<int> lit = SeenAt(-4.5f);
    EXPECT_GT(lit[0], 150) << "the light adds most of its white onto the ambient";
    EXPECT_GT(lit[1], 35);
    EXPECT_GT(lit[2], 35);
    const std::vector<int> unlit = SeenAt(-0.5f);
    EXPECT_NEAR(unlit[0], 100, 4) << "the ground the light does not reach keeps the ambient alone";
    EXPECT_NEAR(unlit[1], 25, 4);

    // A red light lights only the red of the ground.
    light->SetColor(1, 0, 0);
    RenderAndCapture();
    const std::vector<int> red = SeenAt(-4.5f);
    EXPECT_GT(red[0], 150);
    EXPECT_NEAR(red[1], 25, 4);
    EXPECT_NEAR(red[2], 25, 4);
}

} // namespace
