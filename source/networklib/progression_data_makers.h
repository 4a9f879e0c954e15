#pragma once
// The network manager's makers of the world-data and player-data managers of each network game, with the
// scripts they call.

#include "networklib/network_scripts.h"

class cNetworkManager;

// A game's client that carries no progression data (one that is not a ProgressionDataClient, as a test's
// recorder may be) gets managers that answer as outside a lobby: they hold the client as gone.
void RegisterProgressionDataMakers(cNetworkManager& manager,
                                   NetworkScriptsMaker scripts = &MakeSimulationNetworkScripts);
