// A quest message as a peer may send it: no crash and no read outside the bytes; a message that reads writes
// back to bytes whose strings hold at most 48 characters and that read and write again to the same bytes;
// managers without a game take it on either side without calling anything.

#include "networklib/network_quest_manager.h"
#include "support/silent_net_logger.h"

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::vector<uint8_t> bytes(data, data + size);
    uint32_t type = 0;
    NetworkQuestManager::Quest quest;
    if (NetworkQuestManager::ReadMessage(bytes, nullptr, type, quest))
    {
        if (type > 3 || quest.player < 0 || quest.player > 255)
            std::abort();
        // The string codec writes a text as far as its first zero byte and its first 48 characters, and an
        // "auto__<a>__<b>" prefix as its two numbers: what it writes once, it reads and writes again alike.
        std::vector<uint8_t> written;
        NetworkQuestManager::WriteMessage(NetworkQuestManager::MessageType(type), quest, nullptr, written);
        uint32_t typeAgain = 0;
        NetworkQuestManager::Quest again;
        if (!NetworkQuestManager::ReadMessage(written, nullptr, typeAgain, again) || typeAgain != type ||
            again.player != quest.player)
            std::abort();
        for (const std::string* text : {&again.first, &again.second, &again.third})
            if (text->size() > NetworkQuestManager::kMaxStringLength)
                std::abort();
        std::vector<uint8_t> rewritten;
        NetworkQuestManager::WriteMessage(NetworkQuestManager::MessageType(type), again, nullptr, rewritten);
        if (rewritten != written)
            std::abort();
    }
    NetworkQuestManager quests(std::weak_ptr<NetworkClient>(), std::make_shared<SilentNetLogger>(), nullptr);
    quests.ReceiveClientRequestCompleteQuestMessage(1, bytes);
    quests.ReceiveHostCompleteQuestMessage(bytes);
    return 0;
}
