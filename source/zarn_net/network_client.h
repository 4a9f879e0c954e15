#pragma once
// What the entity layer and the network events reach of a network game: whether this machine hosts, who is in
// the game, messages to one machine, and the blobs this machine publishes. The peer-to-peer client is the
// game's implementation; tests put a recorder in its place. Main thread only.

#include "zarn_net/common/blob_id.h"
#include "zarn_net/common/network_ids.h"
#include "zarn_net/util/delta_encoding.h"
#include "zarn_sys/bit_stream.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

class NetworkClient
{
public:
    virtual ~NetworkClient() = default;

    virtual bool IsHost() const = 0;
    // 255 outside a lobby and until the host has told this machine its id.
    virtual ClientID GetLocalClientID() const = 0;
    // Every machine of the game, this one included; the vector is emptied first.
    virtual void GetClientIDs(std::vector<ClientID>& out) const = 0;
    // Nothing outside a lobby or to a machine without a connection.
    virtual void SendUnreliable(ClientID client, uint8_t channel, const void* bytes, size_t length,
                                int32_t replaceKey) = 0;
    virtual void SendReliable(ClientID client, uint8_t channel, const void* bytes, size_t length) = 0;
    virtual void CreateBlob(BlobID blob, bool autoSubscribe, float sendInterval, zarn::BlobDeltaType deltaType,
                            const char* name) = 0;
    // The annotation goes to the blob listener, if one is attached.
    virtual void SetBlobData(BlobID blob, const std::vector<uint8_t>& bytes,
                             const zarn::BitStreamMarkerList* annotation) = 0;
    virtual void DestroyBlob(BlobID blob) = 0;
    // The blobs in [first, last] received from the machine are posted again as BlobDataUpdated events.
    virtual void RequestBlobUpdatesFromClient(ClientID client, BlobID first, BlobID last) = 0;
    // The same for every machine.
    virtual void RequestBlobUpdates(BlobID first, BlobID last) = 0;

    // The players of the game, as the player roster knows them. A client without a roster knows no player.
    virtual bool IsPlayerValid(PlayerID player) const
    {
        (void)player;
        return false;
    }
    virtual bool IsLocalPlayer(PlayerID player) const
    {
        (void)player;
        return false;
    }
    // False for a player that is not valid.
    virtual bool IsPlayerOfClient(PlayerID player, ClientID client) const
    {
        (void)player;
        (void)client;
        return false;
    }
    // Every used slot in ascending order; the vector is emptied first.
    virtual void GetPlayerIDs(std::vector<PlayerID>& out) const { out.clear(); }
    virtual int32_t GetNumPlayers() const { return 0; }
    // The display names; false (and out emptied) for a machine or slot without one.
    virtual bool GetClientName(ClientID client, std::string& out) const
    {
        (void)client;
        out.clear();
        return false;
    }
    virtual bool GetPlayerName(PlayerID player, std::string& out) const
    {
        (void)player;
        out.clear();
        return false;
    }

    // This machine's own players: the input devices the game was started with, and the requests that add,
    // re-bind and remove them (answered later as player events). A client without a roster refuses them.
    virtual const std::vector<InputID>& GetLocalInputIDs() const
    {
        static const std::vector<InputID> sNone;
        return sNone;
    }
    virtual bool CanAddLocalPlayer() const { return false; }
    virtual void AddLocalPlayer(InputID input) { (void)input; }
    virtual void ChangePlayerInputID(PlayerID player, InputID input)
    {
        (void)player;
        (void)input;
    }
    virtual void RemoveLocalPlayer(PlayerID player) { (void)player; }
};
