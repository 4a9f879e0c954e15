#pragma once
// Host messages on channel 57: the host tells the other machines that a player joined, left or was kicked,
// and asks every machine for feedback. On the host it encodes, sends and posts the messages to its own game
// layer (unless a message excludes the host); on every machine it turns the messages that come from the host
// into HostMessage events. Main thread only.
//
// Wire form, most significant bit first, padded to a byte: the code in 2 bits, then for codes 0 to 2 the
// PlayerID in 8 bits.

#include "zarn_net/common/net_event_dispatcher.h"

#include <cstdint>
#include <memory>
#include <vector>

class ClientManager;
class NetLogger;

enum HostMessageCode : int32_t
{
    HostMessageCode_PlayerJoined = 0,
    HostMessageCode_PlayerLeft = 1,
    HostMessageCode_PlayerKicked = 2,
    HostMessageCode_FeedbackRequest = 3,
};

class HostMessageHandler final : public RegisteredNetEventHandler
{
public:
    static constexpr int32_t kPriority = 0;

    // Registers itself with the dispatcher.
    HostMessageHandler(std::shared_ptr<ClientManager> clients, std::shared_ptr<NetEventDispatcher> dispatcher,
                       std::shared_ptr<NetLogger> logger);

    // The excluded client hears nothing; HostClientID excluded means the host posts nothing to itself, 255
    // that nobody is left out. Nothing on a client machine.
    void SendPlayerJoined(PlayerID player, ClientID excluded) { Send(HostMessageCode_PlayerJoined, player, excluded); }
    void SendPlayerLeft(PlayerID player, ClientID excluded) { Send(HostMessageCode_PlayerLeft, player, excluded); }
    void SendPlayerKicked(PlayerID player, ClientID excluded) { Send(HostMessageCode_PlayerKicked, player, excluded); }
    void Send(int32_t code, PlayerID player, ClientID excluded);
    // Every machine, the host's own game layer included. Nothing on a client machine.
    void RequestFeedbackForAllClients();

    bool HandleNetEvent(const NetEvent& event) override;

private:
    void SendToClients(ClientID excluded);

    std::shared_ptr<ClientManager> mClients;
    std::shared_ptr<NetLogger> mLogger;
    std::vector<uint8_t> mBuffer;
};

namespace zarn
{
void WriteHostMessage(int32_t code, PlayerID player, std::vector<uint8_t>& out);
// False when the bytes run short; a FeedbackRequest carries InvalidPlayerID.
bool ReadHostMessage(const std::vector<uint8_t>& bytes, int32_t& code, PlayerID& player);
} // namespace zarn
