#pragma once
// The process-wide network-game manager. It keeps what outlives a network game (the shared log, the string,
// tag and component registries, the lobby service, the friends service, the ban-list store, Discord) and, while
// a game runs, its client and the per-game managers. StartGame makes the client for a game type and the
// managers with it; Update, once a frame, ticks the client and hands each of its events to the managers, to
// its own handling, to the host state and to the simulation in a fixed order; EndGame lets the client say its
// farewells and takes it all down.
//
// A game started or ended from inside a frame's hand-out (a manager's callback, a script it calls) is started
// or ended once the hand-out is over, so no manager is freed under its own call; after an end the frame's
// remaining events reach nobody.

#include "mureonline/discord_manager.h"
#include "mureonline/lobby_service.h"
#include "networklib/discord_event.h"
#include "networklib/network_component_registry.h"
#include "networklib/network_game_client.h"
#include "networklib/network_game_manager.h"
#include "networklib/network_string_registry.h"
#include "networklib/network_tag_registry.h"
#include "zarn_net/clients/p2p_mesh_info.h"
#include "zarn_net/common/ip_endpoint.h"
#include "zarn_net/common/net_logger.h"
#include "zarn_net/common/network_game_settings.h"
#include "zarn_net/common/network_ids.h"
#include "zarn_net/common/notification.h"
#include "zarn_net/connectionmanager/connection/bad_connection_simulator.h"
#include "zarn_net/entity/entity_id.h"
#include "zarn_net/util/net_clock.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class cSimulationGame;
class ConsoleStreamInput;
class FriendAvatarCache;
class FriendsManager;
class MureOnline;
class NetworkHostState;
class NetworkStorageManager;
class PerfStatStream;
struct lua_State;

// What a client of a network game is made with besides its settings.
struct NetworkClientServices
{
    std::shared_ptr<NetLogger> logger;
    std::shared_ptr<LobbyService> lobbyService;
    std::shared_ptr<FriendsManager> friends;
    std::shared_ptr<NetworkStorageManager> storage;
};

// What a client needs to rejoin its game after a script error: the lobby or the join code, and the InputIDs of
// this machine's players in the order of its player slots.
struct ReconnectData
{
    IPEndpoint lobby;
    std::string joinCode;
    std::vector<InputID> inputIDs;

    bool IsValid() const { return (!joinCode.empty() || lobby.GetKind() != 0) && !inputIDs.empty(); }
    void Clear()
    {
        lobby = IPEndpoint();
        joinCode.clear();
        inputIDs.clear();
    }
};

// Makes the client of a game; null when it cannot be made.
using NetworkClientMaker =
    std::function<std::shared_ptr<NetworkGameClient>(const NetworkGameSettings&, const NetworkClientServices&)>;

class cNetworkManager
{
public:
    // The game's name in every lobby it makes or joins.
    static constexpr const char* kGameName = "Quorlan";

    // Makes the services that outlive games with the shared log; the ban-list store reads its file here.
    explicit cNetworkManager(std::shared_ptr<NetLogger> logger = std::make_shared<NetLogger>());
    virtual ~cNetworkManager();
    cNetworkManager(const cNetworkManager&) = delete;
    cNetworkManager& operator=(const cNetworkManager&) = delete;
    // Whether the game object holds its network manager (gNetworkManager), and how code that needs it reports
    // its absence.
    static bool Exists();
    static constexpr const char* kExistsAssertion =
        "cNetworkManager::Exists() && \"Network manager not yet instantiated!\"";

    // The game whose options, data and simulation the network game uses; its online client goes to the lobby
    // service.
    void SetGame(cSimulationGame* game);
    // The game's online client, once it has one: the lobby service sends through it.
    void SetOnlineClient(MureOnline* online) { mLobbyService->SetOnlineClient(online); }
    cSimulationGame* GetGame() const { return mGame; }
    // Once, before the first Update: the platform's invitations, and the lobby named by "+connect_lobby" in the
    // launch arguments (the command line after the program's name). Later calls change nothing.
    void CreateNotificationSource(const char* arguments);
    // A source of a test's own, in place of the platform's; only while none was made.
    void SetNotificationSource(std::shared_ptr<NotificationSource> source);
    // Starts reading console lines from standard input when the console is enabled ("-enable_debug_console", or
    // any build but a production one); each frame's Update then runs them through "ExecuteConsoleCommand".
    // False when it does not start.
    bool StartConsoleInput();
    ConsoleStreamInput* GetConsoleInput() const { return mConsoleInput.get(); }
    // The clock of the user-group query's pace (the engine's by default); the pace starts again on it.
    void SetClock(const NetClock& clock);

    // Who makes the clients of games (the peer-to-peer client in the game; a recorder in tests). Without a
    // maker no game can start.
    void SetClientMaker(NetworkClientMaker maker) { mClientMaker = std::move(maker); }
    // Who makes the per-game manager of a slot; a slot without a maker stays empty in every game.
    void SetGameManagerMaker(NetworkGameManagerSlot slot, NetworkGameManagerMaker maker);

    // Starts a game of the type ("NetworkGameType"), ending a running one first. The lobby, join code and user
    // groups are those of the types that use them; null and empty mean none.
    void StartGame(const std::vector<InputID>& inputIDs, uint32_t gameType, const IPEndpoint& lobby = IPEndpoint(),
                   const char* joinCode = nullptr, const std::vector<std::string>* userGroupIDs = nullptr);
    // Leaves the running game, if any: the managers go, the client has one second of its own clock to say its
    // farewells, then goes; an error the game ended with reaches the scripts as a system event.
    void EndGame();
    // Once per frame, after the account manager: Discord's events of this frame are in GetDiscordEvents until
    // the next Update; the game's client, its events and the managers; the mod workshop.
    void Update();

    // In a network game while a client exists; without one this machine counts as the host, of a Local game,
    // whose lobby is offline.
    bool IsInGame() const { return mClient != nullptr; }
    bool IsHost() const { return mClient == nullptr || mClient->IsHost(); }
    bool IsLobbyOffline() const { return mClient == nullptr || mClient->IsLobbyOffline(); }
    // A client exists and the player manager counts at least one local player.
    bool IsGameReady() const;
    uint32_t GetGameType() const { return mClient != nullptr ? mClient->GetGameType() : NetworkGameType_Local; }
    // The error the last game ended with; 0 after a start and after an error-free end.
    int32_t GetLastError() const { return mLastError; }
    // The platform user is logged on and the game's online client holds a login; false when either is missing.
    bool IsLoggedOn() const;
    // Remote data may be applied from now on.
    void StartingRoom();

    // The version string peers must share: the version base, the registries' CRCs, the game's data sizes and
    // "_modded" for modified data; hash gets its CRC-32, which is also the result.
    uint32_t GetNetworkVersionString(std::string& out, uint32_t& hash) const;
    const std::string& GetVersionBase() const { return mVersionBase; }
    void SetVersionBase(const std::string& base) { mVersionBase = base; }

    // The room's simulation sequence number: network events reach the simulation only once one is known.
    bool HasSimSeqNr() const { return mSimSeqNrValid; }
    // Asserts that one is known; 0 when not.
    uint16_t GetSimSeqNr() const;
    void MarkSimSeqNrValid() { mSimSeqNrValid = true; }
    // Takes the room's number; true when it differs from the known one (or none was known), so the room is a
    // new one. A host taking a reset world's number does so before the simulation remakes its managers, which
    // read it.
    bool AdoptRoomSimSeqNr(uint16_t sequence);
    // Host only: the room goes into the host state with the game's players (ascending), and a room new to
    // this machine (a number it did not know) resets it for the change.
    void HostLoadRoom(uint8_t actionID, const std::string& worldPrefab, const std::string& sceneGenPrefab,
                      uint16_t roomID, bool forceReset);
    // Client only: takes the room the host published when its number is new to this machine; false on the
    // host, outside a game, before the host's room has arrived and for a room already taken.
    bool AcceptRoomChange();
    // The host state's room reset, local spawning off until the scripts spawn again, then the simulation's
    // managers for the room. On the host a forced reset gives the room a new number, which this machine takes
    // before the simulation remakes its managers, so that host and clients number the room alike.
    void ResetForRoomChange(bool forceReset);

    void SetBadConnectionSettings(const BadConnectionSimulatorSettings& settings);
    const BadConnectionSimulatorSettings& GetBadConnectionSettings() const { return mBadConnectionSettings; }
    void SetProgression(int32_t progression);
    int32_t GetProgression() const { return mProgression; }
    void SetShownJoinCodePopup(bool shown) { mShownJoinCodePopup = shown; }
    bool HasShownJoinCodePopup() const { return mShownJoinCodePopup; }
    // Forgets the stored ban list, file and all.
    void ResetBanList();

    // Shared with the network game's lobby manager, which may outlive a frame of the manager's own.
    const std::shared_ptr<LobbyService>& GetLobbyService() const { return mLobbyService; }
    const std::shared_ptr<FriendsManager>& GetFriendsManager() const { return mFriendsManager; }
    const std::shared_ptr<NetworkStorageManager>& GetStorageManager() const { return mStorageManager; }
    // The friends' and groups' avatars as textures; the game gives it its texture manager.
    FriendAvatarCache& GetFriendAvatarCache() const { return *mFriendAvatarCache; }
    DiscordManager* GetDiscordManager() const { return mDiscordManager.get(); }
    std::vector<DiscordEvent>& GetDiscordEvents() { return mDiscordEvents; }
    // Debug text of the network state, for the overlay and the scripts.
    std::string GetNetStatsString() const;
    // The games of the player's user groups from the last answer of the lobby service, after asking again when
    // more than 10 s passed since the last question (or since the manager was made).
    const std::vector<GroupGame>& GetUserGroupGames();
    const std::string& GetRegion() const { return mRegion; }
    // The user-group games joined most recently, at most 10, oldest first.
    void AddRecentUserGroupGame(const std::string& id);
    bool HasRecentUserGroupGame(const std::string& id) const;
    // What a client needs to rejoin after a script error; filled only then, cleared by every start.
    const ReconnectData& GetReconnectData() const { return mReconnectData; }
    void CollectReconnectData();
    // One table {joincode, lobbyID, playerInputIDs} and 1 when the record is valid; nothing and 0 otherwise.
    int PushReconnectData(lua_State* L) const;
    // The invitation waiting for the scripts to be ready for it.
    const ReconnectData& GetPendingInvite() const { return mPendingInvite; }
    // The running game's host state; null outside a game.
    NetworkHostState* GetHostState() const;
    // The per-game manager of a slot; null outside a game or when the slot has no maker.
    NetworkGameManager* GetGameManager(NetworkGameManagerSlot slot) const { return mManagers[size_t(slot)].get(); }
    NetworkTagRegistry& GetTagRegistry() { return mTagRegistry; }
    NetworkComponentRegistry& GetComponentRegistry() { return mComponentRegistry; }
    // The registry of the type; a type outside the three is a failed check and gives the General registry.
    NetworkStringRegistry& GetStringRegistry(StringRegistryType type);

    // What the simulation's network managers are made with: the client (weakly, it goes with the game) and the
    // shared log.
    std::weak_ptr<NetworkClient> GetClient() const { return mClient; }
    // The running game's client, for the manager's own views of it (join code, names, statistics); null outside
    // a game.
    std::shared_ptr<NetworkGameClient> GetGameClient() const { return mClient; }
    const std::shared_ptr<NetLogger>& GetLogger() const { return mLogger; }

private:
    struct StartRequest
    {
        std::vector<InputID> inputIDs;
        uint32_t gameType = NetworkGameType_Local;
        IPEndpoint lobby;
        std::optional<std::string> joinCode;
        std::optional<std::vector<std::string>> userGroupIDs;
    };

    void StartGameNow(const StartRequest& request);
    // The services of an Update around the game itself.
    void UpdatePlatformInvites();
    void UpdatePresence();
    void UpdateMeshStats();
    void UpdatePendingInvite();
    // An accepted invitation ends the running game and waits for the scripts.
    void AcceptInvite(const IPEndpoint& lobby, const std::string& joinCode);
    void DispatchInviteIgnored();
    void QueryUserGroupGames();
    void ReplaceMeshStatsStream();
    void RemoveMeshStatsStream();
    void EndGameNow();
    // The frame's hand-out of one event; false when the game was asked to start or end meanwhile.
    bool HandOut(const NetEvent& event);
    void DestroyGameManagers();

    // Declared first so that every member made with it may use it until the last goes.
    std::shared_ptr<NetLogger> mLogger;
    std::shared_ptr<NetworkGameClient> mClient;
    std::unique_ptr<NetworkGameManager> mManagers[size_t(NetworkGameManagerSlot::Count)];
    NetworkGameManagerMaker mManagerMakers[size_t(NetworkGameManagerSlot::Count)];
    NetworkClientMaker mClientMaker;
    std::shared_ptr<LobbyService> mLobbyService;
    NetworkComponentRegistry mComponentRegistry{mLogger};
    NetworkStringRegistry mStringRegistries[size_t(StringRegistryType::COUNT)] = {
        {StringRegistryType::General, mLogger},
        {StringRegistryType::PlayerData, mLogger},
        {StringRegistryType::WorldData, mLogger},
    };
    NetworkTagRegistry mTagRegistry{mLogger};
    std::unique_ptr<DiscordManager> mDiscordManager;
    std::vector<DiscordEvent> mDiscordEvents;
    std::string mVersionBase;
    std::shared_ptr<NotificationSource> mNotificationSource;
    std::vector<Notification> mNotifications;
    // An invitation's lobby or Discord join code, with the InputIDs that will join.
    ReconnectData mPendingInvite;
    std::shared_ptr<FriendsManager> mFriendsManager;
    std::shared_ptr<NetworkStorageManager> mStorageManager;
    std::unique_ptr<FriendAvatarCache> mFriendAvatarCache;
    BadConnectionSimulatorSettings mBadConnectionSettings;
    cSimulationGame* mGame = nullptr;
    bool mSimSeqNrValid = false;
    uint16_t mSimSeqNr = 0;
    int32_t mLastError = 0;
    bool mShownJoinCodePopup = false;
    int32_t mProgression = 0;
    NetTimer mUserGroupQueryTimer;
    std::string mRegion = "??";
    std::vector<GroupGame> mUserGroupGames;
    std::vector<std::string> mRecentUserGroupGames;
    std::vector<IPEndpoint> mUserGroups;
    std::vector<std::string> mUserGroupIDs;
    // Answers of the lobby service find the manager only while it lives.
    std::shared_ptr<cNetworkManager*> mAlive = std::make_shared<cNetworkManager*>(this);
    P2PMeshInfo mLastMeshInfo;
    std::shared_ptr<PerfStatStream> mMeshStatsStream;
    std::vector<uint8_t> mMeshStatsBuffer;
    ReconnectData mReconnectData;
    std::unique_ptr<ConsoleStreamInput> mConsoleInput;
    // The statistics text's lists, kept to be filled again.
    mutable std::vector<ClientID> mStatsClientIDs;
    mutable std::vector<PlayerID> mStatsPlayerIDs;
    // The frame's events, kept to be filled again.
    std::vector<NetEvent> mEvents;
    // Set while the frame hands out events and updates the managers: starts and ends wait until it is over.
    bool mInFrame = false;
    // The game ends after the frame, and the start request, when there is one, follows.
    bool mEnding = false;
    std::optional<StartRequest> mStartRequest;
};

// The network manager while the game object exists.
extern cNetworkManager* gNetworkManager;
