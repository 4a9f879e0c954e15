#pragma once
// What the town placement manager and TheNet's moderation rows ask of the peer-to-peer client beyond the entity
// layer's operations: the endpoints and names of the game's machines, and the host's kicks and ban list. The
// game's client implements it; tests put a recorder in its place. Main thread only.

#include "zarn_net/common/ip_endpoint.h"
#include "zarn_net/common/network_ids.h"
#include "zarn_net/lobby/lobby_manager.h"

#include <string>
#include <vector>

class NetworkEndpointClient
{
public:
    virtual ~NetworkEndpointClient() = default;

    // Empty for a machine that is not in the game (the game client's query of the same name answers it).
    virtual IPEndpoint GetClientEndpoint(ClientID client) const = 0;
    // The endpoint's persona name; false (out empty) when none is known.
    virtual bool GetEndpointName(const IPEndpoint& endpoint, std::string& out) const = 0;
    // InvalidClientID for an endpoint of no machine in the game.
    virtual ClientID GetClientIDFromEndpoint(const IPEndpoint& endpoint) const = 0;

    // Host only: the machine is told it was kicked, leaves and is banned through the lobby.
    virtual void KickClient(ClientID client) = 0;
    virtual const std::vector<BannedListEntry>& GetBannedList() const = 0;
    virtual void RemoveFromBannedList(const IPEndpoint& endpoint) = 0;
    virtual void ClearBannedList() = 0;
};
