/*
 * Keeps the table of player slots and carries out what follows from a change to it: an event for
 * the game, a data blob created, requested or destroyed, and a message through the host message
 * handler. A slot is filled, emptied or given another input through AddPlayer, RemovePlayer and
 * ChangeInputID; the host calls them on its own decision, a client to follow the roster it
 * receives. All three call OnPlayersChanged, which the host uses to mark the roster for sending.
 * Player data travels apart from the roster: SetLocalPlayerData writes this machine's blobs and
 * HandleNetEvent takes in those of the others.
 */
#include "zarn_net/players/player_manager.h"

#include "zarn_net/clients/client_manager.h"
#include "zarn_net/clients/host_message_handler.h"
#include "zarn_net/common/net_assert.h"
#include "zarn_net/common/net_logger.h"

#include <algorithm>
#include <string>

std::shared_ptr<PlayerManager> PlayerManager::Create(std::shared_ptr<RosterLobby> lobby,
                                                     std::shared_ptr<RosterConnections> connections,
                                                     std::shared_ptr<ClientManager> clients,
                                                     std::shared_ptr<HostMessageHandler> hostMessages,
                                                     std::shared_ptr<NetEventDispatcher> dispatcher,
                                                     std::shared_ptr<NetLogger> logger, const PlayerLimits& limits)
{
    // The role is read once, here, and decides the class of the object, so a machine that becomes
    // host later needs a new manager.
    if (lobby->IsHost())
        return std::make_shared<PlayerManagerHost>(std::move(lobby), std::move(connections), std::move(clients),
                                                   std::move(hostMessages), std::move(dispatcher), std::move(logger),
                                                   limits);
    return std::make_shared<PlayerManagerClient>(std::move(lobby), std::move(connections), std::move(clients),
                                                 std::move(hostMessages), std::move(dispatcher), std::move(logger),
                                                 limits);
}

PlayerManager::PlayerManager(std::shared_ptr<RosterLobby> lobby, std::shared_ptr<RosterConnections> connections,
                             std::shared_ptr<ClientManager> clients, std::shared_ptr<HostMessageHandler> hostMessages,
                             std::shared_ptr<NetEventDispatcher> dispatcher, std::shared_ptr<NetLogger> logger,
                             const PlayerLimits& limits)
    : RegisteredNetEventHandler(kPriority, std::move(dispatcher)),
      mLimits(limits),
      mLobby(std::move(lobby)),
      mConnections(std::move(connections)),
      mClients(std::move(clients)),
      mHostMessages(std::move(hostMessages)),
      mLogger(std::move(logger))
{
    ZARN_NET_ASSERT(limits.maxPlayers <= kMaxSlots);
    // The clamp bounds the table whatever limit was passed: 6 gives 4 slots, -1 gives none.
    // mLimits keeps the number as passed, so the table size, not mLimits.maxPlayers, is the real
    // slot count.
    mSlots.resize(size_t(std::clamp(limits.maxPlayers, 0, kMaxSlots)));
}

// The derived part is already gone when this runs, so OnPlayersChanged is the empty base version
// and no roster is marked. RemovePlayer still posts its events and destroys the local players'
// blobs, for which it needs the connections, clients and dispatcher alive.
PlayerManager::~PlayerManager()
{
    for (size_t slot = 0; slot < mSlots.size(); ++slot)
    {
        if (mSlots[slot].IsUsed())
            RemovePlayer(PlayerID(slot), false);
    }
}

ClientID PlayerManager::LocalClientID() const
{
    return mClients->GetLocalClientID();
}

int32_t PlayerManager::GetNumPlayers() const
{
    return int32_t(std::count_if(mSlots.begin(), mSlots.end(), [](const PlayerSlot& slot) { return slot.IsUsed(); }));
}

void PlayerManager::GetPlayerIDs(std::vector<PlayerID>& out) const
{
    out.clear();
    for (size_t slot = 0; slot < mSlots.size(); ++slot)
    {
        if (mSlots[slot].IsUsed())
            out.push_back(PlayerID(slot));
    }
}

bool PlayerManager::GetPlayerInfo(PlayerID player, std::string& name, ClientID& client, InputID& input) const
{
    if (!IsSlot(player))
        return false;
    const PlayerSlot& slot = mSlots[size_t(player)];
    name = slot.name;
    client = slot.clientID;
    input = slot.inputID;
    return true;
}

bool PlayerManager::GetPlayerName(PlayerID player, std::string& name) const
{
    if (!IsValidPlayer(player))
        return false;
    name = mSlots[size_t(player)].name;
    return !name.empty();
}

bool PlayerManager::IsLocalPlayer(PlayerID player) const
{
    return IsSlot(player) && mSlots[size_t(player)].clientID == LocalClientID();
}

// Compares the raw ClientID without asking whether the slot is used, so InvalidClientID would
// count the free slots; pass a real client.
int32_t PlayerManager::CountPlayersOfClient(ClientID client) const
{
    return int32_t(std::count_if(mSlots.begin(), mSlots.end(),
                                 [client](const PlayerSlot& slot) { return slot.clientID == client; }));
}

// Both limits must leave room. With the defaults of 1 per client and 4 in all, a client that has a
// player is refused even when three slots are free.
bool PlayerManager::CanAddPlayer(ClientID client) const
{
    return CountPlayersOfClient(client) < mLimits.maxPlayersPerClient && GetNumPlayers() < mLimits.maxPlayers;
}

bool PlayerManager::CanAddLocalPlayer() const
{
    const ClientID self = LocalClientID();
    // Without an id the count in CanAddPlayer would be one of free slots, hence the test first. On
    // a client a true result is a forecast from the last roster; the host checks again when the
    // request arrives.
    return self != InvalidClientID && CanAddPlayer(self);
}

void PlayerManager::RemoveLocalPlayerBySlot(PlayerID player)
{
    // The IsUsed test matters while this machine has no id: a free slot's InvalidClientID would
    // then equal the local one.
    if (IsSlot(player) && mSlots[size_t(player)].IsUsed() && mSlots[size_t(player)].clientID == LocalClientID())
        RemoveLocalPlayer(mSlots[size_t(player)].inputID);
}

void PlayerManager::SetLocalPlayerData(PlayerID player, const std::vector<uint8_t>& bytes,
                                       const zarn::BitStreamMarkerList* annotation)
{
    if (!IsSlot(player))
        return;
    PlayerSlot& slot = mSlots[size_t(player)];
    // Unchanged bytes are not written to the blob again. AddPlayer empties the data, so setting
    // empty data on a new player also ends here.
    if (!slot.IsUsed() || slot.clientID != LocalClientID() || slot.data == bytes)
        return;
    slot.data = bytes;
    // AddPlayer created this blob when the local player took the slot. Slot 2 writes to
    // PlayerDataBlobIDFirst + 2, and the receivers subtract the same base to find the slot.
    Connections().SetBlobData(BlobID(uint16_t(zarn::PlayerDataBlobIDFirst + player)), bytes, annotation);
}

void PlayerManager::FetchName(PlayerSlot& slot) const
{
    // Cleared first so that a failed lookup cannot leave the previous player's name in the slot;
    // the base Update takes an empty name as the sign to try again.
    slot.name.clear();
    mClients->GetClientDisplayName(slot.clientID, slot.joinOrder, slot.name);
}

// The slot is filled before the event, the blob work and the message, because the later steps
// count and look up players in the table. The slot must be free: a caller replacing a player
// removes the old one first.
void PlayerManager::AddPlayer(PlayerID slotIndex, ClientID client, InputID input, int32_t joinOrder)
{
    if (!ZARN_NET_ASSERT(IsSlot(slotIndex)) || !ZARN_NET_ASSERT(!mSlots[size_t(slotIndex)].IsUsed()))
        return;
    PlayerSlot& slot = mSlots[size_t(slotIndex)];
    slot.clientID = client;
    slot.inputID = input;
    slot.joinOrder = joinOrder;
    slot.data.clear();
    FetchName(slot);
    mLogger->LogVerbose("Player Added (ClientID=%d, InputID=%d)", client, input);
    mDispatcher->PostEvent(NetEvent::CreatePlayerAdded(slotIndex, client, input));
    OnPlayersChanged();
    const BlobID blob(uint16_t(zarn::PlayerDataBlobIDFirst + slotIndex));
    if (client == LocalClientID())
    {
        Connections().CreateBlob(blob, true, kDataSendInterval, zarn::BlobDeltaType::CopyLiteral,
                                 ("Player " + std::to_string(slotIndex)).c_str());
    }
    else
    {
        // The player's data may have come before its slot was filled, and was dropped then.
        const ConnectionID connection = mClients->GetConnectionID(client);
        if (connection != InvalidConnectionID)
            Connections().RequestBlobUpdates(connection, blob, blob);
    }
    // The new player is already counted, so a count of 1 means the machine's first player and its
    // ClientID is passed along. For a second player the count is 2 and InvalidClientID goes
    // instead.
    mHostMessages->SendPlayerJoined(slotIndex, CountPlayersOfClient(client) > 1 ? InvalidClientID : client);
}

void PlayerManager::RemovePlayer(PlayerID slotIndex, bool notify)
{
    if (!IsSlot(slotIndex) || !ZARN_NET_ASSERT(mSlots[size_t(slotIndex)].IsUsed()))
        return;
    PlayerSlot& slot = mSlots[size_t(slotIndex)];
    // Copied before the slot is cleared, since the event and the message below still need them.
    const ClientID client = slot.clientID;
    const InputID input = slot.inputID;
    if (client == LocalClientID())
        Connections().DestroyBlob(BlobID(uint16_t(zarn::PlayerDataBlobIDFirst + slotIndex)));
    mDispatcher->PostEvent(NetEvent::CreatePlayerRemoved(slotIndex, client, input));
    slot.clientID = InvalidClientID;
    slot.inputID = InvalidInputID;
    slot.joinOrder = 0;
    OnPlayersChanged();
    // Counted after the slot was freed, so 0 means the machine has no player left and its ClientID
    // is passed. With notify false the caller is responsible for any message.
    if (notify)
        mHostMessages->SendPlayerLeft(slotIndex, CountPlayersOfClient(client) > 0 ? InvalidClientID : client);
}

// Join order, name and data stay as they are, so the slot still holds the same player; a client
// that does not own the slot changes nothing.
void PlayerManager::ChangeInputID(PlayerID slotIndex, ClientID client, InputID input)
{
    if (!IsSlot(slotIndex) || mSlots[size_t(slotIndex)].clientID != client)
        return;
    mSlots[size_t(slotIndex)].inputID = input;
    mDispatcher->PostEvent(NetEvent::CreatePlayerInputIDChanged(slotIndex, client, input));
    OnPlayersChanged();
}

// Does nothing here and the client variant does not override it, so a kick has an effect on the
// host alone.
void PlayerManager::KickPlayer(PlayerID player)
{
    (void)player;
}

bool PlayerManager::HandleNetEvent(const NetEvent& event)
{
    if (event.mType == NetEventType_ClientNamesChanged)
    {
        mLogger->LogVerbose("Client Names Changed Event!");
        for (PlayerSlot& slot : mSlots)
        {
            // A used slot may hold no input, as ChangeInputIDForClient accepts InvalidInputID;
            // such a slot keeps the name it has.
            if (slot.IsUsed() && slot.inputID != InvalidInputID)
                FetchName(slot);
        }
        return false;
    }
    // The range is half open: PlayerDataBlobIDEnd itself is no player's blob.
    if (event.mType == NetEventType_BlobDataUpdated && event.mBlobID >= zarn::PlayerDataBlobIDFirst &&
        event.mBlobID < zarn::PlayerDataBlobIDEnd)
    {
        const PlayerID slotIndex = PlayerID(event.mBlobID - zarn::PlayerDataBlobIDFirst);
        // Only the machine that owns the slot speaks for its player.
        if (!IsValidPlayer(slotIndex) || mSlots[size_t(slotIndex)].clientID != event.mClientID)
            return true;
        mSlots[size_t(slotIndex)].data = event.mData;
        mDispatcher->PostEvent(NetEvent::CreatePlayerDataUpdated(slotIndex, event.mClientID, event.mData));
        return true;
    }
    return false;
}

void PlayerManager::Update()
{
    for (PlayerSlot& slot : mSlots)
    {
        // Retries on each call until a name is found; a slot that has one costs no lookup.
        if (slot.IsUsed() && slot.inputID != InvalidInputID && slot.name.empty())
            FetchName(slot);
    }
}
