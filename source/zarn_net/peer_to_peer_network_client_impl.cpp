/*
 * Builds and drives the parts of one network game. The constructor makes what lasts for the whole
 * game: dispatcher, collectors, lobby, and send and receive. The lobby's connected and
 * disconnected events, handled here like any other event, build and drop the rest. Update moves
 * data one way each frame: lobby and network events go into the dispatcher, through the handlers
 * and rosters, and what is left over goes to the game through the collector.
 */
#include "zarn_net/peer_to_peer_network_client_impl.h"

#include "zarn_net/clients/client_manager.h"
#include "zarn_net/clients/host_message_handler.h"
#include "zarn_net/common/net_error_collector.h"
#include "zarn_net/common/net_event_collector.h"
#include "zarn_net/common/net_logger.h"
#include "zarn_net/common/net_message_router.h"
#include "zarn_net/connectionmanager/connection_manager.h"
#include "zarn_net/connectionmanager/connection_stats_collector.h"
#include "zarn_net/connectionmanager/platform/sendrecv_local.h"
#include "zarn_net/connectionmanager/platform/sendrecv_steam.h"
#include "zarn_net/lobby/lobby_manager_local.h"
#include "zarn_net/lobby/lobby_manager_steam.h"
#include "zarn_net/players/player_manager.h"
#include "zarn_net/roster_bindings.h"

#include <algorithm>

PeerToPeerNetworkClientImpl::PeerToPeerNetworkClientImpl(const NetworkGameSettings& settings,
                                                         std::shared_ptr<NetLogger> logger,
                                                         std::shared_ptr<LobbyService> lobbyService,
                                                         std::shared_ptr<FriendsManager> friends,
                                                         std::shared_ptr<NetworkStorage> storage, const NetClock& clock)
    : NetEventHandler(kPriority), mSettings(settings), mLogger(std::move(logger)), mClock(&clock)
{
    mLogger->LogSuperVerbose("[zarn_net] Peer to peer network initialize.");
    mDispatcher = std::make_shared<NetEventDispatcher>(mLogger);
    // Both collectors are made before the lobby, so that they are in place for the first events it
    // posts.
    mCollector = std::make_unique<NetEventCollector>(mDispatcher);
    mErrors = std::make_shared<NetErrorCollector>(mDispatcher, mLogger);
    // One flag picks both the lobby and the transport below, so the two always match.
    const bool local = mSettings.gameType == NetworkGameType_Local;
    if (local)
        mLobby = zarn::CreateLobbyManager_Local(mDispatcher, mLogger, std::move(lobbyService), friends,
                                                std::move(storage), mSettings, clock);
    else
        mLobby = zarn::CreateLobbyManager_Steam(mDispatcher, mLogger, std::move(lobbyService), friends,
                                                std::move(storage), mSettings, clock);
    // The send and receive asks the lobby on the network thread too; the lobby answers from any thread.
    std::weak_ptr<LobbyManager> lobby = mLobby;
    // The predicate holds the lobby weakly because the send and receive object keeps it; once the
    // lobby is gone, no endpoint counts as a member.
    EndpointPredicate isMember = [lobby](const IPEndpoint& endpoint) {
        // The locked pointer keeps the lobby alive for the length of the call, even if the main
        // thread lets go of it meanwhile.
        const std::shared_ptr<LobbyManager> live = lobby.lock();
        return live != nullptr && live->IsLobbyMember(endpoint);
    };
    if (local)
        mSendRecv = std::make_shared<SendRecv_Local>(mLogger, std::move(isMember));
    else
        mSendRecv = std::make_shared<SendRecv_Steam>(mLogger, std::move(isMember));
    // Registered before the lobby starts, so that its connected event cannot be missed.
    mDispatcher->RegisterHandler(this);
    mLobby->Start();
}

PeerToPeerNetworkClientImpl::~PeerToPeerNetworkClientImpl()
{
    mLogger->LogSuperVerbose("[zarn_net] Peer to peer network shutdown");
    // Taken off the dispatcher first, so that no event reaches this object while its parts are
    // being released.
    if (IsRegistered())
        mDispatcher->UnregisterHandler(this);
    // The rosters and their bindings use the lobby and the transport, so they go before both.
    TearDownLobby();
    mLobby.reset();
    mSendRecv.reset();
    mErrors.reset();
    mCollector.reset();
    mBlobListener.reset();
}

void PeerToPeerNetworkClientImpl::SetUpLobby()
{
    // Clears any earlier set, so a repeated connected event starts afresh and does not mix old and
    // new parts.
    TearDownLobby();
    mConnections = std::make_shared<ConnectionManager>(mLogger, mSendRecv, mSettings.networkVersion.c_str(), *mClock);
    // A new manager knows nothing of earlier calls, so the kept simulator settings and blob
    // listener are given to it again.
    mConnections->SetSimulatorSettings(mSimulatorSettings);
    mConnections->SetBlobListener(mBlobListener.lock());
    mStats = std::make_shared<ConnectionStatsCollector>(mConnections, *mDispatcher, *mClock);
    mLobbyBinding = std::make_shared<LobbyRosterBinding>(mLobby);
    mConnectionBinding = std::make_shared<ConnectionRosterBinding>(mConnections, mStats);
    // A negative limit becomes 0 before the cast; -1 would otherwise turn into 4294967295 clients.
    mClients = ClientManager::Create(mLobbyBinding, mConnectionBinding, mDispatcher, mLogger,
                                     uint32_t(std::max(mSettings.maxClients, 0)), *mClock);
    mHostMessages = std::make_shared<HostMessageHandler>(mClients, mDispatcher, mLogger);
    // Takes the client roster and the host messages, so both must exist by now.
    mPlayers = PlayerManager::Create(mLobbyBinding, mConnectionBinding, mClients, mHostMessages, mDispatcher,
                                     mLogger, PlayerLimits{mSettings.maxPlayersPerClient, mSettings.maxPlayers});
    mRouter = std::make_shared<NetMessageRouter>(mDispatcher);
}

// Releases users before what they use: players before clients, clients before the bindings,
// connections last. Harmless when nothing is set up, as every step accepts an empty pointer.
void PeerToPeerNetworkClientImpl::TearDownLobby()
{
    mRouter.reset();
    mHostMessages.reset();
    mPlayers.reset();
    mClients.reset();
    mStats.reset();
    mConnectionBinding.reset();
    mLobbyBinding.reset();
    if (mConnections != nullptr)
        mConnections->DisconnectAll();
    mConnections.reset();
}

// Runs inside Dispatch, so the parts can appear or vanish in the middle of Update.
bool PeerToPeerNetworkClientImpl::HandleNetEvent(const NetEvent& event)
{
    switch (event.mType)
    {
    case NetEventType_LobbyConnected:
        SetUpLobby();
        break;
    case NetEventType_LobbyDisconnected:
        TearDownLobby();
        break;
    case NetEventType_Connected:
        mLogger->LogVerbose("[zarn_net] Connected to %s, connection ID: %d\n", IPEndpoint::ToLogString(),
                            event.mConnectionID);
        break;
    case NetEventType_Disconnected:
        mLogger->LogVerbose("[zarn_net] Disconnected from %s, connection ID: %d\n", IPEndpoint::ToLogString(),
                            event.mConnectionID);
        break;
    default:
        break;
    }
    // Nothing is consumed here, so lobby and connection events still travel on towards the game.
    return false;
}

// The first Dispatch may build or drop the lobby's parts, which is why each pointer is tested only
// after it. A lobby that connects in this frame is therefore polled in the same frame.
void PeerToPeerNetworkClientImpl::Update(std::vector<NetEvent>& out)
{
    mLobby->Update();
    mDispatcher->Dispatch();
    if (mConnections != nullptr)
        mConnections->PollNetEvents(*mDispatcher);
    if (mClients != nullptr)
        mClients->Update();
    if (mPlayers != nullptr)
        mPlayers->Update();
    if (mStats != nullptr)
        mStats->Update();
    // Delivers what the poll and the rosters have just posted, so the game gets it now and not a
    // frame later.
    mDispatcher->Dispatch();
    out.clear();
    mCollector->TakeEvents(out);
}

void PeerToPeerNetworkClientImpl::LeaveGame()
{
    mLobby->Leave();
    // Forgotten here as well as in the manager, so that a later SetUpLobby does not attach it
    // again.
    mBlobListener.reset();
    if (mConnections != nullptr)
        mConnections->SetBlobListener(nullptr);
}

void PeerToPeerNetworkClientImpl::SetSimulatorSettings(const BadConnectionSimulatorSettings& settings)
{
    // Stored even without a manager; SetUpLobby applies it to the next one.
    mSimulatorSettings = settings;
    if (mConnections != nullptr)
        mConnections->SetSimulatorSettings(settings);
}
