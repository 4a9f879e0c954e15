#pragma once
// What the client and player rosters ask of the lobby and of the connection manager. The rosters run on the
// main thread and only ever reach the network thread through these calls; the peer-to-peer client binds them
// to its lobby manager, connection manager and statistics collector, and tests bind them to recorders.

#include "zarn_net/common/blob_id.h"
#include "zarn_net/common/ip_endpoint.h"
#include "zarn_net/common/network_ids.h"
#include "zarn_net/connectionmanager/connection/connection_stats.h"
#include "zarn_net/util/delta_encoding.h"
#include "zarn_sys/bit_stream.h"

#include <cstdint>
#include <string>
#include <vector>

class RosterLobby
{
public:
    virtual ~RosterLobby() = default;
    virtual bool IsHost() const = 0;
    virtual IPEndpoint GetHostEndpoint() const = 0;
    virtual void Leave() = 0;
    // Kicks the member through the lobby and bans it.
    virtual void KickMember(const IPEndpoint& member) = 0;
    // The host's free player slots, with every roster it sends.
    virtual void SetPlayerSlotsRemaining(int32_t slots) = 0;
};

class RosterConnections
{
public:
    virtual ~RosterConnections() = default;
    // The id of the connection being opened, at once.
    virtual ConnectionID Connect(const IPEndpoint& endpoint) = 0;
    virtual void Disconnect(ConnectionID connection) = 0;
    virtual void DisconnectNow(ConnectionID connection) = 0;
    virtual void SendReliable(ConnectionID connection, uint8_t channel, const std::vector<uint8_t>& bytes) = 0;
    virtual void SendUnreliable(ConnectionID connection, uint8_t channel, const std::vector<uint8_t>& bytes,
                                int32_t replaceKey) = 0;
    virtual void CreateBlob(BlobID blob, bool autoSubscribe, float sendInterval, zarn::BlobDeltaType deltaType,
                            const char* name) = 0;
    // The annotation goes to the blob listener, if one is attached.
    virtual void SetBlobData(BlobID blob, const std::vector<uint8_t>& bytes,
                             const zarn::BitStreamMarkerList* annotation) = 0;
    virtual void DestroyBlob(BlobID blob) = 0;
    // Blobs received in [first, last] from the connection (every connection for -1) are posted again.
    virtual void RequestBlobUpdates(ConnectionID connection, BlobID first, BlobID last) = 0;
    // Whether the endpoint is this machine's own user.
    virtual bool IsLocalEndpoint(const IPEndpoint& endpoint) const = 0;
    // The endpoint's persona name; false when none is known.
    virtual bool GetEndpointName(const IPEndpoint& endpoint, std::string& name) const = 0;
    // The latest figures of the connection; a cleared record when there are none.
    virtual ConnectionStats GetStats(ConnectionID connection) const = 0;
};
