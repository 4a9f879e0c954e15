#pragma once
// A network game's client for tests of the network manager and what sits on it: the entity layer's operations
// go to a RecordingNetworkClient, the manager's own are recorded here, and each Update hands out the events
// queued for that frame. Its clock moves a frame's time with every Update, so the farewell after leaving
// takes a second of that clock and no time of the test's.

#include "networklib/network_game_client.h"
#include "networklib/network_manager.h"
#include "support/recording_network_client.h"
#include "zarn_net/connectionmanager/connection/bad_connection_simulator.h"
#include "zarn_net/util/net_clock.h"

#include <deque>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace zarntest
{

class RecordingGameClient final : public ForwardingGameClient
{
public:
    explicit RecordingGameClient(bool isHost = true) : ForwardingGameClient(recorder), recorder(isHost) {}

    void Update(std::vector<NetEvent>& out) override
    {
        // The lists handed out go to spent, so that a benchmark lets them go outside its timing.
        if (!out.empty())
            spent.push_back(std::move(out));
        out.clear();
        ++updates;
        if (left)
            ++updatesAfterLeaving;
        clock.Advance(kFrameSeconds);
        if (frames.empty())
            return;
        out = std::move(frames.front());
        frames.pop_front();
    }
    void LeaveGame() override { left = true; }
    int32_t GetLastError() const override { return lastError; }
    uint32_t GetGameType() const override { return settings.gameType; }
    bool IsLobbyOffline() const override { return lobbyOffline; }
    void SetBadConnectionSimulatorSettings(const BadConnectionSimulatorSettings& value) override
    {
        badConnection = value;
        ++badConnectionSets;
    }
    void SetLobbyProgression(int32_t value) override { progression = value; }
    const NetClock& GetClock() const override { return clock; }
    void GetJoinCode(std::string& out) const override { out = joinCode; }
    void GetLobbyEndpoint(IPEndpoint& out) const override { out = lobby; }
    const std::string& GetSettingsJoinCode() const override { return settings.joinCode; }
    IPEndpoint GetClientEndpoint(ClientID client) const override
    {
        const auto found = endpoints.find(client);
        return found != endpoints.end() ? found->second : IPEndpoint();
    }
    bool IsClientConnected(ClientID client) const override
    {
        return client == recorder.GetLocalClientID() || stats.count(client) != 0;
    }
    ConnectionStats GetConnectionStats(ClientID client) const override
    {
        const auto found = stats.find(client);
        return found != stats.end() ? found->second : ConnectionStats();
    }
    const P2PMeshInfo& GetP2PMeshInfo() const override { return mesh; }
    void GetLocalBlobIDs(std::vector<BlobID>& out) const override
    {
        out.clear();
        for (const auto& [id, bytes] : localBlobs)
            out.push_back(BlobID(id));
    }
    void GetRemoteBlobIDs(ClientID client, std::vector<BlobID>& out) const override
    {
        out.clear();
        for (const auto& [key, blob] : remoteBlobs)
            if (key.first == client)
                out.push_back(BlobID(key.second));
    }
    bool GetLocalBlobData(BlobID blob, std::vector<uint8_t>& bytes) const override
    {
        const auto found = localBlobs.find(uint16_t(blob));
        bytes = found != localBlobs.end() ? found->second : std::vector<uint8_t>();
        return found != localBlobs.end();
    }
    bool GetRemoteBlobData(BlobID blob, ClientID client, std::vector<uint8_t>& bytes,
                           int32_t& latestUpdateSize) const override
    {
        const auto found = remoteBlobs.find({client, uint16_t(blob)});
        bytes = found != remoteBlobs.end() ? found->second.bytes : std::vector<uint8_t>();
        latestUpdateSize = found != remoteBlobs.end() ? found->second.latestUpdateSize : 0;
        return found != remoteBlobs.end();
    }
    void HostRequestFeedbackForAllClients() override { ++feedbackRequests; }
    // A player of the recorder's roster with its name there, and the InputID given here (-1 by default).
    bool GetPlayerInfo(PlayerID player, std::string& name, ClientID& client, InputID& input) const override
    {
        client = InvalidClientID;
        input = InvalidInputID;
        recorder.GetPlayerName(player, name);
        if (!recorder.IsPlayerValid(player))
            return false;
        // The game's machines first, as a player's machine almost always is one of them.
        recorder.GetClientIDs(clientIDs);
        for (ClientID id : clientIDs)
            if (recorder.IsPlayerOfClient(player, id))
                client = id;
        for (ClientID id = 0; id < InvalidClientID && client == InvalidClientID; ++id)
            if (recorder.IsPlayerOfClient(player, id))
                client = id;
        const auto found = inputs.find(player);
        if (found != inputs.end())
            input = found->second;
        return true;
    }

    static constexpr double kFrameSeconds = 1.0 / 60.0;

    RecordingNetworkClient recorder;
    NetworkGameSettings settings;
    // The events of the coming frames, one list a frame.
    std::deque<std::vector<NetEvent>> frames;
    std::vector<std::vector<NetEvent>> spent;
    ManualNetClock clock;
    int updates = 0;
    int updatesAfterLeaving = 0;
    bool left = false;
    int32_t lastError = 0;
    bool lobbyOffline = true;
    BadConnectionSimulatorSettings badConnection;
    int badConnectionSets = 0;
    int32_t progression = -1;
    std::string joinCode;
    IPEndpoint lobby;
    std::map<ClientID, IPEndpoint> endpoints;
    // The machines connected to this one, with their figures.
    std::map<ClientID, ConnectionStats> stats;
    P2PMeshInfo mesh;
    // The InputIDs of the recorder's players.
    std::map<PlayerID, InputID> inputs;
    std::map<uint16_t, std::vector<uint8_t>> localBlobs;
    struct RemoteBlob
    {
        std::vector<uint8_t> bytes;
        int32_t latestUpdateSize = 0;
    };
    // By sender and BlobID.
    std::map<std::pair<ClientID, uint16_t>, RemoteBlob> remoteBlobs;
    int feedbackRequests = 0;
    mutable std::vector<ClientID> clientIDs;
};

// Makes the manager's games over recording clients, the last of which is kept in *latest.
inline void UseRecordingClients(cNetworkManager& manager, std::shared_ptr<RecordingGameClient>* latest = nullptr,
                                bool isHost = true)
{
    manager.SetClientMaker([latest, isHost](const NetworkGameSettings& settings, const NetworkClientServices&) {
        auto client = std::make_shared<RecordingGameClient>(isHost);
        client->settings = settings;
        if (latest != nullptr)
            *latest = client;
        return client;
    });
}

// A Local game of one player over a recording client, the stand-in of tests that only need to be in a game.
inline std::shared_ptr<RecordingGameClient> EnterRecordedGame(cNetworkManager& manager, bool isHost = true)
{
    std::shared_ptr<RecordingGameClient> client;
    UseRecordingClients(manager, &client, isHost);
    manager.StartGame({0}, NetworkGameType_Local);
    // Later games are recorded too, without reaching back into this frame.
    UseRecordingClients(manager, nullptr, isHost);
    return client;
}

} // namespace zarntest
