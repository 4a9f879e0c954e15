// Hardware textures on the engine's registry: what each format and usage creates, updates and fills, and
// loads from file bytes, whose DEFAULT answer is a failure.

#include "renderlib/texture.h"
#include "support/engine_fixture.h"
#include "support/texture_files.h"
#include "zarn/textures.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{

// Creates, loads and fills textures, then compares them with the entry the engine holds under
// their id. Engine() turns a texture's id into that entry's data, so a test sees the format, flags
// and layers really created rather than the ones asked for. An id of -1 means that the engine
// holds nothing for the texture. The fill test works differently: its callbacks write their own
// calls into a log, and the order of that log is the result.
class HWTextureTest : public EngineTest
{
protected:
    static const zarninternal::Texture* Engine(const HWTexture& texture)
    {
        // An id the registry does not know gives null, which callers check before reading any
        // field.
        const zarninternal::TextureEntry* entry =
            zarninternal::FindTextureEntry(static_cast<zarn::TextureID>(texture.GetTextureId()));
        return entry != nullptr ? entry->GetTexture() : nullptr;
    }
};

TEST_F(HWTextureTest, CreationFollowsTheFormatAndUsageAndADepthTextureIgnoresBoth)
{
    // Format, usage and layers are what is asked for; created, flags and engineLayers are what the
    // engine must hold. The depth row asks for three layers and a read-back usage and gets one
    // layer with write-only target flags.
    const struct
    {
        const char* name;
        TextureFormat format;
        TextureUsage usage;
        int32_t layers;
        bgfx::TextureFormat::Enum created;
        uint64_t flags;
        int32_t engineLayers;
    } cases[] = {
        {"colour target", TextureFormat::BGRA8, TextureUsage::RenderTarget, 1, bgfx::TextureFormat::BGRA8,
         BGFX_TEXTURE_RT, 1},
        {"loaded BGRA", TextureFormat::LoadedBGRA8, TextureUsage::Default, 1, bgfx::TextureFormat::BGRA8, 0, 1},
        {"read-back array", TextureFormat::RGBA8, TextureUsage::ReadBack, 4, bgfx::TextureFormat::RGBA8,
         BGFX_TEXTURE_READ_BACK, 4},
        {"depth", TextureFormat::D24S8, TextureUsage::ReadBackBlitDestination, 3, bgfx::TextureFormat::D24S8,
         BGFX_TEXTURE_RT | BGFX_TEXTURE_RT_WRITE_ONLY, 1},
    };
    for (const auto& c : cases)
    {
        Texture texture(nullptr, 8, 4, c.layers, c.format, c.usage, false);
        texture.SetName(c.name);
        // No pixels are passed, so this makes storage without contents.
        ASSERT_TRUE(texture.Create(nullptr, 0)) << c.name;
        const zarninternal::Texture* engine = Engine(texture);
        ASSERT_NE(engine, nullptr) << c.name;
        EXPECT_EQ(engine->mFormat, c.created) << c.name;
        EXPECT_EQ(engine->mFlags, c.flags) << c.name;
        EXPECT_EQ(engine->mNumLayers, c.engineLayers) << c.name;
        EXPECT_EQ(engine->mWidth, 8) << c.name;
    }

    // No size, or a size beyond 16 bits, creates nothing; releasing what has no engine texture does nothing.
    Texture empty(nullptr, 0, 4, 1, TextureFormat::BGRA8, TextureUsage::Default, false);
    EXPECT_FALSE(empty.Create(nullptr, 0));
    // 70000 is above 65535, the largest width 16 bits can hold.
    Texture huge(nullptr, 70000, 4, 1, TextureFormat::BGRA8, TextureUsage::Default, false);
    EXPECT_FALSE(huge.Create(nullptr, 0));
    EXPECT_EQ(huge.GetTextureId(), -1);
    // The failed creations above may have logged something, so the capture is emptied to hold only
    // what Release writes.
    zarntest::ClearCapturedLog();
    huge.Release();
    EXPECT_EQ(zarntest::CapturedLogText(), "");

    // Destroying a texture gives its engine texture back.
    int32_t id = -1;
    {
        Texture texture(nullptr, 4, 4, 1, TextureFormat::BGRA8, TextureUsage::Default, false);
        // 4 x 4 pixels of 4 bytes are 64 bytes, the full size of the one layer.
        const std::vector<uint8_t> pixels(64, 0x55);
        ASSERT_TRUE(texture.Create(pixels.data(), int32_t(pixels.size())));
        // The id is kept outside the block because the texture is destroyed at its end, and the
        // lookup after it needs the number.
        id = texture.GetTextureId();
    }
    EXPECT_EQ(zarninternal::FindTextureEntry(static_cast<zarn::TextureID>(id)), nullptr);
}

TEST_F(HWTextureTest, FileBytesLoadThroughTheEngineAndWhatIsNoTextureFails)
{
    const zarntest::DdsLayout rgb = zarntest::PixelLayout(0x40, 24, 0xff, 0xff00, 0xff0000, 0, 3);
    // Format and width matter only in rows that load. The first row carries 4096 bytes, which is
    // 32 x 32 pixels of 4 bytes, yet the texture must report the width 30.
    const struct
    {
        const char* name;
        std::string bytes;
        bool loads;
        TextureFormat format;
        int32_t width;
    } cases[] = {
        {"images/bgra.tex", zarntest::QtexVersion1(24, 1, 30, 20, 32, 32, std::string(4096, '\0')), true,
         TextureFormat::LoadedBGRA8, 30},
        {"images/rgb.tex", zarntest::DdsFile(rgb), true, TextureFormat::RGB8, 4},
        {"images/garbage.tex", "garbage", false, TextureFormat::None, 0},
        // The DEFAULT texture counts as loaded only for a texture of that name.
        {"DEFAULT", "garbage", true, TextureFormat::LoadedBGRA8, 4},
    };
    for (const auto& c : cases)
    {
        // The engine's answer for bytes it cannot read is its default texture, so the count of
        // users is noted before each load.
        const zarninternal::TextureEntry* defaults = zarninternal::FindTextureEntry(zarn::sDefaultTextureID);
        const int32_t before = defaults->m_refCount;
        Texture texture(c.name);
        EXPECT_EQ(HWTexture::LoadFromMemory(texture, c.bytes.data(), int32_t(c.bytes.size()), c.name), c.loads)
            << c.name;
        // A failed load must leave the texture without an id, not with the default texture's.
        EXPECT_EQ(texture.GetTextureId() != -1, c.loads) << c.name;
        if (c.loads)
        {
            EXPECT_EQ(texture.GetFormat(), c.format) << c.name;
            EXPECT_EQ(texture.GetWidth(), c.width) << c.name;
        }
        else
        {
            // The load must not keep a reference to the default texture when it reports failure,
            // or each bad file would raise the count for good.
            EXPECT_EQ(defaults->m_refCount, before) << c.name;
        }
    }
}

// Serves as both the caller's data and the work pointer of the fill. The 64 bytes of pixels cover
// the largest mip, 4 x 4 x 4; the 2 x 2 mip uses the first 16.
struct FillLog
{
    std::vector<std::string> calls;
    std::vector<uint8_t> pixels = std::vector<uint8_t>(16 * 4, 0x33);
};

TEST_F(HWTextureTest, AFillRunsItsCallbacksLayerByLayerAndMipByMip)
{
    TextureFillCallbacks callbacks;
    // begin sets how many layers and mips follow, and what it returns reaches the later callbacks
    // as their work pointer.
    callbacks.begin = [](void* user, int32_t index, int32_t& layers, int32_t& mips) -> void*
    {
        static_cast<FillLog*>(user)->calls.push_back("begin " + std::to_string(index));
        layers = 2;
        mips = 2;
        return user;
    };
    callbacks.fillLayer = [](void*, int32_t, void* work, int32_t layer)
    { static_cast<FillLog*>(work)->calls.push_back("layer " + std::to_string(layer)); };
    // getMip is not told the layer. It answers for the one fillLayer prepared last, which is why
    // each layer's mips must be read before the next layer is prepared.
    callbacks.getMip = [](void*, int32_t, void* work, int32_t mip, const void*& data, int32_t& width, int32_t& height,
                          int32_t& size)
    {
        auto* log = static_cast<FillLog*>(work);
        log->calls.push_back("mip " + std::to_string(mip));
        data = log->pixels.data();
        // Mip 0 is 4 x 4 with 64 bytes and mip 1 is 2 x 2 with 16.
        width = height = 4 >> mip;
        size = width * height * 4;
    };
    callbacks.end = [](void*, int32_t, void* work) { static_cast<FillLog*>(work)->calls.push_back("end"); };

    // The two layers match what begin reports. A full chain from 4 x 4 would have three mips, but
    // the fill asks for just the two that begin announced.
    Texture texture(nullptr, 4, 4, 2, TextureFormat::BGRA8, TextureUsage::Default, true);
    ASSERT_TRUE(texture.Create(nullptr, 0));
    FillLog log;
    EXPECT_TRUE(texture.FillFromCallbacks(&log, 7, callbacks));
    EXPECT_EQ(log.calls, (std::vector<std::string>{"begin 7", "layer 0", "mip 0", "mip 1", "layer 1", "mip 0", "mip 1",
                                                   "end"}));
    // The set of callbacks must be complete: with the closing one missing, the fill reports
    // failure.
    callbacks.end = nullptr;
    EXPECT_FALSE(texture.FillFromCallbacks(&log, 7, callbacks));
}

} // namespace
