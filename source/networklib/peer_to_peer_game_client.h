#pragma once
// The game's client of a network game: the peer-to-peer client, as the network manager drives it. The rest of
// its operations are reached through GetPeerToPeerClient.

#include "networklib/network_game_client.h"
#include "networklib/network_manager.h"
#include "zarn_net/peer_to_peer_network_client.h"
#include "zarn_net/util/net_clock.h"

#include <memory>

class PeerToPeerGameClient final : public NetworkGameClient
{
public:
    // The clock must outlive the client.
    PeerToPeerGameClient(const NetworkGameSettings& settings, const NetworkClientServices& services,
                         const NetClock& clock = SystemNetClock());

    // What the game's network manager makes its games with.
    static NetworkClientMaker Maker(const NetClock& clock = SystemNetClock());

    PeerToPeerNetworkClient& GetPeerToPeerClient() { return mClient; }

    bool IsHost() const override { return mClient.IsHost(); }
    ClientID GetLocalClientID() const override { return mClient.GetLocalClientID(); }
    void GetClientIDs(std::vector<ClientID>& out) const override { mClient.GetClientIDs(out); }
    void SendUnreliable(ClientID client, uint8_t channel, const void* bytes, size_t length, int32_t replaceKey) override
    {
        mClient.SendUnreliable(client, channel, bytes, length, replaceKey);
    }
    void SendReliable(ClientID client, uint8_t channel, const void* bytes, size_t length) override
    {
        mClient.SendReliable(client, channel, bytes, length);
    }
    void CreateBlob(BlobID blob, bool autoSubscribe, float sendInterval, zarn::BlobDeltaType deltaType,
                    const char* name) override
    {
        mClient.CreateBlob(blob, autoSubscribe, sendInterval, deltaType, name);
    }
    void SetBlobData(BlobID blob, const std::vector<uint8_t>& bytes,
                     const zarn::BitStreamMarkerList* annotation) override
    {
        mClient.SetBlobData(blob, bytes, annotation);
    }
    void DestroyBlob(BlobID blob) override { mClient.DestroyBlob(blob); }
    void RequestBlobUpdatesFromClient(ClientID client, BlobID first, BlobID last) override
    {
        mClient.RequestBlobUpdatesFromClient(client, first, last);
    }
    void RequestBlobUpdates(BlobID first, BlobID last) override { mClient.RequestBlobUpdates(first, last); }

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
