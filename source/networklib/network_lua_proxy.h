#pragma once
// The Lua class "NetworkProxy" and its one object, the global "TheNet": the scripts' view of the network
// game. Every method asks the network manager at the time of the call, so the object stays usable across
// games and before the first one; without a network manager it answers as outside a network game. The class
// has no constructor: scripts cannot make a second object.
//
// The rows here start and end games and keep the join code, the reconnection record, the version text and
// the known-string and tag registries; the other families add theirs through network_lua_proxy_rows.h.

#include "simlib/lunar.h"
#include "zarn/system_event_dispatcher.h"

#include <lua.hpp>

class cSimulation;

// Also turns the game's system events into calls of the scripts: a network game's end with an error
// ("OnNetworkDisconnect"), a player's leaving ("OnPlayerLeave"), an invitation ignored while online play is off
// ("OnNetworkInviteDisabled") and a popup text ("OnPushPopupDialog").
class NetworkLuaProxy final : public SystemEventListener
{
public:
    explicit NetworkLuaProxy(cSimulation* simulation = nullptr);
    ~NetworkLuaProxy() override;
    bool OnSystemEvent(const SystemEvent& event) override;

    static const char sClassName[];
    static const Lunar<NetworkLuaProxy>::RegType sMethods[];

    // IsLoggedOn() -> the platform user is logged on and the online client holds a login.
    int IsLoggedOn(lua_State* L);
    // StartGame(inputIDs, gameType, third): starts a game of the type named "local", "friends", "joincode"
    // (third: the user-group ids), "invitejoincode" (third: the join code) or "invite" (third: the lobby);
    // inputIDs is a list or one number. Every argument is checked before anything is logged or started.
    int StartGame(lua_State* L);
    // EndGame(): leaves the running game.
    int EndGame(lua_State* L);
    // IsGameReady() -> in a game with at least one local player.
    int IsGameReady(lua_State* L);
    // IsHost() -> whether this machine hosts the game; true outside one.
    int IsHost(lua_State* L);
    // IsInGame() -> whether a network game runs.
    int IsInGame(lua_State* L);
    // IsLobbyStatusOffline() -> true outside a game.
    int IsLobbyStatusOffline(lua_State* L);
    // IsGameTypeLocal() -> the game type is "Local", as it is outside a game.
    int IsGameTypeLocal(lua_State* L);
    // GetJoinCode() -> the running game's join code, "" without one.
    int GetJoinCode(lua_State* L);
    // HasJoinCode() -> a join-code game with its code.
    int HasJoinCode(lua_State* L);
    // CopyJoinCodeToClipboard() -> true when a code went to the clipboard, else nil.
    int CopyJoinCodeToClipboard(lua_State* L);
    // IsValidJoinCode(code) -> five digits or upper-case letters.
    int IsValidJoinCode(lua_State* L);
    // GetUserID() -> the account's user id.
    int GetUserID(lua_State* L);
    // GetLocalUserName() -> the platform persona name, or "<Unknown>".
    int GetLocalUserName(lua_State* L);
    // GetItemsBranch(branch = "prod") -> the branch.
    int GetItemsBranch(lua_State* L);
    // GetNetworkVersionString() -> the version text that leads the network version.
    int GetNetworkVersionString(lua_State* L);
    // SetNetworkVersionString(version): a non-empty text replaces it.
    int SetNetworkVersionString(lua_State* L);
    int SetShownJoinCodePopup(lua_State* L);
    int HasShownJoinCodePopup(lua_State* L);
    // GetLuaCrashReconnectSettings() -> {joincode, lobbyID, playerInputIDs}, or nothing without a record.
    int GetLuaCrashReconnectSettings(lua_State* L);
    // AddKnownStrings(strings, registryType): the array's texts join the registry ("PlayerData", "WorldData",
    // else General). SetKnownTagNames(names) fills and finalises the tag registry; FinalizeStrings(registryType)
    // finalises a string registry. All three are refused in a game, whose peers agreed on the registries.
    int AddKnownStrings(lua_State* L);
    int SetKnownTagNames(lua_State* L);
    int FinalizeStrings(lua_State* L);
    // GetProgression() -> the lobby progression; SetProgression(value) sets it on the host (and outside a game).
    int GetProgression(lua_State* L);
    int SetProgression(lua_State* L);

    // The simulation the rows reach entities and scripts through; the sole-occupant row refreshes it.
    cSimulation* GetSimulation() const { return mSimulation; }
    void SetSimulation(cSimulation* simulation) { mSimulation = simulation; }

private:
    cSimulation* mSimulation;
};

// The simulation whose game's system events reach the scripts; none leaves them unheard.
void RegisterNetworkProxyLua(lua_State* L, cSimulation* simulation = nullptr);
