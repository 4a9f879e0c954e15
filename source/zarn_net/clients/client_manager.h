#pragma once
// The roster of the machines of one network game, kept on every machine. Each machine is a client named by a
// ClientID; the host is one of them and always HostClientID. The host numbers the lobby's members as they
// join, tells each newly connected client its id on channel 62 and publishes the roster in the "ClientManager"
// blob; a client connects to the host first, learns its id, follows the roster and connects to every other
// client, so that the machines form a full mesh. Every machine publishes its own client data and its row of
// the link matrix, reads those of the others, turns connection events into ClientAdded, ClientDataUpdated and
// ClientRemoved, and stamps the sending client's id on the data and blob events of its connections, for the
// handlers after it. Main thread only.

#include "zarn_net/clients/p2p_mesh_info.h"
#include "zarn_net/clients/roster_ports.h"
#include "zarn_net/common/net_event_dispatcher.h"
#include "zarn_net/util/net_clock.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

class NetLogger;

struct ClientRecord
{
    // This machine: no connection is ever made to it.
    bool isLocal = false;
    bool connected = false;
    ConnectionID connectionID = InvalidConnectionID;
    ClientID clientID = InvalidClientID;
    IPEndpoint endpoint;
    std::vector<uint8_t> clientData;
};

class ClientManager : public RegisteredNetEventHandler
{
public:
    static constexpr int32_t kPriority = 0;
    static constexpr float kBlobSendInterval = 0.1f;
    static constexpr double kMeshRowInterval = 1.0;
    // The most machines a game has; the link matrix and the rosters never hold more.
    static constexpr uint32_t kMaxClients = 4;

    // The host's variant when the lobby says this machine hosts, else the client's. The client count of the
    // link matrix is maxClients, at most kMaxClients. The clock must outlive the manager.
    static std::shared_ptr<ClientManager> Create(std::shared_ptr<RosterLobby> lobby,
                                                 std::shared_ptr<RosterConnections> connections,
                                                 std::shared_ptr<NetEventDispatcher> dispatcher,
                                                 std::shared_ptr<NetLogger> logger, uint32_t maxClients,
                                                 const NetClock& clock = SystemNetClock());
    ~ClientManager() override;

    bool HandleNetEvent(const NetEvent& event) override;
    virtual void Update();
    virtual bool IsHost() const = 0;
    // 255 on a client until the host has told it its id.
    virtual ClientID GetLocalClientID() const = 0;
    // The host kicks and bans the client through the lobby and ends its connection at once; nothing elsewhere.
    virtual void KickClient(ClientID client);

    // Every record's id in record order; the vector is cleared first.
    void GetClientIDs(std::vector<ClientID>& out) const;
    bool HasClient(ClientID client) const { return FindRecord(client) != nullptr; }
    // Null when no record has the id.
    const ClientRecord* FindClient(ClientID client) const { return FindRecord(client); }
    ClientID GetClientIDFromEndpoint(const IPEndpoint& endpoint) const;
    ClientID GetClientIDFromConnection(ConnectionID connection) const;
    ConnectionID GetConnectionID(ClientID client) const;
    // The empty endpoint when no record has the id.
    IPEndpoint GetClientEndpoint(ClientID client) const;
    // The persona name; false when none is known.
    bool GetClientName(ClientID client, std::string& out) const;
    // The persona name, with " (n)" after it for the client's second and later players; false and out
    // untouched when no name is known.
    bool GetClientDisplayName(ClientID client, int32_t joinOrder, std::string& out) const;
    // Nothing when the client has no record or no connection.
    void SendReliable(ClientID client, uint8_t channel, const std::vector<uint8_t>& bytes);
    void SendUnreliable(ClientID client, uint8_t channel, const std::vector<uint8_t>& bytes, int32_t replaceKey);
    // Stores the bytes in this machine's record and sets the "ClientData" blob when they changed; nothing while
    // this machine has no record of its own.
    void SetLocalClientData(const std::vector<uint8_t>& bytes, const zarn::BitStreamMarkerList* annotation);
    const P2PMeshInfo& GetP2PMeshInfo() const { return mMeshInfo; }
    const std::vector<ClientRecord>& GetRecords() const { return mRecords; }

protected:
    ClientManager(std::shared_ptr<RosterLobby> lobby, std::shared_ptr<RosterConnections> connections,
                  std::shared_ptr<NetEventDispatcher> dispatcher, std::shared_ptr<NetLogger> logger,
                  uint32_t maxClients, const NetClock& clock);

    // A record for the id at the endpoint, connecting to it unless it is this machine; an existing record of
    // the id at another endpoint is replaced. The record's connection.
    ConnectionID AddClient(ClientID client, const IPEndpoint& endpoint);
    // The first record the predicate picks, if any.
    void RemoveClient(const std::function<bool(const ClientRecord&)>& predicate, bool graceful);
    // The event's ClientID from the record of its connection; false when no record has the connection.
    bool FillClientID(const NetEvent& event) const;
    ClientRecord* FindRecord(ClientID client);
    const ClientRecord* FindRecord(ClientID client) const;
    ClientRecord* FindRecordByConnection(ConnectionID connection);
    // Connects to every remote record that has no connection.
    void ConnectToClients();

    RosterLobby& Lobby() const { return *mLobby; }
    RosterConnections& Connections() const { return *mConnections; }
    NetLogger& Log() const { return *mLogger; }
    void Post(NetEvent&& event) { mDispatcher->PostEvent(std::move(event)); }

    std::vector<ClientRecord> mRecords;
    P2PMeshInfo mMeshInfo;
    uint32_t mMaxClients;

private:
    std::shared_ptr<RosterLobby> mLobby;
    std::shared_ptr<RosterConnections> mConnections;
    std::shared_ptr<NetLogger> mLogger;
    NetTimer mMeshRowTimer;
    std::vector<uint8_t> mMeshRowBuffer;
};

class ClientManagerHost final : public ClientManager
{
public:
    ClientManagerHost(std::shared_ptr<RosterLobby> lobby, std::shared_ptr<RosterConnections> connections,
                      std::shared_ptr<NetEventDispatcher> dispatcher, std::shared_ptr<NetLogger> logger,
                      uint32_t maxClients, const NetClock& clock = SystemNetClock());
    ~ClientManagerHost() override;

    bool HandleNetEvent(const NetEvent& event) override;
    void Update() override;
    bool IsHost() const override { return true; }
    ClientID GetLocalClientID() const override { return HostClientID; }
    void KickClient(ClientID client) override;

private:
    void SendAssignedClientID(const ClientRecord& record);
    void SendClientRoster();
    // The lowest id from 1 to 254 that no record holds; 255 when every one is taken.
    ClientID FindFreeClientID() const;

    bool mRosterChanged = false;
    std::vector<uint8_t> mBuffer;
};

class ClientManagerClient final : public ClientManager
{
public:
    ClientManagerClient(std::shared_ptr<RosterLobby> lobby, std::shared_ptr<RosterConnections> connections,
                        std::shared_ptr<NetEventDispatcher> dispatcher, std::shared_ptr<NetLogger> logger,
                        uint32_t maxClients, const NetClock& clock = SystemNetClock());

    bool HandleNetEvent(const NetEvent& event) override;
    void Update() override;
    bool IsHost() const override { return false; }
    ClientID GetLocalClientID() const override { return mAssignedClientID; }

    // The host's roster: records a whole roster no longer lists go, new ones are connected to. Never more
    // records than the game's machines.
    void ReceiveClientRoster(const std::vector<uint8_t>& bytes);

private:
    void ReceiveAssignedClientID(const NetEvent& event);

    ClientID mAssignedClientID = InvalidClientID;
};

namespace zarn
{
// The client roster's wire form: the count in 8 bits, then each record's id in 8 bits and endpoint text.
void WriteClientRoster(const std::vector<ClientRecord>& records, BitStreamWriter& writer);
struct ClientRosterEntry
{
    ClientID clientID = InvalidClientID;
    IPEndpoint endpoint;
};
// False when the roster is cut short, out then holding the entries read before the cut, and when it is
// refused whole (out empty): a count above maxClients or above what the bytes left can hold. Entries whose id
// is 255 or repeats an earlier one, or whose endpoint is not a Steam identity, are skipped: the host only ever
// lists distinct Steam users.
bool ReadClientRoster(const std::vector<uint8_t>& bytes, uint32_t maxClients, std::vector<ClientRosterEntry>& out);
// Channel 62's one message: type 0 and the receiver's id.
void WriteAssignedClientID(ClientID client, std::vector<uint8_t>& out);
// False unless the bytes hold type 0 and an id.
bool ReadAssignedClientID(const std::vector<uint8_t>& bytes, ClientID& out);
} // namespace zarn
