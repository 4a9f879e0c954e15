#pragma once
// What the progression-data managers ask of the peer-to-peer client: whether this machine hosts, which
// players are its own, and the per-player and per-machine data it carries to the peers (sent when it differs
// from the previous data, and delivered as PlayerDataUpdated and ClientDataUpdated events there). The game's
// client implements it; tests put a recorder in its place. Main thread only.

#include "zarn_net/common/network_ids.h"
#include "zarn_sys/bit_stream.h"

#include <cstdint>
#include <vector>

class ProgressionDataClient
{
public:
    virtual ~ProgressionDataClient() = default;

    virtual bool IsHost() const = 0;
    virtual bool IsLocalPlayer(PlayerID player) const = 0;
    virtual void SetLocalPlayerData(PlayerID player, const std::vector<uint8_t>& bytes,
                                    const zarn::BitStreamMarkerList* annotation) = 0;
    virtual void SetLocalClientData(const std::vector<uint8_t>& bytes, const zarn::BitStreamMarkerList* annotation) = 0;
};
