/*
 * Answers the scripts' TwitchOptions calls, mostly from the global Twitch manager. A method first
 * checks its component through Live and returns no value when that is null, which a script reads
 * as nil. The manager itself may also be absent, so the methods that use it test the pointer or go
 * through Ask, which supplies a fallback. The component serves only as this check; no setting is
 * read from it or stored in it.
 */
#include "game/components/twitch_options_lua_proxy.h"

#include "gameservicelib/twitch_manager.h"
#include "simlib/lua_args.h"

// Lunar reads entries up to the all-null one, so additions belong above it.
const Lunar<TwitchOptionsLuaProxy>::RegType TwitchOptionsLuaProxy::sMethods[] = {
    {"IsStreaming", &TwitchOptionsLuaProxy::IsStreaming, nullptr},
    {"ToggleStreaming", &TwitchOptionsLuaProxy::ToggleStreaming, nullptr},
    {"Stop", &TwitchOptionsLuaProxy::Stop, nullptr},
    {"Start", &TwitchOptionsLuaProxy::Start, nullptr},
    {"Login", &TwitchOptionsLuaProxy::Login, nullptr},
    {"Forget", &TwitchOptionsLuaProxy::Forget, nullptr},
    {"SaveSettings", &TwitchOptionsLuaProxy::SaveSettings, nullptr},
    {"SupportedByPlatform", &TwitchOptionsLuaProxy::SupportedByPlatform, nullptr},
    {"IsPastInitializedState", &TwitchOptionsLuaProxy::IsPastInitializedState, nullptr},
    {"IsInitialized", &TwitchOptionsLuaProxy::IsInitialized, nullptr},
    {"GetUserName", &TwitchOptionsLuaProxy::GetUserName, nullptr},
    {"GetBroadcastingEnabled", &TwitchOptionsLuaProxy::GetBroadcastingEnabled, nullptr},
    {"GetStreamingStateString", &TwitchOptionsLuaProxy::GetStreamingStateString, nullptr},
    {"GetStreamingState", &TwitchOptionsLuaProxy::GetStreamingState, nullptr},
    {"GetVisibleChatEnabled", &TwitchOptionsLuaProxy::GetVisibleChatEnabled, nullptr},
    {"GetChannelURL", &TwitchOptionsLuaProxy::GetChannelURL, nullptr},
    {"GetChannelName", &TwitchOptionsLuaProxy::GetChannelName, nullptr},
    {"SetBroadcastingEnabled", &TwitchOptionsLuaProxy::SetBroadcastingEnabled, nullptr},
    {"SetVisibleChatEnabled", &TwitchOptionsLuaProxy::SetVisibleChatEnabled, nullptr},
    {nullptr, nullptr, nullptr},
};

namespace
{

// The manager's answer, or the answer of a manager that never moved when the game has none.
template <class Answer> auto Ask(Answer answer, decltype(answer(*gTwitchManager)) fallback)
{
    return gTwitchManager != nullptr ? answer(*gTwitchManager) : fallback;
}

int PushBoolean(lua_State* L, bool value)
{
    lua_pushboolean(L, value ? 1 : 0);
    return 1;
}

} // namespace

void TwitchOptionsLuaProxy::RegisterLuaClass(lua_State* L)
{
    RegisterComponentLuaClass<TwitchOptionsLuaProxy>(L);
}

// The script can see three outcomes: nil when Live gives null, false when there is no manager, and
// otherwise the manager's own answer.
int TwitchOptionsLuaProxy::IsStreaming(lua_State* L)
{
    if (Live(L) == nullptr)
        return 0;
    return PushBoolean(L, Ask([](const cTwitchManager& m) { return m.IsStreaming(); }, false));
}

int TwitchOptionsLuaProxy::ToggleStreaming(lua_State* L)
{
    Live(L);
    return 0;
}

int TwitchOptionsLuaProxy::Stop(lua_State* L)
{
    Live(L);
    return 0;
}

// The false is a fixed answer that does not depend on the manager; a script that tests the result
// sees a start that did not happen.
int TwitchOptionsLuaProxy::Start(lua_State* L)
{
    if (Live(L) == nullptr)
        return 0;
    return PushBoolean(L, false);
}

// Pushes no result, so a script cannot tell from the call whether a manager was there to act on
// it.
int TwitchOptionsLuaProxy::Login(lua_State* L)
{
    if (Live(L) != nullptr && gTwitchManager != nullptr)
        gTwitchManager->Login();
    return 0;
}

int TwitchOptionsLuaProxy::Forget(lua_State* L)
{
    if (Live(L) != nullptr && gTwitchManager != nullptr)
        gTwitchManager->Forget();
    return 0;
}

int TwitchOptionsLuaProxy::SaveSettings(lua_State* L)
{
    // The settings are written with the client settings file, at shutdown.
    Live(L);
    return 0;
}

// Fixed at false whether or not a manager exists.
int TwitchOptionsLuaProxy::SupportedByPlatform(lua_State* L)
{
    if (Live(L) == nullptr)
        return 0;
    return PushBoolean(L, false);
}

int TwitchOptionsLuaProxy::IsPastInitializedState(lua_State* L)
{
    if (Live(L) == nullptr)
        return 0;
    return PushBoolean(L, Ask([](const cTwitchManager& m) { return m.IsPastInitializedState(); }, false));
}

int TwitchOptionsLuaProxy::IsInitialized(lua_State* L)
{
    if (Live(L) == nullptr)
        return 0;
    return PushBoolean(L, Ask([](const cTwitchManager& m) { return m.IsInitialized(); }, false));
}

int TwitchOptionsLuaProxy::GetUserName(lua_State* L)
{
    if (Live(L) == nullptr)
        return 0;
    // Lua makes its own copy of the string during the call, so the pointer from c_str() need not
    // outlive this statement.
    lua_pushstring(L, gTwitchManager != nullptr ? gTwitchManager->GetUserName().c_str() : "");
    return 1;
}

int TwitchOptionsLuaProxy::GetBroadcastingEnabled(lua_State* L)
{
    if (Live(L) == nullptr)
        return 0;
    return PushBoolean(L, Ask([](const cTwitchManager& m) { return m.GetBroadcastingEnabled(); }, false));
}

int TwitchOptionsLuaProxy::GetStreamingStateString(lua_State* L)
{
    if (Live(L) == nullptr)
        return 0;
    // The fallback takes its text from the manager's static name table, which needs no manager
    // object, so a script gets a state name in either case.
    lua_pushstring(L, gTwitchManager != nullptr ? gTwitchManager->GetStreamingStateString()
                                                : cTwitchManager::GetStateName(cTwitchManager::State_Uninitialized));
    return 1;
}

int TwitchOptionsLuaProxy::GetStreamingState(lua_State* L)
{
    if (Live(L) == nullptr)
        return 0;
    lua_pushinteger(L, Ask([](const cTwitchManager& m) { return m.GetStreamingState(); }, 0));
    return 1;
}

int TwitchOptionsLuaProxy::GetVisibleChatEnabled(lua_State* L)
{
    if (Live(L) == nullptr)
        return 0;
    // The fallback here is true, unlike the other boolean getters: without a manager, chat counts
    // as visible.
    return PushBoolean(L, Ask([](const cTwitchManager& m) { return m.GetVisibleChatEnabled(); }, true));
}

// Gives a string rather than nothing, so a script can join or compare the result without a nil
// check. GetChannelName does the same.
int TwitchOptionsLuaProxy::GetChannelURL(lua_State* L)
{
    if (Live(L) == nullptr)
        return 0;
    lua_pushstring(L, "");
    return 1;
}

int TwitchOptionsLuaProxy::GetChannelName(lua_State* L)
{
    if (Live(L) == nullptr)
        return 0;
    lua_pushstring(L, "");
    return 1;
}

int TwitchOptionsLuaProxy::SetBroadcastingEnabled(lua_State* L)
{
    if (Live(L) == nullptr)
        return 0;
    LuaCheckBoolean(L, 1);
    // Nothing is pushed: returning 1 hands back the value on top of the stack, which is the
    // argument itself when the script passes just one.
    return 1;
}

int TwitchOptionsLuaProxy::SetVisibleChatEnabled(lua_State* L)
{
    if (Live(L) == nullptr)
        return 0;
    // The argument is read before the manager is tested, so it is checked even when there is no
    // manager to receive it.
    const bool enabled = LuaCheckBoolean(L, 1);
    if (gTwitchManager != nullptr)
        gTwitchManager->SetVisibleChatEnabled(enabled);
    return 1;
}
