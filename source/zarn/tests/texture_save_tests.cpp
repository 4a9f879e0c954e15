// Texture saves written by the frame step as PNG files, and the PNG writer itself.

#include "support/engine_fixture.h"
#include "render_test_support.h"
#include "zarn/png_writer.h"
#include "zarn/texture_saves.h"
#include "zarn/textures.h"
#include "zarn_sys/memory_stream.h"

#include <filesystem>

#define STB_IMAGE_STATIC
#define STB_IMAGE_IMPLEMENTATION
#define STBI_ONLY_PNG
#include <stb_image.h>

namespace
{

using rendertest::CountLog;

// Holds what the decoder made of a file. On a failed decode the pixel vector stays empty, so the
// comparisons in the tests fail instead of reading a null buffer.
struct Png
{
    int width = 0;
    int height = 0;
    std::vector<uint8_t> rgba;
};

Png Decode(const std::string& bytes)
{
    Png png;
    int channels = 0;
    // Asking for 4 channels gives four bytes a pixel whatever the file stores, so the result can
    // be compared with 24 bytes for a 3 x 2 image. The file's own channel count is not checked.
    stbi_uc* pixels = stbi_load_from_memory(reinterpret_cast<const stbi_uc*>(bytes.data()),
                                            static_cast<int>(bytes.size()), &png.width, &png.height, &channels, 4);
    if (pixels != nullptr)
        png.rgba.assign(pixels, pixels + size_t(png.width) * png.height * 4);
    stbi_image_free(pixels);
    return png;
}

// 3 x 2 pixels, distinct in every byte, as B, G, R, A.
const std::vector<uint8_t> kBgra = {1,  2,  3,  4,  5,  6,  7,  8,  9,  10, 11, 12,
                                    13, 14, 15, 16, 17, 18, 19, 20, 21, 22, 23, 24};

// Swaps the first and third byte of each pixel, so 1, 2, 3, 4 becomes 3, 2, 1, 4. The length must
// be a multiple of four.
std::vector<uint8_t> AsRgba(const std::vector<uint8_t>& bgra)
{
    std::vector<uint8_t> rgba = bgra;
    for (size_t i = 0; i < rgba.size(); i += 4)
        std::swap(rgba[i], rgba[i + 2]);
    return rgba;
}

class TextureSaveTest : public EngineTest
{
protected:
    void SetUp() override
    {
        EngineTest::SetUp();
        // The engine learns the graphics layer's frame number (which a new start of the layer resets) here.
        zarninternal::Frame();
    }

    // Builds a save as if its read-back had been asked for already: a registered texture, a
    // read-back texture of the same size, and the pixels filled in by hand. The save becomes due
    // framesAhead frames after the current one; with 0 the next frame step writes it.
    std::unique_ptr<zarninternal::TextureSave> Save(const std::string& path, uint32_t framesAhead)
    {
        auto save = std::make_unique<zarninternal::TextureSave>();
        save->path = path;
        // Three pixels of four bytes give the pitch of 12, and two rows of 12 use up the 24 bytes
        // of kBgra.
        std::unique_ptr<zarninternal::Texture> texture =
            zarninternal::CreateTextureFromPixels(3, 2, 12, kBgra.data(), static_cast<uint32_t>(kBgra.size()), false);
        save->textureId = zarninternal::TakeNewTextureId();
        zarninternal::RegisterTexture(save->textureId, std::move(texture));
        save->width = 3;
        save->height = 2;
        save->format = bgfx::TextureFormat::BGRA8;
        save->readBack = bgfx::createTexture2D(3, 2, false, 1, bgfx::TextureFormat::BGRA8, BGFX_TEXTURE_READ_BACK);
        save->pixels = kBgra;
        save->readyFrame = zarn::GetFrameNumber() + framesAhead;
        return save;
    }
};

TEST_F(TextureSaveTest, ASaveWaitsForItsReadyFrameAndIsThenWrittenAsPng)
{
    auto save = Save("saved.png", 2);
    // The id is copied out first because the move below leaves the pointer null.
    const zarn::TextureID texture = save->textureId;
    zarninternal::AddTextureSave(std::move(save));

    // One of the two frames has passed: the file must not exist yet, and the pending save still
    // keeps its texture registered.
    zarninternal::Frame();
    EXPECT_FALSE(std::filesystem::exists(mData.Path() / "saved.png"));
    EXPECT_EQ(zarninternal::GetPendingTextureSaveCount(), 1u);
    EXPECT_NE(zarninternal::FindTextureEntry(texture), nullptr);

    zarninternal::Frame();
    EXPECT_EQ(zarninternal::GetPendingTextureSaveCount(), 0u);
    const Png png = Decode(mData.Read("saved.png"));
    EXPECT_EQ(png.width, 3);
    EXPECT_EQ(png.height, 2);
    // The save was given B, G, R, A, so the file must hold the red and blue bytes swapped back.
    EXPECT_EQ(png.rgba, AsRgba(kBgra));
    // The save's reference was the texture's last.
    EXPECT_EQ(zarninternal::FindTextureEntry(texture), nullptr);
}

TEST_F(TextureSaveTest, ASaveThatCannotBeWrittenIsLoggedAndDropped)
{
    // A regular file stands where the path needs a folder, so opening the save fails whatever
    // rights the test runs with.
    mData.Write("blocker", "a file, not a folder");
    auto save = Save("blocker/saved.png", 0);
    const zarn::TextureID texture = save->textureId;
    zarninternal::AddTextureSave(std::move(save));
    zarninternal::Frame();
    EXPECT_EQ(CountLog("Cannot open file blocker/saved.png for writing."), 1u) << zarntest::CapturedLogText();
    // A failed write is not tried again: the save leaves the queue and gives up its texture as a
    // written one does.
    EXPECT_EQ(zarninternal::GetPendingTextureSaveCount(), 0u);
    EXPECT_EQ(zarninternal::FindTextureEntry(texture), nullptr);
}

TEST_F(TextureSaveTest, ShutdownDropsPendingSavesUnwritten)
{
    // A thousand frames ahead, so the single frame step below cannot write it and only the
    // shutdown can remove it.
    auto save = Save("late.png", 1000);
    const zarn::TextureID texture = save->textureId;
    zarninternal::AddTextureSave(std::move(save));
    zarninternal::Frame();
    zarn::Shutdown();
    EXPECT_EQ(zarninternal::GetPendingTextureSaveCount(), 0u);
    EXPECT_EQ(zarninternal::FindTextureEntry(texture), nullptr);
    EXPECT_FALSE(std::filesystem::exists(mData.Path() / "late.png"));
}

// One call of the writer for a 3 x 2 image. The pitch is the distance in bytes from one row to the
// next, and the size is the byte count the writer is told it may read.
struct PngCase
{
    const char* name;
    bgfx::TextureFormat::Enum format;
    uint32_t pitch;
    size_t size;
    bool written;
};

TEST(PngWriterTest, WritesFourByteFormatsRowByRowAndRefusesTheRest)
{
    // With a pitch of 20 the second row ends at 20 + 12 = 32, so the last row needs no padding
    // after it. The R8 case has bytes enough and is refused for its format; 23 bytes are one short
    // of 24.
    const PngCase cases[] = {
        {"BGRA8", bgfx::TextureFormat::BGRA8, 12, 24, true},
        {"RGBA8", bgfx::TextureFormat::RGBA8, 12, 24, true},
        {"padded rows", bgfx::TextureFormat::BGRA8, 20, 32, true},
        {"one byte a pixel", bgfx::TextureFormat::R8, 12, 24, false},
        {"short pixels", bgfx::TextureFormat::BGRA8, 12, 23, false},
    };
    for (const PngCase& c : cases)
    {
        SCOPED_TRACE(c.name);
        // The two rows at the pitch; padding bytes are 0xEE.
        std::vector<uint8_t> pixels(std::max<size_t>(c.size, 1), 0xEE);
        // The size check keeps the short case inside its buffer: the last byte would go to 12 + 11
        // = 23, which is not below 23.
        for (size_t row = 0; row < 2; ++row)
            for (size_t i = 0; i < 12 && row * c.pitch + i < c.size; ++i)
                pixels[row * c.pitch + i] = kBgra[row * 12 + i];
        zarn::MemoryStream stream;
        EXPECT_EQ(zarninternal::WritePng(stream, 3, 2, c.pitch, c.format, pixels.data(), c.size), c.written);
        if (!c.written)
            continue;
        const Png png = Decode(
            std::string(reinterpret_cast<const char*>(stream.GetData()), static_cast<size_t>(stream.GetLength())));
        EXPECT_EQ(png.width, 3);
        // Padding that slipped into a row would show up as 0xEE, a value kBgra does not contain.
        // The comparison also covers the height, since 24 bytes at a width of 3 are two rows.
        EXPECT_EQ(png.rgba, c.format == bgfx::TextureFormat::RGBA8 ? kBgra : AsRgba(kBgra));
    }
}

} // namespace
