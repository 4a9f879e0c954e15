/*
 * Runs one network game at a time on top of services that outlive it. A start ends the running
 * game, builds settings, makes a client and then fills the manager slots with it; an end tears
 * these down in a fixed order and keeps the error. Update collects the client's events in mEvents
 * and passes them on while mInFrame is set. In that window StartGame and EndGame only record their
 * wish in mStartRequest and mEnding, which Update carries out afterwards. The room's sequence
 * number, shared by the room methods, decides whether a room is new and whether events reach the
 * simulation.
 */
#include "networklib/network_manager.h"

#include "mureonline/mod_workshop.h"
#include "mureonline/mure_online.h"
#include "networklib/format_to_buffer.h"
#include "networklib/friend_avatar_cache.h"
#include "networklib/game_script_entry_points.h"
#include "networklib/network_host_state.h"
#include "networklib/network_player_manager.h"
#include "networklib/network_storage_manager.h"
#include "networklib/network_town_placement_manager.h"
#include "networklib/stream_input_thread.h"
#include "simlib/lua_host_globals.h"
#include "simlib/simulation.h"
#include "simlib/simulation_game.h"
#include "systemlib/build_info.h"
#include "systemlib/profiler.h"
#include "util/logger.h"
#include "zarn/system_event.h"
#include "zarn/system_event_dispatcher.h"
#include "zarn_net/common/net_assert.h"
#include "zarn_net/friends/friends_manager.h"
#include "zarn_net/util/crc32.h"
#include "zarn_net/util/net_clock.h"
#include "zarn_sys/log_print.h"


cNetworkManager* gNetworkManager = nullptr;

bool cNetworkManager::Exists() { return gNetworkManager != nullptr; }

namespace
{

// The farewell a leaving client is given before it goes.
constexpr double kLeaveDrainSeconds = 1.0;

// The order in which the managers see each event before the manager's own handling; the host state follows it.
constexpr NetworkGameManagerSlot kEventOrder[] = {
    NetworkGameManagerSlot::WorldData,      NetworkGameManagerSlot::PlayerData,
    NetworkGameManagerSlot::PlayerManager,  NetworkGameManagerSlot::QuestManager,
    NetworkGameManagerSlot::HostNotifications, NetworkGameManagerSlot::ChatManager,
    NetworkGameManagerSlot::TownPlacement,
};
// QuestManager, ChatManager and TownPlacement are not listed: they are given events but no Update
// call from here.
constexpr NetworkGameManagerSlot kUpdateOrder[] = {
    NetworkGameManagerSlot::HostState, NetworkGameManagerSlot::PlayerManager, NetworkGameManagerSlot::PlayerData,
    NetworkGameManagerSlot::WorldData, NetworkGameManagerSlot::HostNotifications,
};
// A slot left out of this list would keep its manager after the game's end, until the next start
// overwrites the slot.
constexpr NetworkGameManagerSlot kDestroyOrder[] = {
    NetworkGameManagerSlot::PlayerManager, NetworkGameManagerSlot::QuestManager,
    NetworkGameManagerSlot::HostNotifications, NetworkGameManagerSlot::HostState,
    NetworkGameManagerSlot::ChatManager,   NetworkGameManagerSlot::TownPlacement,
    NetworkGameManagerSlot::WorldData,     NetworkGameManagerSlot::PlayerData,
};

// Null both without a game and for a game that has no simulation, so callers need a single test.
cSimulation* SimulationOf(cSimulationGame* game)
{
    return game != nullptr ? game->GetSimulation() : nullptr;
}

} // namespace

// Members are built in the order of their declaration: mLogger comes first, so the services below
// can take it, and mFriendsManager precedes the avatar cache that needs it. ConsoleStreamInput
// gets *this before members declared after it, such as mEvents, exist, so its constructor must not
// use them.
cNetworkManager::cNetworkManager(std::shared_ptr<NetLogger> logger)
    : mLogger(logger != nullptr ? std::move(logger) : std::make_shared<NetLogger>()),
      mLobbyService(std::make_shared<LobbyService>(mLogger)),
      mDiscordManager(std::make_unique<DiscordManager>(mLogger)),
      mVersionBase(BuildInfo::GetAppVersionString()),
      mFriendsManager(zarn::CreateFriendsManager_Steam(mLogger)),
      mStorageManager(std::make_shared<NetworkStorageManager>(mLogger)),
      mFriendAvatarCache(std::make_unique<FriendAvatarCache>(mFriendsManager, mLogger)),
      mConsoleInput(std::make_unique<ConsoleStreamInput>(*this))
{
    // Only these two slots have a maker from the start; another slot stays empty until
    // SetGameManagerMaker is called for it.
    SetGameManagerMaker(NetworkGameManagerSlot::HostState, &MakeNetworkHostState);
    SetGameManagerMaker(NetworkGameManagerSlot::TownPlacement, &MakeNetworkTownPlacementManager);
}

NetworkHostState* cNetworkManager::GetHostState() const
{
    // Tests may put another manager in the slot.
    return dynamic_cast<NetworkHostState*>(GetGameManager(NetworkGameManagerSlot::HostState));
}

cNetworkManager::~cNetworkManager()
{
    // The console input refers to this manager, so it is told to stop before anything is taken
    // apart.
    mConsoleInput->RequestStop();
    *mAlive = nullptr;
    RemoveMeshStatsStream();
    mInFrame = false;
    mStartRequest.reset();
    // The game ends while the lobby, friends and storage services still exist, because its client
    // was made with them and is still updated during the farewell.
    EndGameNow();
    mLobbyService.reset();
    mStorageManager.reset();
    mDiscordManager.reset();
    // The avatar cache was made with the friends manager, so it goes first.
    mFriendAvatarCache.reset();
    mFriendsManager.reset();
}

bool cNetworkManager::StartConsoleInput()
{
    return IsConsoleEnabled() && mConsoleInput->Start();
}

void cNetworkManager::SetGame(cSimulationGame* game)
{
    // The stream is removed while mGame is still the old game and made again once the new one is
    // in place.
    RemoveMeshStatsStream();
    mGame = game;
    if (game != nullptr && game->GetMureOnline() != nullptr)
        mLobbyService->SetOnlineClient(game->GetMureOnline());
    ReplaceMeshStatsStream();
}

void cNetworkManager::SetGameManagerMaker(NetworkGameManagerSlot slot, NetworkGameManagerMaker maker)
{
    // The assertion also yields its condition, so a slot outside the array is refused instead of
    // being written.
    if (!ZARN_NET_ASSERT(slot < NetworkGameManagerSlot::Count))
        return;
    // Takes effect at the next start; a manager already in the slot of a running game stays.
    mManagerMakers[size_t(slot)] = std::move(maker);
}

// The arguments are copied into a request because the start may wait until the frame's end, when
// the caller's strings and vectors may be gone. The optionals keep a null argument apart from an
// empty one.
void cNetworkManager::StartGame(const std::vector<InputID>& inputIDs, uint32_t gameType, const IPEndpoint& lobby,
                                const char* joinCode, const std::vector<std::string>* userGroupIDs)
{
    StartRequest request;
    request.inputIDs = inputIDs;
    request.gameType = gameType;
    request.lobby = lobby;
    if (joinCode != nullptr)
        request.joinCode = joinCode;
    if (userGroupIDs != nullptr)
        request.userGroupIDs = *userGroupIDs;
    if (mInFrame)
    {
        // The latest request of the frame wins; it ends the running game in any case.
        mStartRequest = std::move(request);
        mEnding = true;
        return;
    }
    StartGameNow(request);
}

void cNetworkManager::EndGame()
{
    if (mInFrame)
    {
        // An end after a start in the same frame cancels that start, while a start after an end
        // still goes ahead: the last call decides.
        mStartRequest.reset();
        mEnding = true;
        return;
    }
    EndGameNow();
}

void cNetworkManager::StartGameNow(const StartRequest& request)
{
    mReconnectData.Clear();
    mShownJoinCodePopup = false;
    // Ending the old game stores its error in mLastError, so the reset to 0 has to come after this
    // call.
    EndGameNow();
    mLastError = 0;

    // By now the old game is already over, so a refused online start leaves no game running.
    // Without a game object the option cannot be asked and the start goes on.
    if (mGame != nullptr && !mGame->GetOnlineEnabled() && request.gameType != NetworkGameType_Local)
    {
        LogPrintf(LogLevel_Error, LogChannel_General, "Online gameplay disabled!\n");
        return;
    }

    NetworkGameSettings settings;
    settings.gameType = request.gameType;
    // Computed anew at each start, so that it covers what the registries and the game data hold at
    // that moment.
    GetNetworkVersionString(settings.networkVersion, settings.networkVersionHash);
    LogPrintf(LogLevel_Normal, LogChannel_General, "Network Version: %s (hash:%08x)\n",
              settings.networkVersion.c_str(), settings.networkVersionHash);
    settings.gameName = kGameName;
    settings.maxClients = 4;
    settings.maxPlayersPerClient = 4;
    settings.maxPlayers = 4;
    settings.lobbyToJoin = request.lobby;
    settings.localInputIDs = request.inputIDs;
    if (request.userGroupIDs.has_value())
        settings.steamGroupIDs = *request.userGroupIDs;

    if (request.gameType == NetworkGameType_InviteWithJoinCode)
    {
        // The join code reaches the settings for this game type alone; one passed with another
        // type is ignored.
        settings.joinCode = request.joinCode.value_or(std::string());
        zarn::EnableLoggingOption(zarn::LoggingOption_VerboseNetwork);
    }
    else if (request.gameType == NetworkGameType_Local)
    {
        zarn::DisableLoggingOption(zarn::LoggingOption_VerboseNetwork | zarn::LoggingOption_SuperVerboseNetwork);
    }
    else
    {
        zarn::EnableLoggingOption(zarn::LoggingOption_VerboseNetwork);
    }

    const NetworkClientServices services{mLogger, mLobbyService, mFriendsManager, mStorageManager};
    // Without a client maker, or when it returns null, mClient stays null from EndGameNow and this
    // machine counts as outside a game.
    std::shared_ptr<NetworkGameClient> client = mClientMaker ? mClientMaker(settings, services) : nullptr;
    if (client == nullptr)
    {
        LogPrintf(LogLevel_Error, LogChannel_General, "Unable to initialize network.\n");
        return;
    }
    mClient = std::move(client);

    // The context carries the client, so mClient must be set before the managers are made.
    const NetworkGameManagerContext context{mClient, mLogger, mGame};
    // Managers are made in the order of the enumeration, which differs from the destroy order. A
    // slot without a maker becomes null, which is why users of a slot test it first.
    for (size_t slot = 0; slot < size_t(NetworkGameManagerSlot::Count); ++slot)
    {
        std::unique_ptr<NetworkGameManager> manager = mManagerMakers[slot] ? mManagerMakers[slot](context) : nullptr;
        mManagers[slot] = std::move(manager);
    }
    // These two values are kept by the manager across games, so a value set while no client
    // existed reaches the new one here.
    mClient->SetBadConnectionSimulatorSettings(mBadConnectionSettings);
    mClient->SetLobbyProgression(mProgression);
}

void cNetworkManager::EndGameNow()
{
    // Cleared before the early return, so a request to end is also settled when no client exists;
    // mLastError then keeps its value.
    mEnding = false;
    if (mClient == nullptr)
        return;
    // Read before leaving, since the client is gone by the time the error is reported below.
    mLastError = mClient->GetLastError();
    // The managers go before the farewell, so whatever the client reports while it leaves reaches
    // none of them.
    DestroyGameManagers();
    mClient->LeaveGame();
    {
        // Blocks the caller for one second of the client's clock, updating without a pause so that
        // the farewell can go out. The clock must advance during these calls, or the loop does not
        // end.
        const NetTimer farewell(mClient->GetClock());
        while (farewell.GetElapsedSeconds() < kLeaveDrainSeconds)
            mClient->Update(mEvents);
        // The farewell's events are dropped. Update walks this same vector during the hand-out,
        // one more reason why an end has to wait for the frame to finish.
        mEvents.clear();
    }
    mClient.reset();

    // Sent once the client is gone, so a listener that asks IsInGame gets false.
    if (mGame != nullptr && mLastError != NetworkError_OK)
    {
        mLogger->Log("Ending Networkgame with Error: %s\n", zarn::NetworkErrorToString(mLastError));
        if (SystemEventDispatcher* dispatcher = mGame->GetSystemEventDispatcher())
            dispatcher->Dispatch(NetworkErrorSystemEvent(mLastError, "Details TODO", false, true));
    }
    // With no number known, the first room of the next game counts as new even if its number is 0.
    mSimSeqNrValid = false;
    mSimSeqNr = 0;
}

void cNetworkManager::DestroyGameManagers()
{
    for (NetworkGameManagerSlot slot : kDestroyOrder)
        mManagers[size_t(slot)].reset();
}

void cNetworkManager::Update()
{
    ZARN_PROFILE_SCOPE("cNetworkManager::Update");
    UpdatePlatformInvites();
    UpdatePresence();
    UpdateMeshStats();

    if (mClient != nullptr)
    {
        // From here to the reset below, starts and ends called by managers or scripts are only
        // recorded.
        mInFrame = true;
        mClient->Update(mEvents);
        for (const NetEvent& event : mEvents)
            if (!HandOut(event))
                break;
        for (NetworkGameManagerSlot slot : kUpdateOrder)
        {
            // Also covers a hand-out that was cut short: mEnding is then set and no manager is
            // updated.
            if (mEnding)
                break;
            if (NetworkGameManager* manager = mManagers[size_t(slot)].get())
                manager->Update();
        }
        mInFrame = false;
        // StartGame sets mEnding too, so the request is tested first; StartGameNow ends the old
        // game itself and clears the flag.
        if (mStartRequest.has_value())
        {
            const StartRequest request = std::move(*mStartRequest);
            mStartRequest.reset();
            StartGameNow(request);
        }
        else if (mEnding)
        {
            EndGameNow();
        }

        // The client is tested again because the game may just have ended, or the requested start
        // may have failed.
        if (cSimulation* simulation = SimulationOf(mGame); simulation != nullptr && mClient != nullptr)
        {
            // While a Lua error stands, the network script function is not called. A client leaves
            // the game, whereas a host stays in it.
            if (cSimulation::GetLastLuaError() != nullptr)
            {
                if (!mClient->IsHost() && !mReconnectData.IsValid())
                {
                    mLogger->LogVerbose("Simulation had a lua error. Disconnecting from the network and collecting "
                                        "Reconnection settings.\n");
                    // Has to run while the client still exists. The record outlives EndGameNow, as
                    // only a start clears it.
                    CollectReconnectData();
                    EndGameNow();
                }
            }
            else
            {
                CallGameScript(*simulation, GameScript::kOnNetworkUpdate);
            }
        }
    }
    // Tested after the block above, so an invitation can be taken up in the very frame in which
    // the old game ended.
    if (mClient == nullptr)
        UpdatePendingInvite();
    mConsoleInput->DrainQueue(SimulationOf(mGame) != nullptr);

    if (gModWorkshop != nullptr)
        gModWorkshop->Update();
}

// The listed managers see the event first, then the switch below, the host state and the
// simulation. mEnding is tested after each manager because its callback may have asked for a start
// or an end, and then nobody further down may see the event.
bool cNetworkManager::HandOut(const NetEvent& event)
{
    for (NetworkGameManagerSlot slot : kEventOrder)
    {
        if (NetworkGameManager* manager = mManagers[size_t(slot)].get())
        {
            manager->OnNetEvent(event);
            if (mEnding)
                return false;
        }
    }
    switch (event.mType)
    {
    case NetEventType_LobbyConnected:
        mLogger->LogSuperVerbose("LobbyConnected\n");
        break;
    case NetEventType_LobbyDisconnected:
        mLogger->LogVerbose("cNetworkManager received a lobby disconnected event.\n");
        // In a frame this only sets mEnding. The managers above have seen the disconnection, but
        // the host state and the simulation do not.
        EndGame();
        return false;
    case NetEventType_Error:
        mLogger->LogVerbose("cNetworkManager received an error! (error= %s)\n",
                            zarn::NetworkErrorToString(event.mErrorCode));
        EndGame();
        return false;
    default:
        break;
    }
    if (NetworkGameManager* hostState = mManagers[size_t(NetworkGameManagerSlot::HostState)].get())
    {
        hostState->OnNetEvent(event);
        if (mEnding)
            return false;
    }
    // Events that arrive before a number is known are not kept for the simulation. The test comes
    // after the managers, so a number adopted during this event already lets it through.
    if (mSimSeqNrValid)
    {
        if (cSimulation* simulation = SimulationOf(mGame))
            simulation->OnNetEvent(event);
    }
    return !mEnding;
}

bool cNetworkManager::IsLoggedOn() const
{
    const MureOnline* online = mGame != nullptr ? mGame->GetMureOnline() : nullptr;
    return mFriendsManager != nullptr && mFriendsManager->IsLoggedOn() && online != nullptr && online->IsLoggedIn();
}

void cNetworkManager::StartingRoom()
{
    if (cSimulation* simulation = SimulationOf(mGame))
        simulation->SetNetworkBlobsEnabled(true);
}

// Peers with different registries, data sizes or modification state get different text. With
// string CRCs combining to 1A, component CRC 2B, tag CRC 3C, sizes 0x1000 and unmodified data, the
// base is followed by " 1A 2B 3C 0000000000001000". Without a game the sizes are 0. The hash
// covers the base as well.
uint32_t cNetworkManager::GetNetworkVersionString(std::string& out, uint32_t& hash) const
{
    const uint32_t strings = mStringRegistries[size_t(StringRegistryType::General)].GetCRC() ^
                             mStringRegistries[size_t(StringRegistryType::PlayerData)].GetCRC() ^
                             mStringRegistries[size_t(StringRegistryType::WorldData)].GetCRC();
    const uint64_t sizes = mGame != nullptr ? mGame->GetGameDataSizes() : 0;
    const bool modified = mGame != nullptr && mGame->IsGameDataModified();
    char text[kFormatBufferSize];
    // At most 51 characters: three values of up to 8 digits, one of 16, four spaces and the 7 of
    // the suffix.
    FormatToBuffer256(text, " %X %X %X %016llX%s", strings, mComponentRegistry.GetCRC(), mTagRegistry.GetCRC(),
                      static_cast<unsigned long long>(sizes), modified ? "_modded" : "");
    out = mVersionBase + text;
    hash = zarn::Crc32(0, out.data(), uint32_t(out.size()));
    return hash;
}

uint16_t cNetworkManager::GetSimSeqNr() const
{
    if (!ZARN_NET_ASSERT_MSG(mSimSeqNrValid, "mSimSeqNr.m_isValid"))
        return 0;
    return mSimSeqNr;
}

// Known 5 and given 5 returns false. Right after a game's end, 0 returns true although mSimSeqNr
// is already 0, because the valid flag is off. The number is stored in either case.
bool cNetworkManager::AdoptRoomSimSeqNr(uint16_t sequence)
{
    const bool changed = !mSimSeqNrValid || zarn::CompareSeqNr16(sequence, mSimSeqNr) != 0;
    mSimSeqNr = sequence;
    mSimSeqNrValid = true;
    return changed;
}

void cNetworkManager::HostLoadRoom(uint8_t actionID, const std::string& worldPrefab,
                                   const std::string& sceneGenPrefab, uint16_t roomID, bool forceReset)
{
    NetworkHostState* hostState = GetHostState();
    if (mClient == nullptr || !mClient->IsHost() || hostState == nullptr)
        return;
    // Stays empty when the game has no player manager; the room is still set.
    std::vector<PlayerID> players;
    if (const NetworkPlayerManager* playerManager = GetNetworkPlayerManager(this))
        playerManager->GetAllPlayerIDs(players);
    hostState->SetRoomData(actionID, worldPrefab, sceneGenPrefab, roomID, players, forceReset);
    // Without the host's side of the state (the lobby not connected yet) there is no room to take.
    const NetworkRoomData* room = hostState->GetRoomData();
    // The caller's forceReset has already gone into SetRoomData, so the reset here is not a forced
    // one.
    if (room != nullptr && AdoptRoomSimSeqNr(room->m_simSeqNr))
        ResetForRoomChange(false);
}

// Only takes the number; resetting for the new room is a separate call. For a room numbered 3 the
// first call returns true and later ones false, until the host publishes another number.
bool cNetworkManager::AcceptRoomChange()
{
    const NetworkHostState* hostState = GetHostState();
    if (mClient == nullptr || mClient->IsHost() || hostState == nullptr)
        return false;
    const NetworkRoomData* room = hostState->GetRoomData();
    // Until the host loads its first room it publishes the empty record with number 0, which is no room to
    // change to (the host itself never loads one equal to it).
    if (room == nullptr || (room->m_simSeqNr == 0 && room->IsSameRoom(NetworkRoomData())))
        return false;
    return AdoptRoomSimSeqNr(room->m_simSeqNr);
}

// The order matters: the host state is reset first, since a forced reset may renumber the room,
// then the host adopts that number, and StartNetwork comes last because the managers it remakes
// read it.
void cNetworkManager::ResetForRoomChange(bool forceReset)
{
    if (NetworkHostState* hostState = GetHostState())
    {
        hostState->ResetRoomState(forceReset);
        const NetworkRoomData* room = hostState->GetRoomData();
        // Limited to a host that already knew a number; a client takes the new one through
        // AcceptRoomChange.
        if (forceReset && mSimSeqNrValid && room != nullptr && IsHost())
            AdoptRoomSimSeqNr(room->m_simSeqNr);
    }
    if (NetworkPlayerManager* playerManager = GetNetworkPlayerManager(this))
        playerManager->DisableLocalSpawning();
    if (cSimulation* simulation = SimulationOf(mGame))
        simulation->StartNetwork();
}

bool cNetworkManager::IsGameReady() const
{
    const NetworkPlayerManager* playerManager = GetNetworkPlayerManager(this);
    return mClient != nullptr && playerManager != nullptr && playerManager->GetNrLocalPlayers() >= 1;
}

void cNetworkManager::SetBadConnectionSettings(const BadConnectionSimulatorSettings& settings)
{
    // Stored even outside a game, for StartGameNow to hand to the next client.
    mBadConnectionSettings = settings;
    if (mClient != nullptr)
        mClient->SetBadConnectionSimulatorSettings(settings);
}

void cNetworkManager::SetProgression(int32_t progression)
{
    mProgression = progression;
    if (mClient != nullptr)
        mClient->SetLobbyProgression(progression);
}

void cNetworkManager::ResetBanList()
{
    mStorageManager->Reset();
}

NetworkStringRegistry& cNetworkManager::GetStringRegistry(StringRegistryType type)
{
    // Both bounds are checked because a value cast from an integer could lie on either side of the
    // array.
    if (!ZARN_NET_ASSERT_MSG(type >= StringRegistryType::General && type < StringRegistryType::COUNT,
                             "type < StringRegistryType::COUNT"))
        type = StringRegistryType::General;
    return mStringRegistries[size_t(type)];
}
