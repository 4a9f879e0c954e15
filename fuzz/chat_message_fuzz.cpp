// A chat message as a peer may send it: no crash and no read outside the bytes; a text that is taken is at most
// 99 bytes of printable UTF-8 and writes back to bytes that read to the same message; a manager without a game
// takes it without calling anything.

#include "networklib/network_chat_manager.h"
#include "support/silent_net_logger.h"

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::vector<uint8_t> bytes(data, data + size);
    bool whisper = false;
    std::string text;
    const auto result = NetworkChatManager::ReadMessage(bytes, whisper, text);
    if (result == NetworkChatManager::ReadResult::Ok)
    {
        if (text.size() > NetworkChatManager::kMaxTextBytes || !NetworkChatManager::IsAcceptableText(text))
            std::abort();
        std::vector<uint8_t> written;
        NetworkChatManager::WriteMessage(whisper, text, written);
        bool whisperAgain = !whisper;
        std::string again;
        if (NetworkChatManager::ReadMessage(written, whisperAgain, again) != NetworkChatManager::ReadResult::Ok ||
            whisperAgain != whisper || again != text)
            std::abort();
    }
    NetworkChatManager chat(std::weak_ptr<NetworkClient>(), std::make_shared<SilentNetLogger>(), nullptr);
    if (chat.Receive(1, bytes) != (result == NetworkChatManager::ReadResult::Ok))
        std::abort();
    return 0;
}
