/*
 * Decides who holds which slot and publishes the result. Requests from clients arrive as events on
 * the request channel and end in the same three ForClient and OfClient methods that the host's own
 * players use, so both obey the same rules. These change slots through the base class, whose
 * OnPlayersChanged call sets mRosterChanged; the next Update then writes the whole table to the
 * roster blob and tells the lobby how many slots remain.
 */
#include "zarn_net/players/player_manager.h"

#include "zarn_net/clients/client_manager.h"
#include "zarn_net/clients/client_messages.h"
#include "zarn_net/clients/host_message_handler.h"
#include "zarn_net/common/net_assert.h"
#include "zarn_net/common/net_logger.h"
#include "zarn_sys/vector_stream.h"

PlayerManagerHost::PlayerManagerHost(std::shared_ptr<RosterLobby> lobby, std::shared_ptr<RosterConnections> connections,
                                     std::shared_ptr<ClientManager> clients,
                                     std::shared_ptr<HostMessageHandler> hostMessages,
                                     std::shared_ptr<NetEventDispatcher> dispatcher, std::shared_ptr<NetLogger> logger,
                                     const PlayerLimits& limits)
    : PlayerManager(std::move(lobby), std::move(connections), std::move(clients), std::move(hostMessages),
                    std::move(dispatcher), std::move(logger), limits)
{
    // The blob has to exist before SendPlayerRoster sets its data. As mRosterChanged starts out
    // true, the first Update publishes a roster even with no players.
    Connections().CreateBlob(zarn::PlayerRosterBlobID, true, kRosterSendInterval, zarn::BlobDeltaType::CopyLiteral,
                             "PlayerManager");
}

bool PlayerManagerHost::HandleNetEvent(const NetEvent& event)
{
    switch (event.mType)
    {
    case NetEventType_ClientAdded:
        // Join orders start again at 1 for a machine that joins, and the roster is published again
        // although no slot changed.
        mJoinCounters[event.mClientID] = 0;
        mRosterChanged = true;
        break;
    case NetEventType_ClientRemoved:
        for (size_t slot = 0; slot < mSlots.size(); ++slot)
        {
            // With two players of the client, the first removal still counts one left and passes
            // InvalidClientID; the second counts none and passes the client.
            if (mSlots[slot].clientID == event.mClientID && mSlots[slot].IsUsed())
                RemovePlayer(PlayerID(slot), true);
        }
        mJoinCounters.erase(event.mClientID);
        break;
    case NetEventType_DataReceived:
        if (event.mChannel == zarn::PlayerRequestChannel)
        {
            // The request carries no ClientID; the sender is known by its connection, so a client
            // cannot ask in another's name. A request from an unknown connection is consumed
            // without effect.
            const ClientID sender = Clients().GetClientIDFromConnection(event.mConnectionID);
            if (sender != InvalidClientID)
                HandlePlayerRequest(sender, event.mData);
            return true;
        }
        break;
    default:
        break;
    }
    return PlayerManager::HandleNetEvent(event);
}

void PlayerManagerHost::HandlePlayerRequest(ClientID client, const std::vector<uint8_t>& bytes)
{
    if (!ZARN_NET_ASSERT(client != InvalidClientID))
        return;
    zarn::PlayerRequest request;
    // Type 3 fits in the 2 bits and reads successfully, so it gets past this test and ends in the
    // default case.
    if (!zarn::ReadPlayerRequest(bytes, request))
        return;
    switch (request.type)
    {
    case PlayerRequestType_AddPlayer:
        if (request.input != InvalidInputID)
            AddPlayerForClient(client, request.input);
        break;
    case PlayerRequestType_ChangePlayerInputID:
        // A client cannot take the input away from its player by sending InvalidInputID; the
        // host's own calls do not pass through this test.
        if (request.input != InvalidInputID)
            ChangeInputIDForClient(client, request.player, request.input);
        break;
    case PlayerRequestType_RemovePlayer:
        if (request.input != InvalidInputID)
            RemovePlayerOfClient(client, request.input);
        break;
    default:
        break;
    }
}

void PlayerManagerHost::AddPlayerForClient(ClientID client, InputID input)
{
    if (!Clients().HasClient(client) || !CanAddPlayer(client))
        return;
    PlayerID freeSlot = InvalidPlayerID;
    for (size_t slot = 0; slot < mSlots.size(); ++slot)
    {
        // The search goes on past the first free slot because a later one may already hold this
        // pair. With slot 0 free and slot 1 holding the same client and input, a repeated request
        // is dropped at slot 1.
        if (mSlots[slot].clientID == client && mSlots[slot].inputID == input)
            return;
        if (freeSlot == InvalidPlayerID && !mSlots[slot].IsUsed())
            freeSlot = PlayerID(slot);
    }
    // Reached when the configured limit is larger than the slot table, since CanAddPlayer compares
    // with the limit.
    if (freeSlot == InvalidPlayerID)
        return;
    // Counted up only once a slot is certain, and not taken back when a player leaves: if the
    // first player goes, the next gets 2. Clients rely on this to notice a replaced player.
    const int32_t joinOrder = ++mJoinCounters[client];
    AddPlayer(freeSlot, client, input, joinOrder);
}

void PlayerManagerHost::ChangeInputIDForClient(ClientID client, PlayerID player, InputID input)
{
    if (!Clients().HasClient(client))
        return;
    // Clearing the input skips the duplicate test, so several players of one machine may be
    // without one. A real input already held by the machine, even by this same player, ends the
    // call.
    if (input != InvalidInputID)
    {
        for (const PlayerSlot& slot : mSlots)
        {
            if (slot.clientID == client && slot.inputID == input)
                return;
        }
    }
    // A machine changes only its own players.
    if (IsSlot(player) && mSlots[size_t(player)].clientID == client)
        ChangeInputID(player, client, input);
}

void PlayerManagerHost::RemovePlayerOfClient(ClientID client, InputID input)
{
    for (size_t slot = 0; slot < mSlots.size(); ++slot)
    {
        if (mSlots[slot].clientID == client && mSlots[slot].IsUsed() && mSlots[slot].inputID == input)
        {
            RemovePlayer(PlayerID(slot), true);
            return;
        }
    }
}

void PlayerManagerHost::KickPlayer(PlayerID player)
{
    if (!ZARN_NET_ASSERT(IsSlot(player)))
        return;
    const PlayerSlot& slot = mSlots[size_t(player)];
    if (!slot.IsUsed() || slot.clientID == HostClientID)
        return;
    // slot refers into the table and RemovePlayer clears it, so the client is copied and the input
    // logged beforehand.
    const ClientID client = slot.clientID;
    Log().LogSuperVerbose("[zarn_net] Kicking Player %d (ClientID %d, InputID %d) out of the game.\n", player, client,
                          slot.inputID);
    // Not announced as a leave, because SendPlayerKicked below tells of it instead; the count that
    // follows relies on the slot being free already.
    RemovePlayer(player, false);
    const bool lastPlayer = CountPlayersOfClient(client) == 0;
    if (lastPlayer)
    {
        Log().LogSuperVerbose(
            "[zarn_net] Kicking Client %d out of the game, as the last player for this client was kicked out.\n",
            client);
        Clients().KickClient(client);
    }
    HostMessages().SendPlayerKicked(player, lastPlayer ? client : InvalidClientID);
}

void PlayerManagerHost::SendPlayerRoster()
{
    Log().LogSuperVerbose("[zarn_net] SendPlayerRoster");
    zarn::StdVectorStream stream(mRosterBuffer);
    {
        // The inner scope ends the writer before the buffer is handed on, so nothing it does at
        // its end can come too late for the blob.
        zarn::BitStreamWriter writer(stream);
        zarn::WritePlayerRoster(mSlots, writer);
    }
    Connections().SetBlobData(zarn::PlayerRosterBlobID, mRosterBuffer, nullptr);
    const int32_t used = GetNumPlayers();
    ZARN_NET_ASSERT(GetMaxPlayers() >= used);
    // Counted from the table, so 4 slots with 1 used give 3.
    Lobby().SetPlayerSlotsRemaining(GetMaxPlayers() - used);
    mRosterChanged = false;
}

void PlayerManagerHost::Update()
{
    // Several changes between two calls go out as one roster holding the final state.
    if (mRosterChanged)
        SendPlayerRoster();
}
