// The ImGui back end on the recording GPU back end: what each frame submits, how texture identifiers and clip
// rectangles turn into draw state, and how engine keys reach ImGui.

#include "zarn/imgui/imgui_compat.h"
#include "zarn/imgui/zarn_imgui.h"

#include "platform/gfx/bgfx.h"
#include "platform/gfx/draw_log.h"
#include "platform/gfx/tests/gfx_test_support.h"
#include "zarn/key_codes.h"

#include <gtest/gtest.h>

#include <functional>
#include <utility>
#include <vector>

namespace
{

// The state expected of an unblended draw; a blended one must carry these bits and kBlend
// together. The whole word is compared, so an extra bit fails too.
constexpr uint64_t kWrite = 0x010000000000000FULL;
constexpr uint64_t kBlend = 0x0000000006565000ULL;

// Each test gets a fresh GPU layer and ImGui context. The input queue and the font build counter
// are statics that outlive both: creating and destroying the back end empties the queue, while the
// counter runs on.
class ImguiBackendTest : public testing::Test
{
protected:
    void SetUp() override
    {
        bgfx::Init init;
        init.type = bgfx::RendererType::Direct3D11;
        init.callback = &mCallback;
        // The GPU layer must be up before ImguiCreate, which makes programs, uniforms and the font
        // texture at once. If this assertion fails, SetUp ends here and ImguiDestroy in TearDown
        // finds no context and returns.
        ASSERT_TRUE(bgfx::init(init));
        zarn::ImguiCreate(18.0f);
    }
    void TearDown() override
    {
        // The reverse of SetUp: ImguiDestroy still destroys GPU handles, so the layer has to be
        // running.
        zarn::ImguiDestroy();
        bgfx::shutdown();
    }

    // One ImGui frame drawn on view 63 at the size and scale given, then executed by the GPU layer.
    const bgfx::DrawLog& Frame(const std::function<void()>& draw, ImVec2 size = ImVec2(640, 360), float scale = 1.0f)
    {
        ImGuiIO& io = ImGui::GetIO();
        io.DisplaySize = size;
        io.DisplayFramebufferScale = ImVec2(scale, scale);
        zarn::ImguiBeginFrame(63);
        // Queries such as IsMouseClicked answer for the current frame, so the tests make them
        // inside this callback.
        draw();
        zarn::ImguiEndFrame();
        bgfx::frame();
        return bgfx::getDrawLog();
    }

    // The foreground list belongs to no window, so a shape added to it shows in the very first
    // frame and no window decoration adds commands of its own.
    static ImDrawList* Foreground() { return ImGui::GetForegroundDrawList(); }

    gfxtest::cTestCallback mCallback;
};

TEST_F(ImguiBackendTest, EveryCommandIsOneSubmitOnItsViewWithTheFontThroughTheSampler)
{
    const auto window = []
    {
        ImGui::SetNextWindowPos(ImVec2(10, 10));
        ImGui::Begin("window");
        ImGui::Text("text");
        ImGui::End();
    };
    // A new window shows from its second frame, once it knows its size.
    Frame(window);
    const bgfx::DrawLog& log = Frame(window);
    ASSERT_FALSE(log.draws.empty());
    for (const bgfx::DrawRecord& draw : log.draws)
    {
        EXPECT_EQ(draw.view, 63);
        EXPECT_EQ(draw.state, kWrite | kBlend);
        EXPECT_EQ(draw.program.idx, zarninternal::ImguiProgram(false).idx);
        EXPECT_EQ(draw.bindings[0].kind, bgfx::DrawBinding::Texture);
        // ImGui fills plain shapes from a white spot in the font atlas, so the window's background
        // and its text can share this one binding.
        EXPECT_EQ(draw.bindings[0].handle, zarninternal::ImguiFontTexture().idx);
        EXPECT_EQ(draw.bindings[0].sampler.idx, zarninternal::ImguiSampler().idx);
        EXPECT_TRUE(draw.indexed);
        EXPECT_TRUE(draw.scissorSet);
    }
    // Another view is another view.
    ImGui::GetIO().DisplaySize = ImVec2(64, 64);
    // Frame is fixed to view 63, so its steps are written out here with another view.
    zarn::ImguiBeginFrame(60);
    Foreground()->AddRectFilled(ImVec2(0, 0), ImVec2(8, 8), 0xFFFFFFFF);
    zarn::ImguiEndFrame();
    bgfx::frame();
    ASSERT_EQ(bgfx::getDrawLog().draws.size(), 1u);
    EXPECT_EQ(bgfx::getDrawLog().draws[0].view, 60);
}

// An identifier packs a texture handle, a blend flag and a mip level. When the handle is unknown,
// the flags passed with it are dropped as well: 4000 without blending at level 3 is expected as a
// blended font draw with the default program, just like identifier 0.
TEST_F(ImguiBackendTest, TextureIdentifiersChooseTextureBlendingAndProgram)
{
    bgfx::TextureHandle plain = bgfx::createTexture2D(16, 16, false, 1, bgfx::TextureFormat::BGRA8);
    // The chain is 16, 8, 4, 2, 1, so the last level is 4 and a request for level 200 comes out as
    // 4. The plain texture has level 0 alone, so its level 3 comes out as 0 and takes the default
    // program.
    bgfx::TextureHandle mipped = bgfx::createTexture2D(16, 16, true, 1, bgfx::TextureFormat::BGRA8); // 5 levels
    bgfx::frame();
    const uint16_t font = zarninternal::ImguiFontTexture().idx;
    const uint16_t unknown = 4000;
    struct Case
    {
        const char* name;
        uint64_t bits;
        uint16_t texture;
        bool blend;
        float mip; // 0: the default program
    };
    const Case cases[] = {
        {"0 is the font", 0, font, true, 0},
        {"a bare handle draws without blending", zarn::MakeImguiTextureBits(plain.idx, false, 0), plain.idx, false, 0},
        {"bit 16 blends", zarn::MakeImguiTextureBits(plain.idx, true, 0), plain.idx, true, 0},
        {"a mip level picks the image program", zarn::MakeImguiTextureBits(mipped.idx, true, 2), mipped.idx, true, 2},
        {"mip 0 with blending is the default program", zarn::MakeImguiTextureBits(mipped.idx, true, 0), mipped.idx,
         true, 0},
        {"a level past the last is the last", zarn::MakeImguiTextureBits(mipped.idx, false, 200), mipped.idx, false, 4},
        {"a level of a texture without mips is 0", zarn::MakeImguiTextureBits(plain.idx, false, 3), plain.idx, false, 0},
        {"an unknown handle is the font", zarn::MakeImguiTextureBits(unknown, false, 3), font, true, 0},
        {"handle 0 told apart from the font's identifier", zarn::MakeImguiTextureBits(0, false, 0), 0, false, 0},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        // The list's first command is still empty when AddImage changes the texture, so ImGui
        // reuses it and one draw results.
        const bgfx::DrawLog& log = Frame([&]
                                         { Foreground()->AddImage(zarn::ImguiTextureId(c.bits), ImVec2(0, 0), ImVec2(8, 8)); });
        ASSERT_EQ(log.draws.size(), 1u);
        const bgfx::DrawRecord& draw = log.draws[0];
        EXPECT_EQ(draw.bindings[0].handle, c.texture);
        EXPECT_EQ(draw.state, kWrite | (c.blend ? kBlend : 0));
        EXPECT_EQ(draw.program.idx, zarninternal::ImguiProgram(c.mip != 0).idx);
        if (c.mip != 0)
        {
            const bgfx::RecordedUniform* lod = log.findUniform(draw, zarninternal::ImguiLodUniform());
            ASSERT_NE(lod, nullptr);
            const float* value = log.uniformValues(*lod);
            EXPECT_EQ(value[0], c.mip);
            EXPECT_EQ(value[1], 1.0f);
            EXPECT_EQ(value[2], 0.0f);
            EXPECT_EQ(value[3], 0.0f);
        }
    }
    bgfx::destroy(plain);
    bgfx::destroy(mipped);
}

// Clip corners are scaled to framebuffer pixels and limited before the size is taken. From -10 to
// 20 gives -20 to 40, then 0 to 40, a width of 40; from 90 to 40000 gives 180 to 80000, cut to
// 65535, a width of 65535 - 180. A rectangle that starts at or past the edge is dropped: 101 gives
// 202 against a width of 200, and 50 gives 100 against a height of 100.
TEST_F(ImguiBackendTest, ClipRectanglesBecomeScissorsAtTheFramebufferScale)
{
    struct Case
    {
        const char* name;
        ImVec4 clip; // display units
        bool drawn;
        uint16_t scissor[4];
    };
    // A 100 x 50 display at scale 2: a 200 x 100 framebuffer.
    const Case cases[] = {
        {"inside", ImVec4(10, 5, 30, 20), true, {20, 10, 40, 30}},
        {"from negative coordinates", ImVec4(-10, -10, 20, 10), true, {0, 0, 40, 20}},
        {"past the right edge is cut at 65535", ImVec4(90, 0, 40000, 50), true, {180, 0, 65535 - 180, 100}},
        {"wholly right of the framebuffer", ImVec4(101, 0, 150, 50), false, {}},
        {"wholly below", ImVec4(0, 50, 100, 80), false, {}},
        {"wholly left", ImVec4(-50, 0, -1, 50), false, {}},
        {"empty", ImVec4(20, 20, 20, 30), false, {}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        const bgfx::DrawLog& log = Frame(
            [&]
            {
                ImDrawList* list = Foreground();
                // With false, ImGui does not intersect this with the list's full-display
                // rectangle, so the back end receives the coordinates as written.
                list->PushClipRect(ImVec2(c.clip.x, c.clip.y), ImVec2(c.clip.z, c.clip.w), false);
                // ImGui does not cull the shape by the clip rectangle, so a command with indices
                // exists even where no draw is expected.
                list->AddRectFilled(ImVec2(-100, -100), ImVec2(200, 200), 0xFFFFFFFF);
                list->PopClipRect();
            },
            ImVec2(100, 50), 2.0f);
        ASSERT_EQ(log.draws.size(), c.drawn ? 1u : 0u);
        if (!c.drawn)
            continue;
        for (int i = 0; i < 4; ++i)
            EXPECT_EQ(log.draws[0].scissor[i], c.scissor[i]) << i;
    }
}

TEST_F(ImguiBackendTest, NothingIsSubmittedWithoutADisplay)
{
    // One side of 0 is enough to submit nothing, and 0.4 is a positive width that still covers no
    // whole pixel.
    for (ImVec2 size : {ImVec2(0, 0), ImVec2(640, 0), ImVec2(0.4f, 480)})
    {
        const bgfx::DrawLog& log = Frame([] { Foreground()->AddRectFilled(ImVec2(0, 0), ImVec2(8, 8), 0xFFFFFFFF); }, size);
        EXPECT_TRUE(log.draws.empty()) << size.x << " x " << size.y;
    }
}

TEST_F(ImguiBackendTest, TheFontAtlasIsBuiltOnceWithTheIconsInTheRegularFont)
{
    // Compared with its value at this point, not with 1, because earlier fixtures in the same
    // process have raised the counter too.
    const uint32_t builds = zarninternal::ImguiFontAtlasBuilds();
    for (int i = 0; i < 3; ++i)
        Frame([] { ImGui::Text("\xef\x82\x80 BGFX Stats"); });
    EXPECT_EQ(zarninternal::ImguiFontAtlasBuilds(), builds);
    ImFontAtlas* atlas = ImGui::GetIO().Fonts;
    ASSERT_EQ(atlas->Fonts.Size, 2);
    ImFont* regular = atlas->Fonts[0];
    ImFont* mono = atlas->Fonts[1];
    EXPECT_EQ(regular->FontSize, 18.0f);
    EXPECT_EQ(mono->FontSize, 15.0f);
    // The code points the windows use: the statistics icons, the combo's filter icon, Latin and Cyrillic.
    for (ImWchar code : {ImWchar(0xF080), ImWchar(0xF12E), ImWchar(0xF017), ImWchar(0xE935), ImWchar('A'),
                         ImWchar(0x00E9), ImWchar(0x0416), ImWchar(0x0500), ImWchar(0x2DE0), ImWchar(0xA640)})
        EXPECT_NE(regular->FindGlyphNoFallback(code), nullptr) << std::hex << code;
    // FindGlyphNoFallback gives null for a missing code point, where FindGlyph would return the
    // fallback glyph and hide the gap. No icons are merged into the monospaced font, so it is
    // asked for text alone.
    for (ImWchar code : {ImWchar('0'), ImWchar(0x0416), ImWchar(0x2DE0)})
        EXPECT_NE(mono->FindGlyphNoFallback(code), nullptr) << std::hex << code;
}

TEST_F(ImguiBackendTest, EngineKeysReachImGuiThroughTheKeyTable)
{
    namespace ic = ImGuiCompat;
    struct Case
    {
        int32_t engine;
        int32_t imgui;
    };
    const Case keys[] = {
        {Key_None, 0},          {Key_Escape, ic::Key_Escape}, {Key_Return, ic::Key_Enter},
        {Key_KeypadEnter, ic::Key_Enter}, {17, ic::Key_Equal}, {Key_Grave, ic::Key_GraveAccent},
        {Key_F12, ic::Key_F12}, {Key_Keypad9, ic::Key_Keypad9}, {Key_0, ic::Key_0},
        {Key_Z, ic::Key_Z},     {Key_Equals, 0},              {Key_KeypadPeriod, 0},
        {Key_NumLock, 0},       {Key_LeftShift, ic::Mod_Shift}, {Key_RightShift, ic::Mod_Shift},
        {Key_RightGui, ic::Mod_Super}, {-1, 0},               {107, 0},
    };
    for (const Case& c : keys)
        EXPECT_EQ(zarninternal::ImguiKeyOfEngineKey(c.engine), c.imgui) << c.engine;
    // 3 and 26 are the first and last gamepad buttons. 0 is a mouse button in the shared numbering
    // and 27 is the count, so both give no key.
    EXPECT_EQ(zarninternal::ImguiKeyOfGamepadButton(3), ic::Key_GamepadFaceDown);
    EXPECT_EQ(zarninternal::ImguiKeyOfGamepadButton(26), ic::Key_GamepadRStickRight);
    EXPECT_EQ(zarninternal::ImguiKeyOfGamepadButton(0), 0);
    EXPECT_EQ(zarninternal::ImguiKeyOfGamepadButton(27), 0);

    ImGuiIO& io = ImGui::GetIO();
    zarn::ImguiKeyEvent(Key_KeypadEnter, true);
    Frame([] {});
    EXPECT_TRUE(io.KeysDown[ic::Key_Enter]);
    zarn::ImguiKeyEvent(Key_KeypadEnter, false);

}

// Each pair runs twice, with either key as the one that stays down, so that neither side is
// favoured.
TEST_F(ImguiBackendTest, AModifierStaysHeldWhileEitherKeyOfItsPairIsDown)
{
    ImGuiIO& io = ImGui::GetIO();
    struct Pair
    {
        int32_t left;
        int32_t right;
        bool* held;
    };
    const Pair pairs[] = {{Key_LeftShift, Key_RightShift, &io.KeyShift},
                          {Key_LeftCtrl, Key_RightCtrl, &io.KeyCtrl},
                          {Key_LeftAlt, Key_RightAlt, &io.KeyAlt},
                          {Key_LeftGui, Key_RightGui, &io.KeySuper}};
    for (const Pair& pair : pairs)
    {
        for (const auto& [first, second] : {std::pair(pair.left, pair.right), std::pair(pair.right, pair.left)})
        {
            zarn::ImguiKeyEvent(first, true);
            // The flag changes when ImguiBeginFrame applies the queue, not when ImguiKeyEvent is
            // called, so a frame runs before each check.
            Frame([] {});
            EXPECT_TRUE(*pair.held) << first;
            zarn::ImguiKeyEvent(second, true);
            Frame([] {});
            zarn::ImguiKeyEvent(second, false);
            Frame([] {});
            EXPECT_TRUE(*pair.held) << first << " is still down after " << second << " went up";
            // A release of a key never pressed leaves the other one held as well.
            zarn::ImguiKeyEvent(second, false);
            Frame([] {});
            EXPECT_TRUE(*pair.held) << first;
            zarn::ImguiKeyEvent(first, false);
            Frame([] {});
            EXPECT_FALSE(*pair.held) << first;
        }
    }

    // The other modifiers are their own.
    zarn::ImguiKeyEvent(Key_LeftShift, true);
    // Both presses fit into one frame: the queue holds back a second change of the same modifier,
    // not a change of another.
    zarn::ImguiKeyEvent(Key_LeftCtrl, true);
    Frame([] {});
    zarn::ImguiKeyEvent(Key_LeftCtrl, false);
    Frame([] {});
    EXPECT_TRUE(io.KeyShift);
    EXPECT_FALSE(io.KeyCtrl);
    zarn::ImguiKeyEvent(Key_LeftShift, false);
    Frame([] {});
    EXPECT_FALSE(io.KeyShift);
}

// The record of held keys is the back end's, not ImGui's, so a new ImGui context alone would not
// clear it. If the right Ctrl bit outlived ImguiDestroy, letting go of left Ctrl would leave the
// modifier on in the new context.
TEST_F(ImguiBackendTest, AModifierHeldWhenTheContextEndsIsNotHeldInTheNextOne)
{
    zarn::ImguiKeyEvent(Key_RightCtrl, true);
    Frame([] {});
    ASSERT_TRUE(ImGui::GetIO().KeyCtrl);
    zarn::ImguiDestroy();
    zarn::ImguiCreate(18.0f);
    zarn::ImguiKeyEvent(Key_LeftCtrl, true);
    zarn::ImguiKeyEvent(Key_LeftCtrl, false);
    // Two frames are needed: the first applies the press and stops at the release, which the
    // second applies.
    Frame([] {});
    Frame([] {});
    EXPECT_FALSE(ImGui::GetIO().KeyCtrl);
}

TEST_F(ImguiBackendTest, APressAndAReleaseWithinOneFrameStillCount)
{
    namespace ic = ImGuiCompat;
    ImGuiIO& io = ImGui::GetIO();
    zarn::ImguiKeyEvent(Key_A, true);
    zarn::ImguiKeyEvent(Key_A, false);
    bool pressed = false;
    Frame([&] { pressed = ic::IsKeyPressed(ic::Key_A); });
    EXPECT_TRUE(pressed);
    Frame([&] { pressed = ImGui::IsKeyDown(ic::Key_A); });
    EXPECT_FALSE(pressed);

    // The first frame moves to 5, 5, presses, lets the repeated 5, 5 pass because it moves
    // nothing, and stops at the release. The second applies the release and stops at 9, 9, since a
    // button has changed in that frame. The third moves the mouse.
    ic::AddMousePosEvent(5, 5);
    ic::AddMouseButtonEvent(0, true);
    ic::AddMousePosEvent(5, 5);
    ic::AddMouseButtonEvent(0, false);
    // A move after the press waits with the release.
    ic::AddMousePosEvent(9, 9);
    bool clicked = false;
    Frame([&] { clicked = ImGui::IsMouseClicked(0); });
    EXPECT_TRUE(clicked);
    EXPECT_EQ(io.MousePos.x, 5.0f);
    bool released = false;
    Frame([&] { released = ImGui::IsMouseReleased(0); });
    EXPECT_TRUE(released);
    EXPECT_FALSE(io.MouseDown[0]);
    EXPECT_EQ(io.MousePos.x, 5.0f);
    Frame([] {});
    EXPECT_EQ(io.MousePos.x, 9.0f);
    // The queue is bounded.
    for (size_t i = 0; i < 3 * ic::kMaxQueuedInputs; ++i)
        ic::AddMouseWheelEvent(0, 1);
    // The last frame left the queue empty and none runs during the loop, so of 3 x 1024 events the
    // first 1024 stay.
    EXPECT_EQ(ic::InputQueue().size(), ic::kMaxQueuedInputs);
}

} // namespace
