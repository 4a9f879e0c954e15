#pragma once
// The host state's way into the game's simulation, looked up at each call: the game replaces its simulation
// between runs and rooms, and there may be none at all.

#include "networklib/network_host_state_scripts.h"

#include <functional>

class cSimulation;

class cSimulationHostStateScripts final : public NetworkHostStateScripts
{
public:
    // The function gives the current simulation or null.
    explicit cSimulationHostStateScripts(std::function<cSimulation*()> simulation)
        : mSimulation(std::move(simulation))
    {
    }

    bool HasNetworkEntityManager() const override;
    void CallStartRun(uint8_t mode, const NetworkLuaTable* runParams, const NetworkLuaTable* questParams) override;

private:
    std::function<cSimulation*()> mSimulation;
};
