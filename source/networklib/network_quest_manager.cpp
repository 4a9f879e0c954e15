/*
 * Carries the completion of a quest from the machine that reports it to the scripts of the
 * machines in the game, with the host as judge. A local player's request goes to the host, whose
 * Lua function OnValidateQuestCompleted accepts or refuses it. An accepted quest is sent to the
 * other clients and then handed to the host itself, and each receiver passes it on to its
 * OnHostQuestCompleted script. The host's own requests and announcements skip the network but go
 * through the same encoded bytes and the same receive methods. Outgoing messages are built in one
 * shared buffer, mMessageBytes.
 */
#include "networklib/network_quest_manager.h"

#include "networklib/network_serialization_helper.h"
#include "simlib/simulation.h"
#include "simlib/simulation_game.h"
#include "zarn_net/common/net_event.h"
#include "zarn_net/common/net_logger.h"
#include "zarn_net/network_client.h"
#include "zarn_sys/bit_stream.h"
#include "zarn_sys/vector_stream.h"

#include <lua.hpp>

// The client is held weakly and locked at each use, so requests and events do nothing once it is
// gone. The game and the registry are plain pointers that must outlive this manager.
NetworkQuestManager::NetworkQuestManager(std::weak_ptr<NetworkClient> client, std::shared_ptr<NetLogger> logger,
                                         cSimulationGame* game, const NetworkStringRegistry* registry)
    : mClient(std::move(client)), mLogger(std::move(logger)), mGame(game), mScripts(game), mRegistry(registry)
{
}

NetworkQuestManager::~NetworkQuestManager() = default;

// The field order here is the wire format: type, player, then the three strings. ReadMessage must
// take them in the same order with the same type width.
void NetworkQuestManager::WriteMessage(MessageType type, const Quest& quest, const NetworkStringRegistry* registry,
                                       std::vector<uint8_t>& out)
{
    out.clear();
    zarn::StdVectorStream stream(out);
    zarn::BitStreamWriter writer(stream);
    writer.WriteUInt32(type, kTypeBits);
    // Only the low eight bits of the player travel.
    zarn::SerializeID8(quest.player & 0xFF, writer);
    NetworkSerializationHelper::SerializeStdString(writer, quest.first, registry, kMaxStringLength);
    NetworkSerializationHelper::SerializeStdString(writer, quest.second, registry, kMaxStringLength);
    NetworkSerializationHelper::SerializeStdString(writer, quest.third, registry, kMaxStringLength);
    writer.Flush();
}

// Reads the leading type through a stream of its own, so a later ReadMessage still starts at the
// first bit.
bool NetworkQuestManager::ReadType(const std::vector<uint8_t>& bytes, uint32_t& type)
{
    zarn::StdVectorStream stream(bytes);
    zarn::BitStreamReader reader(stream);
    return reader.ReadUInt32(type, kTypeBits);
}

// Stops at the first field that fails, which can leave quest partly filled; use it only when this
// returns true.
bool NetworkQuestManager::ReadMessage(const std::vector<uint8_t>& bytes, const NetworkStringRegistry* registry,
                                      uint32_t& type, Quest& quest)
{
    zarn::StdVectorStream stream(bytes);
    zarn::BitStreamReader reader(stream);
    return reader.ReadUInt32(type, kTypeBits) && zarn::DeserializeID8(reader, quest.player) &&
           NetworkSerializationHelper::DeserializeString(reader, quest.first, registry, false) &&
           NetworkSerializationHelper::DeserializeString(reader, quest.second, registry, false) &&
           NetworkSerializationHelper::DeserializeString(reader, quest.third, registry, false);
}

bool NetworkQuestManager::ReadExpected(const std::vector<uint8_t>& bytes, MessageType expected, Quest& quest,
                                       const char* side) const
{
    // A message of another type is not this side's to read: it ends here without a word. Only a message of the
    // right type that runs short is logged.
    uint32_t type = 0;
    if (!ReadType(bytes, type) || type != expected)
        return false;
    if (ReadMessage(bytes, mRegistry, type, quest))
        return true;
    mLogger->LogVerbose("[zarn_net] %s failed to read quest data\n", side);
    return false;
}

// Each type is taken in one direction only: completions from the host on a client, requests from a
// client on the host. A completion sent by another client matches neither branch and is dropped.
void NetworkQuestManager::OnNetEvent(const NetEvent& event)
{
    if (event.mType != NetEventType_DataReceived || event.GetChannel() != kChannel)
        return;
    uint32_t type = 0;
    if (!ReadType(event.GetData(), type))
        return;
    std::shared_ptr<NetworkClient> client = mClient.lock();
    if (client == nullptr)
        return;
    const ClientID sender = event.GetClientID();
    if (type == kHostCompleteQuest && sender == HostClientID && !client->IsHost())
        ReceiveHostCompleteQuestMessage(event.GetData());
    else if (type == kClientRequestCompleteQuest && sender != HostClientID && client->IsHost())
        ReceiveClientRequestCompleteQuestMessage(sender, event.GetData());
}

// On the host the verdict and the announcement run before this returns. On a client it returns
// after sending; an accepted quest comes back later as a completion message, a refused one gets no
// reply.
void NetworkQuestManager::RequestCompleteQuest(PlayerID player, const std::string& first, const std::string& second,
                                               const std::string& third)
{
    std::shared_ptr<NetworkClient> client = mClient.lock();
    if (client == nullptr || !client->IsLocalPlayer(player))
        return;
    WriteMessage(kClientRequestCompleteQuest, Quest{player, first, second, third}, mRegistry, mMessageBytes);
    if (client->IsHost())
    {
        // An accepted request ends in SendHostCompleteQuest, which rewrites mMessageBytes, so the
        // callee gets a copy that cannot change under it.
        const std::vector<uint8_t> bytes = mMessageBytes;
        ReceiveClientRequestCompleteQuestMessage(client->GetLocalClientID(), bytes);
    }
    else
        client->SendReliable(HostClientID, kChannel, mMessageBytes.data(), mMessageBytes.size());
}

void NetworkQuestManager::ReceiveClientRequestCompleteQuestMessage(ClientID sender, const std::vector<uint8_t>& bytes)
{
    mLogger->LogSuperVerbose("[zarn_net] ReceiveClientRequestCompleteQuestMessage\n");
    Quest quest;
    if (!ReadExpected(bytes, kClientRequestCompleteQuest, quest, "ReceiveClientRequestCompleteQuestMessage"))
        return;
    std::shared_ptr<NetworkClient> client = mClient.lock();
    cSimulation* simulation = mGame != nullptr ? mGame->GetSimulation() : nullptr;
    // Only a machine's own players: another machine's request for them is not that machine's to make.
    if (client == nullptr || !client->IsPlayerOfClient(quest.player, sender) || simulation == nullptr)
        return;
    lua_State* L = simulation->GetLuaState();
    if (L == nullptr)
        return;
    lua_getglobal(L, "OnValidateQuestCompleted");
    if (!lua_isfunction(L, -1))
    {
        // No judge in the scripts: nothing is accepted.
        lua_pop(L, 1);
        return;
    }
    lua_pushinteger(L, quest.player);
    // Passing the size keeps strings with embedded zero bytes whole.
    lua_pushlstring(L, quest.first.data(), quest.first.size());
    lua_pushlstring(L, quest.second.data(), quest.second.size());
    lua_pushlstring(L, quest.third.data(), quest.third.size());
    // A failed call counts as a refusal: nothing is announced.
    if (!simulation->CallLua(4, 1))
        return;
    // By Lua's rules only false and nil refuse; a script returning 0 accepts.
    const bool accepted = lua_toboolean(L, -1) != 0;
    lua_pop(L, 1);
    if (!accepted)
    {
        mLogger->LogVerbose("[zarn_net] OnValidateQuestCompleted returned FALSE. Ignoring the request. \n");
        return;
    }
    mLogger->LogVerbose("[zarn_net] OnValidateQuestCompleted returned TRUE. \n");
    SendHostCompleteQuest(quest);
}

void NetworkQuestManager::SendHostCompleteQuest(const Quest& quest)
{
    std::shared_ptr<NetworkClient> client = mClient.lock();
    if (client == nullptr || !client->IsHost())
        return;
    WriteMessage(kHostCompleteQuest, quest, mRegistry, mMessageBytes);
    std::vector<ClientID> clients;
    client->GetClientIDs(clients);
    // With the host and two clients listed, two sends go out; the host gets its turn from the
    // direct call below.
    for (ClientID target : clients)
        if (target != InvalidClientID && target != HostClientID)
            client->SendReliable(target, kChannel, mMessageBytes.data(), mMessageBytes.size());
    const std::vector<uint8_t> bytes = mMessageBytes;
    ReceiveHostCompleteQuestMessage(bytes);
}

// The player is not checked against the local ones, so the script also hears of quests completed
// by other machines' players.
void NetworkQuestManager::ReceiveHostCompleteQuestMessage(const std::vector<uint8_t>& bytes)
{
    mLogger->LogSuperVerbose("[zarn_net] ReceiveHostCompleteQuestMessage\n");
    Quest quest;
    if (!ReadExpected(bytes, kHostCompleteQuest, quest, "ReceiveHostCompleteQuestMessage"))
        return;
    CallNetworkScript(&mScripts, "OnHostQuestCompleted",
                      [&](lua_State* L)
                      {
                          lua_pushinteger(L, quest.player);
                          lua_pushlstring(L, quest.first.data(), quest.first.size());
                          lua_pushlstring(L, quest.second.data(), quest.second.size());
                          lua_pushlstring(L, quest.third.data(), quest.third.size());
                          // The number of arguments pushed above; change both together.
                          return 4;
                      });
}
