#include "networklib/network_lua_proxy.h"

#include "networklib/network_lua_proxy_rows.h"
#include "networklib/network_lua_table.h"
#include "networklib/game_script_entry_points.h"
#include "networklib/network_manager.h"
#include "simlib/simulation.h"
#include "simlib/simulation_game.h"
#include "util/logger.h"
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
    if (!lua_istable(L, 1))
    {
        luaL_checknumber(L, 1);
        return;
    }
    lua_pushnil(L);
    while (lua_next(L, 1) != 0)
    {
        const int value = lua_gettop(L);
        const bool carried = NetworkLuaTableValue::CreateFromLua(L, value) != nullptr;
        if (carried)
            luaL_checkinteger(L, value);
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

std::vector<std::string> ReadStringList(lua_State* L, int table)
{
    std::vector<std::string> out;
    if (!lua_istable(L, table))
        return out;
    lua_pushnil(L);
    while (lua_next(L, table) != 0)
    {
        out.emplace_back(lua_tostring(L, -1));
        lua_pop(L, 1);
    }
    return out;
}

} // namespace

const char NetworkLuaProxy::sClassName[] = "NetworkProxy";

const Lunar<NetworkLuaProxy>::RegType NetworkLuaProxy::sMethods[] = {
    {"IsHost", &NetworkLuaProxy::IsHost, nullptr},
    {"IsInGame", &NetworkLuaProxy::IsInGame, nullptr},
    {"StartGame", &NetworkLuaProxy::StartGame, nullptr},
    {"EndGame", &NetworkLuaProxy::EndGame, nullptr},
    {nullptr, nullptr, nullptr},
};

void RegisterNetworkProxyLua(lua_State* L, cSimulation* simulation)
{
    Lunar<NetworkLuaProxy>::Register(L);
    AddNetworkProxyRows(L);
    Lunar<NetworkLuaProxy>::Push(L, new NetworkLuaProxy(simulation));
    lua_setglobal(L, "TheNet");
}

NetworkLuaProxy::NetworkLuaProxy(cSimulation* simulation) : mSimulation(simulation)
{
    cSimulationGame* game = simulation != nullptr ? simulation->GetSimulationGame() : nullptr;
    SystemEventDispatcher* dispatcher = game != nullptr ? game->GetSystemEventDispatcher() : nullptr;
    if (dispatcher == nullptr)
        return;
    dispatcher->RegisterListener(this, SystemEvent_NetworkGameError);
    dispatcher->RegisterListener(this, SystemEvent_InviteIgnoredOffline);
}

bool NetworkLuaProxy::OnSystemEvent(const SystemEvent& event)
{
    lua_State* L = mSimulation != nullptr ? mSimulation->GetLuaState() : nullptr;
    if (L == nullptr)
        return true;
    if (event.mType == SystemEvent_NetworkGameError)
    {
        const auto& error = static_cast<const NetworkErrorSystemEvent&>(event);
        lua_getglobal(L, GameScript::kOnNetworkDisconnect);
        lua_pushstring(L, zarn::NetworkErrorToString(error.mErrorCode));
        lua_pushboolean(L, error.mFlagB);
        lua_pushboolean(L, error.mFlagA);
        lua_pushstring(L, error.mDetails != nullptr ? error.mDetails : "");
        mSimulation->CallLua(4, 0);
    }
    else if (event.mType == SystemEvent_InviteIgnoredOffline)
    {
        lua_getglobal(L, GameScript::kOnNetworkInviteDisabled);
        mSimulation->CallLua(0, 0);
    }
    return true;
}

int NetworkLuaProxy::IsInGame(lua_State* L)
{
    lua_pushboolean(L, gNetworkManager != nullptr && gNetworkManager->IsInGame());
    return 1;
}

int NetworkLuaProxy::IsHost(lua_State* L)
{
    lua_pushboolean(L, gNetworkManager == nullptr || gNetworkManager->IsHost());
    return 1;
}

int NetworkLuaProxy::StartGame(lua_State* L)
{
    CheckInputIDs(L);
    const char* gameType = luaL_checkstring(L, 2);
    const bool joinCodeGame = std::strcmp(gameType, "joincode") == 0;
    const bool inviteJoinCodeGame = std::strcmp(gameType, "invitejoincode") == 0;
    const bool inviteGame = std::strcmp(gameType, "invite") == 0;
    if (joinCodeGame)
        CheckStringList(L, 3);
    const char* third = inviteJoinCodeGame ? luaL_checkstring(L, 3) : inviteGame ? luaL_optstring(L, 3, "") : "";

    const std::vector<InputID> inputIDs = ReadInputIDs(L);
    LogPrintf(LogLevel_Normal, LogChannel_General, "StartGame called with inputIDs:\n");
    for (InputID input : inputIDs)
        LogPrintf(LogLevel_Normal, LogChannel_General, "InputID: %d\n", int(input));
    cNetworkManager* network = gNetworkManager;
    if (std::strcmp(gameType, "local") == 0 || std::strcmp(gameType, "friends") == 0)
    {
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
