#pragma once
// Fonts of fixed advance for the layout and the font renderer: a game renderer on the recording back end with
// its font manager, font folders written into the scratch data, and the font renderer over them.

#include "game/render/bitmap_font.h"
#include "game/render/bitmap_font_manager.h"
#include "game/render/bitmap_font_renderer.h"
#include "gamelib/game_renderer.h"
#include "support/engine_fixture.h"
#include "support/texture_files.h"
#include "systemlib/tests/main_log_capture.h"
#include "util/string_hash.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace texttest
{

// A glyph of advance 16 covering the whole line box: 16 wide and as tall as the line height, at (x, 0) of
// its page.
inline std::string Glyph(uint32_t id, int x, int page = 0, int height = 32)
{
    return "<char id=\"" + std::to_string(id) + "\" x=\"" + std::to_string(x) + "\" y=\"0\" width=\"16\" height=\"" +
           std::to_string(height) + "\" xoffset=\"0\" yoffset=\"0\" xadvance=\"16\" chnl=\"1\" page=\"" +
           std::to_string(page) + "\" />";
}

// Line height 32 (so size 32 lays out at scale 1), base 26, no outline, the given code points side by side
// on a page 512 wide, and kerning pairs written as "first second amount".
inline std::string FixedFontXml(const std::vector<uint32_t>& ids, const std::vector<std::string>& kernings = {},
                                int outline = 0)
{
    std::string xml = "<font><info face=\"fixed\" outline=\"" + std::to_string(outline) +
                      "\" /><common lineHeight=\"32\" base=\"26\" scaleW=\"512\" scaleH=\"32\" />"
                      "<pages><page id=\"0\" file=\"p.png\" /></pages><chars>";
    int x = 0;
    for (uint32_t id : ids)
    {
        xml += Glyph(id, x);
        x = (x + 16) % 512;
    }
    xml += "</chars><kernings>";
    for (const std::string& k : kernings)
    {
        unsigned first = 0, second = 0;
        int amount = 0;
        std::sscanf(k.c_str(), "%u %u %d", &first, &second, &amount);
        xml += "<kerning first=\"" + std::to_string(first) + "\" second=\"" + std::to_string(second) +
               "\" amount=\"" + std::to_string(amount) + "\" />";
    }
    return xml + "</kernings></font>";
}

// The printable ASCII range, the ideographic space and U+25A1.
inline std::vector<uint32_t> AsciiIds()
{
    std::vector<uint32_t> ids;
    for (uint32_t c = 0x20; c < 0x7F; ++c)
        ids.push_back(c);
    ids.push_back(0x25A1);
    return ids;
}

inline std::vector<uint32_t> Codes(const std::string& ascii)
{
    return std::vector<uint32_t>(ascii.begin(), ascii.end());
}

class TextTest : public EngineTest
{
protected:
    void SetUp() override
    {
        EngineTest::SetUp();
        if (mWithGameData)
            zarn::MountDirectory(ZARN_SOURCE_DIR "/data", nullptr, false);
        mNames = std::make_unique<HashStringLookup>();
        gHashStringLookup = mNames.get();
        mGameRenderer = std::make_unique<GameRenderer>(2048, nullptr);
        mGameRenderer->Renderer::InitializeOffMainThread();
        ASSERT_TRUE(mGameRenderer->InitializeOffMainThread());
        mFonts = mGameRenderer->GetFontManager();
        ASSERT_NE(mFonts, nullptr);
        mText = std::make_unique<BitmapFontRenderer>(mGameRenderer.get(), mFonts, nullptr);
    }

    void TearDown() override
    {
        mText.reset();
        for (ResourceHandle handle : mLoaded)
            mFonts->Release(handle);
        mGameRenderer.reset();
        gHashStringLookup = nullptr;
        EngineTest::TearDown();
    }

    // Writes the font folder with one page and loads it; the test's reference is given back at the end.
    ResourceHandle LoadFont(const std::string& folder, const std::string& xml)
    {
        mData.Write(folder + "/font.fnt", xml);
        mData.Write(folder + "/font0.tex", zarntest::QtexVersion1(24, 1, 4, 4, 4, 4, std::string(64, '\xff')));
        const ResourceHandle handle = mFonts->Load(folder.c_str(), true, false);
        if (handle != INVALID_RESOURCE_HANDLE)
            mLoaded.push_back(handle);
        return handle;
    }

    // Size 32 over the fixed font: one text unit a glyph pixel.
    TextRenderParams Params(ResourceHandle font)
    {
        TextRenderParams params;
        params.m_font = font;
        params.mSize = 32.0f;
        params.mAlignH = TextAlignH_Left;
        params.mAlignV = TextAlignV_Top;
        return params;
    }

    const BitmapFont& Font(ResourceHandle handle) { return *mFonts->GetResource(handle); }

    // The game's data folder (the built-in font, the debug drawing's images, the compiled shaders) is mounted
    // behind the scratch data before the renderer is made.
    bool mWithGameData = false;
    systemlibtest::MainLogCapture mLog;
    std::unique_ptr<HashStringLookup> mNames;
    std::unique_ptr<GameRenderer> mGameRenderer;
    BitmapFontManager* mFonts = nullptr;
    std::unique_ptr<BitmapFontRenderer> mText;
    std::vector<ResourceHandle> mLoaded;
};

} // namespace texttest
