// The matchmaking interface over the broker link: lobbies, their data, members and chat.

#include "platform/steam/broker_link.h"
#include "platform/steam/standalone_state.h"
#include "platform/steam/steam_interfaces.h"

namespace
{

using steam::internal::Client;

template <typename Record> steam::SteamAPICall_t AnswerNow(steam::SteamAPICall_t call, const Record& record)
{
    steam::PostCallResult(call, &record, sizeof(record), false, Client().callDelay);
    return call;
}

} // namespace

namespace steam
{

SteamAPICall_t ISteamMatchmaking::CreateLobby(ELobbyType type, int32_t maxMembers)
{
    if (internal::Fails("CreateLobby"))
        return k_uAPICallInvalid;
    const SteamAPICall_t call = NewCallHandle();
    if (internal::IsUnanswered("CreateLobby"))
        return call;
    const std::shared_ptr<internal::BrokerLink> link = internal::NetworkLink();
    const int32_t injected = internal::ResultOf("CreateLobby");
    if (injected != k_EResultOK)
        return AnswerNow(call, LobbyCreated_t{injected, 0});
    if (link == nullptr || !link->CreateLobby(call, type, maxMembers))
        return AnswerNow(call, LobbyCreated_t{k_EResultNoConnection, 0});
    return call;
}

SteamAPICall_t ISteamMatchmaking::JoinLobby(uint64_t lobby)
{
    if (internal::Fails("JoinLobby"))
        return k_uAPICallInvalid;
    const SteamAPICall_t call = NewCallHandle();
    if (internal::IsUnanswered("JoinLobby"))
        return call;
    const std::shared_ptr<internal::BrokerLink> link = internal::NetworkLink();
    const int32_t injected = internal::ResultOf("JoinLobby");
    LobbyEnter_t refused{};
    refused.steamIDLobby = lobby;
    if (injected != k_EResultOK)
    {
        refused.chatRoomEnterResponse = uint32_t(injected);
        return AnswerNow(call, refused);
    }
    if (link == nullptr || !link->JoinLobby(call, lobby))
    {
        refused.chatRoomEnterResponse = 5;
        return AnswerNow(call, refused);
    }
    return call;
}

SteamAPICall_t ISteamMatchmaking::RequestLobbyList()
{
    const SteamAPICall_t call = NewCallHandle();
    const std::shared_ptr<internal::BrokerLink> link = internal::NetworkLink();
    if (link == nullptr || !link->RequestLobbyList(call))
        return AnswerNow(call, LobbyMatchList_t{0});
    return call;
}

uint64_t ISteamMatchmaking::GetLobbyByIndex(int32_t index)
{
    const std::shared_ptr<internal::BrokerLink> link = internal::NetworkLink();
    return link != nullptr ? link->GetListedLobby(index) : 0;
}

void ISteamMatchmaking::LeaveLobby(uint64_t lobby)
{
    if (const std::shared_ptr<internal::BrokerLink> link = internal::NetworkLink())
        link->LeaveLobby(lobby);
}

bool ISteamMatchmaking::InviteUserToLobby(uint64_t lobby, uint64_t invitee)
{
    const std::shared_ptr<internal::BrokerLink> link = internal::NetworkLink();
    return link != nullptr && link->Invite(lobby, invitee);
}

const char* ISteamMatchmaking::GetLobbyData(uint64_t lobby, const char* key)
{
    // The lobby may change on the network thread meanwhile: the caller gets a copy of its own.
    static std::string sValue;
    const std::shared_ptr<internal::BrokerLink> link = internal::NetworkLink();
    sValue = link != nullptr && key != nullptr ? link->GetLobbyData(lobby, key) : std::string();
    return sValue.c_str();
}

bool ISteamMatchmaking::SetLobbyData(uint64_t lobby, const char* key, const char* value)
{
    const std::shared_ptr<internal::BrokerLink> link = internal::NetworkLink();
    return link != nullptr && key != nullptr && value != nullptr && !internal::Fails("SetLobbyData") &&
           link->SetLobbyData(lobby, key, value);
}

bool ISteamMatchmaking::RequestLobbyData(uint64_t lobby)
{
    const std::shared_ptr<internal::BrokerLink> link = internal::NetworkLink();
    return link != nullptr && link->RequestLobbyData(lobby);
}

int32_t ISteamMatchmaking::GetNumLobbyMembers(uint64_t lobby)
{
    const std::shared_ptr<internal::BrokerLink> link = internal::NetworkLink();
    return link != nullptr ? link->GetMemberCount(lobby) : 0;
}

uint64_t ISteamMatchmaking::GetLobbyMemberByIndex(uint64_t lobby, int32_t index)
{
    const std::shared_ptr<internal::BrokerLink> link = internal::NetworkLink();
    return link != nullptr ? link->GetMember(lobby, index) : 0;
}

uint64_t ISteamMatchmaking::GetLobbyOwner(uint64_t lobby)
{
    const std::shared_ptr<internal::BrokerLink> link = internal::NetworkLink();
    return link != nullptr ? link->GetOwner(lobby) : 0;
}

bool ISteamMatchmaking::SetLobbyType(uint64_t lobby, ELobbyType type)
{
    const std::shared_ptr<internal::BrokerLink> link = internal::NetworkLink();
    return link != nullptr && link->SetLobbyType(lobby, type);
}

bool ISteamMatchmaking::SetLobbyJoinable(uint64_t lobby, bool joinable)
{
    const std::shared_ptr<internal::BrokerLink> link = internal::NetworkLink();
    return link != nullptr && link->SetLobbyJoinable(lobby, joinable);
}

bool ISteamMatchmaking::SendLobbyChatMsg(uint64_t lobby, const void* body, int32_t size)
{
    const std::shared_ptr<internal::BrokerLink> link = internal::NetworkLink();
    return link != nullptr && size > 0 && !internal::Fails("SendLobbyChatMsg") &&
           link->SendChat(lobby, body, size_t(size));
}

int32_t ISteamMatchmaking::GetLobbyChatEntry(uint64_t lobby, int32_t chatId, uint64_t* sender, void* data,
                                             int32_t size, EChatEntryType* type)
{
    const std::shared_ptr<internal::BrokerLink> link = internal::NetworkLink();
    uint64_t from = 0;
    const int32_t count = link != nullptr && chatId >= 0 ? link->GetChatEntry(lobby, uint32_t(chatId), from, data, size)
                                                          : -1;
    if (count < 0)
        return 0;
    if (sender != nullptr)
        *sender = from;
    if (type != nullptr)
        *type = k_EChatEntryTypeChatMsg;
    return count;
}

} // namespace steam
