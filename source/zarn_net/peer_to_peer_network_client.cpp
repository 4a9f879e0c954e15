/*
 * Passes the game's calls on to the parts held by the implementation object and answers with a
 * fallback when the part is absent. The lobby exists for the client's whole life, but the
 * connection manager, rosters, statistics and host messages come and go with lobby events handled
 * inside Update, so their pointers are tested on every call. Calls that name a client but work on
 * a link first turn the ClientID into a ConnectionID through the client roster. Nothing is queued
 * for a missing part: a command given too early is dropped and has to be repeated after the lobby
 * connects.
 */
#include "zarn_net/peer_to_peer_network_client.h"

#include "zarn_net/clients/client_manager.h"
#include "zarn_net/clients/host_message_handler.h"
#include "zarn_net/common/net_assert.h"
#include "zarn_net/common/net_error_collector.h"
#include "zarn_net/connectionmanager/connection_manager.h"
#include "zarn_net/connectionmanager/connection_stats_collector.h"
#include "zarn_net/connectionmanager/platform/sendrecv.h"
#include "zarn_net/lobby/lobby_manager.h"
#include "zarn_net/peer_to_peer_network_client_impl.h"
#include "zarn_net/players/player_manager.h"

namespace
{
// Fallback for a getter that returns a reference. It is static because the reference must stay
// valid after the call.
const P2PMeshInfo& EmptyMesh()
{
    static const P2PMeshInfo sEmpty;
    return sEmpty;
}
// The same kind of lasting fallback for the ban list.
const std::vector<BannedListEntry>& EmptyBannedList()
{
    static const std::vector<BannedListEntry> sEmpty;
    return sEmpty;
}
} // namespace

// Building the implementation also starts the lobby, so joining or hosting is under way when this
// returns, though its events wait for the first Update.
PeerToPeerNetworkClient::PeerToPeerNetworkClient(const NetworkGameSettings& settings, std::shared_ptr<NetLogger> logger,
                                                 std::shared_ptr<LobbyService> lobbyService,
                                                 std::shared_ptr<FriendsManager> friends,
                                                 std::shared_ptr<NetworkStorage> storage, const NetClock& clock)
    : mImpl(std::make_unique<PeerToPeerNetworkClientImpl>(settings, std::move(logger), std::move(lobbyService),
                                                          std::move(friends), std::move(storage), clock))
{
}

// Defaulted here and not in the header, because unique_ptr needs the complete implementation type
// to delete it.
PeerToPeerNetworkClient::~PeerToPeerNetworkClient() = default;

// Asks the lobby and not the client roster, so the answer does not depend on the rosters having
// been built.
bool PeerToPeerNetworkClient::IsHost() const
{
    return mImpl->mLobby != nullptr && mImpl->mLobby->IsHost();
}

ClientID PeerToPeerNetworkClient::GetLocalClientID() const
{
    return mImpl->mClients != nullptr ? mImpl->mClients->GetLocalClientID() : InvalidClientID;
}

void PeerToPeerNetworkClient::GetClientIDs(std::vector<ClientID>& out) const
{
    out.clear();
    if (mImpl->mClients != nullptr)
        mImpl->mClients->GetClientIDs(out);
}

// Copies the bytes into a vector, so the caller's buffer is free again on return. A null pointer
// makes an empty message whatever the length says: null with length 12 still passes on a message
// of 0 bytes.
void PeerToPeerNetworkClient::SendUnreliable(ClientID client, uint8_t channel, const void* bytes, size_t length,
                                             int32_t replaceKey)
{
    if (mImpl->mClients == nullptr)
        return;
    const uint8_t* begin = static_cast<const uint8_t*>(bytes);
    mImpl->mClients->SendUnreliable(client, channel, std::vector<uint8_t>(begin, begin + (begin ? length : 0)),
                                    replaceKey);
}

// Copies and treats null as SendUnreliable does, but takes no replace key.
void PeerToPeerNetworkClient::SendReliable(ClientID client, uint8_t channel, const void* bytes, size_t length)
{
    if (mImpl->mClients == nullptr)
        return;
    const uint8_t* begin = static_cast<const uint8_t*>(bytes);
    mImpl->mClients->SendReliable(client, channel, std::vector<uint8_t>(begin, begin + (begin ? length : 0)));
}

// Each lobby connection gets a new connection manager that knows no blobs, so the game has to
// create its blobs again after every join.
void PeerToPeerNetworkClient::CreateBlob(BlobID blob, bool autoSubscribe, float sendInterval,
                                         zarn::BlobDeltaType deltaType, const char* name)
{
    if (mImpl->mConnections != nullptr)
        mImpl->mConnections->CreateBlob(blob, autoSubscribe ? 1 : 0, sendInterval, int32_t(deltaType), name);
}

void PeerToPeerNetworkClient::SetBlobData(BlobID blob, const std::vector<uint8_t>& bytes,
                                          const zarn::BitStreamMarkerList* annotation)
{
    if (mImpl->mConnections != nullptr)
        mImpl->mConnections->SetBlobData(blob, bytes, annotation);
}

void PeerToPeerNetworkClient::DestroyBlob(BlobID blob)
{
    if (mImpl->mConnections != nullptr)
        mImpl->mConnections->DestroyBlob(blob);
}

void PeerToPeerNetworkClient::RequestBlobUpdatesFromClient(ClientID client, BlobID first, BlobID last)
{
    if (mImpl->mConnections == nullptr || mImpl->mClients == nullptr)
        return;
    const ConnectionID connection = mImpl->mClients->GetConnectionID(client);
    // The test is essential: the connection manager takes InvalidConnectionID to mean every
    // connection, so a request for an unknown client would otherwise repost the blobs of all
    // machines.
    if (connection != InvalidConnectionID)
        mImpl->mConnections->RequestBlobUpdates(connection, first, last);
}

void PeerToPeerNetworkClient::RequestBlobUpdates(BlobID first, BlobID last)
{
    // InvalidConnectionID stands for every connection here.
    if (mImpl->mConnections != nullptr)
        mImpl->mConnections->RequestBlobUpdates(InvalidConnectionID, first, last);
}

// Rosters can be created or dropped during this call, so references obtained from the getters
// should not be kept across it.
void PeerToPeerNetworkClient::Update(std::vector<NetEvent>& out)
{
    mImpl->Update(out);
}

// The rosters go on answering after this call, until an Update handles the lobby's disconnect
// event.
void PeerToPeerNetworkClient::LeaveGame()
{
    mImpl->LeaveGame();
}

// The error collector is made in the constructor and outlives each lobby, so an error can still be
// read after the rosters are gone.
int32_t PeerToPeerNetworkClient::GetLastError() const
{
    return mImpl->mErrors->GetFirstError();
}

uint32_t PeerToPeerNetworkClient::GetGameType() const
{
    return mImpl->mSettings.gameType;
}

const NetworkGameSettings& PeerToPeerNetworkClient::GetGameSettings() const
{
    return mImpl->mSettings;
}

// The devices from the game settings, not those of the present players: adding or re-binding a
// player goes to the player roster and leaves this list alone.
const std::vector<InputID>& PeerToPeerNetworkClient::GetLocalInputIDs() const
{
    return mImpl->mSettings.localInputIDs;
}

// No null test is needed here or in the next three methods, since the lobby is made in the
// constructor and released only in the destructor.
void PeerToPeerNetworkClient::GetJoinCode(std::string& out) const
{
    out = mImpl->mLobby->GetJoinCode();
}

void PeerToPeerNetworkClient::GetLobbyEndpoint(IPEndpoint& out) const
{
    out = mImpl->mLobby->GetLobbyEndpoint();
}

bool PeerToPeerNetworkClient::IsLobbyOffline() const
{
    // Every other lobby state gives false, so false alone does not mean that the lobby is
    // connected.
    return mImpl->mLobby->GetState() == LobbyState_Offline;
}

void PeerToPeerNetworkClient::SetLobbyProgression(int32_t progression)
{
    mImpl->mLobby->SetLobbyProgression(progression);
}

void PeerToPeerNetworkClient::ClearBannedList()
{
    ZARN_NET_ASSERT(mImpl->mLobby != nullptr && mImpl->mLobby->IsHost());
    mImpl->mLobby->ClearBannedList();
}

// The reference leads into the lobby's own list. Copy it before removing entries while walking
// through it.
const std::vector<BannedListEntry>& PeerToPeerNetworkClient::GetBannedList() const
{
    ZARN_NET_ASSERT(mImpl->mLobby != nullptr && mImpl->mLobby->IsHost());
    return mImpl->mLobby != nullptr ? mImpl->mLobby->GetBannedList() : EmptyBannedList();
}

void PeerToPeerNetworkClient::RemoveFromBannedList(const IPEndpoint& endpoint)
{
    ZARN_NET_ASSERT(mImpl->mLobby != nullptr && mImpl->mLobby->IsHost());
    mImpl->mLobby->RemoveFromBannedList(endpoint);
}

// Client ids have meaning only in the roster, so the kick goes there; before the lobby has
// connected there is no roster and nothing happens.
void PeerToPeerNetworkClient::KickClient(ClientID client)
{
    ZARN_NET_ASSERT(mImpl->mLobby != nullptr && mImpl->mLobby->IsHost());
    if (mImpl->mClients != nullptr)
        mImpl->mClients->KickClient(client);
}

// Asks the send and receive layer and not the roster, so the endpoint need not belong to a current
// client; an entry of the ban list can be looked up too.
bool PeerToPeerNetworkClient::GetEndpointName(const IPEndpoint& endpoint, std::string& out) const
{
    out.clear();
    if (mImpl->mLobby == nullptr || mImpl->mSendRecv == nullptr)
        return false;
    const char* name = mImpl->mSendRecv->GetPersonaName(endpoint);
    // Must be tested before the assignment, because a std::string cannot be assigned from a null
    // pointer.
    if (name == nullptr)
        return false;
    out = name;
    return true;
}

ClientID PeerToPeerNetworkClient::GetClientIDFromEndpoint(const IPEndpoint& endpoint) const
{
    return mImpl->mClients != nullptr ? mImpl->mClients->GetClientIDFromEndpoint(endpoint) : InvalidClientID;
}

// The reverse of GetClientIDFromEndpoint; without a roster the result is a default-constructed
// endpoint.
IPEndpoint PeerToPeerNetworkClient::GetClientEndpoint(ClientID client) const
{
    return mImpl->mClients != nullptr ? mImpl->mClients->GetClientEndpoint(client) : IPEndpoint();
}

bool PeerToPeerNetworkClient::GetClientName(ClientID client, std::string& out) const
{
    // Emptied first so that a call without a roster leaves no earlier name behind.
    out.clear();
    return mImpl->mClients != nullptr && mImpl->mClients->GetClientName(client, out);
}

bool PeerToPeerNetworkClient::IsClientConnected(ClientID client) const
{
    if (mImpl->mClients == nullptr)
        return false;
    const ClientRecord* record = mImpl->mClients->FindClient(client);
    // This machine's own record counts without the connected flag. A remote client can be in the
    // roster while its link is not up, and then gives false.
    return record != nullptr && (record->isLocal || record->connected);
}

// With a roster the reference leads into it and may end with the lobby; copy the record to keep it
// longer.
const P2PMeshInfo& PeerToPeerNetworkClient::GetP2PMeshInfo() const
{
    return mImpl->mClients != nullptr ? mImpl->mClients->GetP2PMeshInfo() : EmptyMesh();
}

// A client without a connection gets a default record and no other sign of failure;
// IsClientConnected tells the two cases apart.
ConnectionStats PeerToPeerNetworkClient::GetConnectionStats(ClientID client) const
{
    if (mImpl->mClients == nullptr || mImpl->mStats == nullptr)
        return ConnectionStats();
    const ConnectionID connection = mImpl->mClients->GetConnectionID(client);
    return connection != InvalidConnectionID ? mImpl->mStats->GetStats(connection) : ConnectionStats();
}

void PeerToPeerNetworkClient::HostRequestFeedbackForAllClients()
{
    if (mImpl->mHostMessages != nullptr)
        mImpl->mHostMessages->RequestFeedbackForAllClients();
}

// Not remembered outside a lobby, so the game sets its data again after each connect.
void PeerToPeerNetworkClient::SetLocalClientData(const std::vector<uint8_t>& bytes,
                                                 const zarn::BitStreamMarkerList* annotation)
{
    if (mImpl->mClients != nullptr)
        mImpl->mClients->SetLocalClientData(bytes, annotation);
}

bool PeerToPeerNetworkClient::GetLocalBlobData(BlobID blob, std::vector<uint8_t>& bytes,
                                               zarn::BlobDeltaType& deltaType) const
{
    if (mImpl->mConnections == nullptr)
        return false;
    // The connection manager hands the type back as a plain integer. Reading it into a local
    // leaves the caller's deltaType untouched when the blob is not found.
    int32_t type = 0;
    if (!mImpl->mConnections->GetLocalBlobData(blob, bytes, type))
        return false;
    // Undoes the widening done in CreateBlob.
    deltaType = zarn::BlobDeltaType(uint8_t(type));
    return true;
}

void PeerToPeerNetworkClient::GetLocalBlobIDs(std::vector<BlobID>& out) const
{
    out.clear();
    if (mImpl->mConnections != nullptr)
        mImpl->mConnections->GetLocalBlobIDs(out);
}

bool PeerToPeerNetworkClient::GetRemoteBlobData(BlobID blob, ClientID client, std::vector<uint8_t>& bytes,
                                                int32_t& size) const
{
    if (mImpl->mConnections == nullptr || mImpl->mClients == nullptr)
        return false;
    const ConnectionID connection = mImpl->mClients->GetConnectionID(client);
    // The connection is tested first, so an unknown client never reaches the blob lookup. When
    // that happens, bytes and size keep what the caller had in them.
    return connection != InvalidConnectionID && mImpl->mConnections->GetRemoteBlobData(blob, connection, bytes, size);
}

void PeerToPeerNetworkClient::GetRemoteBlobIDs(ClientID client, std::vector<BlobID>& out) const
{
    out.clear();
    if (mImpl->mConnections == nullptr || mImpl->mClients == nullptr)
        return;
    const ConnectionID connection = mImpl->mClients->GetConnectionID(client);
    // A client without a connection leaves the list empty.
    if (connection != InvalidConnectionID)
        mImpl->mConnections->GetRemoteBlobIDs(connection, out);
}

// Goes through the implementation and not straight to the connection manager, so that settings
// given before a lobby connects are kept for it.
void PeerToPeerNetworkClient::SetBadConnectionSimulatorSettings(const BadConnectionSimulatorSettings& settings)
{
    mImpl->SetSimulatorSettings(settings);
}

bool PeerToPeerNetworkClient::CanAddLocalPlayer() const
{
    return mImpl->mPlayers != nullptr && mImpl->mPlayers->CanAddLocalPlayer();
}

void PeerToPeerNetworkClient::AddLocalPlayer(InputID input)
{
    if (mImpl->mPlayers != nullptr)
        mImpl->mPlayers->AddLocalPlayer(input);
}

void PeerToPeerNetworkClient::ChangePlayerInputID(PlayerID player, InputID input)
{
    if (mImpl->mPlayers != nullptr)
        mImpl->mPlayers->ChangePlayerInputID(player, input);
}

// A PlayerID is the index of a roster slot, which is why removal is by slot.
void PeerToPeerNetworkClient::RemoveLocalPlayer(PlayerID player)
{
    if (mImpl->mPlayers != nullptr)
        mImpl->mPlayers->RemoveLocalPlayerBySlot(player);
}

void PeerToPeerNetworkClient::SetLocalPlayerData(PlayerID player, const std::vector<uint8_t>& bytes,
                                                 const zarn::BitStreamMarkerList* annotation)
{
    if (mImpl->mPlayers != nullptr)
        mImpl->mPlayers->SetLocalPlayerData(player, bytes, annotation);
}

int32_t PeerToPeerNetworkClient::GetNumPlayers() const
{
    return mImpl->mPlayers != nullptr ? mImpl->mPlayers->GetNumPlayers() : 0;
}

void PeerToPeerNetworkClient::GetPlayerIDs(std::vector<PlayerID>& out) const
{
    if (mImpl->mPlayers != nullptr)
        mImpl->mPlayers->GetPlayerIDs(out);
}

bool PeerToPeerNetworkClient::GetPlayerInfo(PlayerID player, std::string& name, ClientID& client,
                                            InputID& input) const
{
    // All three outputs get their invalid values first, so they are defined even when there is no
    // roster to ask.
    name.clear();
    client = InvalidClientID;
    input = InvalidInputID;
    return mImpl->mPlayers != nullptr && mImpl->mPlayers->GetPlayerInfo(player, name, client, input);
}

bool PeerToPeerNetworkClient::GetPlayerName(PlayerID player, std::string& out) const
{
    out.clear();
    return mImpl->mPlayers != nullptr && mImpl->mPlayers->GetPlayerName(player, out);
}

bool PeerToPeerNetworkClient::IsPlayerOfClient(PlayerID player, ClientID client) const
{
    if (mImpl->mPlayers == nullptr)
        return false;
    const std::vector<PlayerSlot>& slots = mImpl->mPlayers->GetSlots();
    // PlayerID is signed, so the lower bound is tested before the cast: with 4 slots, 0 to 3 are
    // looked up, 4 fails the size test, and -1 is stopped before it could become a huge index.
    return player >= 0 && size_t(player) < slots.size() && slots[size_t(player)].clientID == client;
}

bool PeerToPeerNetworkClient::IsLocalPlayer(PlayerID player) const
{
    return mImpl->mPlayers != nullptr && mImpl->mPlayers->IsLocalPlayer(player);
}

bool PeerToPeerNetworkClient::IsPlayerValid(PlayerID player) const
{
    return mImpl->mPlayers != nullptr && mImpl->mPlayers->IsValidPlayer(player);
}

// The dispatcher is made in the constructor and shared by every lobby of this client. The
// reference does not keep it alive, so it must not be used after the client is gone.
NetEventDispatcher& PeerToPeerNetworkClient::GetDispatcherForTesting()
{
    return *mImpl->mDispatcher;
}
