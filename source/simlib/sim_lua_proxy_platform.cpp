// TheSim rows for the scripts' input callbacks, the cursor, text input, clipboard and gamepads, the window
// and screen sizes, the platform identity, the online and data-collection preferences, statistics, metrics
// and problem reports.

#include "simlib/sim_lua_proxy.h"

#include "gameservicelib/account_manager.h"
#include "mureonline/mure_online.h"
#include "platform/steam/steam_client.h"
#include "simlib/feedback_request.h"
#include "simlib/lua_args.h"
#include "simlib/simulation.h"
#include "simlib/simulation_game.h"
#include "zarn/clipboard.h"
#include "zarn/cursors.h"
#include "zarn/steam_queries.h"
#include "zarn/text_input.h"
#include "zarn/window_state.h"

#include <algorithm>
#include <clocale>
#include <cmath>
#include <cstdlib>
#include <string>

namespace
{

// Releases the slot's callback and, when argument 1 is a function, holds that one instead.
int32_t ReplaceCallback(lua_State* L, int32_t current)
{
    // The old reference must not be used after this, because luaL_ref may hand the same number out
    // again. Callers therefore store the returned value in the slot right away.
    if (current != LUA_NOREF)
        luaL_unref(L, LUA_REGISTRYINDEX, current);
    // Anything but a function, nil included, just clears the slot. That is how a script removes a
    // callback.
    if (!lua_isfunction(L, 1))
        return LUA_NOREF;
    // luaL_ref takes the value off the stack, so it is given a copy of the argument.
    lua_pushvalue(L, 1);
    return luaL_ref(L, LUA_REGISTRYINDEX);
}

} // namespace

// Builds one row per input event. Each row reads the slot's present reference, lets
// ReplaceCallback release it and take the new function, and writes the result back, so a slot
// holds one function at most and a new one replaces the old.
#define ZARN_INPUT_CALLBACK_ROW(NAME, SLOT)                                                                            \
    int SimLuaProxy::NAME(lua_State* L)                                                                                \
    {                                                                                                                  \
        mSimulation->SetInputCallback(SLOT, ReplaceCallback(L, mSimulation->GetInputCallback(SLOT)));                  \
        return 0;                                                                                                      \
    }

// The first name becomes the method, the second picks the slot it fills. The compiler cannot tell
// when the two belong to different events, so a new row needs its pairing checked by eye.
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
    // Kept outside the input slots with a getter and setter of its own, but replaced and cleared
    // by the same rule.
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
    const int hotX = LuaCheckInt32(L, 3);
    const int hotY = LuaCheckInt32(L, 4);
    // Reached only when all four arguments have passed their checks, so a bad coordinate raises
    // before any cursor call is made.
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
    const int32_t mode = LuaCheckInt32(L, 1);
    // Out-of-range modes are pulled to the nearest end instead of raising: -1 becomes 0 and 7
    // becomes 2.
    mSimulation->GetSimulationGame()->SetMouseConstrainMode(std::clamp(mode, 0, 2));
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
    // A null text becomes an empty string, since lua_pushstring would push nil for it. Scripts can
    // use string functions on the result without a test.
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
    const int32_t gamepad = LuaCheckInt32(L, 1);
    const float low = float(luaL_checknumber(L, 2));
    const float high = float(luaL_checknumber(L, 3));
    // The order changes here: scripts pass low before high, the game takes high first. A script's
    // GamepadRumble(0, 0.2, 0.8) reaches the game as (0, 0.8, 0.2).
    mSimulation->GetSimulationGame()->SetGamepadRumble(gamepad, high, low);
    return 0;
}

int SimLuaProxy::GetGamepadAppearance(lua_State* L)
{
    const int32_t gamepad = LuaCheckInt32(L, 1);
    const std::string name = mSimulation->GetSimulationGame()->GetGamepadAppearance(gamepad);
    // Pushed with its length, so the text is taken whole rather than up to the first zero byte.
    // The local string has to live until Lua has made its copy.
    lua_pushlstring(L, name.data(), name.size());
    return 1;
}

int SimLuaProxy::GetWindowSize(lua_State* L)
{
    int32_t width = 0;
    int32_t height = 0;
    // Both sizes start at zero and are filled through references. This is the window's size, while
    // GetScreenSize asks the game for its render size, so scripts should not treat the two as
    // interchangeable.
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
    mSimulation->GetSimulationGame()->SetMaxYResolution(LuaCheckInt32(L, 1));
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
        // A variable that is set but empty counts as unset, and the first one with text wins. With
        // LC_ALL empty, LC_MESSAGES unset and LANG "de_DE.UTF-8", the loop ends with LANG's value.
        if (value != nullptr && value[0] != '\0')
        {
            locale = value;
            break;
        }
    }
    // Drops the encoding and any modifier: "de_DE@euro" becomes "de_DE". With neither mark present
    // find_first_of returns npos, and substr then keeps the whole text.
    locale = locale.substr(0, locale.find_first_of(".@"));
    // Tested after the cut so that "C.UTF-8", by now "C", is caught too. These name no language,
    // and the script gets the same empty string as when none of the variables is set.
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
    // Reads 0 until a script has stashed a number. Reading does not clear it, so each later
    // simulation in the process sees the last value stored.
    lua_pushnumber(L, lua_Number(sStashedPlayInstance));
    return 1;
}

int SimLuaProxy::StashPlayInstance(lua_State* L)
{
    sStashedPlayInstance = LuaCheckInt32(L, 1);
    return 0;
}

int SimLuaProxy::HasWindowFocus(lua_State* L)
{
    lua_pushboolean(L, mSimulation->GetSimulationGame()->HasWindowFocus());
    return 1;
}

int SimLuaProxy::IsNetbookMode(lua_State* L)
{
    lua_pushboolean(L, mSimulation->GetSimulationGame()->IsNetbookMode());
    return 1;
}

int SimLuaProxy::SetNetbookMode(lua_State* L)
{
    const bool enabled = LuaCheckBoolean(L, 1);
    cSimulationGame* game = mSimulation->GetSimulationGame();
    // The save call takes no value of its own, so the mode has to be set on the game first.
    game->SetNetbookMode(enabled);
    game->SaveNetbookModeSetting();
    return 0;
}

int SimLuaProxy::GetUsersName(lua_State* L)
{
    const std::string name = GetSteamUserIdString();
    lua_pushlstring(L, name.data(), name.size());
    return 1;
}

int SimLuaProxy::GetCurrentBetaName(lua_State* L)
{
    const std::string name = GetSteamBetaName();
    lua_pushlstring(L, name.data(), name.size());
    return 1;
}

int SimLuaProxy::GetPreferredLanguage(lua_State* L)
{
    const char* code = GetSteamLanguageCode();
    // nil tells the script that there is no language code, which an empty string would leave
    // unclear.
    if (code == nullptr)
        lua_pushnil(L);
    else
        lua_pushstring(L, code);
    return 1;
}

int SimLuaProxy::SetOnlineEnabled(lua_State* L)
{
    mSimulation->GetSimulationGame()->SetOnlineEnabled(LuaCheckBoolean(L, 1));
    return 0;
}

int SimLuaProxy::GetDataCollectionSetting(lua_State* L)
{
    // Without an account manager nothing was stored, which reads as consent.
    lua_pushboolean(L, gAccountManager == nullptr || gAccountManager->GetDataCollectionSetting());
    return 1;
}

int SimLuaProxy::SetDataCollectionSetting(lua_State* L)
{
    const bool enabled = LuaCheckBoolean(L, 1);
    // False covers both a missing account manager and a failed store. Without a manager nothing
    // changes, and GetDataCollectionSetting goes on answering true whatever was passed here.
    lua_pushboolean(L, gAccountManager != nullptr && gAccountManager->SetDataCollectionSetting(enabled));
    return 1;
}

int SimLuaProxy::IsDataCollectionDisabled(lua_State* L)
{
    // The same test guards SendGameStat, so a script that sees true here knows its statistics are
    // being dropped.
    lua_pushboolean(L, mSimulation->IsDataCollectionDisabled(""));
    return 1;
}

int SimLuaProxy::SendGameStat(lua_State* L)
{
    // Scripts send statistics unconditionally: while collection is off the call is ignored whatever its
    // arguments.
    if (mSimulation->IsDataCollectionDisabled(""))
        return 0;
    const char* name = luaL_checkstring(L, 1);
    const float value = float(luaL_checknumber(L, 2));
    steam::SetStat(name, value);
    return 0;
}

int SimLuaProxy::BeginMetricsSession(lua_State*)
{
    // The game may have no online object. The metrics rows then do nothing and raise no error, so
    // scripts can call them without asking first.
    if (MureOnline* online = mSimulation->GetSimulationGame()->GetMureOnline())
        online->BeginMetricsSession();
    return 0;
}

int SimLuaProxy::EndMetricsSession(lua_State*)
{
    if (MureOnline* online = mSimulation->GetSimulationGame()->GetMureOnline())
        online->EndMetricsSession();
    return 0;
}

int SimLuaProxy::SendMetricsData(lua_State* L)
{
    size_t typeLength = 0;
    // The lengths are kept so that both strings are copied whole, even with zero bytes inside. The
    // type is required, while a missing second argument becomes an empty string.
    const char* type = luaL_checklstring(L, 1, &typeLength);
    size_t jsonLength = 0;
    const char* json = luaL_optlstring(L, 2, "", &jsonLength);
    // Tested after the arguments were read, so a wrong type raises whether or not there is an
    // online object.
    if (MureOnline* online = mSimulation->GetSimulationGame()->GetMureOnline())
        online->SendMetricsData(std::string(type, typeLength), std::string(json, jsonLength));
    return 0;
}

int SimLuaProxy::CreateFeedback(lua_State* L)
{
    // The counts fix the argument layout: texts at 1 to 6, the level at 7, flags at 8 to 13 and
    // the build type at 14 (7 + 6 + 1). Changing a count moves everything behind it, and the
    // scripts' calls have to follow.
    constexpr int kTextCount = 6;
    constexpr int kFlagCount = 6;
    constexpr int kLevelArgument = kTextCount + 1;
    constexpr int kBuildTypeArgument = kLevelArgument + kFlagCount + 1;
    constexpr lua_Number kLowestLevel = 1;
    constexpr lua_Number kHighestLevel = 5;

    // Every argument is read before anything with a destructor exists, since a bad one raises a Lua error.
    const char* texts[kTextCount];
    // Only pointers and lengths are held at this stage. The pointers stay valid because the
    // strings remain on the Lua stack as arguments until the row returns.
    size_t lengths[kTextCount];
    for (int i = 0; i < kTextCount; ++i)
        texts[i] = luaL_checklstring(L, i + 1, &lengths[i]);
    // Kept as a lua_Number until the range test, so a huge value or NaN is never converted to an
    // integer. Truncation comes first: 5.9 counts as level 5 and gives index 4, while 0.9 becomes
    // 0 and gives -1.
    const lua_Number level = std::trunc(luaL_optnumber(L, kLevelArgument, 0));
    bool flags[kFlagCount];
    // Flag i sits at argument 8 + i, and a missing one reads as false, so scripts may leave out
    // trailing flags.
    for (int i = 0; i < kFlagCount; ++i)
        flags[i] = LuaOptBoolean(L, kLevelArgument + 1 + i, false);
    size_t buildTypeLength = 0;
    // The default is null rather than "" so that a missing build type can be told from an empty
    // one; hasDisabledBuildType records the difference.
    const char* buildType = luaL_optlstring(L, kBuildTypeArgument, nullptr, &buildTypeLength);

    FeedbackRequest request;
    // Texts are matched to fields by position alone, so these lines and the scripts' argument
    // order must change together.
    request.title.assign(texts[0], lengths[0]);
    request.description.assign(texts[1], lengths[1]);
    request.ignoredText.assign(texts[2], lengths[2]);
    request.category.assign(texts[3], lengths[3]);
    request.gameStatus.assign(texts[4], lengths[4]);
    request.info.assign(texts[5], lengths[5]);
    // The scripts count experience from 1; a level outside 1..5 (the default 0 among them) names none.
    request.experienceIndex = level >= kLowestLevel && level <= kHighestLevel ? int32_t(level) - 1 : -1;
    // The flags follow the same rule: argument 8 fills the first field and argument 13 the last.
    request.includeSave = flags[0];
    request.includeScreenshot = flags[1];
    request.includeLog = flags[2];
    request.includeReplay = flags[3];
    request.includePerfStats = flags[4];
    request.includeProfile = flags[5];
    request.hasDisabledBuildType = buildType != nullptr;
    if (buildType != nullptr)
        request.disabledBuildType.assign(buildType, buildTypeLength);

    // Scripts get whatever text the game returns for the request, so an empty one reaches them as
    // an empty string, not nil.
    const std::string path = mSimulation->GetSimulationGame()->CreateFeedback(request);
    lua_pushlstring(L, path.data(), path.size());
    return 1;
}

int SimLuaProxy::CancelFeedback(lua_State*)
{
    mSimulation->GetSimulationGame()->CancelFeedback();
    return 0;
}
