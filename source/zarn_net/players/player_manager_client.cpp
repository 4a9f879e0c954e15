/*
 * Follows the host's roster and turns local wishes into requests to the host. Adding, changing or
 * removing a player goes through SendRequest and leaves the local slots untouched; the change
 * shows once the host has accepted it and its roster blob arrives. HandleNetEvent passes that blob
 * to ReceivePlayerRoster, which compares it with the slots and calls the base class for the
 * differences. Events other than the roster and the request channel go to the base class.
 */
#include "zarn_net/players/player_manager.h"

#include "zarn_net/clients/client_manager.h"
#include "zarn_net/clients/client_messages.h"
#include "zarn_net/common/net_logger.h"
#include "zarn_sys/vector_stream.h"

bool PlayerManagerClient::HandleNetEvent(const NetEvent& event)
{
    // Requests are for the host to answer, so a client consumes them without reading them.
    if (event.mType == NetEventType_DataReceived && event.mChannel == zarn::PlayerRequestChannel)
        return true;
    if (event.mType == NetEventType_BlobDataUpdated && event.mBlobID == zarn::PlayerRosterBlobID)
    {
        // Only the host says who plays.
        if (event.mClientID == HostClientID)
            ReceivePlayerRoster(event.mData);
        return true;
    }
    return PlayerManager::HandleNetEvent(event);
}

void PlayerManagerClient::SendRequest(uint32_t type, PlayerID player, InputID input)
{
    if (LocalClientID() == InvalidClientID)
    {
        switch (type)
        {
        case PlayerRequestType_AddPlayer:
            Log().LogSuperVerbose("[zarn_net] Cannot send add-player request when not fully connected.\n");
            break;
        case PlayerRequestType_ChangePlayerInputID:
            Log().LogSuperVerbose("[zarn_net] Cannot send change-player-inputID request when not fully connected.\n");
            break;
        default:
            Log().LogSuperVerbose("[zarn_net] Cannot send remove-player request when not fully connected.\n");
            break;
        }
        return;
    }
    switch (type)
    {
    case PlayerRequestType_AddPlayer:
        Log().LogSuperVerbose("[zarn_net] Sending Add Player Request\n");
        break;
    case PlayerRequestType_ChangePlayerInputID:
        Log().LogSuperVerbose("[zarn_net] Sending Change Player InputID Request\n");
        break;
    default:
        Log().LogSuperVerbose("[zarn_net] Sending Remove Player Request\n");
        break;
    }
    // The log line above is written before this lookup, so it does not prove that a request went
    // out: without a connection to the host the method ends here.
    const ConnectionID host = Clients().GetConnectionID(HostClientID);
    if (host == InvalidConnectionID)
        return;
    zarn::WritePlayerRequest(type, player, input, mRequestBuffer);
    Connections().SendReliable(host, zarn::PlayerRequestChannel, mRequestBuffer);
}

void PlayerManagerClient::AddLocalPlayer(InputID input)
{
    // No slot is named because the host picks it.
    SendRequest(PlayerRequestType_AddPlayer, InvalidPlayerID, input);
}

void PlayerManagerClient::ChangePlayerInputID(PlayerID player, InputID input)
{
    SendRequest(PlayerRequestType_ChangePlayerInputID, player, input);
}

void PlayerManagerClient::RemoveLocalPlayer(InputID input)
{
    // The host finds the player by the sender and this input, so the PlayerID is left invalid.
    SendRequest(PlayerRequestType_RemovePlayer, InvalidPlayerID, input);
}

void PlayerManagerClient::ReceivePlayerRoster(const std::vector<uint8_t>& bytes)
{
    Log().LogSuperVerbose("[zarn_net] ReceivePlayerRoster\n");
    zarn::StdVectorStream stream(bytes);
    zarn::BitStreamReader reader(stream);
    // Both checks on the count come before any slot is touched. A count of 200 with 3 bytes left
    // needs at least 200 bits but has 24, and the whole roster is dropped.
    uint32_t count = 0;
    if (!reader.ReadUInt32(count, 8))
    {
        Log().LogSuperVerbose("[zarn_net] Error Reading PlayerRoster nrPlayers\n");
        return;
    }
    // Every slot takes at least its used bit: a count the bytes cannot hold is no roster.
    if (int64_t(count) > reader.GetBitsAvailable())
    {
        Log().LogSuperVerbose("[zarn_net] Error Reading PlayerRoster nrPlayers\n");
        return;
    }
    for (uint32_t i = 0; i < count; ++i)
    {
        bool used = false;
        if (!reader.ReadBool(used))
            return;
        const PlayerID slotIndex = PlayerID(i);
        // A slot outside the local table is still read in full and skipped afterwards, since the
        // next slot's bits start where this one's end. With 6 slots sent and 4 kept here, slots 4
        // and 5 are read and ignored.
        const bool known = IsSlot(slotIndex);
        if (!used)
        {
            if (known && mSlots[i].IsUsed())
                RemovePlayer(slotIndex, true);
            continue;
        }
        ClientID client = InvalidClientID;
        InputID input = InvalidInputID;
        uint8_t joinOrder = 0;
        if (!zarn::DeserializeID8(reader, client))
        {
            Log().LogSuperVerbose("[zarn_net] Error Reading player %d ClientID.\n", slotIndex);
            return;
        }
        if (!zarn::DeserializeInputID(reader, input))
        {
            Log().LogSuperVerbose("[zarn_net] Error Reading player %d InputID.\n", slotIndex);
            return;
        }
        if (!reader.ReadUInt8(joinOrder))
        {
            Log().LogSuperVerbose("[zarn_net] Error Reading player %d joinorder.\n", slotIndex);
            return;
        }
        if (!known)
            continue;
        PlayerSlot& slot = mSlots[i];
        // A slot "used" by no machine is free.
        if (client == InvalidClientID)
        {
            if (slot.IsUsed())
                RemovePlayer(slotIndex, true);
            continue;
        }
        // Client and join order together identify a player. If the slot holds client 2 with order
        // 1 and the roster says client 2, order 1 and another input, only the input changes; with
        // order 2 it is a new player of the same machine, even if no roster in between showed the
        // slot free.
        if (slot.IsUsed() && slot.clientID == client && slot.joinOrder == int32_t(joinOrder))
        {
            if (slot.inputID != input)
                ChangeInputID(slotIndex, client, input);
            continue;
        }
        // AddPlayer refuses a used slot, and the game must get the removal of the old player
        // before the arrival of the new one.
        if (slot.IsUsed())
            RemovePlayer(slotIndex, true);
        AddPlayer(slotIndex, client, input, int32_t(joinOrder));
    }
}
