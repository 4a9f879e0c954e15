/*
 * Gives the Lua scripts the global TheNet, whose methods check their arguments and hand the work
 * to the global network manager, and carries system events the other way as calls to global script
 * functions. Methods that need the manager test it for null first and fall back to the answers of
 * a lone offline host. A Lua argument error leaves the C++ function at once and may skip
 * destructors, so arguments are checked before vectors and strings are built. Scripts fill the
 * string and tag registries before a network game starts; during one, changes are refused.
 */
#include "networklib/network_lua_proxy.h"

#include "networklib/game_script_entry_points.h"
#include "networklib/network_lua_proxy_rows.h"
#include "networklib/network_lua_table.h"
#include "networklib/network_manager.h"
#include "simlib/lua_args.h"
#include "simlib/simulation.h"
#include "simlib/simulation_game.h"
#include "util/logger.h"
#include "zarn/clipboard.h"
#include "zarn/steam_queries.h"
#include "zarn/system_event.h"
#include "zarn_net/common/lobby_state.h"

#include <cstring>
#include <string>
#include <vector>

namespace
{

// Values of an InputID list that are not numbers, strings, booleans or tables are passed over.
bool IsSkippedInputValue(lua_State* L, int index)
{
    const int type = lua_type(L, index);
    return type == LUA_TFUNCTION || type == LUA_TUSERDATA || type == LUA_TLIGHTUSERDATA || type == LUA_TTHREAD;
}

// Raises the standard argument errors of the InputIDs; logs the values that are passed over.
void CheckInputIDs(lua_State* L)
{
    // Anything that is not a table must be a number or a string that converts to one;
    // luaL_checknumber raises for the rest, nil included.
    if (!lua_istable(L, 1))
    {
        luaL_checknumber(L, 1);
        return;
    }
    lua_pushnil(L);
    while (lua_next(L, 1) != 0)
    {
        const int value = lua_gettop(L);
        // Only the yes or no is kept, since the next line may raise. Values that cannot be carried
        // skip the integer check, just as ReadInputIDs skips them.
        const bool carried = NetworkLuaTableValue::CreateFromLua(L, value) != nullptr;
        // Inside a table a fraction is an error: {1.5} raises here, while a bare 1.5 is accepted
        // and becomes 1.
        if (carried)
            luaL_checkinteger(L, value);
        // Drops the value and leaves the key, which lua_next needs for its next step.
        lua_pop(L, 1);
    }
}

// After CheckInputIDs: nothing here raises.
std::vector<InputID> ReadInputIDs(lua_State* L)
{
    std::vector<InputID> out;
    if (!lua_istable(L, 1))
    {
        // Truncated toward zero; a number no InputID can hold means none.
        const double number = lua_tonumber(L, 1);
        // The bounds lie just outside the 32-bit range so that truncation decides: -2147483648.5
        // passes and becomes -2147483648, while 2147483648 gives InvalidInputID. NaN fails both
        // comparisons and gives InvalidInputID too.
        out.push_back(number > -2147483649.0 && number < 2147483648.0 ? InputID(number) : InvalidInputID);
        return out;
    }
    lua_pushnil(L);
    while (lua_next(L, 1) != 0)
    {
        if (!IsSkippedInputValue(L, -1))
            out.push_back(InputID(lua_tointeger(L, -1)));
        lua_pop(L, 1);
    }
    return out;
}

// Something other than a table is not an error; ReadStringList then returns an empty list. Numbers
// pass, since Lua converts them to strings.
void CheckStringList(lua_State* L, int table)
{
    if (!lua_istable(L, table))
        return;
    lua_pushnil(L);
    while (lua_next(L, table) != 0)
    {
        luaL_checkstring(L, lua_gettop(L));
        lua_pop(L, 1);
    }
}

// Must follow CheckStringList on the same index: lua_tostring returns null for a value that is
// neither string nor number, and a std::string cannot be built from null.
std::vector<std::string> ReadStringList(lua_State* L, int table)
{
    std::vector<std::string> out;
    if (!lua_istable(L, table))
        return out;
    lua_pushnil(L);
    while (lua_next(L, table) != 0)
    {
        // lua_tostring turns a number into a string in place. That is harmless here because it
        // touches the value on the stack and not the key that lua_next continues from.
        out.emplace_back(lua_tostring(L, -1));
        lua_pop(L, 1);
    }
    return out;
}

cNetworkManager* Manager()
{
    return gNetworkManager;
}

// The running game's client; null outside a game.
std::shared_ptr<NetworkGameClient> GameClient()
{
    return gNetworkManager != nullptr ? gNetworkManager->GetGameClient() : nullptr;
}

// Empty when no game runs or the client supplies no code, so callers need only one test for both.
std::string RunningJoinCode()
{
    std::string code;
    if (const std::shared_ptr<NetworkGameClient> client = GameClient())
        client->GetJoinCode(code);
    return code;
}

// The registries are part of the network version the peers of a running game agreed on.
bool RefusedInGame(const char* method)
{
    // Without a manager this returns false, so callers test for a null manager themselves before
    // they go on to use it.
    if (gNetworkManager == nullptr || !gNetworkManager->IsInGame())
        return false;
    LogPrintf(LogLevel_Warning, LogChannel_General, "%s refused: the registries cannot change during a network game\n",
              method);
    return true;
}

// Each element of the array at index 1 from 1 up to the first nil, as text (metamethods honoured); the texts go
// to add, which raises nothing. The count read.
template <typename Add> int ForEachArrayText(lua_State* L, Add add)
{
    // For {"a", "b", nil, "c"} this returns 2; what lies beyond the gap is not read.
    int count = 0;
    for (lua_Integer i = 1;; ++i)
    {
        if (lua_geti(L, 1, i) == LUA_TNIL)
        {
            lua_pop(L, 1);
            return count;
        }
        // The text belongs to the string that luaL_tolstring pushed, so add must be done with the
        // pointer before the pop. Two values go: that string and the element itself.
        const char* text = luaL_tolstring(L, -1, nullptr);
        add(text);
        lua_pop(L, 2);
        ++count;
    }
}

} // namespace

const char NetworkLuaProxy::sClassName[] = "NetworkProxy";

// The names on the left are what scripts call on TheNet. The row of nulls ends the table and must
// stay last.
const Lunar<NetworkLuaProxy>::RegType NetworkLuaProxy::sMethods[] = {
    {"IsLoggedOn", &NetworkLuaProxy::IsLoggedOn, nullptr},
    {"StartGame", &NetworkLuaProxy::StartGame, nullptr},
    {"EndGame", &NetworkLuaProxy::EndGame, nullptr},
    {"IsGameReady", &NetworkLuaProxy::IsGameReady, nullptr},
    {"IsHost", &NetworkLuaProxy::IsHost, nullptr},
    {"IsInGame", &NetworkLuaProxy::IsInGame, nullptr},
    {"IsLobbyStatusOffline", &NetworkLuaProxy::IsLobbyStatusOffline, nullptr},
    {"IsGameTypeLocal", &NetworkLuaProxy::IsGameTypeLocal, nullptr},
    {"GetJoinCode", &NetworkLuaProxy::GetJoinCode, nullptr},
    {"HasJoinCode", &NetworkLuaProxy::HasJoinCode, nullptr},
    {"CopyJoinCodeToClipboard", &NetworkLuaProxy::CopyJoinCodeToClipboard, nullptr},
    {"IsValidJoinCode", &NetworkLuaProxy::IsValidJoinCode, nullptr},
    {"GetUserID", &NetworkLuaProxy::GetUserID, nullptr},
    {"GetLocalUserName", &NetworkLuaProxy::GetLocalUserName, nullptr},
    {"GetItemsBranch", &NetworkLuaProxy::GetItemsBranch, nullptr},
    {"GetNetworkVersionString", &NetworkLuaProxy::GetNetworkVersionString, nullptr},
    {"SetNetworkVersionString", &NetworkLuaProxy::SetNetworkVersionString, nullptr},
    {"SetShownJoinCodePopup", &NetworkLuaProxy::SetShownJoinCodePopup, nullptr},
    {"HasShownJoinCodePopup", &NetworkLuaProxy::HasShownJoinCodePopup, nullptr},
    {"GetLuaCrashReconnectSettings", &NetworkLuaProxy::GetLuaCrashReconnectSettings, nullptr},
    {"AddKnownStrings", &NetworkLuaProxy::AddKnownStrings, nullptr},
    {"SetKnownTagNames", &NetworkLuaProxy::SetKnownTagNames, nullptr},
    {"FinalizeStrings", &NetworkLuaProxy::FinalizeStrings, nullptr},
    {"GetProgression", &NetworkLuaProxy::GetProgression, nullptr},
    {"SetProgression", &NetworkLuaProxy::SetProgression, nullptr},
    {nullptr, nullptr, nullptr},
};

void RegisterNetworkProxyLua(lua_State* L, cSimulation* simulation)
{
    // The class has to be registered before Push can make an object of it for the global.
    Lunar<NetworkLuaProxy>::Register(L);
    AddNetworkProxyRows(L);
    Lunar<NetworkLuaProxy>::Push(L, new NetworkLuaProxy(simulation));
    lua_setglobal(L, "TheNet");
}

// Without a simulation, game or dispatcher the proxy hears no events, but its methods still work,
// since they go through the global manager. The events registered here are the ones OnSystemEvent
// handles; a new case there needs its registration here.
NetworkLuaProxy::NetworkLuaProxy(cSimulation* simulation) : mSimulation(simulation)
{
    cSimulationGame* game = simulation != nullptr ? simulation->GetSimulationGame() : nullptr;
    SystemEventDispatcher* dispatcher = game != nullptr ? game->GetSystemEventDispatcher() : nullptr;
    if (dispatcher == nullptr)
        return;
    dispatcher->RegisterListener(this, SystemEvent_NetworkGameError);
    dispatcher->RegisterListener(this, SystemEvent_Network12);
    dispatcher->RegisterListener(this, SystemEvent_InviteIgnoredOffline);
    dispatcher->RegisterListener(this, SystemEvent_Network18);
}

NetworkLuaProxy::~NetworkLuaProxy()
{
    LogPrintf(LogLevel_Normal, LogChannel_Network, "~NetworkLuaProxy()\n");
}

// Turns one event into one script call. The first number given to CallLua must match the arguments
// pushed after the function. The result is true whether or not a script was called.
bool NetworkLuaProxy::OnSystemEvent(const SystemEvent& event)
{
    lua_State* L = mSimulation != nullptr ? mSimulation->GetLuaState() : nullptr;
    if (L == nullptr)
        return true;
    switch (event.mType)
    {
    case SystemEvent_NetworkGameError:
    {
        const auto& error = static_cast<const NetworkErrorSystemEvent&>(event);
        lua_getglobal(L, GameScript::kOnNetworkDisconnect);
        lua_pushstring(L, zarn::NetworkErrorToString(error.mErrorCode));
        // The script receives mFlagB before mFlagA; the order is part of its argument list.
        lua_pushboolean(L, error.mFlagB);
        lua_pushboolean(L, error.mFlagA);
        // lua_pushstring would push nil for a null pointer, so missing details become an empty
        // string and the script can rely on getting text.
        lua_pushstring(L, error.mDetails != nullptr ? error.mDetails : "");
        mSimulation->CallLua(4, 0);
        break;
    }
    case SystemEvent_Network12:
    {
        const auto& left = static_cast<const PlayerLeftSystemEvent&>(event);
        // Scripts that keep no players of their own need not hear of them leaving.
        if (lua_getglobal(L, GameScript::kOnPlayerLeave) != LUA_TFUNCTION)
        {
            // lua_getglobal pushed a value even though it is no function; it has to come off to
            // leave the stack as it was.
            lua_pop(L, 1);
            break;
        }
        lua_pushinteger(L, left.mPlayerID);
        lua_pushboolean(L, left.mFlag);
        mSimulation->CallLua(2, 0);
        break;
    }
    case SystemEvent_InviteIgnoredOffline:
        lua_getglobal(L, GameScript::kOnNetworkInviteDisabled);
        mSimulation->CallLua(0, 0);
        break;
    case SystemEvent_Network18:
        lua_getglobal(L, GameScript::kOnPushPopupDialog);
        lua_pushstring(L, static_cast<const PopupDialogSystemEvent&>(event).mText.c_str());
        mSimulation->CallLua(1, 0);
        break;
    default:
        break;
    }
    return true;
}

int NetworkLuaProxy::IsLoggedOn(lua_State* L)
{
    lua_pushboolean(L, Manager() != nullptr && Manager()->IsLoggedOn());
    return 1;
}

int NetworkLuaProxy::IsGameReady(lua_State* L)
{
    lua_pushboolean(L, Manager() != nullptr && Manager()->IsGameReady());
    return 1;
}

int NetworkLuaProxy::IsInGame(lua_State* L)
{
    lua_pushboolean(L, Manager() != nullptr && Manager()->IsInGame());
    return 1;
}

int NetworkLuaProxy::IsHost(lua_State* L)
{
    // With no manager this machine counts as the host, so scripts that let only the host act still
    // run in a game without networking.
    lua_pushboolean(L, Manager() == nullptr || Manager()->IsHost());
    return 1;
}

int NetworkLuaProxy::IsLobbyStatusOffline(lua_State* L)
{
    // No manager reads as offline, in line with IsHost and IsGameTypeLocal.
    lua_pushboolean(L, Manager() == nullptr || Manager()->IsLobbyOffline());
    return 1;
}

int NetworkLuaProxy::IsGameTypeLocal(lua_State* L)
{
    lua_pushboolean(L, Manager() == nullptr || Manager()->GetGameType() == NetworkGameType_Local);
    return 1;
}

int NetworkLuaProxy::GetJoinCode(lua_State* L)
{
    const std::string code = RunningJoinCode();
    lua_pushlstring(L, code.data(), code.size());
    return 1;
}

int NetworkLuaProxy::HasJoinCode(lua_State* L)
{
    // True needs both a game type that uses join codes and a code that has arrived; a game of the
    // right type whose code is still empty gives false.
    const std::shared_ptr<NetworkGameClient> client = GameClient();
    bool has = false;
    if (client != nullptr)
    {
        const uint32_t type = client->GetGameType();
        has = (type == NetworkGameType_PlayWithJoinCode || type == NetworkGameType_InviteWithJoinCode) &&
              !RunningJoinCode().empty();
    }
    lua_pushboolean(L, has);
    return 1;
}

// Returns true when the code was copied and nil when there was none, so a script can test the
// result directly.
int NetworkLuaProxy::CopyJoinCodeToClipboard(lua_State* L)
{
    const std::string code = RunningJoinCode();
    if (code.empty())
    {
        LogPrintf(LogLevel_Error, LogChannel_General, "No Join Code to copy\n");
        lua_pushnil(L);
        return 1;
    }
    zarn::SetClipboardText(code.c_str());
    LogPrintf(LogLevel_Normal, LogChannel_General, "Join Code %s copied to clipboard\n", code.c_str());
    lua_pushboolean(L, true);
    return 1;
}

int NetworkLuaProxy::IsValidJoinCode(lua_State* L)
{
    lua_pushboolean(L, zarn::IsValidJoinCode(luaL_checkstring(L, 1)));
    return 1;
}

int NetworkLuaProxy::GetUserID(lua_State* L)
{
    // No manager or no game gives an empty string, not nil.
    cSimulationGame* game = Manager() != nullptr ? Manager()->GetGame() : nullptr;
    const std::string id = game != nullptr ? game->GetAccountUserID() : std::string();
    lua_pushlstring(L, id.data(), id.size());
    return 1;
}

int NetworkLuaProxy::GetLocalUserName(lua_State* L)
{
    const std::string name = GetSteamPersonaName();
    lua_pushlstring(L, name.data(), name.size());
    return 1;
}

int NetworkLuaProxy::GetItemsBranch(lua_State* L)
{
    // Hands back the script's own argument, or "prod" when it is missing or nil; no network state
    // is consulted.
    lua_pushstring(L, luaL_optstring(L, 1, "prod"));
    return 1;
}

int NetworkLuaProxy::GetNetworkVersionString(lua_State* L)
{
    if (Manager() == nullptr)
    {
        lua_pushliteral(L, "");
        return 1;
    }
    // Pushed by length, as SetNetworkVersionString reads it by length, so a zero byte inside the
    // text would not cut it short.
    const std::string& version = Manager()->GetVersionBase();
    lua_pushlstring(L, version.data(), version.size());
    return 1;
}

int NetworkLuaProxy::SetNetworkVersionString(lua_State* L)
{
    size_t length = 0;
    const char* version = luaL_checklstring(L, 1, &length);
    // An empty string is ignored without an error, so it cannot be used to clear the version.
    if (length != 0 && Manager() != nullptr)
        Manager()->SetVersionBase(std::string(version, length));
    return 0;
}

int NetworkLuaProxy::SetShownJoinCodePopup(lua_State* /*L*/)
{
    if (Manager() != nullptr)
        Manager()->SetShownJoinCodePopup(true);
    return 0;
}

int NetworkLuaProxy::HasShownJoinCodePopup(lua_State* L)
{
    lua_pushboolean(L, Manager() != nullptr && Manager()->HasShownJoinCodePopup());
    return 1;
}

int NetworkLuaProxy::GetLuaCrashReconnectSettings(lua_State* L)
{
    // The value from PushReconnectData is returned to Lua as the number of results, so it must
    // equal what that call left on the stack. Without a manager the script gets no value at all.
    return Manager() != nullptr ? Manager()->PushReconnectData(L) : 0;
}

// Takes the array first and an optional registry name second. It only adds; FinalizeStrings,
// called with the same name, closes the registry.
int NetworkLuaProxy::AddKnownStrings(lua_State* L)
{
    const StringRegistryType type = StringRegistryTypeFromName(luaL_optstring(L, 2, nullptr));
    // The argument is checked even when there is no manager, so a wrong call fails the same way in
    // either case.
    LuaCheckType(L, 1, LUA_TTABLE);
    if (Manager() == nullptr || RefusedInGame("AddKnownStrings"))
        return 0;
    NetworkStringRegistry& registry = Manager()->GetStringRegistry(type);
    const int count = ForEachArrayText(L, [&registry](const char* text) { registry.AddString(text); });
    LogPrintf(LogLevel_Normal, LogChannel_General, "[Sim] Loaded %d known strings.\n", count);
    return 0;
}

// Unlike AddKnownStrings this finalizes the registry itself, so the whole list of tag names
// belongs in one call.
int NetworkLuaProxy::SetKnownTagNames(lua_State* L)
{
    LuaCheckType(L, 1, LUA_TTABLE);
    if (Manager() == nullptr || RefusedInGame("SetKnownTagNames"))
        return 0;
    NetworkTagRegistry& registry = Manager()->GetTagRegistry();
    const int count = ForEachArrayText(L, [&registry](const char* text) { registry.AddTagName(text); });
    registry.Finalize();
    LogPrintf(LogLevel_Normal, LogChannel_General, "[Sim] Loaded %d known tag names.\n", count);
    return 0;
}

int NetworkLuaProxy::FinalizeStrings(lua_State* L)
{
    // The registry name is the first argument here, but the second one in AddKnownStrings.
    const StringRegistryType type = StringRegistryTypeFromName(luaL_optstring(L, 1, nullptr));
    if (Manager() == nullptr || RefusedInGame("FinalizeStrings"))
        return 0;
    Manager()->GetStringRegistry(type).Finalize();
    LogPrintf(LogLevel_Normal, LogChannel_General, "[Sim] Finalized strings.\n");
    return 0;
}

int NetworkLuaProxy::GetProgression(lua_State* L)
{
    lua_pushinteger(L, Manager() != nullptr ? Manager()->GetProgression() : 0);
    return 1;
}

int NetworkLuaProxy::SetProgression(lua_State* L)
{
    // A bad argument raises on any machine, but the value is only taken over on the host;
    // elsewhere the call does nothing and reports nothing.
    const int32_t progression = LuaCheckInt32(L, 1);
    if (Manager() != nullptr && Manager()->IsHost())
        Manager()->SetProgression(progression);
    return 0;
}

// Runs in two halves: first all checks that can raise a Lua error, then the reading and the start
// itself. Arguments are the input IDs, the game type and a third value whose meaning depends on
// the type. Nothing is returned to the script, so a refused start shows only in the log, if at
// all.
int NetworkLuaProxy::StartGame(lua_State* L)
{
    CheckInputIDs(L);
    const char* gameType = luaL_checkstring(L, 2);
    const bool joinCodeGame = std::strcmp(gameType, "joincode") == 0;
    const bool inviteJoinCodeGame = std::strcmp(gameType, "invitejoincode") == 0;
    const bool inviteGame = std::strcmp(gameType, "invite") == 0;
    // The third argument is a list of strings for "joincode" only, so it is left unchecked for the
    // other types.
    if (joinCodeGame)
        CheckStringList(L, 3);
    // A code is required for "invitejoincode" and raises when missing; for "invite" the address
    // may be left out and becomes an empty string. The remaining types ignore the argument.
    const char* third = inviteJoinCodeGame ? luaL_checkstring(L, 3) : inviteGame ? luaL_optstring(L, 3, "") : "";

    // From here on objects with destructors are alive, so any new check that can raise belongs
    // above this line.
    const std::vector<InputID> inputIDs = ReadInputIDs(L);
    LogPrintf(LogLevel_Normal, LogChannel_General, "StartGame called with inputIDs:\n");
    for (InputID input : inputIDs)
        LogPrintf(LogLevel_Normal, LogChannel_General, "InputID: %d\n", int(input));
    cNetworkManager* network = gNetworkManager;
    if (std::strcmp(gameType, "local") == 0 || std::strcmp(gameType, "friends") == 0)
    {
        // Only "local" and "friends" reach this point, so the first letter is enough to tell them
        // apart.
        if (network != nullptr)
            network->StartGame(inputIDs, gameType[0] == 'l' ? NetworkGameType_Local : NetworkGameType_PlayWithFriends);
    }
    else if (joinCodeGame)
    {
        const std::vector<std::string> groups = ReadStringList(L, 3);
        if (network != nullptr)
            network->StartGame(inputIDs, NetworkGameType_PlayWithJoinCode, IPEndpoint(), nullptr, &groups);
    }
    else if (inviteJoinCodeGame)
    {
        // A malformed code is logged and ends the call before the manager is asked to start
        // anything.
        if (!zarn::IsValidJoinCode(third))
        {
            LogPrintf(LogLevel_Error, LogChannel_General, "Can't start network game: Invalid join code %s\n", third);
            return 0;
        }
        LogPrintf(LogLevel_Normal, LogChannel_General, "Join Code: %s\n", third);
        if (network != nullptr)
            network->StartGame(inputIDs, NetworkGameType_InviteWithJoinCode, IPEndpoint(), third);
    }
    else if (inviteGame)
    {
        IPEndpoint lobby;
        // An empty or unreadable address, or one whose kind is 0, starts nothing and logs nothing.
        if (third[0] != '\0' && IPEndpoint::FromString(third, lobby) && lobby.GetKind() != 0 && network != nullptr)
            network->StartGame(inputIDs, NetworkGameType_Invite, lobby);
    }
    else
    {
        LogPrintf(LogLevel_Error, LogChannel_General, "Can't start network game: Unknown game type '%s'\n", gameType);
    }
    return 0;
}

int NetworkLuaProxy::EndGame(lua_State* /*L*/)
{
    if (gNetworkManager != nullptr)
        gNetworkManager->EndGame();
    return 0;
}
