#pragma once
// The Lua class "NetworkProxy" and its one object, the global "TheNet": the scripts' view of the network
// game. Every method asks the network manager at the time of the call, so the object stays usable across
// games and before the first one; without a network manager it answers as outside a network game.

#include "simlib/lunar.h"
#include "zarn/system_event_dispatcher.h"

#include <lua.hpp>

class cSimulation;

// Also tells the scripts of a network game's end with an error ("OnNetworkDisconnect") and of an invitation
// ignored while online play is off ("OnNetworkInviteDisabled"), through the system events of the simulation's
// game.
class NetworkLuaProxy final : public SystemEventListener
{
public:
    explicit NetworkLuaProxy(cSimulation* simulation = nullptr);
    ~NetworkLuaProxy() override = default;
    bool OnSystemEvent(const SystemEvent& event) override;

    static const char sClassName[];
    static const Lunar<NetworkLuaProxy>::RegType sMethods[];

    // IsInGame() -> whether a network game runs.
    int IsInGame(lua_State* L);
    // IsHost() -> whether this machine hosts the game; true outside one.
    int IsHost(lua_State* L);
    // StartGame(inputIDs, gameType, third): starts a game of the type named "local", "friends", "joincode"
    // (third: the user-group ids), "invitejoincode" (third: the join code) or "invite" (third: the lobby);
    // inputIDs is a list or one number. Every argument is checked before anything is logged or started.
    int StartGame(lua_State* L);
    // EndGame(): leaves the running game.
    int EndGame(lua_State* L);

    // The simulation the rows reach entities and scripts through; the sole-occupant row refreshes it.
    cSimulation* GetSimulation() const { return mSimulation; }
    void SetSimulation(cSimulation* simulation) { mSimulation = simulation; }

private:
    cSimulation* mSimulation;
};

// The simulation whose game's system events reach the scripts; none leaves them unheard.
void RegisterNetworkProxyLua(lua_State* L, cSimulation* simulation = nullptr);
