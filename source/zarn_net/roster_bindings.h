/*
 * Lets code written against RosterLobby and RosterConnections work with the managers of this game.
 * Each binding implements one of the two interfaces by handing calls on to the manager it was
 * given. The managers are shared, so they live at least as long as a binding that holds them.
 */
#pragma once
// The rosters' view of this game's lobby manager and connection manager.

#include "zarn_net/clients/roster_ports.h"

#include <memory>

// Declarations are enough for shared pointers to these classes, which keeps the managers' headers
// out of every includer. Only the source file, which calls them, needs the full types.
class ConnectionManager;
class ConnectionStatsCollector;
class LobbyManager;

class LobbyRosterBinding final : public RosterLobby
{
public:
    explicit LobbyRosterBinding(std::shared_ptr<LobbyManager> lobby) : mLobby(std::move(lobby)) {}

    bool IsHost() const override;
    IPEndpoint GetHostEndpoint() const override;
    void Leave() override;
    void KickMember(const IPEndpoint& member) override;
    void SetPlayerSlotsRemaining(int32_t slots) override;

private:
    std::shared_ptr<LobbyManager> mLobby;
};

class ConnectionRosterBinding final : public RosterConnections
{
public:
    // The stats collector may be null, and GetStats then answers with default stats. The
    // connection manager may not, as the other calls go straight through it.
    ConnectionRosterBinding(std::shared_ptr<ConnectionManager> connections,
                            std::shared_ptr<ConnectionStatsCollector> stats)
        : mConnections(std::move(connections)), mStats(std::move(stats))
    {
    }

    ConnectionID Connect(const IPEndpoint& endpoint) override;
    void Disconnect(ConnectionID connection) override;
    void DisconnectNow(ConnectionID connection) override;
    void SendReliable(ConnectionID connection, uint8_t channel, const std::vector<uint8_t>& bytes) override;
    void SendUnreliable(ConnectionID connection, uint8_t channel, const std::vector<uint8_t>& bytes,
                        int32_t replaceKey) override;
    void CreateBlob(BlobID blob, bool autoSubscribe, float sendInterval, zarn::BlobDeltaType deltaType,
                    const char* name) override;
    void SetBlobData(BlobID blob, const std::vector<uint8_t>& bytes,
                     const zarn::BitStreamMarkerList* annotation) override;
    void DestroyBlob(BlobID blob) override;
    void RequestBlobUpdates(ConnectionID connection, BlobID first, BlobID last) override;
    bool IsLocalEndpoint(const IPEndpoint& endpoint) const override;
    bool GetEndpointName(const IPEndpoint& endpoint, std::string& name) const override;
    ConnectionStats GetStats(ConnectionID connection) const override;

private:
    std::shared_ptr<ConnectionManager> mConnections;
    std::shared_ptr<ConnectionStatsCollector> mStats;
};
