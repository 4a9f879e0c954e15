#pragma once
// The game's client of a network game: the peer-to-peer client, as the network manager drives it. The rest of
// its operations are reached through GetPeerToPeerClient.

#include "networklib/network_game_client.h"
#include "networklib/network_manager.h"
#include "zarn_net/peer_to_peer_network_client.h"
#include "zarn_net/util/net_clock.h"

#include <memory>

class PeerToPeerGameClient final : public ForwardingGameClient
{
public:
    // The clock must outlive the client.
    PeerToPeerGameClient(const NetworkGameSettings& settings, const NetworkClientServices& services,
                         const NetClock& clock = SystemNetClock());

    // What the game's network manager makes its games with.
    static NetworkClientMaker Maker(const NetClock& clock = SystemNetClock());

    PeerToPeerNetworkClient& GetPeerToPeerClient() { return mClient; }

    void Update(std::vector<NetEvent>& out) override { mClient.Update(out); }
    void LeaveGame() override { mClient.LeaveGame(); }
    int32_t GetLastError() const override { return mClient.GetLastError(); }
    uint32_t GetGameType() const override { return mClient.GetGameType(); }
    bool IsLobbyOffline() const override { return mClient.IsLobbyOffline(); }
    void SetBadConnectionSimulatorSettings(const BadConnectionSimulatorSettings& settings) override
    {
        mClient.SetBadConnectionSimulatorSettings(settings);
    }
    void SetLobbyProgression(int32_t progression) override { mClient.SetLobbyProgression(progression); }
    const NetClock& GetClock() const override { return mClock; }

private:
    const NetClock& mClock;
    PeerToPeerNetworkClient mClient;
};
