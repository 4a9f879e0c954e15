// Build textures with re-atlasing on: the material files of a loaded build go into the re-atlasser's cache,
// the re-atlas follows the loaded builds and remaps them, and unloading empties the cache again.

#include "animlib/anim_manager.h"
#include "animlib/anim_optimization.h"
#include "game/render/atlas_manager.h"
#include "renderlib/reatlasser.h"
#include "renderlib/tests/renderer_fixture.h"
#include "renderlib/texture.h"
#include "renderlib/texture_manager.h"
#include "support/anim_fixtures.h"
#include "support/test_support.h"
#include "support/texture_files.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace
{

using namespace zarntest;

// Wraps a square DDS image in the texture container, with a mip chain that runs down to 1x1. The
// container takes 16-bit sizes, so a side above 65535 would be cut short.
std::string Bc7Material(uint32_t size)
{
    // The fourCC DX10 makes a DDS reader take the pixel format from the extended header, so it has
    // to go together with dxgiFormat.
    DdsLayout layout;
    layout.fourCC = "DX10";
    layout.dxgiFormat = 98;
    layout.width = layout.height = size;
    // The count starts at one for the full-size level and adds one for each halving: 512 halves
    // nine times to reach 1, which gives 10 levels.
    uint32_t mips = 1;
    for (uint32_t s = size; s > 1; s >>= 1)
        ++mips;
    layout.mips = mips;
    return QtexContainer(2, uint16_t(size), uint16_t(size), DdsFile(layout));
}

class AnimReatlasTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_GT(zarn::MountDirectory(mData.Str().c_str(), "", false), 0);
        ASSERT_TRUE(mRenderer.InitializeOffMainThread());
        mManager = std::make_unique<AnimManager>(&mRenderer, &mDispatcher);
        mManager->SetAtlasManager(&mAtlases);
        SetAnimOptimizationLevel(2);
    }
    // The manager goes first, while the renderer it points to is still alive. The two flags are
    // globals that would otherwise carry over into the next test.
    void TearDown() override
    {
        mManager.reset();
        mRenderer.ReleaseReatlasTextures();
        sCollateAnims = false;
        sReatlasAnims = false;
    }
    bool LoggedContaining(const std::string& text) const
    {
        for (const std::string& line : mLog.Lines())
            if (line.find(text) != std::string::npos)
                return true;
        return false;
    }

    // Members are destroyed in reverse order, so the renderer and the atlases outlive the manager
    // that holds their addresses.
    systemlibtest::MainLogCapture mLog;
    TempDir mData;
    renderertest::RecordingGpu mGpu;
    renderertest::TestRenderer mRenderer;
    SystemEventDispatcher mDispatcher;
    AtlasManager mAtlases{&mRenderer};
    std::unique_ptr<AnimManager> mManager;
};

TEST_F(AnimReatlasTest, ALoadedBuildsTexturesArePackedPlacedAndRemappedAndLeaveWithTheBuild)
{
    BuildFixture build = MakeBuildFixture("hero", 2);
    build.materials = {"hero-0.tex", "hero-1.tex"};
    mData.Write("anim/hero/build.bin", WriteBuildFixture(build));
    mData.Write("anim/hero/hero-0.tex", Bc7Material(512));
    // Bytes that are no block-compressed chain cannot be collated: that material draws transparent.
    mData.Write("anim/hero/hero-1.tex", "not a texture");

    const ResourceHandle hero = mManager->Load("anim/hero", true, false);
    ASSERT_NE(hero, INVALID_RESOURCE_HANDLE);
    const Build& loaded = *mManager->GetResource(hero)->mBuild;
    ASSERT_EQ(loaded.mTextures.size(), 2u);
    const ResourceHandle material = loaded.mTextures[0];
    // This has to be fatal, because at() below would throw on a missing key.
    ASSERT_EQ(Reatlasser::GetAnimTextureCache().count(uint32_t(material)), 1u);
    EXPECT_EQ(Reatlasser::GetAnimTextureCache().at(uint32_t(material)).mName, "anim/hero/hero-0.tex");
    // The ten levels at 16 bytes for each 4x4 block, without any header: 262144 for 512x512, 65536
    // for 256x256 and so on, down to 16 each for 4x4, 2x2 and 1x1.
    EXPECT_EQ(Reatlasser::GetAnimTextureCache().at(uint32_t(material)).mSourceSize, 349552);
    // The build holds the placeholder, which has no GPU texture of its own.
    const Texture* placeholder = mRenderer.GetTextureManager()->GetTexture(material);
    ASSERT_NE(placeholder, nullptr);
    EXPECT_EQ(placeholder->GetTextureId(), -1);
    EXPECT_TRUE(LoggedContaining("anim/hero/hero-1.tex is no block-compressed texture and cannot be collated"));
    EXPECT_EQ(Reatlasser::GetAnimTextureCache().size(), 1u);

    Reatlasser reatlasser(&mRenderer, mRenderer.GetTextureManager(), mManager.get(), 2048, 2048, 1);
    ASSERT_TRUE(mManager->IsCollationDirty()) << "the load changed the builds";
    reatlasser.ReAtlasIfDirty();
    EXPECT_FALSE(mManager->IsCollationDirty());
    EXPECT_TRUE(LoggedContaining("Anims Collated("));
    EXPECT_FALSE(LoggedContaining("skipping remap for anim/hero/hero-0.tex"));
    ASSERT_EQ(reatlasser.GetPage(0).m_Layers.size(), 1u);
    // The layer lists the first material alone, since the unreadable one never entered the cache.
    EXPECT_EQ(reatlasser.GetPage(0).m_Layers[0]->mHandles, (std::vector<uint32_t>{uint32_t(material)}));
    EXPECT_NE(Reatlasser::GetCollatedPage(0), INVALID_RESOURCE_HANDLE);

    // The release takes the build away, so the reference taken from it above must not be used past
    // this point.
    mManager->Release(hero);
    EXPECT_TRUE(Reatlasser::GetAnimTextureCache().empty());
}

} // namespace
