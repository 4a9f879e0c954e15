#pragma once
// A simulation that runs scripts with TheNet and TheNetEvent over a network manager (its game is
// peertest::ScriptedPeerGame), for the tests and test programs of what the scripts drive in a network game: its
// entities may carry a Network component, and the scripts begin with the entry points every simulation of a
// network game calls (empty ones).

#include "networklib/network_event_lua_proxy.h"
#include "networklib/network_lua_proxy.h"
#include "networklib/network_manager.h"
#include "simlib/simulation.h"
#include "support/networked_simulation.h"

#include <lua.hpp>

#include <functional>
#include <utility>

namespace nettest
{

// Scripts of a test start with these; a script that defines one again replaces it.
inline const char* kNetworkGameEntryPoints = R"lua(
Updaters = { WallUpdate = function() end, Update = function() end }
function Start() end
function PostPhysicsWallUpdate() end
function PostUpdate() end
function CameraUpdate() end
function NetworkSerialize() end
function NetworkDeserialize() end
function PushEntityEvent() end
function RemoveEntity() end
function OnEntityWake() end
function OnEntityBecameLocal() end
function OnEntityBecameRemote() end
function OnEntityPermanentFlagsChanged() end
function OnEntitySleep() end
function DisplayError(text) displayed = (displayed or "") .. text end
)lua";

class ScriptedNetworkSimulation final : public zarntest::NetworkedSimulation
{
public:
    // More globals the scripts get, registered after TheNet.
    using ExtraGlobals = std::function<void(lua_State*)>;

    explicit ScriptedNetworkSimulation(cSimulationGame* game, ExtraGlobals extra = nullptr)
        : NetworkedSimulation(game, 8,
                              [extra = std::move(extra)](lua_State* L, cSimulation* simulation)
                              {
                                  RegisterNetworkProxyLua(L, simulation);
                                  RegisterNetworkEventProxyLua(L, simulation);
                                  if (extra)
                                      extra(L);
                              })
    {
    }
};

} // namespace nettest
