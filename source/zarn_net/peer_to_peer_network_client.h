#pragma once
// The one object through which the game uses the transport for one network game. Made from the game's
// settings, it starts towards a lobby at once (a Local game's lobby of one, else a Steam lobby); while this
// machine is in the lobby it owns the connection manager with its network thread, the client and player
// rosters, the link statistics, host messages and the channel-59 router. Update, once a frame, hands the game
// every event no part of the transport consumed. Outside a lobby the queries answer their fallbacks (255,
// empty, false, cleared records) and the commands do nothing. Main thread only.

#include "zarn_net/clients/p2p_mesh_info.h"
#include "zarn_net/common/ip_endpoint.h"
#include "zarn_net/common/net_event.h"
#include "zarn_net/common/network_game_settings.h"
#include "zarn_net/connectionmanager/connection/bad_connection_simulator.h"
#include "zarn_net/connectionmanager/connection/connection_stats.h"
#include "zarn_net/network_client.h"
#include "zarn_net/util/net_clock.h"

#include <memory>
#include <string>
#include <vector>

class FriendsManager;
class LobbyService;
class NetEventDispatcher;
class NetLogger;
class NetworkStorage;
class PeerToPeerNetworkClientImpl;
struct BannedListEntry;

class PeerToPeerNetworkClient final : public NetworkClient
{
public:
    // The clock must outlive the client.
    PeerToPeerNetworkClient(const NetworkGameSettings& settings, std::shared_ptr<NetLogger> logger,
                            std::shared_ptr<LobbyService> lobbyService, std::shared_ptr<FriendsManager> friends,
                            std::shared_ptr<NetworkStorage> storage, const NetClock& clock = SystemNetClock());
    ~PeerToPeerNetworkClient() override;
    PeerToPeerNetworkClient(const PeerToPeerNetworkClient&) = delete;
    PeerToPeerNetworkClient& operator=(const PeerToPeerNetworkClient&) = delete;

    bool IsHost() const override;
    ClientID GetLocalClientID() const override;
    void GetClientIDs(std::vector<ClientID>& out) const override;
    void SendUnreliable(ClientID client, uint8_t channel, const void* bytes, size_t length,
                        int32_t replaceKey) override;
    void SendReliable(ClientID client, uint8_t channel, const void* bytes, size_t length) override;
    void CreateBlob(BlobID blob, bool autoSubscribe, float sendInterval, zarn::BlobDeltaType deltaType,
                    const char* name) override;
    void SetBlobData(BlobID blob, const std::vector<uint8_t>& bytes,
                     const zarn::BitStreamMarkerList* annotation) override;
    void DestroyBlob(BlobID blob) override;
    void RequestBlobUpdatesFromClient(ClientID client, BlobID first, BlobID last) override;
    void RequestBlobUpdates(BlobID first, BlobID last) override;

    // The frame's step: the lobby, the network thread's events and the rosters; out is emptied first and then
    // receives, in dispatch order, the events no part of the transport consumed.
    void Update(std::vector<NetEvent>& out);
    // Starts leaving; the lobby's parts go when the lobby reports it left.
    void LeaveGame();
    // The first error of the client's life; 0 when none.
    int32_t GetLastError() const;
    uint32_t GetGameType() const;
    const NetworkGameSettings& GetGameSettings() const;
    const std::vector<InputID>& GetLocalInputIDs() const override;
    void GetJoinCode(std::string& out) const;
    void GetLobbyEndpoint(IPEndpoint& out) const;
    bool IsLobbyOffline() const;
    void SetLobbyProgression(int32_t progression);

    // Host only.
    void ClearBannedList();
    const std::vector<BannedListEntry>& GetBannedList() const;
    void RemoveFromBannedList(const IPEndpoint& endpoint);
    void KickClient(ClientID client);

    bool GetEndpointName(const IPEndpoint& endpoint, std::string& out) const;
    ClientID GetClientIDFromEndpoint(const IPEndpoint& endpoint) const;
    IPEndpoint GetClientEndpoint(ClientID client) const;
    bool GetClientName(ClientID client, std::string& out) const override;
    // This machine's own record, or one whose connection is up.
    bool IsClientConnected(ClientID client) const;
    const P2PMeshInfo& GetP2PMeshInfo() const;
    ConnectionStats GetConnectionStats(ClientID client) const;
    void HostRequestFeedbackForAllClients();
    void SetLocalClientData(const std::vector<uint8_t>& bytes, const zarn::BitStreamMarkerList* annotation);
    bool GetLocalBlobData(BlobID blob, std::vector<uint8_t>& bytes, zarn::BlobDeltaType& deltaType) const;
    void GetLocalBlobIDs(std::vector<BlobID>& out) const;
    bool GetRemoteBlobData(BlobID blob, ClientID client, std::vector<uint8_t>& bytes, int32_t& size) const;
    void GetRemoteBlobIDs(ClientID client, std::vector<BlobID>& out) const;
    // Kept for every connection manager of this client, the running one included.
    void SetBadConnectionSimulatorSettings(const BadConnectionSimulatorSettings& settings);

    bool CanAddLocalPlayer() const override;
    void AddLocalPlayer(InputID input) override;
    void ChangePlayerInputID(PlayerID player, InputID input) override;
    void RemoveLocalPlayer(PlayerID player) override;
    void SetLocalPlayerData(PlayerID player, const std::vector<uint8_t>& bytes,
                            const zarn::BitStreamMarkerList* annotation);
    int32_t GetNumPlayers() const override;
    void GetPlayerIDs(std::vector<PlayerID>& out) const override;
    // Empty, 255 and -1 when false.
    bool GetPlayerInfo(PlayerID player, std::string& name, ClientID& client, InputID& input) const;
    bool GetPlayerName(PlayerID player, std::string& out) const override;
    bool IsPlayerOfClient(PlayerID player, ClientID client) const override;
    bool IsLocalPlayer(PlayerID player) const override;
    // False outside a lobby.
    bool IsPlayerValid(PlayerID player) const override;

    // The client's dispatcher, where tests and benchmarks post events as the transport's parts would.
    NetEventDispatcher& GetDispatcherForTesting();

private:
    std::unique_ptr<PeerToPeerNetworkClientImpl> mImpl;
};
