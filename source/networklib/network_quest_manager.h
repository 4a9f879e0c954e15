#pragma once
// Quest completions as a host decision: a machine asks, for one of its own players, that a quest be completed;
// the host's scripts judge the request ("OnValidateQuestCompleted"(player, first, second, third) -> boolean, nil
// refusing) and an accepted one is announced to every machine, the host included ("OnHostQuestCompleted"). The
// host takes a request only for a player of the machine that sent it. Messages travel reliably on channel 2.
// Main thread only.
//
// A message, most significant bit first, padded to a byte: its type (2 bits: 0 the host's announcement, 1 a
// request), the PlayerID (8 bits) and three strings of at most 48 characters (the network strings' codec,
// General registry).

#include "networklib/network_game_manager.h"
#include "networklib/progression_data_makers.h"
#include "zarn_net/common/network_ids.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class NetworkStringRegistry;

class NetworkQuestManager final : public NetworkGameManager
{
public:
    static constexpr uint8_t kChannel = 2;
    static constexpr uint32_t kMaxStringLength = 48;
    enum MessageType : uint32_t
    {
        kHostCompleteQuest = 0,
        kClientRequestCompleteQuest = 1,
    };
    static constexpr int kTypeBits = 2;

    struct Quest
    {
        PlayerID player = InvalidPlayerID;
        std::string first;
        std::string second;
        std::string third;
    };

    // A null registry is the network manager's General registry.
    NetworkQuestManager(std::weak_ptr<NetworkClient> client, std::shared_ptr<NetLogger> logger, cSimulationGame* game,
                        const NetworkStringRegistry* registry = nullptr);
    ~NetworkQuestManager() override;

    void OnNetEvent(const NetEvent& event) override;

    // Only for a local player; handled at once on the host, sent to it from a client.
    void RequestCompleteQuest(PlayerID player, const std::string& first, const std::string& second,
                              const std::string& third);
    void ReceiveClientRequestCompleteQuestMessage(ClientID sender, const std::vector<uint8_t>& bytes);
    void SendHostCompleteQuest(const Quest& quest);
    void ReceiveHostCompleteQuestMessage(const std::vector<uint8_t>& bytes);

    static void WriteMessage(MessageType type, const Quest& quest, const NetworkStringRegistry* registry,
                             std::vector<uint8_t>& out);
    // False when the bits run out (or a string index names nothing).
    static bool ReadType(const std::vector<uint8_t>& bytes, uint32_t& type);
    static bool ReadMessage(const std::vector<uint8_t>& bytes, const NetworkStringRegistry* registry, uint32_t& type,
                            Quest& quest);

private:
    // The quest of a message of the expected type; false (logged for a message that runs short) otherwise.
    bool ReadExpected(const std::vector<uint8_t>& bytes, MessageType expected, Quest& quest, const char* side) const;

    std::weak_ptr<NetworkClient> mClient;
    std::shared_ptr<NetLogger> mLogger;
    cSimulationGame* mGame;
    SimulationNetworkScripts mScripts;
    const NetworkStringRegistry* mRegistry;
    std::vector<uint8_t> mMessageBytes;
};
