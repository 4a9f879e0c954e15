#pragma once
// Chat lines and whispers between the machines of a network game, on channel 10, handed to the scripts'
// "OnChatMessage"(senderClientID, senderName, text, isWhisper) on every machine that receives them, the
// sender's own included. The sender is always the machine the message came from, as the transport names it;
// a received text must be at most 99 bytes of valid UTF-8 without control characters, or it is dropped.
// Main thread only.
//
// A message, most significant bit first, padded to a byte: the whisper flag (1 bit) and the text (a LEB128 byte
// count, then the bytes).

#include "networklib/network_game_manager.h"
#include "networklib/progression_data_makers.h"
#include "zarn_net/common/network_ids.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class NetworkChatManager final : public NetworkGameManager
{
public:
    static constexpr uint8_t kChannel = 10;
    static constexpr size_t kMaxTextBytes = 99;

    NetworkChatManager(std::weak_ptr<NetworkClient> client, std::shared_ptr<NetLogger> logger, cSimulationGame* game);
    ~NetworkChatManager() override;

    void OnNetEvent(const NetEvent& event) override;

    // To every machine of the game, this one included. A text over 99 bytes is not sent.
    void SendChatMessage(const std::string& text);
    // To the target and, when that is another machine, to this one, so the sender sees its own whisper.
    void SendChatWhisper(ClientID target, const std::string& text);
    void SendTo(ClientID target, const std::string& text, bool isWhisper);
    // A message from the sender; false when it does not read or its text is refused.
    bool Receive(ClientID sender, const std::vector<uint8_t>& bytes);

    static void WriteMessage(bool isWhisper, const std::string& text, std::vector<uint8_t>& out);
    enum class ReadResult
    {
        Ok,
        Empty,
        NoWhisperFlag,
        NoText,
        // The text reads but is over 99 bytes, not UTF-8 or holds a control character.
        RefusedText,
    };
    static ReadResult ReadMessage(const std::vector<uint8_t>& bytes, bool& isWhisper, std::string& text);
    // At most 99 bytes of well-formed UTF-8 (no overlong forms, surrogates or values above U+10FFFF) without
    // C0 or C1 control characters or DEL.
    static bool IsAcceptableText(const std::string& text);

private:
    std::weak_ptr<NetworkClient> mClient;
    std::shared_ptr<NetLogger> mLogger;
    SimulationNetworkScripts mScripts;
    std::vector<uint8_t> mMessageBytes;
};
