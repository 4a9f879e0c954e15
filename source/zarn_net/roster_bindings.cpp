/*
 * Forwards the rosters' calls to this game's lobby manager and connection manager, converting
 * arguments where the two sides differ. A call goes straight to the manager and its result
 * straight back, and the bindings keep no state beyond their pointers. The lobby and connection
 * managers are used without a null check and have to be there, while the stats collector may be
 * absent.
 */
#include "zarn_net/roster_bindings.h"

#include "zarn_net/connectionmanager/connection_manager.h"
#include "zarn_net/connectionmanager/connection_stats_collector.h"
#include "zarn_net/lobby/lobby_manager.h"

bool LobbyRosterBinding::IsHost() const
{
    return mLobby->IsHost();
}

IPEndpoint LobbyRosterBinding::GetHostEndpoint() const
{
    return mLobby->GetHostEndpoint();
}

void LobbyRosterBinding::Leave()
{
    mLobby->Leave();
}

void LobbyRosterBinding::KickMember(const IPEndpoint& member)
{
    mLobby->KickMember(member);
}

void LobbyRosterBinding::SetPlayerSlotsRemaining(int32_t slots)
{
    mLobby->SetPlayerSlotsRemaining(slots);
}

ConnectionID ConnectionRosterBinding::Connect(const IPEndpoint& endpoint)
{
    return mConnections->Connect(endpoint);
}

void ConnectionRosterBinding::Disconnect(ConnectionID connection)
{
    mConnections->Disconnect(connection);
}

void ConnectionRosterBinding::DisconnectNow(ConnectionID connection)
{
    mConnections->DisconnectNow(connection);
}

void ConnectionRosterBinding::SendReliable(ConnectionID connection, uint8_t channel, const std::vector<uint8_t>& bytes)
{
    // The manager takes a pointer and a length, so an empty message arrives with length 0 and a
    // pointer that may be null.
    mConnections->SendReliable(connection, channel, bytes.data(), bytes.size());
}

void ConnectionRosterBinding::SendUnreliable(ConnectionID connection, uint8_t channel,
                                             const std::vector<uint8_t>& bytes, int32_t replaceKey)
{
    mConnections->SendUnreliable(connection, channel, bytes.data(), bytes.size(), replaceKey);
}

void ConnectionRosterBinding::CreateBlob(BlobID blob, bool autoSubscribe, float sendInterval,
                                         zarn::BlobDeltaType deltaType, const char* name)
{
    // The manager takes plain integers here: autoSubscribe becomes 1 or 0, and the delta type its
    // numeric value, so renumbering BlobDeltaType changes what the manager receives.
    mConnections->CreateBlob(blob, autoSubscribe ? 1 : 0, sendInterval, int32_t(deltaType), name);
}

void ConnectionRosterBinding::SetBlobData(BlobID blob, const std::vector<uint8_t>& bytes,
                                          const zarn::BitStreamMarkerList* annotation)
{
    mConnections->SetBlobData(blob, bytes, annotation);
}

void ConnectionRosterBinding::DestroyBlob(BlobID blob)
{
    mConnections->DestroyBlob(blob);
}

void ConnectionRosterBinding::RequestBlobUpdates(ConnectionID connection, BlobID first, BlobID last)
{
    mConnections->RequestBlobUpdates(connection, first, last);
}

bool ConnectionRosterBinding::IsLocalEndpoint(const IPEndpoint& endpoint) const
{
    return mConnections->IsLocalEndpoint(endpoint);
}

bool ConnectionRosterBinding::GetEndpointName(const IPEndpoint& endpoint, std::string& name) const
{
    const char* persona = mConnections->GetEndpointName(endpoint);
    // Checked first because a std::string cannot be assigned from null. The caller's name then
    // stays as it was.
    if (persona == nullptr)
        return false;
    name = persona;
    return true;
}

ConnectionStats ConnectionRosterBinding::GetStats(ConnectionID connection) const
{
    // Without a collector the caller gets default stats, with nothing to tell them from measured
    // ones.
    return mStats != nullptr ? mStats->GetStats(connection) : ConnectionStats();
}
