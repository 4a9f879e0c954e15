// The renderer's "TEX" manager: shared loads by name, the two decoding paths, failed loads, textures added
// from memory, the frame-delayed release and reuse of handles, and the memory report.

#include "renderer_fixture.h"
#include "renderlib/texture_manager.h"
#include "support/engine_fixture.h"
#include "support/texture_files.h"
#include "zarn/textures.h"
#include "zarn_sys/file_system.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{

using zarntest::DdsFile;
using zarntest::DdsLayout;
using zarntest::QtexContainer;

class TextureManagerTest : public EngineTest
{
protected:
    // The engine must be up before the renderer starts. A failed assertion here keeps the test
    // body from running, so the tests use mTextures without checking it.
    void SetUp() override
    {
        EngineTest::SetUp();
        mRenderer.InitializeOffMainThread();
        mTextures = mRenderer.GetTextureManager();
        ASSERT_NE(mTextures, nullptr);
    }

    // The reverse of the setup: the renderer lets go of its textures while the engine that holds
    // them is still running.
    void TearDown() override
    {
        mRenderer.Shutdown();
        EngineTest::TearDown();
    }

    // Matches any part of a line, so text the log puts before or after the message does not
    // matter.
    bool Logged(const std::string& text) const
    {
        for (const std::string& line : mLog.Lines())
            if (line.find(text) != std::string::npos)
                return true;
        return false;
    }

    // Reads the count from the engine's own table. An id without an entry counts as 0, so a
    // texture that is gone and one nobody holds look the same.
    int32_t EngineReferences(int32_t id)
    {
        const zarninternal::TextureEntry* entry = zarninternal::FindTextureEntry(static_cast<zarn::TextureID>(id));
        return entry != nullptr ? entry->m_refCount : 0;
    }

    // Declared before the renderer, so it is built first and destroyed last and outlives whatever
    // the renderer does in its destructor.
    systemlibtest::MainLogCapture mLog;
    renderertest::TestRenderer mRenderer;
    TextureManager* mTextures = nullptr;
};

TEST_F(TextureManagerTest, ANameIsReadOnceAndSharedByItsHandle)
{
    mData.Write("images/shared.tex", QtexContainer(2, 16, 16, DdsFile(zarntest::BlockLayout(16, 16, 5))));
    const ResourceHandle first = mTextures->Load("images/shared.tex", true, false);
    ASSERT_NE(first, INVALID_RESOURCE_HANDLE);
    Texture* texture = mTextures->GetTexture(first);
    // Whatever the file holds now, the second load is served from the first.
    mData.Write("images/shared.tex", "no longer a texture");
    // The name is matched without regard to case. The hit also adds a reference, which is why two
    // releases follow.
    EXPECT_EQ(mTextures->Load("IMAGES/Shared.tex", true, false), first);
    EXPECT_EQ(mTextures->GetTexture(first), texture);

    mTextures->Release(first);
    EXPECT_EQ(mTextures->FindHandle("images/shared.tex"), first);
    mTextures->Release(first);
    // The name is free as soon as the last reference goes, although the record behind the handle
    // stays for two more frames.
    EXPECT_EQ(mTextures->FindHandle("images/shared.tex"), INVALID_RESOURCE_HANDLE);
}

TEST_F(TextureManagerTest, BlockFilesOfPowerOfTwoSizeWithMipsAreDecodedHereAndTheRestByTheEngine)
{
    // A full chain: 32, 16, 8, 4, 2 and 1 wide make six mips.
    DdsLayout bc7 = zarntest::BlockLayout(32, 8, 6);
    // This code says that the real format stands in the extended DDS header, in the field set on
    // the next line.
    bc7.fourCC = "DX10";
    bc7.dxgiFormat = 98;
    zarntest::KtxLayout astc;
    astc.width = astc.height = 8;
    astc.mips = 4;
    DdsLayout rgb = zarntest::PixelLayout(0x40, 24, 0xff, 0xff00, 0xff0000, 0, 3);
    DdsLayout bgra = zarntest::PixelLayout(0x41, 32, 0xff0000, 0xff00, 0xff, 0xff000000, 4);
    rgb.height = bgra.height = 2;
    const struct
    {
        const char* name;
        std::string file;
        // True for the rows that meet the rule of IsBlockCompressedTex. The 12 x 12 file fails it
        // by its size, the 16 x 16 one by its single mip, and the last three by their format.
        bool decodedHere;
        TextureFormat format;
        // No image in the table is 300 x 200, so the size alone shows which path a container took.
        // The raw file reports 100 x 50 but stores 64 x 32 texels, 8192 bytes at four each, and
        // the reported size must win.
        int32_t width, height;
    } cases[] = {
        // The renderer's path takes the container's size; the engine's the size the file reports.
        {"images/bc3.tex", QtexContainer(2, 300, 200, DdsFile(zarntest::BlockLayout(16, 16, 5))), true, TextureFormat::BC3, 16, 16},
        {"images/bc7.tex", QtexContainer(3, 300, 200, DdsFile(bc7)), true, TextureFormat::BC7, 32, 8},
        {"images/astc.tex", QtexContainer(2, 300, 200, zarntest::KtxFile(astc)), true, TextureFormat::ASTC4x4, 8, 8},
        {"images/bc3_npot.tex", QtexContainer(2, 300, 200, DdsFile(zarntest::BlockLayout(12, 12, 4))), false, TextureFormat::BC3, 300,
         200},
        {"images/bc3_one_mip.tex", QtexContainer(2, 300, 200, DdsFile(zarntest::BlockLayout(16, 16, 1))), false, TextureFormat::BC3, 300,
         200},
        {"images/raw.tex", zarntest::QtexVersion1(24, 1, 100, 50, 64, 32, std::string(8192, '\x20')), false,
         TextureFormat::LoadedBGRA8, 100, 50},
        {"images/bgra.dds.tex", DdsFile(bgra), false, TextureFormat::LoadedBGRA8, 4, 2},
        {"images/rgb.dds.tex", DdsFile(rgb), false, TextureFormat::RGB8, 4, 2},
    };
    for (const auto& c : cases)
    {
        mData.Write(c.name, c.file);
        const ResourceHandle handle = mTextures->Load(c.name, true, false);
        ASSERT_NE(handle, INVALID_RESOURCE_HANDLE) << c.name;
        const Texture* texture = mTextures->GetTexture(handle);
        ASSERT_NE(texture, nullptr) << c.name;
        EXPECT_EQ(texture->GetFormat(), c.format) << c.name;
        EXPECT_EQ(texture->GetWidth(), c.width) << c.name;
        EXPECT_EQ(texture->GetHeight(), c.height) << c.name;
        EXPECT_EQ(texture->GetName(), c.name);
        // Stops the test on failure, because the id is used for lookups below.
        ASSERT_NE(texture->GetTextureId(), -1) << c.name;
        // The engine keys what it decodes by the file's name; what is decoded here is created under a new id.
        const bool engineLoaded = static_cast<zarn::TextureID>(texture->GetTextureId()) ==
                                  zarninternal::GetTextureIdForFile(c.name);
        EXPECT_EQ(engineLoaded, !c.decodedHere) << c.name;
        EXPECT_TRUE(bgfx::isValid(zarn::GetBgfxTextureHandle(static_cast<zarn::TextureID>(texture->GetTextureId()))))
            << c.name;
        mTextures->Release(handle);
    }
    EXPECT_TRUE(mRenderer.mErrors.empty());
}

TEST_F(TextureManagerTest, FilesThatGiveNoTextureFailTheLoad)
{
    // Two mips of an 8 x 8 chain that has four: taken for the renderer's path, which cannot decode it.
    mData.Write("images/partial.tex", QtexContainer(2, 8, 8, DdsFile(zarntest::BlockLayout(8, 8, 2))));
    // Wider than the graphics layer allows: the renderer's path decodes it, the engine refuses it.
    mData.Write("images/wide.tex", QtexContainer(2, 64, 4, DdsFile(zarntest::BlockLayout(32768, 4, 16))));
    mData.Write("images/garbage.tex", "no texture at all");
    // Taken before the failed loads, so that the comparison at the end shows any reference they
    // leave behind.
    const int32_t defaults = EngineReferences(0);
    const struct
    {
        const char* name;
        // Null where no graphics error may be raised. Only the wide file gets as far as creating a
        // texture, so it alone has one.
        const char* graphicsError;
    } cases[] = {
        {"images/missing.tex", nullptr},
        {"images/partial.tex", nullptr},
        {"images/wide.tex",
         "Graphics Error: Renderer::InitializeTexture failed while attempting to initialize a 32768x4 texture"},
        {"images/garbage.tex", nullptr},
    };
    for (const auto& c : cases)
    {
        // Without this the error of the wide file would still be there when the garbage file is
        // checked.
        mRenderer.mErrors.clear();
        EXPECT_EQ(mTextures->Load(c.name, true, false), INVALID_RESOURCE_HANDLE) << c.name;
        // Each failure is logged twice, once for the texture and once for the resource, and both
        // lines must name the file.
        EXPECT_TRUE(Logged("Could not load texture " + std::string(c.name))) << c.name;
        EXPECT_TRUE(Logged("Error loading TEX resource " + std::string(c.name) + ". Is the filename case correct?"))
            << c.name;
        if (c.graphicsError != nullptr)
        {
            // Stops the test unless there is exactly one error, since the next line reads the
            // first element.
            ASSERT_EQ(mRenderer.mErrors.size(), 1u) << c.name;
            EXPECT_EQ(mRenderer.mErrors[0].first + ": " + mRenderer.mErrors[0].second, c.graphicsError);
        }
        else
        {
            EXPECT_TRUE(mRenderer.mErrors.empty()) << c.name;
        }
    }
    // The DEFAULT texture the engine hands out for what is no texture is given back.
    EXPECT_EQ(EngineReferences(0), defaults);
}

TEST_F(TextureManagerTest, TexturesFromMemoryAreSharedByNameAndKeepTheirFirstPixels)
{
    // One mip of 16 x 8 texels at four bytes each, 512 bytes in all.
    const std::vector<uint8_t> pixels(16 * 8 * 4, 0x7f);
    const ResourceHandle handle = mTextures->AddFromMemory("avatar/1", 16, 8, 1, false, TextureFormat::BGRA8,
                                                           TextureUsage::Default, pixels.data(), int32_t(pixels.size()));
    ASSERT_NE(handle, INVALID_RESOURCE_HANDLE);
    Texture* texture = mTextures->GetTexture(handle);
    EXPECT_EQ(texture->GetWidth(), 16);
    EXPECT_EQ(texture->GetFormat(), TextureFormat::BGRA8);
    const int32_t id = texture->GetTextureId();
    EXPECT_NE(id, -1);

    // Size, format and pixels all differ from the first call, so a replaced texture would show in
    // the checks below. The call only adds a reference to the record already under that name.
    const std::vector<uint8_t> other(4 * 4 * 4, 0);
    EXPECT_EQ(mTextures->AddFromMemory("avatar/1", 4, 4, 1, false, TextureFormat::RGBA8, TextureUsage::Default,
                                       other.data(), int32_t(other.size())),
              handle);
    EXPECT_EQ(mTextures->GetTexture(handle), texture);
    EXPECT_EQ(texture->GetTextureId(), id);
    EXPECT_EQ(texture->GetWidth(), 16);
    // One release for each of the two calls that returned the handle.
    mTextures->Release(handle);
    mTextures->Release(handle);
}

TEST_F(TextureManagerTest, AReleasedHandleLivesTwoFramesAndItsSlotIsReusedFirst)
{
    mData.Write("images/a.tex", zarntest::QtexVersion1(24, 1, 4, 4, 4, 4, std::string(64, '\1')));
    const ResourceHandle first = mTextures->Load("images/a.tex", true, false);
    // No file of this name was written, so the load fails; the handle checks that follow must hold
    // with a failed load in between.
    const ResourceHandle other = mTextures->Load("images/b.tex", false, false);
    EXPECT_EQ(other, INVALID_RESOURCE_HANDLE);
    Texture* texture = mTextures->GetTexture(first);
    // Drops the only reference. The record is now pending, and pointers to it stay good until the
    // second EndFrame.
    mTextures->Release(first);
    EXPECT_EQ(mTextures->GetTexture(first), texture);

    // The name left at the release: a new load makes a new record beside the pending one.
    const ResourceHandle again = mTextures->Load("images/a.tex", true, false);
    EXPECT_NE(again, first);
    mRenderer.EndFrame();
    EXPECT_EQ(mTextures->GetTexture(first), texture);
    mRenderer.EndFrame();
    // The first EndFrame left the record in place; the second destroys it and frees the slot.
    EXPECT_EQ(mTextures->GetTexture(first), nullptr);
    // The engine texture the two shared survives with the record that still holds it.
    EXPECT_TRUE(bgfx::isValid(zarn::GetBgfxTextureHandle(
        static_cast<zarn::TextureID>(mTextures->GetTexture(again)->GetTextureId()))));

    const std::vector<uint8_t> pixels(64, 0);
    // The freed slot is handed out again under the same number. A copy of the old handle kept past
    // its release would now silently name this new texture.
    EXPECT_EQ(mTextures->AddFromMemory("reuse", 4, 4, 1, false, TextureFormat::BGRA8, TextureUsage::Default,
                                       pixels.data(), int32_t(pixels.size())),
              first);
    // An invalid handle and one beyond the slots in use both give null, so callers can look up
    // without a range check.
    EXPECT_EQ(mTextures->GetTexture(INVALID_RESOURCE_HANDLE), nullptr);
    EXPECT_EQ(mTextures->GetTexture(1000), nullptr);
    mTextures->Release(again);
    // By now this handle stands for the "reuse" texture; the image first loaded under it was
    // released above.
    mTextures->Release(first);
}

TEST_F(TextureManagerTest, TheMemoryReportListsEachTextureAndATotal)
{
    // With no textures the report is still a heading and a total, never an empty list.
    EXPECT_EQ(mTextures->BuildTextureInfo(),
              (std::vector<std::string>{"Name, Width, Height, Mips, DataSize, altDatasize",
                                        "= (calculated) 0.00 MB - (display) 0.00"}));

    const std::vector<uint8_t> pixels(8 * 2 * 4, 0);
    const ResourceHandle handle = mTextures->AddFromMemory("ui/bar", 8, 2, 1, false, TextureFormat::BGRA8,
                                                           TextureUsage::Default, pixels.data(), int32_t(pixels.size()));
    // A texture added from memory is listed with 0 for its mips and both sizes, although 64 bytes
    // were handed in, so the total stays at 0.00.
    const std::vector<std::string> expected = {"Name, Width, Height, Mips, DataSize, altDatasize",
                                               "    0 - ui/bar, 8, 2, 0 - 0 - 0",
                                               "= (calculated) 0.00 MB - (display) 0.00"};
    EXPECT_EQ(mTextures->BuildTextureInfo(), expected);
    // Each line must be logged exactly once, which also shows that building the report above
    // logged nothing.
    mTextures->PrintLoadedTextureInfo();
    for (const std::string& line : expected)
        EXPECT_EQ(mLog.Count(line), 1u) << line;

    ASSERT_TRUE(mTextures->WriteTextureInfo("textures.txt"));
    // Every line of the file ends in a newline, the last one included.
    EXPECT_EQ(mData.Read("textures.txt"), expected[0] + "\n" + expected[1] + "\n" + expected[2] + "\n");
    // A full disk refuses the few lines only as they leave the buffers.
    ASSERT_GT(zarn::MountDirectory("/dev", "DEVICES", false), 0);
    EXPECT_FALSE(mTextures->WriteTextureInfo("DEVICES:full"));
    EXPECT_EQ(mLog.Count("Could not write texture info to DEVICES:full"), 1u);
    mTextures->Release(handle);
}

TEST_F(TextureManagerTest, HotReloadOfTexturesOnlyLogs)
{
    mData.Write("images/a.tex", zarntest::QtexVersion1(24, 1, 4, 4, 4, 4, std::string(64, '\1')));
    const ResourceHandle handle = mTextures->Load("images/a.tex", true, false);
    Texture* texture = mTextures->GetTexture(handle);
    mTextures->HotReload(true);
    // The log line shows that the record was reached, and the unchanged pointer below that its
    // texture was not replaced.
    EXPECT_TRUE(mLog.Contains("base DoReload on record"));
    EXPECT_EQ(mTextures->GetTexture(handle), texture);
    mTextures->Release(handle);
}

} // namespace
