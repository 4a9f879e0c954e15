// TheSim's rows that switch what the renderer draws (sky, water ramp, passes, layers, debug overlay, frame
// lock, batching) and that load and query fonts, atlases, textures and animation events, seen from the game
// the simulation forwards them to.

#include "lua_test_support.h"

#include "animlib/fast_anims.h"
#include "game/render/atlas_manager.h"
#include "game/render/graph_renderer.h"
#include "util/string_hash.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

namespace
{

class DrawingGame : public luatest::TestGame
{
public:
    DrawingGame() : atlases(nullptr) {}

    // Stores one channel of one stop at a time, so a channel the row doesn't send keeps its
    // earlier value. The gradient test relies on this.
    void SetSkyGradientStop(int32_t stop, int32_t channel, float value) override { sky[stop][channel] = value; }
    void SetSkyGradient(int32_t count) override { skyCount = count; }
    void SetLightmapExpansion(float expansion) override { lightmapExpansion = expansion; }
    void SetRenderLayerVisible(int32_t layer, bool visible) override { layers[layer] = visible; }
    // A layer nobody has set reads as hidden.
    bool GetRenderLayerVisible(int32_t layer) const override
    {
        auto it = layers.find(layer);
        return it != layers.end() && it->second;
    }
    // The four values differ and include a negative and a zero, so a swapped edge or an unsigned
    // conversion would be noticed.
    void GetWindowInset(int32_t inset[4]) const override
    {
        inset[0] = 8;
        inset[1] = -2;
        inset[2] = 0;
        inset[3] = 31;
    }
    void SetLockFPS(bool locked) override { lockFPS.push_back(locked); }
    bool IsDebugDrawEnabled() const override { return debugDraw; }
    void SetDebugDrawEnabled(bool enabled) override { debugDraw = enabled; }
    void GetDebugRenderConfig(float& mainSize, float& perfSize, float& netSize) const override
    {
        mainSize = fontSizes[0];
        perfSize = fontSizes[1];
        netSize = fontSizes[2];
    }
    void SetDebugRenderConfig(float mainSize, float perfSize, float netSize) override
    {
        fontSizes[0] = mainSize;
        fontSizes[1] = perfSize;
        fontSizes[2] = netSize;
    }
    // Slot 8 alone has a renderer, so debug text sent to another slot would find none. The cast is
    // needed because the method is const while callers add text through the pointer.
    GraphRenderer* GetGraphRenderer(int32_t slot) const override
    {
        return slot == 8 ? const_cast<GraphRenderer*>(&screenText) : nullptr;
    }
    void ToggleBGFXStatsDisplay() override { ++statsToggles; }
    // Returns -1 for an unknown name, the same value the rows use for no texture.
    int32_t FindTextureHandle(const char* name) override
    {
        auto it = textures.find(name);
        return it != textures.end() ? it->second : -1;
    }
    int32_t FindEffectHandle(const char* name) override
    {
        auto it = effects.find(name);
        return it != effects.end() ? it->second : -1;
    }
    void SetRenderPassDefaultEffect(int32_t pass, int32_t effect) override { passEffects.push_back({pass, effect}); }
    // Success depends on the file name alone. The arguments are recorded as text, and
    // std::to_string writes six decimals, which is why the tests expect values such as 0.400000.
    bool LoadFont(const char* file, uint32_t aliasHash, float a, float b, float c, bool flag) override
    {
        fontCalls.push_back(std::string(file) + " " + std::to_string(aliasHash) + " " + std::to_string(a) + " " +
                            std::to_string(b) + " " + std::to_string(c) + (flag ? " on" : " off"));
        return std::string(file) == "fonts/good.fnt";
    }
    void UnloadFont(uint32_t aliasHash) override { fontCalls.push_back("unload " + std::to_string(aliasHash)); }
    void AddFontFallback(uint32_t aliasHash, uint32_t fallbackHash) override
    {
        fontCalls.push_back("fallback " + std::to_string(aliasHash) + " " + std::to_string(fallbackHash));
    }
    void AdjustFontAdvance(uint32_t aliasHash, float advance) override
    {
        fontCalls.push_back("advance " + std::to_string(aliasHash) + " " + std::to_string(advance));
    }
    // The atlas rows run against a real atlas manager.
    int32_t LoadAtlas(const char* name) override { return atlases.Load(name, true, false); }
    void GetAtlasRegions(const char* atlas, std::vector<std::string>& regions) override
    {
        atlases.GetAtlasRegions(atlas, regions);
    }
    bool GetAtlasRegionUVs(uint32_t atlasHash, uint32_t regionHash, float uvs[4]) override
    {
        return atlases.GetRegionUVs(atlasHash, regionHash, uvs);
    }
    bool AtlasContains(uint32_t atlasHash, uint32_t regionHash) override
    {
        return atlases.AtlasContains(atlasHash, regionHash);
    }
    // Knows the size of one texture and leaves other names to the base game, so both a found and a
    // missing texture can be tested.
    bool GetTextureSize(const char* name, uint32_t& width, uint32_t& height) override
    {
        if (std::string(name) != "images/sky.tex")
            return luatest::TestGame::GetTextureSize(name, width, height);
        width = 512;
        height = 256;
        return true;
    }
    // Null stands for no file. The placeholders in angle brackets keep such calls apart from real
    // file names in the recorded list.
    void PrintTextureInfo(const char* file) override { textureReports.push_back(file != nullptr ? file : "<stdout>"); }
    void PrintLoadedTextureInfo() override { textureReports.push_back("<log>"); }
    void RegisterAnimationEvent(const char* bank, const char* anim, int32_t frame, const char* event) override
    {
        animEvents.push_back(std::string(bank) + ":" + anim + ":" + std::to_string(frame) + ":" + event);
    }
    void ClearRegisteredAnimEvents() override { animEvents.push_back("clear"); }
    void ApplyRegisteredAnimEvents() override { animEvents.push_back("apply"); }

    // Room for 16 stops of 4 channels, the most the row is expected to send.
    float sky[16][4] = {};
    // Starts at -1, so a count of 0 can only come from a call that cleared the gradient.
    int32_t skyCount = -1;
    float lightmapExpansion = 0.0f;
    std::map<int32_t, bool> layers;
    std::vector<bool> lockFPS;
    bool debugDraw = false;
    // Equal starting sizes, so a size that a test sets stands out from the ones left alone.
    float fontSizes[3] = {24.0f, 24.0f, 24.0f};
    GraphRenderer screenText{nullptr};
    int statsToggles = 0;
    std::map<std::string, int32_t> textures;
    std::map<std::string, int32_t> effects;
    std::vector<std::pair<int32_t, int32_t>> passEffects;
    std::vector<std::string> fontCalls;
    AtlasManager atlases;
    std::vector<std::string> textureReports;
    std::vector<std::string> animEvents;
};

class RenderAssetRowsTest : public luatest::SimulationTest
{
protected:
    void SetUp() override
    {
        SimulationTest::SetUp();
        mData.Write("scripts/main.lua", luatest::kRecordingEntryPoints);
        mSimulation = std::make_unique<cSimulation>(&mDrawing);
        ASSERT_TRUE(mSimulation->Reset());
    }
    // FastAnims holds the batching switch outside any simulation, so a test that turns it off
    // would otherwise affect the tests run after it.
    void TearDown() override
    {
        FastAnims::SetBatchingEnabled(true);
        SimulationTest::TearDown();
    }
    // A fresh simulation on the game that knows nothing.
    void StartWithoutGame()
    {
        // Replaces the simulation that SetUp started. With a null game the rows have to fall back
        // on their own answers, and mDrawing receives nothing.
        mSimulation = std::make_unique<cSimulation>(nullptr);
        ASSERT_TRUE(mSimulation->Reset());
    }

    DrawingGame mDrawing;
};

TEST_F(RenderAssetRowsTest, SkyGradientTakesUpToSixteenColoursOfFourValues)
{
    // Entry i starts with the value i. Twenty are offered and sixteen kept, so the last stored
    // stop is entry 16, whose third value is 16 + 0.5 = 16.5.
    Run("local stops = {} for i = 1, 20 do stops[i] = {i, i + 0.25, i + 0.5, 1} end TheSim:SetSkyGradient(stops)");
    EXPECT_EQ(mDrawing.skyCount, 16);
    EXPECT_FLOAT_EQ(mDrawing.sky[0][0], 1.0f);
    EXPECT_FLOAT_EQ(mDrawing.sky[15][2], 16.5f);
    EXPECT_EQ(luatest::CountLogged("compcount == 4"), 0u);

    // A short entry keeps the values it does not give and is reported; a value that is no number gives 0;
    // an entry that is not a table holds no values at all.
    mDrawing.sky[1][3] = 0.75f;
    Run("TheSim:SetSkyGradient({{0.1, 0.2, 0.3, 0.4}, {1, 0, 0}, {'red', {}, 0.5, 1}, 7, {}})");
    // All five entries count, including the number 7 and the empty table, even though those two
    // supply no values.
    EXPECT_EQ(mDrawing.skyCount, 5);
    EXPECT_FLOAT_EQ(mDrawing.sky[0][3], 0.4f);
    EXPECT_FLOAT_EQ(mDrawing.sky[1][0], 1.0f);
    // The second entry gave three values, so the fourth is still the 0.75 planted before the call.
    EXPECT_FLOAT_EQ(mDrawing.sky[1][3], 0.75f);
    EXPECT_FLOAT_EQ(mDrawing.sky[2][0], 0.0f);
    EXPECT_FLOAT_EQ(mDrawing.sky[2][1], 0.0f);
    EXPECT_FLOAT_EQ(mDrawing.sky[2][2], 0.5f);
    // Three entries lack four values: {1, 0, 0}, the number 7 and {}. The entry starting with
    // 'red' has four, so it isn't reported even though two of them are not numbers.
    EXPECT_EQ(luatest::CountLogged("compcount == 4"), 3u);

    // Only four values of an entry are stored, and the table is read from the last argument.
    Run("TheSim:SetSkyGradient('ignored', {{9, 8, 7, 6, 5}})");
    EXPECT_EQ(mDrawing.skyCount, 1);
    // The fourth value, 6, is stored and the fifth is dropped.
    EXPECT_FLOAT_EQ(mDrawing.sky[0][3], 6.0f);
    // Still the 1 from the previous call, so the surplus value 5 didn't spill into the next stop.
    EXPECT_FLOAT_EQ(mDrawing.sky[1][0], 1.0f);

    // Anything but a table clears the gradient.
    EXPECT_EQ(Run("TheSim:SetSkyGradient(3) TheSim:SetSkyGradient() return 'ok'"), "ok");
    EXPECT_EQ(mDrawing.skyCount, 0);
}

TEST_F(RenderAssetRowsTest, WaterRampAndPassEffectsResolveNamesOrFallBackToNone)
{
    mDrawing.textures["images/water_ramp.tex"] = 12;
    Run("TheSim:SetWaterEdgeRampTexture('images/water_ramp.tex')");
    // The row resolves the name once and the simulation keeps the handle in its scene look, not in
    // the game.
    EXPECT_EQ(mSimulation->GetSceneLook().waterEdgeRampTexture, 12);
    Run("TheSim:SetWaterEdgeRampTexture('images/missing.tex')");
    // A name that can't be resolved replaces the earlier 12 with -1, so the old ramp isn't kept by
    // accident.
    EXPECT_EQ(mSimulation->GetSceneLook().waterEdgeRampTexture, -1);

    mDrawing.effects["shaders/shadow.qsh"] = 4;
    Run("TheSim:SetRenderPassDefaultEffect(0, 'shaders/shadow.qsh') "
        "TheSim:SetRenderPassDefaultEffect(3.9, 'shaders/none.qsh')");
    // The pass number 3.9 is cut to 3. The unknown effect is still forwarded, as -1, so the pass
    // loses its default instead of keeping an old one.
    EXPECT_EQ(mDrawing.passEffects, (std::vector<std::pair<int32_t, int32_t>>{{0, 4}, {3, -1}}));
    // The count is 1 although two lookups failed in this test: the missing effect logs the
    // assertion and the missing texture does not.
    EXPECT_EQ(luatest::CountLogged("h != INVALID_RESOURCE_HANDLE"), 1u);
    EXPECT_EQ(Run("TheSim:SetRenderPassDefaultEffect('x', 'shaders/shadow.qsh')").rfind("error:", 0), 0u);
    EXPECT_EQ(Run("TheSim:SetWaterEdgeRampTexture()").rfind("error:", 0), 0u);
}

TEST_F(RenderAssetRowsTest, LayersInsetLightmapAndFrameLock)
{
    Run("TheSim:SetRenderLayerVisible(2, false) TheSim:SetRenderLayerVisible(4.7, true) "
        "TheSim:SetLightmapExpansion(1.5)");
    // Layer 4.7 was cut to 4, so asking for layer 4 finds it.
    EXPECT_EQ(Run("return TheSim:GetRenderLayerVisible(2), TheSim:GetRenderLayerVisible(4)"), "false|true");
    EXPECT_FLOAT_EQ(mDrawing.lightmapExpansion, 1.5f);
    // This row insists on a real boolean, unlike LockFPS below, where 0 is accepted.
    EXPECT_EQ(luatest::FirstLine(Run("TheSim:SetRenderLayerVisible(1, 1)")).find("Expected boolean") !=
                  std::string::npos,
              true);
    EXPECT_EQ(Run("return TheSim:GetWindowInset()"), "8|-2|0|31");
    // Lua separates integers from floats, and a float would print as 8.0, so the subtype is
    // checked as well.
    EXPECT_EQ(Run("return math.type(TheSim:GetWindowInset())"), "integer");

    Run("TheSim:LockFPS(false) TheSim:LockFPS() TheSim:LockFPS(0)");
    // Only an explicit false unlocks here. A missing argument means true, and 0 counts as true in
    // Lua.
    EXPECT_EQ(mDrawing.lockFPS, (std::vector<bool>{false, true, true}));
}

TEST_F(RenderAssetRowsTest, AnimationBatchingIsOneProcessWideSwitch)
{
    EXPECT_TRUE(cSimulation::IsAnimBatchingEnabled());
    Run("TheSim:EnableAnimBatching(false)");
    // Read from FastAnims directly, to show that the Lua row and the animation code share one
    // switch.
    EXPECT_FALSE(FastAnims::IsBatchingEnabled());
    // Any true value in Lua turns batching on, so a string works here.
    Run("TheSim:EnableAnimBatching('yes')");
    EXPECT_TRUE(FastAnims::IsBatchingEnabled());
}

TEST_F(RenderAssetRowsTest, DebugRenderFlagFontSizesAndScreenText)
{
    Run("TheSim:SetDebugRenderEnabled(true)");
    EXPECT_EQ(Run("return TheSim:GetDebugRenderEnabled()"), "true");
    // The flag was on, and the number 1 turns it off: this row takes anything but a real true as
    // false, without an error.
    Run("TheSim:SetDebugRenderEnabled(1)");
    EXPECT_EQ(Run("return TheSim:GetDebugRenderEnabled()"), "false");

    mDrawing.fontSizes[1] = 18.0f;
    // The key for the second size is left out, so the game's current 18 must survive. The 0 is a
    // given value and must be stored, not mistaken for a missing one.
    Run("TheSim:ConfigDebugRender({main_font_size = 30, network_font_size = 0})");
    EXPECT_EQ(std::vector<float>(mDrawing.fontSizes, mDrawing.fontSizes + 3), (std::vector<float>{30, 18, 0}));
    EXPECT_EQ(Run("TheSim:ConfigDebugRender({main_font_size = 'big'})").rfind("error:", 0), 0u);
    EXPECT_EQ(Run("TheSim:ConfigDebugRender(12)").rfind("error:", 0), 0u);
    // Both failing calls left the sizes alone, so 30 is still the value from the good call.
    EXPECT_FLOAT_EQ(mDrawing.fontSizes[0], 30.0f);

    Run("TheSim:DebugStringScreen('fps 60', 12.5, 40, 16)");
    // An assertion that stops the test, because the next line takes a reference to element 0.
    ASSERT_EQ(mDrawing.screenText.GetTexts().size(), 1u);
    const GraphText& entry = mDrawing.screenText.GetTexts()[0];
    EXPECT_EQ(entry.mText, "fps 60");
    EXPECT_FLOAT_EQ(entry.x, 12.5f);
    EXPECT_FLOAT_EQ(entry.y, 40.0f);
    // The script gave text, x, y and size, so depth and both alignments are values it didn't
    // choose.
    EXPECT_FLOAT_EQ(entry.z, 0.0f);
    EXPECT_FLOAT_EQ(entry.mSize, 16.0f);
    EXPECT_EQ(entry.mAlignH, 1);
    EXPECT_EQ(entry.mAlignV, 1);
    EXPECT_EQ(Run("TheSim:DebugStringScreen('x', 1, 2)").rfind("error:", 0), 0u);
    // The call without a size failed before adding anything, so the earlier text is still the only
    // one.
    EXPECT_EQ(mDrawing.screenText.GetTexts().size(), 1u);

    Run("TheSim:ToggleBGFXStatsDisplay() TheSim:ToggleBGFXStatsDisplay()");
    EXPECT_EQ(mDrawing.statsToggles, 2);
}

TEST_F(RenderAssetRowsTest, FontRowsPassAliasHashesAndReportFailedLoads)
{
    // One hash serves for both 'title' and 'Title' below, because the alias hash ignores case. The
    // failure message still prints the alias as the script wrote it.
    const std::string title = std::to_string(HashString("title"));
    Run("TheSim:LoadFont('fonts/good.fnt', 'title') TheSim:LoadFont('fonts/bad.fnt', 'Title', 0.5, 0.25, 0.125, "
        "false)");
    // The first call gave no numbers or flag, so it shows the defaults 0.4, 0.35, 0.3 and on. The
    // second shows that given values replace them.
    EXPECT_EQ(mDrawing.fontCalls,
              (std::vector<std::string>{"fonts/good.fnt " + title + " 0.400000 0.350000 0.300000 on",
                                        "fonts/bad.fnt " + title + " 0.500000 0.250000 0.125000 off"}));
    EXPECT_EQ(luatest::CountLogged("Failed to load font: fonts/bad.fnt (Title)"), 1u);
    EXPECT_EQ(luatest::CountLogged("Failed to load font: fonts/good.fnt"), 0u);
    // Of the two loads one failed, and it raised one assertion besides its message.
    EXPECT_EQ(luatest::CountLogged("Assert failure"), 1u);

    mDrawing.fontCalls.clear();
    // The 42 in the list is skipped, since it is not a name. The second call passes a string where
    // a table belongs and adds no fallback at all.
    Run("TheSim:SetupFontFallbacks('title', {'cjk', 42, 'arabic'}) TheSim:SetupFontFallbacks('title', 'cjk') "
        "TheSim:AdjustFontAdvance('title', 1.5) TheSim:UnloadFont('title')");
    std::vector<std::string> expected = {"fallback " + title + " " + std::to_string(HashString("cjk")),
                                         "fallback " + title + " " + std::to_string(HashString("arabic")),
                                         "advance " + title + " 1.500000", "unload " + title};
    // The row may walk the Lua table in any order, so the two fallback entries are sorted on both
    // sides before comparing. The advance and unload entries are left in place, which keeps the
    // check that they come afterwards and in that order.
    std::sort(expected.begin(), expected.begin() + 2);
    std::sort(mDrawing.fontCalls.begin(), mDrawing.fontCalls.begin() + 2);
    EXPECT_EQ(mDrawing.fontCalls, expected);
    EXPECT_EQ(Run("TheSim:LoadFont('fonts/good.fnt')").rfind("error:", 0), 0u);
    EXPECT_EQ(Run("TheSim:AdjustFontAdvance('title')").rfind("error:", 0), 0u);
}

TEST_F(RenderAssetRowsTest, AtlasRowsReadTheLoadedAtlas)
{
    // The atlas's texture is deferred: this game has no renderer to load it.
    Atlas* ui = new Atlas("images/ui.xml");
    // The two regions have different corners, so a lookup that returned the wrong region or mixed
    // up the coordinates would not match.
    ASSERT_TRUE(ui->LoadXMLData("<Atlas><Texture filename='ui.tex'/><Elements>"
                                "<Element name='button.tex' u1='0' v1='0.5' u2='0.25' v2='1'/>"
                                "<Element name='icon.tex' u1='0.5' v1='0' u2='1' v2='0.5'/></Elements></Atlas>",
                                nullptr, true, false));
    // The manager holds the atlas from here on. Nothing in this test deletes it, and the Release
    // at the end gives the reference back.
    ASSERT_NE(mDrawing.atlases.AddByName(ui, "images/ui.xml"), -1);

    // The values come back as u1, v1, u2, v2.
    EXPECT_EQ(Run("return TheSim:GetAtlasRegionUVs('images/ui.xml', 'icon.tex')"), "0.5|0.0|1.0|0.5");
    // An unknown region or atlas gives no values at all, not four nils, which select('#') makes
    // visible.
    EXPECT_EQ(Run("return select('#', TheSim:GetAtlasRegionUVs('images/ui.xml', 'nothing.tex'))"), "0");
    EXPECT_EQ(Run("return select('#', TheSim:GetAtlasRegionUVs('images/other.xml', 'icon.tex'))"), "0");

    const std::string atlasHash = std::to_string(HashString("images/ui.xml"));
    const std::string iconHash = std::to_string(HashString("icon.tex"));
    // Atlas and region can be named by string or by number, and a number is taken as a hash
    // already made. 'BUTTON.tex' matches button.tex because hashing ignores case.
    EXPECT_EQ(Run("return TheSim:AtlasContains('images/ui.xml', 'BUTTON.tex'), TheSim:AtlasContains(" + atlasHash +
                  ", " + iconHash + "), TheSim:AtlasContains('images/ui.xml', 'nothing.tex')"),
              "true|true|false");
    // Neither -1 nor 1e300 is a valid 32-bit hash, and the row answers false for them without
    // raising an error.
    EXPECT_EQ(Run("return TheSim:AtlasContains('images/other.xml', 'icon.tex'), TheSim:AtlasContains(-1, 1e300)"),
              "false|false");

    // Region names come in the atlas's order; a loaded atlas keeps its one reference afterwards.
    const std::string names = Run("local t = TheSim:GetAtlasRegions('images/ui.xml') table.sort(t) "
                                  "return #t, t[1], t[2]");
    EXPECT_EQ(names, "2|button.tex|icon.tex");
    // Listing the regions must not use up the reference that AddByName left, or the atlas would be
    // gone here.
    EXPECT_NE(mDrawing.atlases.GetResource(mDrawing.atlases.FindHandle("images/ui.xml")), nullptr);
    // An atlas without a file loads as nothing and has no regions.
    EXPECT_EQ(Run("TheSim:LoadAtlas('images/hud.xml') return #TheSim:GetAtlasRegions('images/hud.xml')"), "0");
    mDrawing.atlases.Release(mDrawing.atlases.FindHandle("images/ui.xml"));
}

TEST_F(RenderAssetRowsTest, TextureAndAnimationEventRows)
{
    EXPECT_EQ(Run("return TheSim:GetTextureSize('images/sky.tex')"), "512|256");
    // A texture that is not loaded has no size rather than an invalid handle for the manager to trip on.
    EXPECT_EQ(Run("return TheSim:GetTextureSize('images/none.tex')"), "0|0");

    // A missing and an empty name both mean standard output. A bare name is placed in the log
    // folder, so 'more.txt' reaches the game as LOGGING:more.txt.
    Run("TheSim:PrintTextureInfo() TheSim:PrintTextureInfo('') TheSim:PrintTextureInfo('LOGGING:textures.txt') "
        "TheSim:PrintTextureInfo('more.txt') TheSim:PrintLoadedTextureInfo()");
    EXPECT_EQ(mDrawing.textureReports, (std::vector<std::string>{"<stdout>", "<stdout>", "LOGGING:textures.txt",
                                                                 "LOGGING:more.txt", "<log>"}));
    // The report replaces the file it names: anything but a plain name in the log folder is refused, since it
    // would truncate saves, settings, the login key or the game's own scripts.
    const char* refused[] = {"SAVEGAME:profile", "SETTINGS:settings.ini", "AGREEMENTS:login_token.key",
                             "LOGGING:client_log/../../x", "LOGGING:sub/x.txt", "LOGGING:", "LOGGING:..",
                             "scripts/main.lua", "/etc/passwd", "C:x"};
    for (const char* file : refused)
    {
        // Both records are emptied for each name, so the checks below concern this name alone.
        mDrawing.textureReports.clear();
        zarntest::ClearCapturedLog();
        Run(std::string("TheSim:PrintTextureInfo('") + file + "')");
        // The refusal has to come before the game is called, since the game would open the file.
        EXPECT_TRUE(mDrawing.textureReports.empty()) << file;
        // The message quotes the name exactly as the script gave it, without an added folder
        // prefix.
        EXPECT_EQ(luatest::CountLogged(std::string("PrintTextureInfo: '") + file + "' is not a file name of LOGGING:"),
                  1u)
            << file;
    }
    mDrawing.textureReports.clear();

    Run("TheSim:RegisterAnimationEvent('anim/hero.zip', 'attack', 3.9, 'swing') TheSim:ApplyRegisteredAnimEvents() "
        "TheSim:ClearRegisteredAnimEvents()");
    // The frame 3.9 is cut to 3, and the three calls arrive in the order the script made them.
    EXPECT_EQ(mDrawing.animEvents, (std::vector<std::string>{"anim/hero.zip:attack:3:swing", "apply", "clear"}));
    EXPECT_EQ(Run("TheSim:RegisterAnimationEvent('anim/hero.zip', 'attack', 'x', 'swing')").rfind("error:", 0), 0u);
    // A frame that is not a number raises an error before anything is registered, so the list
    // keeps its three entries.
    EXPECT_EQ(mDrawing.animEvents.size(), 3u);
}

TEST_F(RenderAssetRowsTest, WithoutAGameNothingIsLoadedOrFound)
{
    StartWithoutGame();
    // One failing row would stop the whole script, so getting the final values back proves that
    // each call before them returned normally. The four zeros at the end are the window inset.
    EXPECT_EQ(Run("TheSim:SetWaterEdgeRampTexture('images/water_ramp.tex') TheSim:SetSkyGradient({{1, 1, 1, 1}}) "
                  "TheSim:SetRenderPassDefaultEffect(1, 'shaders/x.qsh') TheSim:LockFPS(true) "
                  "TheSim:SetDebugRenderEnabled(true) TheSim:ConfigDebugRender({}) TheSim:ToggleDebugCamera() "
                  "TheSim:DebugStringScreen('x', 1, 2, 3) TheSim:ToggleBGFXStatsDisplay() "
                  "TheSim:LoadAtlas('images/ui.xml') TheSim:UnloadFont('x') TheSim:PrintTextureInfo() "
                  "TheSim:RegisterAnimationEvent('a', 'b', 1, 'c') TheSim:ApplyRegisteredAnimEvents() "
                  "return TheSim:GetRenderLayerVisible(0), TheSim:GetDebugRenderEnabled(), TheSim:GetWindowInset()"),
              "false|false|0|0|0|0");
    EXPECT_EQ(mSimulation->GetSceneLook().waterEdgeRampTexture, -1);
    // Reading the expected text from the left: no regions, not contained, no coordinates returned,
    // and a texture size of 0 by 0.
    EXPECT_EQ(Run("return #TheSim:GetAtlasRegions('images/ui.xml'), TheSim:AtlasContains('a', 'b'), "
                  "select('#', TheSim:GetAtlasRegionUVs('a', 'b')), TheSim:GetTextureSize('images/sky.tex')"),
              "0|false|0|0|0");
    Run("TheSim:LoadFont('fonts/any.fnt', 'body')");
    // With no game to load it, a font counts as failed and is reported like a bad file.
    EXPECT_EQ(luatest::CountLogged("Failed to load font: fonts/any.fnt (body)"), 1u);
}

} // namespace
