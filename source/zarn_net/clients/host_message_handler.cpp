/*
 * Carries the host's player notices and feedback requests to the clients and to the host's own
 * game layer. Sending encodes into the shared buffer, hands it to each client, then decodes that
 * buffer for the local event, so encoding must come first. Receiving uses the same decoder on data
 * from the host.
 */
#include "zarn_net/clients/host_message_handler.h"

#include "zarn_net/clients/client_manager.h"
#include "zarn_net/clients/client_messages.h"
#include "zarn_sys/vector_stream.h"

namespace zarn
{

void WriteHostMessage(int32_t code, PlayerID player, std::vector<uint8_t>& out)
{
    StdVectorStream stream(out);
    BitStreamWriter writer(stream);
    // The code takes the top two bits and the id follows without a gap: PlayerLeft for player 3 is
    // 01 then 00000011, which pads to the bytes 40 C0.
    WriteMessageType(writer, uint32_t(code));
    if (code != HostMessageCode_FeedbackRequest)
        SerializeID8(player, writer);
    writer.Flush();
}

bool ReadHostMessage(const std::vector<uint8_t>& bytes, int32_t& code, PlayerID& player)
{
    StdVectorStream stream(bytes);
    BitStreamReader reader(stream);
    uint32_t type = 0;
    if (!ReadMessageType(reader, type))
        return false;
    // A feedback request has no id on the wire, so this initial value is what the caller gets for
    // it.
    PlayerID id = InvalidPlayerID;
    if (type != HostMessageCode_FeedbackRequest && !DeserializeID8(reader, id))
        return false;
    code = int32_t(type);
    player = id;
    return true;
}

} // namespace zarn

HostMessageHandler::HostMessageHandler(std::shared_ptr<ClientManager> clients,
                                       std::shared_ptr<NetEventDispatcher> dispatcher, std::shared_ptr<NetLogger> logger)
    : RegisteredNetEventHandler(kPriority, std::move(dispatcher)), mClients(std::move(clients)), mLogger(std::move(logger))
{
}

void HostMessageHandler::SendToClients(ClientID excluded)
{
    std::vector<ClientID> clients;
    mClients->GetClientIDs(clients);
    for (const ClientID client : clients)
    {
        if (client != HostClientID && client != excluded)
            mClients->SendReliable(client, zarn::HostMessageChannel, mBuffer);
    }
}

void HostMessageHandler::Send(int32_t code, PlayerID player, ClientID excluded)
{
    if (!mClients->IsHost())
        return;
    zarn::WriteHostMessage(code, player, mBuffer);
    SendToClients(excluded);
    if (excluded == HostClientID)
        return;
    int32_t decodedCode = 0;
    PlayerID decodedPlayer = InvalidPlayerID;
    // Posting the decoded bytes, not the arguments, gives the host's game layer the same values as
    // the clients receive.
    if (zarn::ReadHostMessage(mBuffer, decodedCode, decodedPlayer))
        mDispatcher->PostEvent(NetEvent::CreateHostMessage(decodedCode, decodedPlayer));
}

void HostMessageHandler::RequestFeedbackForAllClients()
{
    if (!mClients->IsHost())
        return;
    zarn::WriteHostMessage(HostMessageCode_FeedbackRequest, InvalidPlayerID, mBuffer);
    // The host is skipped by the loop anyway, so this exclusion leaves out no client. Passing it
    // to Send would suppress the local event as well.
    SendToClients(HostClientID);
    int32_t code = 0;
    PlayerID player = InvalidPlayerID;
    if (zarn::ReadHostMessage(mBuffer, code, player))
        mDispatcher->PostEvent(NetEvent::CreateHostMessage(code, player));
}

bool HostMessageHandler::HandleNetEvent(const NetEvent& event)
{
    if (event.mType != NetEventType_DataReceived || event.mChannel != zarn::HostMessageChannel)
        return false;
    // Another machine's data on this channel is the game's own.
    if (event.mClientID != HostClientID)
        return false;
    int32_t code = 0;
    PlayerID player = InvalidPlayerID;
    if (zarn::ReadHostMessage(event.mData, code, player))
        mDispatcher->PostEvent(NetEvent::CreateHostMessage(code, player));
    // Also reached when the bytes run short; then no event is posted.
    return true;
}
