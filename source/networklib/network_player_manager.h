#pragma once
// The players of one network game, each bound to its machine (ClientID), its input device there (InputID) and
// its character (EntityID). This machine spawns its own players' characters, publishes their bindings in its
// "Player Manager" blob and applies the bindings the other machines publish in theirs; a player whose
// character exists and whose character-creator data is known is announced to the scripts once per character
// ("OnPlayerEntered"), and "ThePlayer" names this machine's main character. Main thread only.
//
// The "Player Manager" blob, most significant bit first, padded to a byte: a 4-bit count, then per local player
// in ascending PlayerID its 4-bit PlayerID and 32-bit EntityID (0 while unbound).
//
// A peer binds only its own players, and only to an entity that machine owns: a binding naming another
// machine's player is ignored, one naming another machine's entity is dropped when the entity becomes known,
// before the player is announced.

#include "networklib/network_game_manager.h"
#include "networklib/progression_data_makers.h"
#include "zarn_net/common/network_ids.h"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <vector>

class cEntity;
class cNetworkManager;
class cSimulation;
class NetworkGameClient;

class NetworkPlayerManager final : public NetworkGameManager
{
public:
    static constexpr uint16_t kBlobID = 10;
    static constexpr const char* kBlobName = "Player Manager";
    static constexpr float kBlobSendInterval = 1.0f / 30.0f;
    static constexpr int kCountBits = 4;
    static constexpr int kPlayerIDBits = 4;
    static constexpr int kEntityIDBits = 32;
    // The most local players the blob can carry, and the highest PlayerID it names.
    static constexpr uint32_t kMaxBlobEntries = 15;
    static constexpr const char* kPlayerPrefab = "player_side";

    struct PlayerRecord
    {
        ClientID clientID = InvalidClientID;
        PlayerID playerID = InvalidPlayerID;
        InputID inputID = InvalidInputID;
        uint32_t entityID = 0;
        // "OnPlayerEntered" was called for the current entityID.
        bool entered = false;
    };

    // Whether the player's character-creator data is known (valid); the player data is made after this
    // manager, so it is asked at each use.
    using CharacterReadyCheck = std::function<bool(PlayerID)>;

    NetworkPlayerManager(std::weak_ptr<NetworkGameClient> client, std::shared_ptr<NetLogger> logger,
                         cSimulationGame* game, CharacterReadyCheck characterReady);
    ~NetworkPlayerManager() override;
    NetworkPlayerManager(const NetworkPlayerManager&) = delete;
    NetworkPlayerManager& operator=(const NetworkPlayerManager&) = delete;

    void HandleNetEvent(const NetEvent& event);
    void OnNetEvent(const NetEvent& event) override { HandleNetEvent(event); }
    // Once per frame after the events: announces the players that have fully entered, then publishes the local
    // bindings if one changed.
    void Update() override;

    // This machine's requests; the changes arrive later as player events.
    bool RequestAddPlayer(InputID input);
    bool RequestChangePlayerInputID(PlayerID player, InputID input);
    // Only for a local player; with removeNow the record goes at once, else with its PlayerRemoved event.
    bool RequestRemovePlayer(PlayerID player, bool removeNow);
    // Spawns every local player's character from now on, until the next room change.
    void SpawnLocalPlayers();
    void DisableLocalSpawning() { mSpawningEnabled = false; }
    bool IsSpawningEnabled() const { return mSpawningEnabled; }

    bool IsValidPlayer(PlayerID player) const { return mPlayers.count(player) != 0; }
    int32_t GetNrPlayers() const { return int32_t(mPlayers.size()); }
    // 0 without a client.
    int32_t GetNrLocalPlayers() const;
    void GetAllPlayerIDs(std::vector<PlayerID>& out) const;
    // True without a client.
    bool IsLocalPlayer(PlayerID player) const;
    uint32_t GetEntityID(PlayerID player) const;
    InputID GetInputID(PlayerID player) const;
    ClientID GetClientID(PlayerID player) const;
    // The first local player (ascending PlayerID) driven by the input; 255 when none or without a client.
    PlayerID FindPlayerIDForLocalInputID(InputID input) const;
    uint32_t FindEntityIDForLocalInputID(InputID input) const;
    const PlayerRecord* FindRecord(PlayerID player) const;

    // A binding change from its owner's machine; ignored when the owner does not own the player.
    void UpdatePlayerBinding(ClientID owner, PlayerID player, uint32_t entityID);
    void UpdateInputBinding(ClientID owner, PlayerID player, InputID input);
    // A client-authoritative entity leaves the network: from the next update "ThePlayer" no longer names it.
    void OnEntityIDReleased(uint32_t entityID);

    // The blob of the given local records (ascending PlayerID), and its reader: false at the first field that
    // runs short, the entries before it already handed to apply.
    static void WriteBlob(const std::vector<const PlayerRecord*>& locals, std::vector<uint8_t>& out);
    enum class BlobField
    {
        None,
        Count,
        PlayerID,
        EntityID,
    };
    static BlobField ReadBlob(const std::vector<uint8_t>& bytes,
                              const std::function<void(PlayerID, uint32_t)>& apply);

private:
    std::shared_ptr<NetworkGameClient> LockClient() const { return mClient.lock(); }
    cSimulation* GetSimulation() const;
    void OnClientAdded(NetworkGameClient& client);
    void OnPlayerAdded(NetworkGameClient& client, const NetEvent& event);
    void ReadRemoteBlob(ClientID sender, const std::vector<uint8_t>& bytes);
    void SpawnPlayerInternal(PlayerID player);
    void RemovePlayerInternal(PlayerID player);
    void SendPlayerStates();
    void RefreshThePlayer();
    // A binding change counts only from the player's own machine (always without a client); isLocal tells
    // whether that machine is this one.
    bool CheckBindingOwner(ClientID owner, PlayerID player, bool& isLocal) const;
    // The entity a remote player's binding names is its owner's; false (and the binding dropped) when not.
    bool CheckEntityOwner(PlayerRecord& record, const cEntity& entity, ClientID localClient);

    std::weak_ptr<NetworkGameClient> mClient;
    std::shared_ptr<NetLogger> mLogger;
    cSimulationGame* mGame;
    SimulationNetworkScripts mScripts;
    CharacterReadyCheck mCharacterReady;
    bool mDirty = false;
    std::map<PlayerID, std::unique_ptr<PlayerRecord>> mPlayers;
    std::vector<uint8_t> mBlobBytes;
    bool mSpawningEnabled = false;
    bool mRefreshThePlayer = false;
};

// The entity the simulation's replicated-entity manager binds to the EntityID; null without one.
cEntity* FindReplicatedEntity(cSimulation* simulation, uint32_t entityID);

// The running game's player manager; null outside a game.
NetworkPlayerManager* GetNetworkPlayerManager(const cNetworkManager* manager);
