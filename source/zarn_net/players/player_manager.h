#pragma once
// The game's player slots, kept on every machine: which machine (ClientID) and which of its inputs fill each
// slot, the order in which a machine's players joined, their display names and each player's data. The host
// is the authority: it fills, changes and empties slots, for itself directly and for clients at their request
// on channel 61, and publishes the slots in the "PlayerManager" blob; clients follow that roster. Every machine
// publishes the data of its own players in one blob per slot and reads the others'. The slot index is the
// PlayerID. Main thread only.
//
// Roster wire form, most significant bit first, padded to a byte: the slot count in 8 bits, then per slot a
// used bit and, when used, its ClientID (8 bits), InputID (32 bits) and join order (8 bits).
// Requests: the type in 2 bits (0 add, 1 change input, 2 remove), then for a change the PlayerID in 8 bits,
// then the InputID in 32 bits.

#include "zarn_net/clients/roster_ports.h"
#include "zarn_net/common/net_event_dispatcher.h"

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

class ClientManager;
class HostMessageHandler;
class NetLogger;

struct PlayerSlot
{
    ClientID clientID = InvalidClientID;
    InputID inputID = InvalidInputID;
    // 1 for the first player the machine added since it joined, 2 for the second, and so on; 0 when free.
    int32_t joinOrder = 0;
    // Both kept from the last player while the slot is free.
    std::string name;
    std::vector<uint8_t> data;

    bool IsUsed() const { return clientID != InvalidClientID; }
};

struct PlayerLimits
{
    int32_t maxPlayersPerClient = 1;
    // The slot count; at most PlayerManager::kMaxSlots.
    int32_t maxPlayers = 4;
};

enum PlayerRequestType : uint32_t
{
    PlayerRequestType_AddPlayer = 0,
    PlayerRequestType_ChangePlayerInputID = 1,
    PlayerRequestType_RemovePlayer = 2,
};

class PlayerManager : public RegisteredNetEventHandler
{
public:
    static constexpr int32_t kPriority = 0;
    // One player data blob each.
    static constexpr int32_t kMaxSlots = 4;
    static constexpr float kRosterSendInterval = 0.2f;
    static constexpr float kDataSendInterval = 0.1f;

    // The host's variant when the lobby says this machine hosts, else the client's.
    static std::shared_ptr<PlayerManager> Create(std::shared_ptr<RosterLobby> lobby,
                                                 std::shared_ptr<RosterConnections> connections,
                                                 std::shared_ptr<ClientManager> clients,
                                                 std::shared_ptr<HostMessageHandler> hostMessages,
                                                 std::shared_ptr<NetEventDispatcher> dispatcher,
                                                 std::shared_ptr<NetLogger> logger, const PlayerLimits& limits);
    // Empties every used slot, telling nobody.
    ~PlayerManager() override;

    bool HandleNetEvent(const NetEvent& event) override;
    virtual void Update();
    // The host adds, changes and removes at once; a client asks the host.
    virtual void AddLocalPlayer(InputID input) = 0;
    virtual void ChangePlayerInputID(PlayerID player, InputID input) = 0;
    virtual void RemoveLocalPlayer(InputID input) = 0;
    // The host only: removes the player and kicks its machine when that was the machine's last player.
    virtual void KickPlayer(PlayerID player);

    int32_t GetMaxPlayers() const { return int32_t(mSlots.size()); }
    int32_t GetNumPlayers() const;
    // The used slots in order; the vector is cleared first.
    void GetPlayerIDs(std::vector<PlayerID>& out) const;
    // False outside the slots; a free slot gives 255, -1 and its last name.
    bool GetPlayerInfo(PlayerID player, std::string& name, ClientID& client, InputID& input) const;
    // False outside the slots, for a free slot and for an empty name.
    bool GetPlayerName(PlayerID player, std::string& name) const;
    bool IsValidPlayer(PlayerID player) const { return IsSlot(player) && mSlots[size_t(player)].IsUsed(); }
    bool IsLocalPlayer(PlayerID player) const;
    int32_t CountPlayersOfClient(ClientID client) const;
    bool CanAddPlayer(ClientID client) const;
    bool CanAddLocalPlayer() const;
    // The machine's own player in the slot is removed through the usual request path.
    void RemoveLocalPlayerBySlot(PlayerID player);
    void SetLocalPlayerData(PlayerID player, const std::vector<uint8_t>& bytes,
                            const zarn::BitStreamMarkerList* annotation);
    const std::vector<PlayerSlot>& GetSlots() const { return mSlots; }

protected:
    PlayerManager(std::shared_ptr<RosterLobby> lobby, std::shared_ptr<RosterConnections> connections,
                  std::shared_ptr<ClientManager> clients, std::shared_ptr<HostMessageHandler> hostMessages,
                  std::shared_ptr<NetEventDispatcher> dispatcher, std::shared_ptr<NetLogger> logger,
                  const PlayerLimits& limits);

    virtual void OnPlayersChanged() {}
    void AddPlayer(PlayerID slot, ClientID client, InputID input, int32_t joinOrder);
    void RemovePlayer(PlayerID slot, bool notify);
    void ChangeInputID(PlayerID slot, ClientID client, InputID input);
    bool IsSlot(PlayerID player) const { return player >= 0 && size_t(player) < mSlots.size(); }
    ClientID LocalClientID() const;
    void FetchName(PlayerSlot& slot) const;

    RosterLobby& Lobby() const { return *mLobby; }
    RosterConnections& Connections() const { return *mConnections; }
    ClientManager& Clients() const { return *mClients; }
    HostMessageHandler& HostMessages() const { return *mHostMessages; }
    NetLogger& Log() const { return *mLogger; }

    std::vector<PlayerSlot> mSlots;
    PlayerLimits mLimits;

private:
    std::shared_ptr<RosterLobby> mLobby;
    std::shared_ptr<RosterConnections> mConnections;
    std::shared_ptr<ClientManager> mClients;
    std::shared_ptr<HostMessageHandler> mHostMessages;
    std::shared_ptr<NetLogger> mLogger;
};

class PlayerManagerHost final : public PlayerManager
{
public:
    PlayerManagerHost(std::shared_ptr<RosterLobby> lobby, std::shared_ptr<RosterConnections> connections,
                      std::shared_ptr<ClientManager> clients, std::shared_ptr<HostMessageHandler> hostMessages,
                      std::shared_ptr<NetEventDispatcher> dispatcher, std::shared_ptr<NetLogger> logger,
                      const PlayerLimits& limits);

    bool HandleNetEvent(const NetEvent& event) override;
    // Sends the roster when it changed; the names of the clients' players are fetched again only when the
    // clients' names change.
    void Update() override;
    void AddLocalPlayer(InputID input) override { AddPlayerForClient(HostClientID, input); }
    void ChangePlayerInputID(PlayerID player, InputID input) override
    {
        ChangeInputIDForClient(HostClientID, player, input);
    }
    void RemoveLocalPlayer(InputID input) override { RemovePlayerOfClient(HostClientID, input); }
    void KickPlayer(PlayerID player) override;

    // A client's request, from the client the request's connection belongs to.
    void HandlePlayerRequest(ClientID client, const std::vector<uint8_t>& bytes);
    void AddPlayerForClient(ClientID client, InputID input);
    // Only the client's own player changes.
    void ChangeInputIDForClient(ClientID client, PlayerID player, InputID input);
    void RemovePlayerOfClient(ClientID client, InputID input);

protected:
    void OnPlayersChanged() override { mRosterChanged = true; }

private:
    void SendPlayerRoster();

    bool mRosterChanged = true;
    std::vector<uint8_t> mRosterBuffer;
    std::map<ClientID, int32_t> mJoinCounters;
};

class PlayerManagerClient final : public PlayerManager
{
public:
    PlayerManagerClient(std::shared_ptr<RosterLobby> lobby, std::shared_ptr<RosterConnections> connections,
                        std::shared_ptr<ClientManager> clients, std::shared_ptr<HostMessageHandler> hostMessages,
                        std::shared_ptr<NetEventDispatcher> dispatcher, std::shared_ptr<NetLogger> logger,
                        const PlayerLimits& limits)
        : PlayerManager(std::move(lobby), std::move(connections), std::move(clients), std::move(hostMessages),
                        std::move(dispatcher), std::move(logger), limits)
    {
    }

    bool HandleNetEvent(const NetEvent& event) override;
    void AddLocalPlayer(InputID input) override;
    void ChangePlayerInputID(PlayerID player, InputID input) override;
    void RemoveLocalPlayer(InputID input) override;

    // The host's roster, slot by slot; a roster cut short keeps the slots already processed.
    void ReceivePlayerRoster(const std::vector<uint8_t>& bytes);

private:
    // Nothing while this machine has no id or no connection to the host.
    void SendRequest(uint32_t type, PlayerID player, InputID input);

    std::vector<uint8_t> mRequestBuffer;
};

namespace zarn
{
void WritePlayerRoster(const std::vector<PlayerSlot>& slots, BitStreamWriter& writer);
void WritePlayerRequest(uint32_t type, PlayerID player, InputID input, std::vector<uint8_t>& out);
struct PlayerRequest
{
    uint32_t type = 0;
    PlayerID player = InvalidPlayerID;
    InputID input = InvalidInputID;
};
// False when the type cannot be read or the fields of types 0 to 2 run short; type 3 reads as itself.
bool ReadPlayerRequest(const std::vector<uint8_t>& bytes, PlayerRequest& out);
} // namespace zarn
