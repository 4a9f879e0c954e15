// The animation texture re-atlasser: build textures packed in its cache under placeholders, placed in
// cells of the two collated array pages, the pages filled block by block, the remap handed to the animation
// manager, and re-atlassing only when something changed.

#include "renderer_fixture.h"
#include "renderlib/dds_data.h"
#include "renderlib/reatlasser.h"
#include "renderlib/texture.h"
#include "renderlib/texture_base.h"
#include "renderlib/texture_manager.h"
#include "support/engine_fixture.h"
#include "systemlib/tests/main_log_capture.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace
{

// Stands for the animation manager: the builds' textures it reports and the remaps it was handed.
class FakeAnimSource final : public ReatlasAnimSource
{
public:
    void CollectBuildTextures(std::set<ResourceHandle>& handles) override
    {
        handles.insert(mTextures.begin(), mTextures.end());
    }
    bool IsCollationDirty() const override { return mBuildsChanged; }
    void RemapAnims(const ReatlasRemapMap& remap) override
    {
        mBuildsChanged = false;
        mRemap = remap;
        ++mRemapCount;
    }

    std::set<ResourceHandle> mTextures;
    bool mBuildsChanged = false;
    ReatlasRemapMap mRemap;
    int32_t mRemapCount = 0;
};

// A chain whose every block holds its texture's seed and its own index, so a copied block tells where it
// came from.
std::unique_ptr<DDSData> MakeImage(TextureFormat format, int32_t width, int32_t height, uint8_t seed)
{
    auto image = std::make_unique<DDSData>();
    image->Init(format, nullptr, 0, width, height, 1);
    for (int32_t block = 0; block < image->m_DataSize / 16; ++block)
    {
        uint8_t* at = image->mData + size_t(block) * 16;
        at[0] = seed;
        std::memcpy(at + 1, &block, sizeof(block));
        at[15] = 0xA5;
    }
    return image;
}

// The page's fill as the GPU layer runs it: each layer's mips copied out after the layer is prepared.
struct FilledPage
{
    int32_t layers = 0;
    int32_t mips = 0;
    std::vector<std::vector<std::vector<uint8_t>>> data; // [layer][mip]
    std::vector<std::pair<int32_t, int32_t>> mipSizes;
};

FilledPage RunFill(Reatlasser& reatlasser, int32_t page)
{
    const TextureFillCallbacks& callbacks = Reatlasser::GetFillCallbacks();
    FilledPage filled;
    void* work = callbacks.begin(&reatlasser, page, filled.layers, filled.mips);
    for (int32_t layer = 0; layer < filled.layers; ++layer)
    {
        callbacks.fillLayer(&reatlasser, page, work, layer);
        filled.data.emplace_back();
        for (int32_t mip = 0; mip < filled.mips; ++mip)
        {
            const void* bytes = nullptr;
            int32_t width = 0;
            int32_t height = 0;
            int32_t size = 0;
            callbacks.getMip(&reatlasser, page, work, mip, bytes, width, height, size);
            const auto* from = static_cast<const uint8_t*>(bytes);
            filled.data.back().emplace_back(from, from + size);
            if (layer == 0)
                filled.mipSizes.emplace_back(width, height);
        }
    }
    callbacks.end(&reatlasser, page, work);
    return filled;
}

// The 16 bytes of the block whose top-left pixel is (x, y) in a mip `width` pixels wide.
std::vector<uint8_t> BlockAt(const std::vector<uint8_t>& mip, int32_t width, int32_t x, int32_t y)
{
    const size_t offset = size_t(y / 4) * size_t(width / 4) * 16 + size_t(x / 4) * 16;
    return std::vector<uint8_t>(mip.begin() + std::ptrdiff_t(offset), mip.begin() + std::ptrdiff_t(offset + 16));
}

std::vector<uint8_t> BlockOf(const DDSData& image, int32_t mip, int32_t x, int32_t y)
{
    const uint8_t* at = image.GetBlockAddress(mip, x, y, 0);
    return std::vector<uint8_t>(at, at + 16);
}

class ReatlasserTest : public EngineTest
{
protected:
    void SetUp() override
    {
        EngineTest::SetUp();
        mRenderer.InitializeOffMainThread();
        mTextures = mRenderer.GetTextureManager();
        ASSERT_NE(mTextures, nullptr);
        ASSERT_TRUE(Reatlasser::GetAnimTextureCache().empty());
    }

    void TearDown() override
    {
        // The cache and the pages are module-wide: what a test added goes with it.
        for (const auto& [handle, users] : mAdded)
            for (int32_t i = 0; i < users; ++i)
            {
                Reatlasser::RemoveAnimTexture(handle);
                mTextures->Release(handle);
            }
        mRenderer.ReleaseReatlasTextures();
        EXPECT_TRUE(Reatlasser::GetAnimTextureCache().empty());
        mRenderer.Shutdown();
        EngineTest::TearDown();
    }

    // Adds a build texture as the animation loader does and reports it as used by a loaded build.
    ResourceHandle Add(const DDSData& image, const std::string& name, bool used = true)
    {
        const ResourceHandle handle = Reatlasser::AddAnimTexture(&mRenderer, &image, name.c_str());
        EXPECT_NE(handle, INVALID_RESOURCE_HANDLE) << name;
        if (handle == INVALID_RESOURCE_HANDLE)
            return handle;
        ++mAdded[handle];
        if (used)
            mSource.mTextures.insert(handle);
        return handle;
    }

    void Remove(ResourceHandle handle)
    {
        Reatlasser::RemoveAnimTexture(handle);
        mTextures->Release(handle);
        mSource.mTextures.erase(handle);
        --mAdded[handle];
    }

    bool Logged(const std::string& text) const
    {
        for (const std::string& line : mLog.Lines())
            if (line.find(text) != std::string::npos)
                return true;
        return false;
    }

    // Whether the manager's report lists a record of that name.
    bool Reported(const std::string& name)
    {
        for (const std::string& line : mTextures->BuildTextureInfo())
            if (line.find(name) != std::string::npos)
                return true;
        return false;
    }

    systemlibtest::MainLogCapture mLog;
    renderertest::TestRenderer mRenderer;
    TextureManager* mTextures = nullptr;
    FakeAnimSource mSource;
    std::map<ResourceHandle, int32_t> mAdded;
};

TEST_F(ReatlasserTest, SquareAndWideTexturesGetGridsOfTheirOwnOnPageZeroAndTheirBlocksAreCopiedIntoTheirCells)
{
    const std::unique_ptr<DDSData> a = MakeImage(TextureFormat::BC7, 512, 512, 1);
    const std::unique_ptr<DDSData> b = MakeImage(TextureFormat::BC7, 512, 512, 2);
    const std::unique_ptr<DDSData> wide = MakeImage(TextureFormat::BC7, 1024, 512, 3);
    const ResourceHandle ha = Add(*a, "anim/a/atlas-0.tex");
    const ResourceHandle hb = Add(*b, "anim/b/atlas-0.tex");
    const ResourceHandle hw = Add(*wide, "anim/c/atlas-0.tex");
    // The placeholder is an empty named texture: the build textures never reach the GPU.
    const Texture* placeholder = mTextures->GetTexture(ha);
    ASSERT_NE(placeholder, nullptr);
    EXPECT_EQ(placeholder->GetName(), "anim/a/atlas-0.tex");
    EXPECT_EQ(placeholder->GetFormat(), TextureFormat::None);
    EXPECT_EQ(placeholder->GetTextureId(), -1);

    Reatlasser reatlasser(&mRenderer, mTextures, &mSource, 2048, 2048, 1);
    reatlasser.ReAtlas();

    const ReatlasPage& page = reatlasser.GetPage(0);
    ASSERT_EQ(page.m_Layers.size(), 2u);
    EXPECT_EQ(page.m_Layers[0]->mColumns, 4);
    EXPECT_EQ(page.m_Layers[0]->mRows, 4);
    EXPECT_EQ(page.m_Layers[0]->mHandles, (std::vector<uint32_t>{uint32_t(ha), uint32_t(hb)}));
    EXPECT_EQ(page.m_Layers[1]->mColumns, 2);
    EXPECT_EQ(page.m_Layers[1]->mRows, 4);
    EXPECT_EQ(page.m_Layers[1]->mHandles, (std::vector<uint32_t>{uint32_t(hw)}));
    EXPECT_TRUE(reatlasser.GetPage(1).m_Layers.empty());

    ASSERT_EQ(mSource.mRemapCount, 1);
    ASSERT_EQ(mSource.mRemap.size(), 3u);
    const struct
    {
        ResourceHandle handle;
        float u, v, su, sv;
        int32_t layer;
    } remaps[] = {
        {ha, 0.0f, 0.0f, 0.25f, 0.25f, 0},
        {hb, 0.25f, 0.0f, 0.25f, 0.25f, 0},
        {hw, 0.0f, 0.0f, 0.5f, 0.25f, 1},
    };
    for (const auto& r : remaps)
    {
        const ReatlasRemap& remap = mSource.mRemap.at(r.handle);
        EXPECT_FLOAT_EQ(remap.mUOffset, r.u) << r.handle;
        EXPECT_FLOAT_EQ(remap.mVOffset, r.v) << r.handle;
        EXPECT_FLOAT_EQ(remap.mUScale, r.su) << r.handle;
        EXPECT_FLOAT_EQ(remap.mVScale, r.sv) << r.handle;
        EXPECT_EQ(remap.mLayer, r.layer) << r.handle;
        EXPECT_EQ(remap.mPage, 0) << r.handle;
    }

    // Page 0 is a 2048 x 2048 BC7 array of two layers with mips, in the manager under its handle only.
    const ResourceHandle collated = Reatlasser::GetCollatedPage(0);
    const Texture* texture = mTextures->GetTexture(collated);
    ASSERT_NE(texture, nullptr);
    EXPECT_TRUE(Reported("collated texture 0"));
    EXPECT_EQ(texture->GetFormat(), TextureFormat::BC7);
    EXPECT_EQ(texture->GetWidth(), 2048);
    EXPECT_EQ(texture->GetLayerCount(), 2);
    EXPECT_TRUE(texture->HasMips());
    EXPECT_NE(texture->GetTextureId(), -1);
    EXPECT_EQ(mTextures->FindHandle("collated texture 0"), INVALID_RESOURCE_HANDLE);
    // A page without textures gets no texture.
    EXPECT_EQ(Reatlasser::GetCollatedPage(1), INVALID_RESOURCE_HANDLE);

    const std::vector<std::string> expectedLines = {
        "ReAtlasing - Textures registered", "Atlas 0", "   ArrayMem   11184810 SourceMem    1398100", "Atlas 1",
        "   ArrayMem          0 SourceMem          0", "Anim Texture Cache size: 1398192", "ReAtlasing - RemapAnims",
        "ReAtlasing - RemapAnims done", "Actual Texture ReAtlas took"};
    for (const std::string& line : expectedLines)
        EXPECT_TRUE(Logged(line)) << line;

    const FilledPage filled = RunFill(reatlasser, 0);
    ASSERT_EQ(filled.layers, 2);
    ASSERT_EQ(filled.mips, 12);
    EXPECT_EQ(filled.mipSizes[0], std::make_pair(2048, 2048));
    EXPECT_EQ(filled.mipSizes[11], std::make_pair(1, 1));
    EXPECT_EQ(filled.data[0][0].size(), size_t(2048) * 2048);
    // Cell 1 of the 4 x 4 grid starts at x 512; at mip 1 at x 256; the wide texture fills cell 0 of layer 1.
    EXPECT_EQ(BlockAt(filled.data[0][0], 2048, 0, 0), BlockOf(*a, 0, 0, 0));
    EXPECT_EQ(BlockAt(filled.data[0][0], 2048, 512, 0), BlockOf(*b, 0, 0, 0));
    EXPECT_EQ(BlockAt(filled.data[0][0], 2048, 1020, 508), BlockOf(*b, 0, 508, 508));
    EXPECT_EQ(BlockAt(filled.data[0][1], 1024, 256, 0), BlockOf(*b, 1, 0, 0));
    EXPECT_EQ(BlockAt(filled.data[1][0], 2048, 1020, 0), BlockOf(*wide, 0, 1020, 0));
    // Cells nobody holds are left blank (zero), and nothing of layer 0 is copied into layer 1.
    EXPECT_EQ(BlockAt(filled.data[0][0], 2048, 1024, 0), std::vector<uint8_t>(16, 0));
    EXPECT_EQ(BlockAt(filled.data[1][0], 2048, 1024, 0), std::vector<uint8_t>(16, 0));
}

TEST_F(ReatlasserTest, AFullGridOpensTheNextLayerAndEveryCellGetsItsOffset)
{
    std::vector<ResourceHandle> handles;
    const std::unique_ptr<DDSData> image = MakeImage(TextureFormat::BC7, 512, 512, 7);
    for (int i = 0; i < 17; ++i)
        handles.push_back(Add(*image, "anim/t" + std::to_string(i) + ".tex"));
    const std::unique_ptr<DDSData> bc3 = MakeImage(TextureFormat::BC3, 256, 256, 8);
    const ResourceHandle onPageOne = Add(*bc3, "anim/bc3.tex");

    Reatlasser reatlasser(&mRenderer, mTextures, &mSource, 2048, 2048, 1);
    reatlasser.ReAtlas();

    ASSERT_EQ(reatlasser.GetPage(0).m_Layers.size(), 2u);
    EXPECT_EQ(reatlasser.GetPage(0).m_Layers[0]->mHandles.size(), 16u);
    const struct
    {
        size_t position;
        float u, v;
        int32_t layer;
    } cases[] = {
        {0, 0.0f, 0.0f, 0},  {3, 0.75f, 0.0f, 0}, {4, 0.0f, 0.25f, 0},
        {5, 0.25f, 0.25f, 0}, {15, 0.75f, 0.75f, 0}, {16, 0.0f, 0.0f, 1},
    };
    for (const auto& c : cases)
    {
        const ReatlasRemap& remap = mSource.mRemap.at(handles[c.position]);
        EXPECT_FLOAT_EQ(remap.mUOffset, c.u) << c.position;
        EXPECT_FLOAT_EQ(remap.mVOffset, c.v) << c.position;
        EXPECT_FLOAT_EQ(remap.mUScale, 0.25f) << c.position;
        EXPECT_FLOAT_EQ(remap.mVScale, 0.25f) << c.position;
        EXPECT_EQ(remap.mLayer, c.layer) << c.position;
        EXPECT_EQ(remap.mPage, 0) << c.position;
    }
    // BC3 textures go to page 1, a BC3 array of its own.
    const ReatlasRemap& bc3Remap = mSource.mRemap.at(onPageOne);
    EXPECT_EQ(bc3Remap.mPage, 1);
    EXPECT_FLOAT_EQ(bc3Remap.mUScale, 0.125f);
    const Texture* page1 = mTextures->GetTexture(Reatlasser::GetCollatedPage(1));
    ASSERT_NE(page1, nullptr);
    EXPECT_EQ(page1->GetFormat(), TextureFormat::BC3);
    EXPECT_TRUE(Reported("collated texture 1"));
    // One layer in use, two in the texture: with one it would reach the GPU as a plain 2D texture, which the
    // animation effects' array samplers cannot read.
    EXPECT_EQ(reatlasser.GetPage(1).m_Layers.size(), 1u);
    EXPECT_EQ(page1->GetLayerCount(), 2);
}

TEST_F(ReatlasserTest, TexturesThatCannotBePlacedStayOutOfThePagesAndTheRemap)
{
    const std::unique_ptr<DDSData> astc = MakeImage(TextureFormat::ASTC4x4, 256, 256, 1);
    const std::unique_ptr<DDSData> large = MakeImage(TextureFormat::BC7, 1024, 512, 2);
    const std::unique_ptr<DDSData> fits = MakeImage(TextureFormat::BC7, 256, 256, 3);
    const ResourceHandle hastc = Add(*astc, "anim/astc.tex");
    const ResourceHandle hlarge = Add(*large, "anim/large.tex");
    const ResourceHandle hfits = Add(*fits, "anim/fits.tex");
    // A handle of the builds that never went through the cache (a material that fell back to another texture).
    const ResourceHandle plain = mTextures->AddFromMemory("images/plain.tex", 4, 4, 1, false, TextureFormat::RGBA8,
                                                          TextureUsage::Default, nullptr, 0);
    ASSERT_NE(plain, INVALID_RESOURCE_HANDLE);
    mSource.mTextures.insert(plain);

    // Pages of 512 x 512: the 1024 x 512 texture is wider than a page.
    Reatlasser reatlasser(&mRenderer, mTextures, &mSource, 512, 512, 1);
    reatlasser.ReAtlas();

    EXPECT_TRUE(Logged("ReAtlas - Skipped anim/astc.tex - unsupported texture format"));
    EXPECT_TRUE(Logged("Assert failure 'false && \"Unsupported anim texture format\"'"));
    EXPECT_TRUE(Logged("Assert failure 'width <= m_Width'"));
    EXPECT_TRUE(Logged("Assert failure 'it != mAnimTextureCache.end()'"));
    // The ASTC texture is still packed in the cache.
    EXPECT_EQ(Reatlasser::GetAnimTextureCache().count(uint32_t(hastc)), 1u);
    EXPECT_EQ(mSource.mRemap.count(hastc), 0u);
    EXPECT_EQ(mSource.mRemap.count(hlarge), 0u);
    EXPECT_EQ(mSource.mRemap.count(plain), 0u);
    ASSERT_EQ(mSource.mRemap.count(hfits), 1u);
    EXPECT_FLOAT_EQ(mSource.mRemap.at(hfits).mUScale, 0.5f);
    ASSERT_EQ(reatlasser.GetPage(0).m_Layers.size(), 1u);
    EXPECT_EQ(reatlasser.GetPage(0).m_Layers[0]->mHandles, (std::vector<uint32_t>{uint32_t(hfits)}));
    mSource.mTextures.erase(plain);
    mTextures->Release(plain);
}

TEST_F(ReatlasserTest, APageHasNoMoreLayersThanTheGraphicsLayerAllows)
{
    const uint32_t limit = bgfx::getCaps()->limits.maxTextureLayers;
    ASSERT_GT(limit, 0u);
    // Pages of one 4 x 4 cell: every texture takes a layer of its own.
    const std::unique_ptr<DDSData> tiny = MakeImage(TextureFormat::BC7, 4, 4, 1);
    std::vector<ResourceHandle> handles;
    for (uint32_t i = 0; i <= limit; ++i)
        handles.push_back(Add(*tiny, "anim/tiny" + std::to_string(i) + ".tex"));

    Reatlasser reatlasser(&mRenderer, mTextures, &mSource, 4, 4, 1);
    reatlasser.ReAtlas();

    EXPECT_EQ(reatlasser.GetPage(0).m_Layers.size(), size_t(limit));
    EXPECT_EQ(mSource.mRemap.size(), size_t(limit));
    EXPECT_EQ(mSource.mRemap.count(handles.back()), 0u);
    EXPECT_EQ(mSource.mRemap.at(handles[limit - 1]).mLayer, int32_t(limit - 1));
    EXPECT_TRUE(Logged("ReAtlas - Skipped anim/tiny" + std::to_string(limit) + ".tex - page 0 has no layer left"));
    const Texture* page = mTextures->GetTexture(Reatlasser::GetCollatedPage(0));
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(page->GetLayerCount(), int32_t(limit));
    EXPECT_NE(page->GetTextureId(), -1);
}

TEST_F(ReatlasserTest, ReAtlassesOnceForEachChangeAndReplacesThePagesItMadeBefore)
{
    Reatlasser reatlasser(&mRenderer, mTextures, &mSource, 2048, 2048, 1);
    // What earlier removals left to do is done first; then nothing is due.
    reatlasser.ReAtlasIfDirty();
    mSource.mRemapCount = 0;
    reatlasser.ReAtlasIfDirty();
    EXPECT_EQ(mSource.mRemapCount, 0);

    const std::unique_ptr<DDSData> image = MakeImage(TextureFormat::BC7, 512, 512, 1);
    const ResourceHandle first = Add(*image, "anim/first.tex");
    reatlasser.ReAtlasIfDirty();
    reatlasser.ReAtlasIfDirty();
    EXPECT_EQ(mSource.mRemapCount, 1);
    const ResourceHandle oldPage = Reatlasser::GetCollatedPage(0);
    ASSERT_NE(oldPage, INVALID_RESOURCE_HANDLE);

    // Adding and removing in the same frame still re-atlasses once.
    const ResourceHandle second = Add(*image, "anim/second.tex");
    Remove(second);
    reatlasser.ReAtlasIfDirty();
    EXPECT_EQ(mSource.mRemapCount, 2);
    EXPECT_EQ(mSource.mRemap.size(), 1u);
    const ResourceHandle newPage = Reatlasser::GetCollatedPage(0);
    ASSERT_NE(newPage, INVALID_RESOURCE_HANDLE);
    EXPECT_NE(newPage, oldPage);
    // The old page stays drawable until its frame-delayed release has passed.
    EXPECT_NE(mTextures->GetTexture(oldPage), nullptr);

    // Builds that come or go without a change of the cache re-atlas as well.
    mSource.mBuildsChanged = true;
    reatlasser.ReAtlasIfDirty();
    EXPECT_EQ(mSource.mRemapCount, 3);
    EXPECT_FALSE(mSource.mBuildsChanged);

    // When the last build goes, the page is given back and none is made.
    Remove(first);
    reatlasser.ReAtlasIfDirty();
    EXPECT_EQ(mSource.mRemapCount, 4);
    EXPECT_TRUE(mSource.mRemap.empty());
    EXPECT_EQ(Reatlasser::GetCollatedPage(0), INVALID_RESOURCE_HANDLE);
}

TEST_F(ReatlasserTest, TexturesOfOneNameShareTheirPlaceholderUntilTheLastRemoval)
{
    const std::unique_ptr<DDSData> image = MakeImage(TextureFormat::BC7, 256, 256, 1);
    const ResourceHandle first = Add(*image, "anim/shared.tex");
    const ResourceHandle again = Add(*image, "anim/shared.tex");
    EXPECT_EQ(first, again);
    Remove(first);
    // The other build still draws from the cached blocks.
    ASSERT_EQ(Reatlasser::GetAnimTextureCache().count(uint32_t(first)), 1u);
    mSource.mTextures.insert(first);
    Reatlasser reatlasser(&mRenderer, mTextures, &mSource, 2048, 2048, 1);
    reatlasser.ReAtlas();
    EXPECT_EQ(mSource.mRemap.count(first), 1u);
    Remove(first);
    EXPECT_TRUE(Reatlasser::GetAnimTextureCache().empty());
    // Unknown handles and missing data change nothing.
    Reatlasser::RemoveAnimTexture(first);
    Reatlasser::RemoveAnimTexture(-1);
    EXPECT_EQ(Reatlasser::AddAnimTexture(&mRenderer, nullptr, "anim/none.tex"), INVALID_RESOURCE_HANDLE);
    EXPECT_EQ(Reatlasser::AddAnimTexture(nullptr, image.get(), "anim/none.tex"), INVALID_RESOURCE_HANDLE);
}

TEST_F(ReatlasserTest, TheCacheKeepsBlankBlocksPackedAndTheShutdownGivesThePagesBack)
{
    auto image = std::make_unique<DDSData>();
    image->Init(TextureFormat::BC7, nullptr, 0, 512, 512, 1);
    // Blank BC7 blocks everywhere but the first block.
    const uint8_t blank[16] = {0x40, 0x40, 0x00, 0x10, 0x00, 0x04};
    for (int32_t block = 1; block < image->m_DataSize / 16; ++block)
        std::memcpy(image->mData + size_t(block) * 16, blank, 16);
    std::memset(image->mData, 0x11, 16);
    const ResourceHandle handle = Add(*image, "anim/sparse.tex");
    const AnimTextureCacheEntry& entry = Reatlasser::GetAnimTextureCache().at(uint32_t(handle));
    EXPECT_EQ(entry.mSourceSize, 349552);
    EXPECT_LT(entry.mPackedSize, 1024u);
    EXPECT_EQ(entry.mWidth, 512);
    EXPECT_EQ(entry.mFormat, TextureFormat::BC7);

    Reatlasser reatlasser(&mRenderer, mTextures, &mSource, 2048, 2048, 1);
    reatlasser.ReAtlas();
    EXPECT_TRUE(Logged("Anim Texture Cache size: 349552"));
    EXPECT_TRUE(Logged("Compressed size: " + std::to_string(entry.mPackedSize)));
    const FilledPage filled = RunFill(reatlasser, 0);
    EXPECT_EQ(BlockAt(filled.data[0][0], 2048, 0, 0), std::vector<uint8_t>(16, 0x11));
    EXPECT_EQ(BlockAt(filled.data[0][0], 2048, 4, 0), std::vector<uint8_t>(blank, blank + 16));

    const ResourceHandle page = Reatlasser::GetCollatedPage(0);
    ASSERT_NE(page, INVALID_RESOURCE_HANDLE);
    mRenderer.ReleaseReatlasTextures();
    EXPECT_EQ(Reatlasser::GetCollatedPage(0), INVALID_RESOURCE_HANDLE);
    EXPECT_FALSE(mTextures->AddReference(page)) << "released, waiting for its destruction";
}

} // namespace
