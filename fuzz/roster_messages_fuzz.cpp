// What a peer can send the rosters: the host's client roster, client data and link rows, the host's player
// roster, player requests on channel 61, the id message on channel 62 and host messages on channel 57, each
// taken by the reader and then by the machine that receives it. No crash, no read outside the input, and the
// rosters stay within their bounds: distinct ids below 255, at most the game's machines, exactly its slots.

#include "platform/steam/steam_client.h"
#include "zarn_net/clients/client_messages.h"
#include "zarn_net/clients/tests/roster_recorders.h"
#include "zarn_net/players/player_manager.h"

#include <cstdint>
#include <cstdlib>
#include <set>
#include <vector>

namespace
{
using namespace rosterfakes;

// Aborts rather than asserts, so a broken rule ends the run in builds with NDEBUG as well.
void Check(bool condition)
{
    if (!condition)
        std::abort();
}

// Holds for both sides: OnHost and OnClient call it once all their messages are dispatched, and it
// looks only at the state the manager kept, not at whether the message was accepted.
void CheckClients(const ClientManager& clients)
{
    std::set<ClientID> ids;
    for (const ClientRecord& record : clients.GetRecords())
    {
        Check(record.clientID >= 0 && record.clientID < InvalidClientID);
        // The insert reports false for an id already in the set, so two records sharing an id
        // abort here.
        Check(ids.insert(record.clientID).second);
    }
    // The ids are known to be distinct by now, so the set's size is the number of records.
    Check(ids.size() <= ClientManager::kMaxClients);
    // Both managers are built for 4 machines, and no message may change the mesh's size.
    Check(clients.GetP2PMeshInfo().GetClientCount() == 4);
}

// A used slot must name a client in range, while a free one must have no input left on it.
void CheckPlayers(const PlayerManager& players)
{
    Check(players.GetMaxPlayers() == 4);
    for (const PlayerSlot& slot : players.GetSlots())
        Check(slot.IsUsed() ? slot.clientID >= 0 && slot.clientID < InvalidClientID : slot.inputID == InvalidInputID);
}

// Calls the readers directly, with no manager around them. Most results are ignored, since
// refusing the bytes is as good an outcome as reading them.
void ReadAlone(const std::vector<uint8_t>& bytes)
{
    std::vector<zarn::ClientRosterEntry> entries;
    zarn::ReadClientRoster(bytes, 4, entries);
    // Checked even when the reader refuses, so a refused roster may not leave more than 4 entries
    // behind either.
    Check(entries.size() <= 4);
    P2PMeshInfo mesh(4);
    mesh.ReadRow(1, bytes);
    zarn::PlayerRequest request;
    zarn::ReadPlayerRequest(bytes, request);
    ClientID client = InvalidClientID;
    zarn::ReadAssignedClientID(bytes, client);
    int32_t code = 0;
    PlayerID player = InvalidPlayerID;
    // The ranges are promised only for a message that reads; after a refusal the two values mean
    // nothing.
    if (zarn::ReadHostMessage(bytes, code, player))
        Check(code >= 0 && code <= 3 && player >= 0 && player <= 255);
}

void OnHost(const std::vector<uint8_t>& bytes)
{
    auto logger = std::make_shared<NetLogger>();
    auto dispatcher = std::make_shared<NetEventDispatcher>(logger);
    auto lobby = std::make_shared<FakeLobby>();
    auto connections = std::make_shared<FakeConnections>();
    auto clients = std::make_shared<ClientManagerHost>(lobby, connections, dispatcher, logger, 4);
    auto messages = std::make_shared<HostMessageHandler>(clients, dispatcher, logger);
    auto players = std::make_shared<PlayerManagerHost>(lobby, connections, clients, messages, dispatcher, logger,
                                                       PlayerLimits{2, 4});
    for (uint64_t user = 0; user < 3; ++user)
        dispatcher->PostEvent(NetEvent::CreateLobbyMemberConnected(User(user)));
    // The joins are handled first, because the loop below asks the client manager for the
    // connections of clients 1 and 2.
    dispatcher->Dispatch();
    // The request twice, from two machines, so that one machine's request meets the other's players.
    for (ClientID client : {1, 2, 1})
    {
        dispatcher->PostEvent(NetEvent::CreateDataReceived(clients->GetConnectionID(client), zarn::PlayerRequestChannel,
                                                           bytes.data(), bytes.size()));
        dispatcher->Dispatch();
        // Handling the request may post further events; this second pass gives them a turn before
        // the next request.
        dispatcher->Dispatch();
    }
    players->Update();
    CheckPlayers(*players);
    CheckClients(*clients);
}

// Brings a client to a joined state with well-formed messages, then delivers the input as one more
// message from the host, chosen by what.
void OnClient(uint32_t what, const std::vector<uint8_t>& bytes)
{
    auto logger = std::make_shared<NetLogger>();
    auto dispatcher = std::make_shared<NetEventDispatcher>(logger);
    auto lobby = std::make_shared<FakeLobby>();
    lobby->host = false;
    auto connections = std::make_shared<FakeConnections>();
    connections->local = User(5);
    auto clients = std::make_shared<ClientManagerClient>(lobby, connections, dispatcher, logger, 4);
    auto messages = std::make_shared<HostMessageHandler>(clients, dispatcher, logger);
    auto players = std::make_shared<PlayerManagerClient>(lobby, connections, clients, messages, dispatcher, logger,
                                                         PlayerLimits{2, 4});
    const ConnectionID host = clients->GetConnectionID(HostClientID);
    // The length is given outright because the first byte is zero, which would end the text if it
    // were measured as a string.
    dispatcher->PostEvent(NetEvent::CreateDataReceived(host, zarn::ClientManagerChannel, "\x00\x80", 2));
    // The local user, User(5), is listed as client 2, so the input meets a roster that already
    // holds this machine.
    dispatcher->PostEvent(NetEvent::CreateBlobDataUpdated(host, zarn::ClientRosterBlobID,
                                                          RosterBytes({{0, User(0)}, {1, User(1)}, {2, User(5)}})));
    dispatcher->Dispatch();
    switch (what)
    {
    case 0:
        dispatcher->PostEvent(NetEvent::CreateBlobDataUpdated(host, zarn::ClientRosterBlobID, bytes));
        break;
    case 1:
        dispatcher->PostEvent(NetEvent::CreateBlobDataUpdated(host, zarn::ClientDataBlobID, bytes));
        break;
    case 2:
        dispatcher->PostEvent(NetEvent::CreateBlobDataUpdated(host, zarn::P2PMeshInfoBlobID, bytes));
        break;
    case 3:
        dispatcher->PostEvent(NetEvent::CreateBlobDataUpdated(host, zarn::PlayerRosterBlobID, bytes));
        break;
    case 5:
        dispatcher->PostEvent(
            NetEvent::CreateDataReceived(host, zarn::ClientManagerChannel, bytes.data(), bytes.size()));
        break;
    // Only 6 comes here: the selector runs from 0 to 6, and 4 goes to OnHost.
    default:
        dispatcher->PostEvent(NetEvent::CreateDataReceived(host, zarn::HostMessageChannel, bytes.data(), bytes.size()));
        break;
    }
    dispatcher->Dispatch();
    dispatcher->Dispatch();
    clients->Update();
    players->Update();
    CheckClients(*clients);
    CheckPlayers(*players);
}

} // namespace

// libFuzzer calls this once, before the first input.
extern "C" int LLVMFuzzerInitialize(int* /*argc*/, char*** /*argv*/)
{
    steam::Init();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;
    // A first byte of 11 gives 11 % 7 = 4, the host's side; 12 gives 5, a message on the client
    // manager's channel.
    const uint32_t what = data[0] % 7;
    // An exactly sized copy lets a memory checker catch a read past the end. A one-byte input
    // makes an empty message, which is tried too.
    const std::vector<uint8_t> bytes(data + 1, data + size);
    ReadAlone(bytes);
    if (what == 4)
        OnHost(bytes);
    else
        OnClient(what, bytes);
    return 0;
}
