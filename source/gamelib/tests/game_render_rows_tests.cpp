// What the scripts set and load for drawing, through TheSim into a started game: the game object's own
// values (sky, layers, frame lock, debug overlay, debug camera), the game renderer's (pass effects, inset,
// fonts) and the managers' (textures, atlases, animation events).

#include "game_test_support.h"

#include "animlib/anim_manager.h"
#include "platform/gfx/bgfx.h"
#include "game/render/atlas_manager.h"
#include "game/render/bitmap_font_manager.h"
#include "game/render/debug_camera_controller.h"
#include "gamelib/dkh_sim.h"
#include "gamelib/game_prefab_registry.h"
#include "gamelib/game_renderer.h"
#include "gamelib/imgui_glue.h"
#include "renderlib/effect_manager.h"
#include "renderlib/texture_manager.h"
#include "simlib/prefab.h"
#include "support/lua_run.h"
#include "support/texture_files.h"
#include "util/string_hash.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

namespace
{

// Starts a game for each test and drives it through Lua as the game's scripts would. The tests
// then look at the C++ objects behind TheSim, to see that a script call reached the right manager
// with the right values.
class GameRenderRowsTest : public gametest::GameTest
{
protected:
    void SetUp() override
    {
        // The base fixture must be set up first, since StartGame relies on what it prepares.
        GameTest::SetUp();
        mGameObject = &StartGame();
    }

    // The chunk's results joined by "|", or "error: <message>".
    std::string Run(const std::string& code)
    {
        // The Lua state is fetched at each call and not stored, because it belongs to the current
        // simulation and a restart would replace both.
        return zarntest::RunLua(mGameObject->GetSimulation()->GetLuaState(), code);
    }

    // A plain pointer to the game that the base fixture holds. It is valid until DestroyGame and
    // must not be used after that.
    gametest::TestGame* mGameObject = nullptr;
};

TEST_F(GameRenderRowsTest, GameValuesFollowTheScripts)
{
    gametest::TestGame& game = *mGameObject;
    Run("TheSim:SetSkyGradient({{0.1, 0.2, 0.3, 1}, {0.5, 0.6, 0.7, 0.8}})");
    EXPECT_EQ(game.GetSkyGradientCount(), 2);
    // Lua's second stop is index 1 here and its third component index 2, which makes this the 0.7
    // of the script's table.
    EXPECT_FLOAT_EQ(game.mSkyGradient[1][2], 0.7f);
    EXPECT_FLOAT_EQ(game.mSkyGradient[0][3], 1.0f);

    // Layer 9 is out of range: hiding it is accepted without an error, and the read answers false
    // just as it does for -1. Layer 4 was left alone and stays visible.
    EXPECT_EQ(Run("TheSim:SetRenderLayerVisible(3, false) TheSim:SetRenderLayerVisible(9, false) "
                  "return TheSim:GetRenderLayerVisible(3), TheSim:GetRenderLayerVisible(4), "
                  "TheSim:GetRenderLayerVisible(9), TheSim:GetRenderLayerVisible(-1)"),
              "false|true|false|false");

    Run("TheSim:LockFPS(false)");
    EXPECT_FALSE(game.GetLockFPS());
    Run("TheSim:LockFPS()");
    // Without an argument LockFPS locks, so a call that leaves it out means the same as true.
    EXPECT_TRUE(game.GetLockFPS());

    // The game keeps the main debug font at its smallest readable size.
    Run("TheSim:SetDebugRenderEnabled(true) TheSim:ConfigDebugRender({main_font_size = 4, perf_font_size = 30})");
    EXPECT_TRUE(game.IsDebugDrawEnabled());
    float sizes[3] = {};
    game.GetDebugRenderConfig(sizes[0], sizes[1], sizes[2]);
    // Of the three sizes, the 4 given for the main font is raised to the minimum, the 30 is kept,
    // and the third, which the script's table leaves out, comes out as 24.
    EXPECT_FLOAT_EQ(sizes[0], cGame::kMinDebugFontSize);
    EXPECT_FLOAT_EQ(sizes[1], 30.0f);
    EXPECT_FLOAT_EQ(sizes[2], 24.0f);
    EXPECT_EQ(Run("return TheSim:GetDebugRenderEnabled()"), "true");

    // RunLua joins the four returned values with "|". They come in the order SetWindowInset takes
    // them, as the 4, 0, 4, 12 below confirm.
    EXPECT_EQ(Run("return TheSim:GetWindowInset()"), "0|0|0|0");
    game.GetRenderer()->SetWindowInset(4, 0, 4, 12);
    EXPECT_EQ(Run("return TheSim:GetWindowInset()"), "4|0|4|12");

    // The overlay flag outlives a single game, so the test compares with the state it found and
    // toggles twice to leave that state behind.
    const bool shown = ImGui_IsBGFXStatsDisplayShown();
    Run("TheSim:ToggleBGFXStatsDisplay()");
    EXPECT_NE(ImGui_IsBGFXStatsDisplayShown(), shown);
    Run("TheSim:ToggleBGFXStatsDisplay()");
    EXPECT_EQ(ImGui_IsBGFXStatsDisplayShown(), shown);
}

TEST_F(GameRenderRowsTest, TheScreenSizeIsTheWindowManagersWindowSize)
{
    EXPECT_EQ(Run("return TheSim:GetScreenSize()"), "1280|720");
    // A 4:3 window shows a 16:9 view: the resize carries the view's size, and the scripts see that.
    mGameObject->GetSystemEventDispatcher()->Dispatch(SizeSystemEvent(1024, 576));
    // One event serves two readers: the size the scripts get and the renderer's back buffer must
    // both move to 1024 x 576.
    EXPECT_EQ(Run("return TheSim:GetScreenSize()"), "1024|576");
    EXPECT_EQ(mGameObject->GetRenderer()->GetBackBufferWidth(), 1024u);
    EXPECT_EQ(mGameObject->GetRenderer()->GetBackBufferHeight(), 576u);
}

TEST_F(GameRenderRowsTest, DebugCameraTakesOverAndFollowsItsTarget)
{
    gametest::TestGame& game = *mGameObject;
    // The cast is unchecked and relies on the game creating a DKHSim as its simulation. A game
    // with another simulation class would make the calls below undefined.
    DKHSim* simulation = static_cast<DKHSim*>(game.GetSimulation());
    ASSERT_NE(simulation->GetGameCameraController(), nullptr);
    ASSERT_NE(simulation->GetDebugCameraController(), nullptr);
    EXPECT_EQ(simulation->GetActiveCameraController(), simulation->GetGameCameraController());

    Run("TheSim:SetCameraPos(1, 2, 3) TheSim:ToggleDebugCamera() TheSim:SetDebugCameraTarget(5, 0, -5) "
        "TheSim:SetDebugCameraRotation(90)");
    EXPECT_TRUE(game.IsDebugCameraEnabled());
    EXPECT_EQ(simulation->GetActiveCameraController(), simulation->GetDebugCameraController());
    // The position set before the toggle stays with the game camera. The debug camera keeps a
    // target and heading of its own, so switching back finds the game's view untouched.
    EXPECT_EQ(simulation->GetGameCamera()->GetPosition(), zarn::Vector3(1.0f, 2.0f, 3.0f));
    auto* debug = static_cast<cDebugCameraController*>(simulation->GetDebugCameraController());
    EXPECT_EQ(debug->GetTarget(), zarn::Vector3(5.0f, 0.0f, -5.0f));
    // Scripts give degrees and the controller holds radians: 90 * 0.017453292 is about 1.5708. The
    // value checked is the heading's target.
    EXPECT_FLOAT_EQ(debug->GetHeading().mTarget, 90.0f * 0.017453292f);
    Run("TheSim:ToggleDebugCamera()");
    EXPECT_FALSE(game.IsDebugCameraEnabled());
}

TEST_F(GameRenderRowsTest, TexturesAndEffectsResolveInTheRenderersManagers)
{
    GameRenderer& renderer = *mGameObject->GetRenderer();
    // A texture file loaded into the renderer's manager answers with the size it reports.
    ASSERT_TRUE(bgfx::init(bgfx::Init{}));
    // The 4096 bytes of pixel data are 256 * 4 texels at four bytes each. The payload has to fit
    // the size in the header.
    mRoot.Write("data/images/water_ramp.tex", zarntest::QtexVersion1(24, 1, 256, 4, 256, 4, std::string(4096, '\1')));
    const ResourceHandle rampHandle = renderer.GetTextureManager()->Load("images/water_ramp.tex", true, false);
    ASSERT_NE(rampHandle, -1);

    // Scripts name the texture by its path and the look stores the handle, so this must match the
    // handle that Load returned for the same path.
    Run("TheSim:SetWaterEdgeRampTexture('images/water_ramp.tex')");
    EXPECT_EQ(mGameObject->GetSimulation()->GetSceneLook().waterEdgeRampTexture, rampHandle);
    EXPECT_EQ(Run("return TheSim:GetTextureSize('images/water_ramp.tex')"), "256|4");
    EXPECT_EQ(Run("return TheSim:GetTextureSize('images/missing.tex')"), "0|0");
    // An unknown path puts -1 in place of the earlier ramp, so a mistyped name removes the texture
    // instead of keeping the old one.
    Run("TheSim:SetWaterEdgeRampTexture('images/missing.tex')");
    EXPECT_EQ(mGameObject->GetSimulation()->GetSceneLook().waterEdgeRampTexture, -1);

    // The report goes to a virtual path and stays inside the mounts.
    Run("TheSim:PrintTextureInfo('LOGGING:textures.txt') TheSim:PrintLoadedTextureInfo()");
    const std::vector<std::string> report = renderer.GetTextureManager()->BuildTextureInfo();
    char rampLine[128];
    // Builds the line the report should hold for the ramp. The handle is padded to five places, so
    // the text must be made from the actual handle and cannot be a constant.
    std::snprintf(rampLine, sizeof(rampLine), "%5d - images/water_ramp.tex, 256, 4, 0 - 0 - 0", int(rampHandle));
    EXPECT_EQ(report.front(), "Name, Width, Height, Mips, DataSize, altDatasize");
    EXPECT_NE(std::find(report.begin(), report.end(), rampLine), report.end());
    EXPECT_EQ(report.back(), "= (calculated) 0.00 MB - (display) 0.00");
    std::string file;
    for (const std::string& line : report)
        file += line + "\n";
    // The LOGGING: prefix leads to the log folder under the test's root. The file ends every line
    // with a newline, the last one included, which is how the expected text is put together.
    EXPECT_EQ(mRoot.Read("log/textures.txt"), file);
    // The ramp's line appears once in the log although two reports were asked for: the first went
    // to the file, and the second wrote to the log.
    EXPECT_EQ(CountLogLines(rampLine), 1u);
    renderer.GetTextureManager()->Release(rampHandle);
    // Released resources wait in a pending list. It is emptied here while the GPU layer is still
    // up, as it is shut down at the end of this test.
    renderer.GetTextureManager()->FlushPending();

    // An effect names two compiled shaders, which the GPU layer builds into a program.
    for (const char* shader : {"gfxtest_color.vs.bin", "gfxtest_color.fs.bin"})
        mRoot.Write(std::string("data/shaders/dx11/") + shader,
                    zarntest::ReadFile(std::string(ZARN_SOURCE_DIR "/data/shaders/dx11/") + shader));
    // The effect file is one line with the names of the vertex and fragment shaders. They are
    // written without the ".bin" that the files on disk carry.
    mRoot.Write("data/shaders/rim.qsh", "gfxtest_color.vs gfxtest_color.fs");
    const ResourceHandle rim = renderer.GetEffectManager()->Load("shaders/rim.qsh", true, false);
    ASSERT_NE(rim, -1);
    Run("TheSim:SetRenderPassDefaultEffect(1, 'shaders/rim.qsh') TheSim:SetRenderPassDefaultEffect(7, "
        "'shaders/rim.qsh') TheSim:SetRenderPassDefaultEffect(2, 'shaders/none.qsh')");
    // Three outcomes of one script call: pass 1 takes the loaded effect, pass 2 gets -1 because
    // its effect file is unknown, and pass 7 does not exist, which is logged and reads back as -1.
    EXPECT_EQ(renderer.GetRenderPassDefaultEffect(1), rim);
    EXPECT_EQ(renderer.GetRenderPassDefaultEffect(2), -1);
    EXPECT_EQ(renderer.GetRenderPassDefaultEffect(7), -1);
    EXPECT_EQ(CountLogLines("SetRenderPassDefaultEffect: no render pass 7"), 1u);
    renderer.GetEffectManager()->Release(rim);
    renderer.GetEffectManager()->FlushPending();
    bgfx::shutdown();
}

TEST_F(GameRenderRowsTest, FontsAreRegisteredByAliasInTheRenderersFontManager)
{
    BitmapFontManager* fonts = mGameObject->GetRenderer()->GetFontManager();
    ASSERT_NE(fonts, nullptr);
    // "fonts/body.fnt" is no font folder, so the font exists only once added.
    Run("TheSim:LoadFont('fonts/body.fnt', 'body')");
    EXPECT_EQ(CountLogLines("Failed to load font: fonts/body.fnt (body)"), 1u);

    // The manager takes over the new font, so the test does not delete it. The handle stands for a
    // reference that has to be released at the end.
    const ResourceHandle body = fonts->AddByName(new BitmapFont(nullptr), "fonts/body.fnt");
    const ResourceHandle cjk = fonts->AddByName(new BitmapFont(nullptr), "fonts/cjk.fnt");
    Run("TheSim:LoadFont('fonts/body.fnt', 'body') TheSim:LoadFont('fonts/cjk.fnt', 'cjk') "
        "TheSim:SetupFontFallbacks('body', {'cjk', 'nothing'}) TheSim:AdjustFontAdvance('body', 2)");
    // The count is still 1 after the second LoadFont, so this time the alias was registered
    // without a complaint.
    EXPECT_EQ(CountLogLines("Failed to load font: fonts/body.fnt (body)"), 1u);
    // Registered as 'body' and found as "BODY": the case of an alias makes no difference to the
    // lookup.
    EXPECT_EQ(fonts->GetRegisteredFont(HashString("BODY")).mFont, body);
    const std::vector<FontFallback>& fallbacks = fonts->GetResource(body)->GetFallbacks();
    // Two fallbacks were named and one is kept. 'nothing' is no registered alias and is dropped,
    // without spoiling the one beside it.
    ASSERT_EQ(fallbacks.size(), 1u);
    EXPECT_EQ(fallbacks[0].mHandle, cjk);
    EXPECT_EQ(fallbacks[0].mFont, fonts->GetResource(cjk));

    // The aliases let go of their fonts first. The two releases below then give back the last
    // references, after which the handle no longer leads to a font.
    Run("TheSim:UnloadFont('body') TheSim:UnloadFont('cjk')");
    EXPECT_EQ(fonts->GetRegisteredFont(HashString("body")).mFont, -1);
    fonts->Release(body);
    fonts->Release(cjk);
    EXPECT_EQ(fonts->GetResource(body), nullptr);
}

TEST_F(GameRenderRowsTest, APrefabsFontAssetsLoadAndReleaseThroughTheFontManager)
{
    BitmapFontManager* fonts = mGameObject->GetRenderer()->GetFontManager();
    TextureManager* textures = mGameObject->GetRenderer()->GetTextureManager();
    ASSERT_TRUE(bgfx::init(bgfx::Init{}));
    // The description names its page font0.png while the file written next is font0.tex. The
    // loader keeps the base name and looks for the texture beside the description.
    mRoot.Write("data/fonts/body/font.fnt",
                "<?xml version=\"1.0\"?><font><common lineHeight=\"32\" base=\"26\" scaleW=\"4\" scaleH=\"4\" />"
                "<pages><page id=\"0\" file=\"font0.png\" /></pages><chars><char id=\"65\" x=\"0\" y=\"0\" "
                "width=\"2\" height=\"2\" xoffset=\"0\" yoffset=\"0\" xadvance=\"3\" chnl=\"15\" page=\"0\" />"
                "</chars></font>");
    mRoot.Write("data/fonts/body/font0.tex", zarntest::QtexVersion1(24, 1, 4, 4, 4, 4, std::string(64, '\1')));
    // The asset type is given in upper and lower case and both are recognised: the first gives a
    // font, and the second gets as far as reporting its missing description. One bad asset does
    // not stop the other.
    Run("TheSim:RegisterPrefab('hud', {{type = 'FONT', file = 'fonts/body'}, {type = 'font', file = 'fonts/none'}}, "
        "{}) TheSim:LoadPrefabs({'hud'})");
    const ResourceHandle body = fonts->FindHandle("fonts/body");
    ASSERT_NE(body, INVALID_RESOURCE_HANDLE);
    ASSERT_NE(fonts->GetResource(body), nullptr);
    EXPECT_NE(textures->FindHandle("fonts/body/font0.tex"), INVALID_RESOURCE_HANDLE);
    // A folder without a description gives no font.
    EXPECT_EQ(fonts->FindHandle("fonts/none"), INVALID_RESOURCE_HANDLE);
    EXPECT_EQ(CountLogLines("Font fonts/none missing xml file"), 1u);

    // Loaded by the prefab, the font can take an alias, and goes with the prefab once the alias let go of it.
    Run("TheSim:LoadFont('fonts/body', 'body')");
    EXPECT_EQ(fonts->GetRegisteredFont(HashString("body")).mFont, body);
    // The alias goes before the prefab, because the alias holds the font as well and would keep it
    // alive past the unload.
    Run("TheSim:UnloadFont('body') TheSim:UnloadPrefabs({'hud'})");
    EXPECT_EQ(fonts->FindHandle("fonts/body"), INVALID_RESOURCE_HANDLE);
    EXPECT_EQ(fonts->GetResource(body), nullptr);
    // The font's page texture was loaded on behalf of the font and has to go with it, as no one
    // else holds it.
    EXPECT_EQ(textures->FindHandle("fonts/body/font0.tex"), INVALID_RESOURCE_HANDLE);
    textures->FlushPending();
    bgfx::shutdown();
}

TEST_F(GameRenderRowsTest, AtlasesAndAnimationEventsReachTheGamesManagers)
{
    // An atlas file in the game's data loads with its texture through the game's managers.
    AtlasManager* atlases = mGameObject->GetAtlasManager();
    TextureManager* textures = mGameObject->GetRenderer()->GetTextureManager();
    ASSERT_TRUE(bgfx::init(bgfx::Init{}));
    mRoot.Write("data/images/hud.tex", zarntest::QtexVersion1(24, 1, 4, 4, 4, 4, std::string(64, '\1')));
    mRoot.Write("data/images/hud.xml", "<Atlas><Texture filename='hud.tex'/><Elements>"
                                       "<Element name='heart.tex' u1='0' v1='0' u2='0.5' v2='0.5'/></Elements></Atlas>");
    Run("TheSim:LoadAtlas('images/hud.xml')");
    const ResourceHandle hudHandle = atlases->FindHandle("images/hud.xml");
    ASSERT_NE(hudHandle, -1);
    // The atlas resolves its texture in the renderer's manager. The file name in the XML is
    // relative to the atlas, so 'hud.tex' becomes "images/hud.tex".
    EXPECT_EQ(atlases->GetResource(hudHandle)->GetTextureHandle(textures), textures->FindHandle("images/hud.tex"));
    EXPECT_NE(textures->FindHandle("images/hud.tex"), -1);
    // Asking about an atlas that is not loaded gives false and a warning in the log, not an error.
    // The rest is the number of regions, 1, and the four corners u1, v1, u2 and v2 as the file
    // states them.
    EXPECT_EQ(Run("return TheSim:AtlasContains('images/hud.xml', 'heart.tex'), "
                  "TheSim:AtlasContains('images/other.xml', 'heart.tex'), #TheSim:GetAtlasRegions('images/hud.xml'), "
                  "TheSim:GetAtlasRegionUVs('images/hud.xml', 'heart.tex')"),
              "true|false|1|0.0|0.0|0.5|0.5");
    EXPECT_EQ(CountLogLines("WARNING! Invalid resource handle for atlas 'images/other.xml', load it in a prefab like "
                            "this:"),
              1u);
    // A prefab's atlas build is made from the atlas's regions at the asset's scale.
    AnimManager* anims = mGameObject->GetAnimManager();
    cGamePrefabRegistry* prefabs = mGameObject->GetPrefabRegistry();
    const int32_t build = prefabs->LoadPrefabAsset(PrefabAsset_AtlasBuild, "images/hud.xml", 2.0f, 0.5f, 0.0f);
    ASSERT_NE(build, INVALID_RESOURCE_HANDLE);
    const Build* hudBuild = anims->FindBuild(HashString("images/hud.xml"));
    ASSERT_NE(hudBuild, nullptr);
    // The atlas's region names turn into the build's symbols, so "heart.tex" is looked up by its
    // hash and has a frame at 0.
    EXPECT_NE(hudBuild->FindSymbolFrame(HashString("heart.tex"), 0), nullptr);
    // The asset type goes along with the handle, as it decides which manager gets the release.
    // Here that is the animation manager, which then no longer knows the name.
    prefabs->ReleasePrefabAsset(PrefabAsset_AtlasBuild, build);
    EXPECT_EQ(anims->FindHandle("images/hud.xml"), INVALID_RESOURCE_HANDLE);
    atlases->Release(hudHandle);
    // The atlas held the reference to its texture, so releasing the atlas is enough for the
    // texture's name to vanish too.
    EXPECT_EQ(textures->FindHandle("images/hud.tex"), -1);
    textures->FlushPending();
    bgfx::shutdown();

    Run("TheSim:RegisterAnimationEvent('anim/hero.zip', 'attack', 3, 'swing') "
        "TheSim:RegisterAnimationEvent('anim/hero.zip', 'attack', 3.5, 'swing') "
        "TheSim:RegisterAnimationEvent('anim/hero.zip', 'attack', 7, 'swing') TheSim:ApplyRegisteredAnimEvents()");
    // Looked up by file and animation name together, the way the events were registered.
    const std::vector<AnimFrameEventEntry>* events = anims->GetRegisteredEvents("anim/hero.zip", "attack");
    ASSERT_NE(events, nullptr);
    // Three registrations leave two events, with the one at frame 3 in front. The size is asserted
    // before the entries are read by index.
    ASSERT_EQ(events->size(), 2u);
    EXPECT_EQ((*events)[0].frame, 3);
    EXPECT_EQ(*(*events)[1].name, "swing");
    Run("TheSim:ClearRegisteredAnimEvents()");
    // Clearing removes the file's entry as well and not just its events, so the list fetched above
    // must not be used from here on.
    EXPECT_EQ(anims->GetRegisteredFileCount(), 0u);
}

} // namespace
