// The text layout over a font of fixed advance: measuring an ASCII paragraph wrapped in a region, and building
// its glyph quads into the font renderer's streams (the layout with emission; no GPU buffer is made without a
// renderer). Reported per glyph.

#include "game/render/bitmap_font.h"
#include "game/render/bitmap_font_manager.h"
#include "game/render/bitmap_font_renderer.h"
#include "zarn_sys/file_system.h"
#include "zarn_sys/init_sys.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

namespace
{

// The game's data folder for the fixture's lifetime: a font manager starts by loading the built-in font out
// of it, and without it each alias reports the font it could not name.
struct DataMount
{
    DataMount()
    {
        zarn::InitSys();
        zarn::UnmountAll();
        zarn::MountDirectory(ZARN_SOURCE_DIR "/data", nullptr, false);
    }
    ~DataMount() { zarn::UnmountAll(); }
    DataMount(const DataMount&) = delete;
    DataMount& operator=(const DataMount&) = delete;
};

struct Fixture
{
    Fixture() : fonts(nullptr), text(nullptr, &fonts, nullptr)
    {
        std::string xml = "<font><info outline=\"2\" /><common lineHeight=\"32\" base=\"26\" scaleW=\"512\" "
                          "scaleH=\"512\" /><pages><page id=\"0\" /></pages><chars>";
        for (uint32_t c = 0x20; c < 0x7F; ++c)
            xml += "<char id=\"" + std::to_string(c) + "\" x=\"" + std::to_string((c % 16) * 32) + "\" y=\"" +
                   std::to_string((c / 16) * 32) +
                   "\" width=\"14\" height=\"24\" xoffset=\"1\" yoffset=\"4\" xadvance=\"16\" chnl=\"1\" page=\"0\" />";
        xml += "</chars><kernings><kerning first=\"65\" second=\"86\" amount=\"-2\" /></kernings></font>";
        auto* font = new BitmapFont(nullptr);
        font->ParseDescription(xml.c_str(), 1);
        handle = fonts.AddByName(font, "fonts/bench");
        params.m_font = handle;
        params.mSize = 20.0f;
        params.mRegionWidth = 600.0f;
        params.mRegionHeight = 100000.0f;
        params.mWordWrap = 1;
        params.mAlignH = TextAlignH_Left;
        params.mAlignV = TextAlignV_Top;
        const std::string sentence = "The quick brown fox jumps over the lazy dog. AVA 0123456789! ";
        while (codePoints.size() < 2000)
            codePoints.insert(codePoints.end(), sentence.begin(), sentence.end());
    }
    ~Fixture() { fonts.Release(handle); }

    DataMount data;
    BitmapFontManager fonts;
    BitmapFontRenderer text;
    ResourceHandle handle = INVALID_RESOURCE_HANDLE;
    TextRenderParams params;
    std::vector<uint32_t> codePoints;
};

void BM_MeasureAscii(benchmark::State& state)
{
    Fixture f;
    const BitmapFont& font = *f.fonts.GetResource(f.handle);
    for (auto _ : state)
    {
        float size[2];
        f.text.MeasureString(font, f.codePoints, f.params, size);
        benchmark::DoNotOptimize(size);
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(f.codePoints.size()));
}
BENCHMARK(BM_MeasureAscii);

void BM_BuildGeometryAscii(benchmark::State& state)
{
    Fixture f;
    for (auto _ : state)
    {
        TextGeometry geometry;
        f.text.BuildTextGeometry(f.params, f.codePoints, geometry);
        benchmark::DoNotOptimize(f.text.GetStream(0));
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(f.codePoints.size()));
    state.counters["vertices"] = double(f.text.GetStreamCount(0));
}
BENCHMARK(BM_BuildGeometryAscii);

} // namespace
