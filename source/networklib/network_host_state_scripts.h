#pragma once
// What the host state reaches of the running game: whether its simulation has the replicated-entity layer up,
// and the scripts' entry point for a run the host started. The game supplies it; without one the host state
// sees no simulation.

#include <cstdint>

class NetworkLuaTable;

class NetworkHostStateScripts
{
public:
    virtual ~NetworkHostStateScripts() = default;
    // A simulation runs with its replicated-entity manager.
    virtual bool HasNetworkEntityManager() const = 0;
    // "OnNetworkClientStartRun"(mode, runParams, questParams), a missing table passed as a new empty one;
    // nothing without a simulation.
    virtual void CallStartRun(uint8_t mode, const NetworkLuaTable* runParams, const NetworkLuaTable* questParams) = 0;
};
