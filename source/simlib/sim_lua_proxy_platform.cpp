// TheSim rows for the scripts' input callbacks, the cursor, text input, clipboard and gamepads, the window
// and screen sizes and the platform identity.

#include "simlib/sim_lua_proxy.h"

#include "platform/steam/steam_client.h"
#include "simlib/lua_args.h"
#include "simlib/simulation.h"
#include "simlib/simulation_game.h"
#include "zarn/clipboard.h"
#include "zarn/cursors.h"
#include "zarn/text_input.h"
#include "zarn/window_state.h"

#include <algorithm>
#include <clocale>
#include <cstdlib>
#include <string>

namespace
{

// Releases the slot's callback and, when argument 1 is a function, holds that one instead.
int32_t ReplaceCallback(lua_State* L, int32_t current)
{
    if (current != LUA_NOREF)
        luaL_unref(L, LUA_REGISTRYINDEX, current);
    if (!lua_isfunction(L, 1))
        return LUA_NOREF;
    lua_pushvalue(L, 1);
    return luaL_ref(L, LUA_REGISTRYINDEX);
}

} // namespace

#define ZARN_INPUT_CALLBACK_ROW(NAME, SLOT)                                                                            \
    int SimLuaProxy::NAME(lua_State* L)                                                                                \
    {                                                                                                                  \
        mSimulation->SetInputCallback(SLOT, ReplaceCallback(L, mSimulation->GetInputCallback(SLOT)));                  \
        return 0;                                                                                                      \
    }

ZARN_INPUT_CALLBACK_ROW(SetKeyDownFn, cSimulation::kInputKeyDown)
ZARN_INPUT_CALLBACK_ROW(SetKeyRepeatFn, cSimulation::kInputKeyRepeat)
ZARN_INPUT_CALLBACK_ROW(SetKeyUpFn, cSimulation::kInputKeyUp)
ZARN_INPUT_CALLBACK_ROW(SetTextInputFn, cSimulation::kInputTextInput)
ZARN_INPUT_CALLBACK_ROW(SetMouseMoveFn, cSimulation::kInputMouseMove)
ZARN_INPUT_CALLBACK_ROW(SetMouseWheelFn, cSimulation::kInputMouseWheel)
ZARN_INPUT_CALLBACK_ROW(SetMouseButtonDownFn, cSimulation::kInputMouseButtonDown)
ZARN_INPUT_CALLBACK_ROW(SetMouseButtonUpFn, cSimulation::kInputMouseButtonUp)
ZARN_INPUT_CALLBACK_ROW(SetTouchBeganFn, cSimulation::kInputTouchBegan)
ZARN_INPUT_CALLBACK_ROW(SetTouchMoveFn, cSimulation::kInputTouchMoved)
ZARN_INPUT_CALLBACK_ROW(SetTouchEndedFn, cSimulation::kInputTouchEnded)
ZARN_INPUT_CALLBACK_ROW(SetGamepadConnectedFn, cSimulation::kInputGamepadConnected)
ZARN_INPUT_CALLBACK_ROW(SetGamepadDisconnectedFn, cSimulation::kInputGamepadDisconnected)
ZARN_INPUT_CALLBACK_ROW(SetGamepadButtonDownFn, cSimulation::kInputGamepadButtonDown)
ZARN_INPUT_CALLBACK_ROW(SetGamepadButtonRepeatFn, cSimulation::kInputGamepadButtonRepeat)
ZARN_INPUT_CALLBACK_ROW(SetGamepadButtonUpFn, cSimulation::kInputGamepadButtonUp)
ZARN_INPUT_CALLBACK_ROW(SetGamepadAnalogInputFn, cSimulation::kInputGamepadAnalog)
ZARN_INPUT_CALLBACK_ROW(SetDropFileFn, cSimulation::kInputDroppedFile)

#undef ZARN_INPUT_CALLBACK_ROW

int SimLuaProxy::SetScreenSizeChangeFn(lua_State* L)
{
    mSimulation->SetScreenSizeCallback(ReplaceCallback(L, mSimulation->GetScreenSizeCallback()));
    return 0;
}

int SimLuaProxy::SetScreenshotReadyFn(lua_State* L)
{
    mSimulation->SetScreenshotReadyCallback(ReplaceCallback(L, mSimulation->GetScreenshotReadyCallback()));
    return 0;
}

int SimLuaProxy::SetCursor(lua_State* L)
{
    zarn::SetCursor(luaL_checkstring(L, 1));
    return 0;
}

int SimLuaProxy::CreateCursor(lua_State* L)
{
    const char* name = luaL_checkstring(L, 1);
    const char* image = luaL_checkstring(L, 2);
    const int hotX = int(luaL_checknumber(L, 3));
    const int hotY = int(luaL_checknumber(L, 4));
    zarn::CreateCursor(name, image, hotX, hotY);
    return 0;
}

int SimLuaProxy::GetCursorVisibility(lua_State* L)
{
    lua_pushboolean(L, zarn::IsCursorVisible());
    return 1;
}

int SimLuaProxy::SetCursorVisibility(lua_State* L)
{
    zarn::ShowCursor(LuaCheckBoolean(L, 1));
    return 0;
}

int SimLuaProxy::SetMouseConstrainMode(lua_State* L)
{
    const lua_Number mode = luaL_checknumber(L, 1);
    mSimulation->GetSimulationGame()->SetMouseConstrainMode(int32_t(std::clamp(mode, lua_Number(0), lua_Number(2))));
    return 0;
}

int SimLuaProxy::StartTextInput(lua_State*)
{
    mSimulation->RequestTextInput();
    return 0;
}

int SimLuaProxy::StopTextInput(lua_State*)
{
    mSimulation->ReleaseTextInput();
    return 0;
}

int SimLuaProxy::GetClipboardData(lua_State* L)
{
    const char* text = zarn::GetClipboardText();
    lua_pushstring(L, text != nullptr ? text : "");
    return 1;
}

int SimLuaProxy::IsNumLockOn(lua_State* L)
{
    lua_pushboolean(L, zarn::IsNumLockOn());
    return 1;
}

int SimLuaProxy::GamepadRumble(lua_State* L)
{
    const int32_t gamepad = int32_t(luaL_checknumber(L, 1));
    const float low = float(luaL_checknumber(L, 2));
    const float high = float(luaL_checknumber(L, 3));
    mSimulation->GetSimulationGame()->SetGamepadRumble(gamepad, high, low);
    return 0;
}

int SimLuaProxy::GetGamepadAppearance(lua_State* L)
{
    const int32_t gamepad = int32_t(luaL_checknumber(L, 1));
    const std::string name = mSimulation->GetSimulationGame()->GetGamepadAppearance(gamepad);
    lua_pushlstring(L, name.data(), name.size());
    return 1;
}

int SimLuaProxy::GetWindowSize(lua_State* L)
{
    int32_t width = 0;
    int32_t height = 0;
    zarn::GetWindowSize(width, height);
    lua_pushinteger(L, width);
    lua_pushinteger(L, height);
    return 2;
}

int SimLuaProxy::GetScreenSize(lua_State* L)
{
    int32_t width = 0;
    int32_t height = 0;
    mSimulation->GetSimulationGame()->GetRenderSize(width, height);
    lua_pushinteger(L, width);
    lua_pushinteger(L, height);
    return 2;
}

int SimLuaProxy::ShouldShowMaxYOption(lua_State* L)
{
    lua_pushboolean(L, mSimulation->GetSimulationGame()->ShouldShowMaxYOption());
    return 1;
}

int SimLuaProxy::GetMaxYResolution(lua_State* L)
{
    lua_pushinteger(L, mSimulation->GetSimulationGame()->GetMaxYResolution());
    return 1;
}

int SimLuaProxy::SetMaxYResolution(lua_State* L)
{
    mSimulation->GetSimulationGame()->SetMaxYResolution(int32_t(luaL_checknumber(L, 1)));
    return 0;
}

int SimLuaProxy::GetGameID(lua_State* L)
{
    lua_pushstring(L, "VRM");
    return 1;
}

int SimLuaProxy::GetUserLocaleName(lua_State* L)
{
    // The user's locale as the environment names it ("en_US.UTF-8" gives "en-US"), like the system's
    // locale names.
    const char* names[] = {"LC_ALL", "LC_MESSAGES", "LANG"};
    std::string locale;
    for (const char* name : names)
    {
        const char* value = std::getenv(name);
        if (value != nullptr && value[0] != '\0')
        {
            locale = value;
            break;
        }
    }
    locale = locale.substr(0, locale.find_first_of(".@"));
    if (locale == "C" || locale == "POSIX")
        locale.clear();
    std::replace(locale.begin(), locale.end(), '_', '-');
    lua_pushlstring(L, locale.data(), locale.size());
    return 1;
}

int SimLuaProxy::GetOnlineEnabled(lua_State* L)
{
    lua_pushboolean(L, mSimulation->GetSimulationGame()->GetOnlineEnabled());
    return 1;
}

int SimLuaProxy::IsGameDataModified(lua_State* L)
{
    lua_pushboolean(L, mSimulation->GetSimulationGame()->IsGameDataModified());
    return 1;
}

int SimLuaProxy::GetSteamIDNumber(lua_State* L)
{
    lua_pushinteger(L, lua_Integer(steam::GetUserSteamID()));
    return 1;
}

int SimLuaProxy::GetSteamAppID(lua_State* L)
{
    lua_pushinteger(L, lua_Integer(steam::GetAppID()));
    return 1;
}

namespace
{
// The play-instance number outlives each simulation, as the one game object does.
int32_t sStashedPlayInstance = 0;
} // namespace

int SimLuaProxy::GetStashedPlayInstance(lua_State* L)
{
    lua_pushnumber(L, lua_Number(sStashedPlayInstance));
    return 1;
}

int SimLuaProxy::StashPlayInstance(lua_State* L)
{
    sStashedPlayInstance = int32_t(luaL_checknumber(L, 1));
    return 0;
}
