#pragma once
// What stands behind the peer-to-peer client: the game's lobby and platform send and receive for the whole
// game, and while this machine is in the lobby the connection manager and the rosters built on it. Itself the
// dispatcher's handler that builds the lobby's parts when the lobby is joined and drops them when it is left.

#include "zarn_net/common/net_event_dispatcher.h"
#include "zarn_net/common/network_game_settings.h"
#include "zarn_net/connectionmanager/connection/bad_connection_simulator.h"
#include "zarn_net/util/net_clock.h"

#include <memory>
#include <vector>

class BlobListener;
class ClientManager;
class ConnectionManager;
class ConnectionRosterBinding;
class ConnectionStatsCollector;
class FriendsManager;
class HostMessageHandler;
class LobbyManager;
class LobbyRosterBinding;
class LobbyService;
class NetErrorCollector;
class NetEventCollector;
class NetLogger;
class NetMessageRouter;
class NetworkStorage;
class PlayerManager;
class SendRecv;

class PeerToPeerNetworkClientImpl final : public NetEventHandler
{
public:
    static constexpr int32_t kPriority = 0;

    PeerToPeerNetworkClientImpl(const NetworkGameSettings& settings, std::shared_ptr<NetLogger> logger,
                                std::shared_ptr<LobbyService> lobbyService, std::shared_ptr<FriendsManager> friends,
                                std::shared_ptr<NetworkStorage> storage, const NetClock& clock);
    ~PeerToPeerNetworkClientImpl() override;

    bool HandleNetEvent(const NetEvent& event) override;
    void Update(std::vector<NetEvent>& out);
    void LeaveGame();
    void SetSimulatorSettings(const BadConnectionSimulatorSettings& settings);

    NetworkGameSettings mSettings;
    std::shared_ptr<NetErrorCollector> mErrors;
    std::shared_ptr<NetLogger> mLogger;
    std::shared_ptr<NetEventDispatcher> mDispatcher;
    std::shared_ptr<LobbyManager> mLobby;
    std::shared_ptr<SendRecv> mSendRecv;
    std::unique_ptr<NetEventCollector> mCollector;
    std::weak_ptr<BlobListener> mBlobListener;
    // The lobby's parts; empty outside a lobby.
    std::shared_ptr<ConnectionManager> mConnections;
    std::shared_ptr<ClientManager> mClients;
    std::shared_ptr<PlayerManager> mPlayers;
    std::shared_ptr<ConnectionStatsCollector> mStats;
    std::shared_ptr<NetMessageRouter> mRouter;
    std::shared_ptr<HostMessageHandler> mHostMessages;
    BadConnectionSimulatorSettings mSimulatorSettings;

private:
    void SetUpLobby();
    void TearDownLobby();

    const NetClock* mClock;
    std::shared_ptr<LobbyRosterBinding> mLobbyBinding;
    std::shared_ptr<ConnectionRosterBinding> mConnectionBinding;
};
