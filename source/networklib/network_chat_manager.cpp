/*
 * Sends chat lines as small byte messages on one channel and passes received ones to the game
 * scripts. Sending goes through SendTo, which writes the message and either gives it to the
 * network client or, for the local machine, straight to Receive. Messages from the network reach
 * Receive through OnNetEvent, so both kinds pass the same parsing and text checks before
 * OnChatMessage is called. The client is held weakly and locked for each use; without it nothing
 * is sent or shown.
 */
#include "networklib/network_chat_manager.h"

#include "zarn_net/common/net_event.h"
#include "zarn_net/common/net_logger.h"
#include "zarn_net/network_client.h"
#include "zarn_sys/bit_stream.h"
#include "zarn_sys/vector_stream.h"

#include <lua.hpp>

NetworkChatManager::NetworkChatManager(std::weak_ptr<NetworkClient> client, std::shared_ptr<NetLogger> logger,
                                       cSimulationGame* game)
    : mClient(std::move(client)), mLogger(std::move(logger)), mScripts(game)
{
}

NetworkChatManager::~NetworkChatManager() = default;

void NetworkChatManager::OnNetEvent(const NetEvent& event)
{
    if (event.mType == NetEventType_DataReceived && event.GetChannel() == kChannel)
        Receive(event.GetClientID(), event.GetData());
}

void NetworkChatManager::SendChatMessage(const std::string& text)
{
    std::shared_ptr<NetworkClient> client = mClient.lock();
    if (client == nullptr)
        return;
    std::vector<ClientID> clients;
    client->GetClientIDs(clients);
    // Each pass writes the message again into the shared mMessageBytes buffer.
    for (ClientID target : clients)
        SendTo(target, text, false);
}

void NetworkChatManager::SendChatWhisper(ClientID target, const std::string& text)
{
    SendTo(target, text, true);
    std::shared_ptr<NetworkClient> client = mClient.lock();
    // The sender gets a copy of its own whisper. The test on the target prevents a second copy
    // when someone whispers to themselves.
    if (client != nullptr && target != client->GetLocalClientID())
        SendTo(client->GetLocalClientID(), text, true);
}

// The layout is the whisper flag, the byte length, then the bytes without a terminator: "hi" gives
// the flag, 2 and two bytes. ReadMessage takes the fields in this order, so both must change
// together.
void NetworkChatManager::WriteMessage(bool isWhisper, const std::string& text, std::vector<uint8_t>& out)
{
    out.clear();
    zarn::StdVectorStream stream(out);
    zarn::BitStreamWriter writer(stream);
    writer.WriteBool(isWhisper);
    writer.WriteVarUInt(text.size());
    writer.WriteBytes(text.data(), text.size());
    writer.Flush();
}

void NetworkChatManager::SendTo(ClientID target, const std::string& text, bool isWhisper)
{
    // A text over the limit is dropped whole, not shortened.
    if (text.size() > kMaxTextBytes)
        return;
    WriteMessage(isWhisper, text, mMessageBytes);
    std::shared_ptr<NetworkClient> client = mClient.lock();
    if (client == nullptr)
        return;
    if (target == client->GetLocalClientID())
    {
        // Received here as from this machine; the copy keeps the buffer free for what the scripts send.
        const std::vector<uint8_t> bytes = mMessageBytes;
        Receive(target, bytes);
    }
    else
        client->SendReliable(target, kChannel, mMessageBytes.data(), mMessageBytes.size());
}

// Decodes the text one character at a time and refuses malformed UTF-8 and control characters. An
// empty text passes.
bool NetworkChatManager::IsAcceptableText(const std::string& text)
{
    if (text.size() > kMaxTextBytes)
        return false;
    const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
    const size_t size = text.size();
    for (size_t i = 0; i < size;)
    {
        const unsigned char lead = bytes[i];
        uint32_t codePoint = 0;
        size_t length = 0;
        uint32_t smallest = 0;
        if (lead < 0x80)
        {
            codePoint = lead;
            length = 1;
        }
        else if ((lead & 0xE0) == 0xC0)
        {
            codePoint = lead & 0x1Fu;
            length = 2;
            // The least code point that needs this length. The bytes C0 AF decode to 0x2F, which
            // is below 0x80 and fits in one byte, so the longer spelling is refused.
            smallest = 0x80;
        }
        else if ((lead & 0xF0) == 0xE0)
        {
            codePoint = lead & 0x0Fu;
            length = 3;
            smallest = 0x800;
        }
        else if ((lead & 0xF8) == 0xF0)
        {
            codePoint = lead & 0x07u;
            length = 4;
            smallest = 0x10000;
        }
        else
            return false;
        // Checked before the continuation bytes are read, so a character cut off at the end does
        // not lead past the text. Since i is below size, the subtraction cannot wrap.
        if (length > size - i)
            return false;
        for (size_t k = 1; k < length; ++k)
        {
            if ((bytes[i + k] & 0xC0) != 0x80)
                return false;
            // Each continuation byte adds six bits: for E2 82 AC the value goes from 0x2 to 0x82
            // to 0x20AC.
            codePoint = (codePoint << 6) | (bytes[i + k] & 0x3Fu);
        }
        // Besides overlong forms, this refuses values beyond Unicode's last code point and the
        // surrogate range, which UTF-8 may not encode.
        if (codePoint < smallest || codePoint > 0x10FFFF || (codePoint >= 0xD800 && codePoint <= 0xDFFF))
            return false;
        // Tab and line breaks lie below 0x20 and are refused too, so a message stays on one line.
        if (codePoint < 0x20 || (codePoint >= 0x7F && codePoint <= 0x9F))
            return false;
        i += length;
    }
    return true;
}

NetworkChatManager::ReadResult NetworkChatManager::ReadMessage(const std::vector<uint8_t>& bytes, bool& isWhisper,
                                                               std::string& text)
{
    if (bytes.empty())
        return ReadResult::Empty;
    zarn::StdVectorStream stream(bytes);
    zarn::BitStreamReader reader(stream);
    if (!reader.ReadBool(isWhisper))
        return ReadResult::NoWhisperFlag;
    if (!reader.ReadString(text))
        return ReadResult::NoText;
    return IsAcceptableText(text) ? ReadResult::Ok : ReadResult::RefusedText;
}

// The result tells whether the message was well formed, not whether it was shown: it is also true
// when the client is gone or the sender has no known name.
bool NetworkChatManager::Receive(ClientID sender, const std::vector<uint8_t>& bytes)
{
    bool isWhisper = false;
    std::string text;
    switch (ReadMessage(bytes, isWhisper, text))
    {
    case ReadResult::Empty:
        return false;
    case ReadResult::NoWhisperFlag:
        mLogger->Log("Error Deserializing isWhisper.\n");
        return false;
    case ReadResult::NoText:
        mLogger->Log("Error Deserializing chatmessage.\n");
        return false;
    case ReadResult::RefusedText:
        // The log gets the sender and the limit, not the refused text.
        mLogger->Log("Chat message from clientID %d dropped: not at most %d bytes of printable UTF-8.\n", sender,
                     int(kMaxTextBytes));
        return false;
    case ReadResult::Ok:
        break;
    }
    std::shared_ptr<NetworkClient> client = mClient.lock();
    std::string name;
    if (client == nullptr || !client->GetClientName(sender, name))
        return true;
    // The pushes follow the order of the script's parameters, and the returned 4 must match their
    // number.
    CallNetworkScript(&mScripts, "OnChatMessage",
                      [&](lua_State* L)
                      {
                          lua_pushinteger(L, sender);
                          lua_pushlstring(L, name.data(), name.size());
                          lua_pushlstring(L, text.data(), text.size());
                          lua_pushboolean(L, isWhisper);
                          return 4;
                      });
    return true;
}
