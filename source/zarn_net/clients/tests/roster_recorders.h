/*
 * Implements the lobby and connection interfaces that the rosters call, writing calls into public
 * fields for a test to read and answering from public fields that a test sets beforehand. Nothing
 * is sent and no event follows by itself: whatever a connect or a kick would lead to, the test has
 * to deliver. At the end of the dispatch a handler keeps the events that were let through. The
 * call lists only grow, so a test that counts calls clears them between steps.
 */
#pragma once
// Recorders standing in for the lobby and the connection manager under the rosters, for the tests and the
// fuzz targets of the rosters.

#include "platform/steam/steam_client.h"
#include "zarn_net/clients/client_manager.h"
#include "zarn_net/clients/host_message_handler.h"
#include "zarn_net/common/net_logger.h"
#include "zarn_sys/log_print.h"
#include "zarn_sys/vector_stream.h"

#include <map>
#include <memory>
#include <string>
#include <vector>

namespace rosterfakes
{

// The offset keeps User(0) a real id, distinct from the 0 that GetSteamID gives for an endpoint of
// another kind.
inline IPEndpoint User(uint64_t n)
{
    return IPEndpoint::FromSteamID(76561197960265728ull + n);
}

// The defaults describe the hosting machine: host is true, and the host's endpoint equals
// FakeConnections::local. A test of a client has to change both host and local, or the machine
// would be its own host.
class FakeLobby final : public RosterLobby
{
public:
    bool IsHost() const override { return host; }
    IPEndpoint GetHostEndpoint() const override { return hostEndpoint; }
    void Leave() override { ++leaves; }
    // Only the request is noted; the member stays until the test delivers its departure.
    void KickMember(const IPEndpoint& member) override { kicked.push_back(member); }
    void SetPlayerSlotsRemaining(int32_t slots) override { slotsRemaining.push_back(slots); }

    bool host = true;
    IPEndpoint hostEndpoint = User(0);
    int leaves = 0;
    std::vector<IPEndpoint> kicked;
    // Each value set, repeats included, so a test can also see an update that changed nothing.
    std::vector<int32_t> slotsRemaining;
};

struct Sent
{
    ConnectionID connection;
    uint8_t channel;
    std::vector<uint8_t> bytes;
};

struct BlobRequest
{
    ConnectionID connection;
    uint16_t first;
    uint16_t last;
};

class FakeConnections final : public RosterConnections
{
public:
    ConnectionID Connect(const IPEndpoint& endpoint) override
    {
        connects.push_back(endpoint);
        // Connections are numbered 0, 1, 2 in the order of the calls. The same endpoint connected
        // twice gets two numbers.
        return nextConnection++;
    }
    // The two ways to disconnect have separate lists, so a test can tell which one was asked for.
    void Disconnect(ConnectionID connection) override { disconnects.push_back(connection); }
    void DisconnectNow(ConnectionID connection) override { disconnectsNow.push_back(connection); }
    void SendReliable(ConnectionID connection, uint8_t channel, const std::vector<uint8_t>& bytes) override
    {
        reliable.push_back({connection, channel, bytes});
    }
    void SendUnreliable(ConnectionID connection, uint8_t channel, const std::vector<uint8_t>& bytes,
                        int32_t replaceKey) override
    {
        (void)replaceKey;
        // The replace key is dropped, so a send meant to replace an earlier one appears as a
        // further entry.
        unreliable.push_back({connection, channel, bytes});
    }
    void CreateBlob(BlobID blob, bool autoSubscribe, float sendInterval, zarn::BlobDeltaType deltaType,
                    const char* name) override
    {
        (void)autoSubscribe;
        (void)sendInterval;
        (void)deltaType;
        blobs[blob] = name;
        // Creating an id twice leaves one name in blobs but two entries here, so this is the list
        // that reveals a repeat.
        created.push_back(blob);
    }
    void SetBlobData(BlobID blob, const std::vector<uint8_t>& bytes, const zarn::BitStreamMarkerList*) override
    {
        // The whole history is kept, and the blob need not have been created first.
        blobData[blob].push_back(bytes);
    }
    void DestroyBlob(BlobID blob) override
    {
        // The blob's data stays, so LastBlobData still answers after the blob is gone.
        blobs.erase(blob);
        destroyed.push_back(blob);
    }
    void RequestBlobUpdates(ConnectionID connection, BlobID first, BlobID last) override
    {
        blobRequests.push_back({connection, first, last});
    }
    bool IsLocalEndpoint(const IPEndpoint& endpoint) const override { return endpoint == local; }
    bool GetEndpointName(const IPEndpoint& endpoint, std::string& name) const override
    {
        // Names are keyed by Steam ID, so endpoints of other kinds all share key 0. On a miss,
        // name is left as it was.
        const auto found = names.find(endpoint.GetSteamID());
        if (found == names.end())
            return false;
        name = found->second;
        return true;
    }
    ConnectionStats GetStats(ConnectionID connection) const override
    {
        const auto found = stats.find(connection);
        return found != stats.end() ? found->second : ConnectionStats();
    }

    // The last bytes set into the blob; empty when none were.
    std::vector<uint8_t> LastBlobData(uint16_t blob) const
    {
        const auto found = blobData.find(blob);
        // The conditional covers the whole of the || test, so found->second is not touched when
        // the blob has no entry.
        return found == blobData.end() || found->second.empty() ? std::vector<uint8_t>() : found->second.back();
    }

    IPEndpoint local = User(0);
    ConnectionID nextConnection = 0;
    std::map<uint64_t, std::string> names;
    std::map<ConnectionID, ConnectionStats> stats;
    std::vector<IPEndpoint> connects;
    std::vector<ConnectionID> disconnects;
    std::vector<ConnectionID> disconnectsNow;
    std::vector<Sent> reliable;
    std::vector<Sent> unreliable;
    std::map<uint16_t, std::string> blobs;
    std::vector<uint16_t> created;
    std::vector<uint16_t> destroyed;
    std::map<uint16_t, std::vector<std::vector<uint8_t>>> blobData;
    std::vector<BlobRequest> blobRequests;
};

// Last in every dispatch: what no roster component consumed, in order.
class UnconsumedEvents final : public RegisteredNetEventHandler
{
public:
    // Being last rests on every roster component registering with a priority that sorts before
    // -100.
    explicit UnconsumedEvents(std::shared_ptr<NetEventDispatcher> dispatcher)
        : RegisteredNetEventHandler(-100, std::move(dispatcher))
    {
    }
    bool HandleNetEvent(const NetEvent& event) override
    {
        events.push_back(event);
        // Recording does not claim the event, so adding this handler leaves the dispatch as it
        // was.
        return false;
    }
    std::vector<NetEvent> events;
};

// Lets a byte list stand inside a test macro: the call's parentheses keep its commas from
// splitting the macro's arguments.
inline std::vector<uint8_t> Bytes(std::initializer_list<uint8_t> bytes)
{
    return std::vector<uint8_t>(bytes);
}

// The host's client roster blob listing the ids at the endpoints.
inline std::vector<uint8_t> RosterBytes(const std::vector<std::pair<ClientID, IPEndpoint>>& entries)
{
    std::vector<ClientRecord> records;
    for (const auto& [id, endpoint] : entries)
    {
        // Fields other than the id and the endpoint keep their defaults.
        ClientRecord record;
        record.clientID = id;
        record.endpoint = endpoint;
        records.push_back(record);
    }
    std::vector<uint8_t> bytes;
    zarn::StdVectorStream stream(bytes);
    {
        // The writer must be gone before bytes is returned, so that nothing it still holds is left
        // out.
        zarn::BitStreamWriter writer(stream);
        zarn::WriteClientRoster(records, writer);
    }
    return bytes;
}

} // namespace rosterfakes
