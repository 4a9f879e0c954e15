#pragma once
// A Lua state with TheRawImgui over the game's ImGui glue on the recording back end, without a game: scripts run
// in frames the glue opens and renders, and the mouse and keys arrive as the game's input events.

#include "gamelib/imgui_glue.h"
#include "gamelib/raw_imgui_lua_proxy.h"
#include "platform/gfx/bgfx.h"
#include "support/lua_run.h"
#include "util/logger.h"
#include "zarn/input_event.h"

#include <gtest/gtest.h>

#include <string>

class RawImguiTest : public testing::Test
{
protected:
    void SetUp() override
    {
        gLogger = &mLogger;
        bgfx::Init init;
        init.type = bgfx::RendererType::Direct3D11;
        ASSERT_TRUE(bgfx::init(init));
        ImGui_SetDisplayScale(1.0f);
        ASSERT_NE(ImGui_Init(), nullptr);
        L = luaL_newstate();
        luaL_openlibs(L);
        RegisterRawImguiLua(L, nullptr);
    }
    void TearDown() override
    {
        lua_close(L);
        ImGui_Shutdown();
        ImGui_SetDisplayScale(1.0f);
        bgfx::shutdown();
        gLogger = nullptr;
    }

    std::string Run(const std::string& code) { return zarntest::RunLua(L, code); }
    // One frame of the game: the glue opens it, the script runs in it, the glue renders it.
    std::string Frame(const std::string& code, int32_t width = 640, int32_t height = 480)
    {
        ImGui_NewFrame(1.0f / 60.0f, width, height);
        const std::string result = Run(code);
        ImGui_Render();
        bgfx::frame();
        return result;
    }
    // The mouse as the game hands it on: a move, or a press or release where it is.
    void MouseTo(int32_t x, int32_t y) { ImGui_ProcessInputEvent(InputEvent::MakeMouseMove(x, y)); }
    void MouseButton(bool down, int32_t x, int32_t y)
    {
        ImGui_ProcessInputEvent(InputEvent::MakeMouseButton(
            down ? InputEventType::MouseButtonDown : InputEventType::MouseButtonUp, x, y, 0));
    }
    void Key(int32_t key, bool down)
    {
        ImGui_ProcessInputEvent(
            InputEvent::MakeKey(down ? InputEventType::KeyboardKeyDown : InputEventType::KeyboardKeyUp, key, 0));
    }
    static bool Contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

    cLogger mLogger;
    lua_State* L = nullptr;
};

