// Brightness maps: a region of a loaded atlas with a value, the texture they hold on to, and the lookups that
// fail without changing what was set.

#include "atlas_fixture.h"

#include "game/render/brightness_map.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace
{

using atlastest::AtlasTest;
using atlastest::AtlasXml;
using atlastest::SmallTexture;

// Sets brightness maps from the regions of a small two-region atlas that the fixture writes and
// loads, then watches the map's four parameters, its names and the texture it holds.
// SetBrightnessMap looks up the atlas and region, and the tests follow the texture's lifetime
// through the texture manager, which finds it by path only while something still holds it.
// TearDown releases whatever handle is in mAtlas, so a test that releases the atlas early has to
// load one again before it ends.
class BrightnessMapTest : public AtlasTest
{
protected:
    void SetUp() override
    {
        AtlasTest::SetUp();
        mData.Write("images/ui.tex", SmallTexture());
        mData.Write("images/ui.xml", AtlasXml("ui.tex", {"glow", "shade"}));
        mAtlas = Atlases().Load("images/ui.xml", true, true);
        ASSERT_NE(mAtlas, INVALID_RESOURCE_HANDLE);
    }

    void TearDown() override
    {
        // Goes before the base tear-down, because the atlas manager belongs to the base fixture.
        Atlases().Release(mAtlas);
        AtlasTest::TearDown();
    }

    // Copies the four floats so that a mismatch prints them together. The first three change with
    // the region, and the last is the value given to SetBrightnessMap.
    std::vector<float> Params(const BrightnessMap& map) { return {map.GetParams(), map.GetParams() + 4}; }

    ResourceHandle mAtlas = INVALID_RESOURCE_HANDLE;
};

TEST_F(BrightnessMapTest, ARegionOfALoadedAtlasGivesTheTextureAndItsParameters)
{
    BrightnessMap map;
    EXPECT_FALSE(map.IsSet());
    EXPECT_EQ(map.GetTextureHandle(), INVALID_RESOURCE_HANDLE);

    // The atlas's texture was deferred: the map loads it.
    ASSERT_TRUE(map.SetBrightnessMap(&Atlases(), "Image", "images/ui.xml", "shade", 0.75f));
    EXPECT_TRUE(map.IsSet());
    // The atlas names its texture as ui.tex, and it is found under the atlas's own folder.
    const ResourceHandle texture = mTextures->FindHandle("images/ui.tex");
    ASSERT_NE(texture, INVALID_RESOURCE_HANDLE);
    EXPECT_EQ(map.GetTextureHandle(), texture);
    EXPECT_EQ(Params(map), (std::vector<float>{0.25f, 0.5f, 0.5f, 0.75f}));
    EXPECT_EQ(map.GetAtlasName().GetHash(), HashString("images/ui.xml"));
    EXPECT_EQ(map.GetRegionName().GetHash(), HashString("shade"));

    // The same atlas and region again change the value only; no lookup is made, so it holds even once the
    // atlas is gone.
    Atlases().Release(mAtlas);
    // The names differ from the stored ones only in case and must still match. Taken as a new
    // atlas, they would need a lookup, which fails now that the atlas is released.
    EXPECT_TRUE(map.SetBrightnessMap(&Atlases(), "Image", "images/UI.xml", "Shade", 0.25f));
    EXPECT_EQ(Params(map), (std::vector<float>{0.25f, 0.5f, 0.5f, 0.25f}));
    // Gives TearDown a live handle to release.
    mAtlas = Atlases().Load("images/ui.xml", true, true);
}

TEST_F(BrightnessMapTest, AnUnknownAtlasOrRegionLeavesTheMapAsItWas)
{
    BrightnessMap map;
    ASSERT_TRUE(map.SetBrightnessMap(&Atlases(), "Image", "images/ui.xml", "glow", 0.5f));
    const ResourceHandle texture = map.GetTextureHandle();

    // Both failing calls pass 0.1, which must not reach the parameters: the last one stays 0.5
    // below.
    EXPECT_FALSE(map.SetBrightnessMap(&Atlases(), "Image", "images/none.xml", "glow", 0.1f));
    EXPECT_EQ(mLog.Count("Image:SetBrightnessMap: atlas 'images/none.xml' doesn't exist!"), 1u);
    EXPECT_FALSE(map.SetBrightnessMap(&Atlases(), "Text", "images/ui.xml", "missing", 0.1f));
    EXPECT_EQ(mLog.Count("Text:SetBrightnessMap: atlas region 'missing' in 'images/ui.xml' doesn't exist!"), 1u);
    EXPECT_TRUE(map.IsSet());
    EXPECT_EQ(map.GetTextureHandle(), texture);
    EXPECT_EQ(Params(map), (std::vector<float>{0.0f, 0.5f, 0.25f, 0.5f}));
    EXPECT_EQ(map.GetRegionName().GetHash(), HashString("glow"));

    BrightnessMap unset;
    EXPECT_FALSE(unset.SetBrightnessMap(&Atlases(), "Image", "images/none.xml", "glow", 0.1f));
    EXPECT_FALSE(unset.IsSet());
}

TEST_F(BrightnessMapTest, TheMapKeepsItsTextureAfterTheAtlasGoes)
{
    // On the heap so that the map can be destroyed in mid-test while the texture manager is still
    // there to ask.
    auto map = std::make_unique<BrightnessMap>();
    ASSERT_TRUE(map->SetBrightnessMap(&Atlases(), "Image", "images/ui.xml", "glow", 1.0f));
    const ResourceHandle texture = map->GetTextureHandle();
    Atlases().Release(mAtlas);
    EXPECT_EQ(mTextures->FindHandle("images/ui.tex"), texture);
    EXPECT_NE(mTextures->GetTexture(texture), nullptr);

    // Moving the map to another atlas gives the old texture back.
    mData.Write("images/hud.tex", SmallTexture());
    mData.Write("images/hud.xml", AtlasXml("hud.tex", {"glow"}));
    // The old handle was released above, so overwriting mAtlas loses no reference.
    mAtlas = Atlases().Load("images/hud.xml", true, false);
    ASSERT_TRUE(map->SetBrightnessMap(&Atlases(), "Image", "images/hud.xml", "glow", 1.0f));
    EXPECT_EQ(mTextures->FindHandle("images/ui.tex"), INVALID_RESOURCE_HANDLE);
    EXPECT_EQ(map->GetTextureHandle(), mTextures->FindHandle("images/hud.tex"));

    Atlases().Release(mAtlas);
    EXPECT_NE(mTextures->FindHandle("images/hud.tex"), INVALID_RESOURCE_HANDLE);
    map.reset();
    EXPECT_EQ(mTextures->FindHandle("images/hud.tex"), INVALID_RESOURCE_HANDLE);
    mAtlas = Atlases().Load("images/ui.xml", true, true);
}

} // namespace
