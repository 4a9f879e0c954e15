// The lobbies of a broker link: requests to the broker, the mirror of the lobbies the user is in, and the
// callbacks their changes make.

#include "platform/steam/broker_link.h"

#include "platform/steam/decimal_text.h"

#include <algorithm>

namespace
{

bool ParseNumbers(const std::vector<std::string>& words, size_t from, std::vector<uint64_t>& out)
{
    for (size_t i = from; i < words.size(); ++i)
    {
        uint64_t value = 0;
        if (!steam::internal::ParseDecimal(words[i], value))
            return false;
        out.push_back(value);
    }
    return true;
}

} // namespace

namespace steam::internal
{

bool BrokerLink::HandleLobbyLine(const std::vector<std::string>& words)
{
    const std::string& verb = words[0];
    if (verb.rfind("lobby", 0) != 0 && verb != "invited")
        return false;
    std::vector<uint64_t> numbers;
    if (verb == "lobby-data" && words.size() == 4)
    {
        uint64_t id = 0;
        if (!ParseDecimal(words[1], id))
            return true;
        const auto lobby = mLobbies.find(id);
        if (lobby == mLobbies.end())
            return true;
        std::map<std::string, std::string>& data = lobby->second.data;
        if (data.count(words[2]) == 0 && data.size() >= broker::kMaxLobbyKeys)
            return true;
        data[words[2]] = words[3];
        // What a newcomer's snapshot carries is announced once, after its answer.
        if (lobby->second.membersKnown)
            Post(LobbyDataUpdate_t{id, id, 1});
        return true;
    }
    if (verb == "lobby-chat" && words.size() == 5)
    {
        uint64_t id = 0;
        uint64_t sender = 0;
        uint64_t chat = 0;
        if (!ParseDecimal(words[1], id) || !ParseDecimal(words[2], sender) || !ParseDecimal(words[3], chat) ||
            chat > UINT32_MAX)
            return true;
        const auto lobby = mLobbies.find(id);
        if (lobby == mLobbies.end())
            return true;
        std::deque<ChatEntry>& chats = lobby->second.chats;
        if (chats.size() >= kChatEntriesKept)
            chats.pop_front();
        chats.push_back(ChatEntry{uint32_t(chat), sender, words[4]});
        LobbyChatMsg_t message{};
        message.steamIDLobby = id;
        message.steamIDUser = sender;
        message.chatEntryType = 1;
        message.chatID = uint32_t(chat);
        Post(message);
        return true;
    }
    if (!ParseNumbers(words, 1, numbers))
        return true;
    if (verb == "lobby" && numbers.size() == 5)
    {
        LobbyMirror& mirror = mLobbies[numbers[0]];
        mirror.owner = numbers[1];
        mirror.type = int32_t(numbers[2]);
        mirror.capacity = int32_t(numbers[3]);
        mirror.joinable = numbers[4] != 0;
    }
    else if (verb == "lobby-members" && numbers.size() >= 2)
    {
        const auto lobby = mLobbies.find(numbers[0]);
        if (lobby != mLobbies.end())
        {
            lobby->second.owner = numbers[1];
            SetMembers(lobby->first, lobby->second, std::vector<uint64_t>(numbers.begin() + 2, numbers.end()));
        }
    }
    else if (verb == "lobby-list" && !numbers.empty())
    {
        mListedLobbies.assign(numbers.begin() + 1, numbers.end());
        if (mListedLobbies.size() > broker::kMaxListedLobbies)
            mListedLobbies.resize(broker::kMaxListedLobbies);
        Post(LobbyMatchList_t{uint32_t(mListedLobbies.size())}, numbers[0]);
    }
    else if (verb == "lobby-gone" && numbers.size() == 1)
        mLobbies.erase(numbers[0]);
    else if (verb == "lobby-created" && numbers.size() == 3 && numbers[1] <= INT32_MAX)
        Post(LobbyCreated_t{int32_t(numbers[1]), numbers[2]}, numbers[0]);
    else if (verb == "lobby-entered" && numbers.size() == 3 && numbers[2] <= UINT32_MAX)
    {
        LobbyEnter_t entered{};
        entered.steamIDLobby = numbers[1];
        entered.chatRoomEnterResponse = uint32_t(numbers[2]);
        Post(entered, numbers[0]);
        if (entered.chatRoomEnterResponse == broker::kEnterSuccess)
            Post(LobbyDataUpdate_t{numbers[1], numbers[1], 1});
    }
    else if (verb == "invited" && numbers.size() == 2)
        Post(GameLobbyJoinRequested_t{numbers[0], numbers[1]});
    return true;
}

void BrokerLink::SetMembers(uint64_t lobby, LobbyMirror& mirror, std::vector<uint64_t> members)
{
    if (mirror.membersKnown)
    {
        for (const uint64_t member : members)
            if (std::find(mirror.members.begin(), mirror.members.end(), member) == mirror.members.end())
                Post(LobbyChatUpdate_t{lobby, member, member, 1});
        for (const uint64_t member : mirror.members)
            if (std::find(members.begin(), members.end(), member) == members.end())
                Post(LobbyChatUpdate_t{lobby, member, member, 2});
    }
    mirror.members = std::move(members);
    mirror.membersKnown = true;
}

bool BrokerLink::CreateLobby(uint64_t call, int32_t type, int32_t capacity)
{
    std::lock_guard<std::mutex> lock(mMutex);
    return SendLine({"lobby-create", std::to_string(call), std::to_string(std::clamp(type, 0, 3)),
                     std::to_string(std::clamp(capacity, 1, broker::kMaxLobbyCapacity))});
}

bool BrokerLink::JoinLobby(uint64_t call, uint64_t lobby)
{
    std::lock_guard<std::mutex> lock(mMutex);
    return SendLine({"lobby-join", std::to_string(call), std::to_string(lobby)});
}

bool BrokerLink::RequestLobbyList(uint64_t call)
{
    std::lock_guard<std::mutex> lock(mMutex);
    return SendLine({"lobby-list", std::to_string(call)});
}

uint64_t BrokerLink::GetListedLobby(int32_t index)
{
    std::lock_guard<std::mutex> lock(mMutex);
    return index >= 0 && size_t(index) < mListedLobbies.size() ? mListedLobbies[size_t(index)] : 0;
}

void BrokerLink::LeaveLobby(uint64_t lobby)
{
    std::lock_guard<std::mutex> lock(mMutex);
    if (mLobbies.erase(lobby) != 0)
        SendLine({"lobby-leave", std::to_string(lobby)});
}

bool BrokerLink::SetLobbyData(uint64_t lobby, const std::string& key, const std::string& value)
{
    std::lock_guard<std::mutex> lock(mMutex);
    const auto found = mLobbies.find(lobby);
    if (found == mLobbies.end() || found->second.owner != mUser || key.empty() ||
        key.size() > broker::kMaxLobbyKeyLength || value.size() > broker::kMaxLobbyValueLength ||
        (found->second.data.count(key) == 0 && found->second.data.size() >= broker::kMaxLobbyKeys))
        return false;
    found->second.data[key] = value;
    return SendLine({"lobby-set", std::to_string(lobby), key, value});
}

std::string BrokerLink::GetLobbyData(uint64_t lobby, const std::string& key)
{
    std::lock_guard<std::mutex> lock(mMutex);
    const auto found = mLobbies.find(lobby);
    if (found == mLobbies.end())
        return std::string();
    const auto value = found->second.data.find(key);
    return value != found->second.data.end() ? value->second : std::string();
}

bool BrokerLink::RequestLobbyData(uint64_t lobby)
{
    std::lock_guard<std::mutex> lock(mMutex);
    const bool member = mLobbies.count(lobby) != 0;
    Post(LobbyDataUpdate_t{lobby, lobby, uint8_t(member ? 1 : 0)});
    return true;
}

int32_t BrokerLink::GetMemberCount(uint64_t lobby)
{
    std::lock_guard<std::mutex> lock(mMutex);
    const auto found = mLobbies.find(lobby);
    return found != mLobbies.end() ? int32_t(found->second.members.size()) : 0;
}

uint64_t BrokerLink::GetMember(uint64_t lobby, int32_t index)
{
    std::lock_guard<std::mutex> lock(mMutex);
    const auto found = mLobbies.find(lobby);
    if (found == mLobbies.end() || index < 0 || size_t(index) >= found->second.members.size())
        return 0;
    return found->second.members[size_t(index)];
}

uint64_t BrokerLink::GetOwner(uint64_t lobby)
{
    std::lock_guard<std::mutex> lock(mMutex);
    const auto found = mLobbies.find(lobby);
    return found != mLobbies.end() ? found->second.owner : 0;
}

bool BrokerLink::IsMember(uint64_t user, uint64_t lobby)
{
    std::lock_guard<std::mutex> lock(mMutex);
    const auto found = mLobbies.find(lobby);
    return found != mLobbies.end() &&
           std::find(found->second.members.begin(), found->second.members.end(), user) != found->second.members.end();
}

bool BrokerLink::SetLobbyType(uint64_t lobby, int32_t type)
{
    std::lock_guard<std::mutex> lock(mMutex);
    const auto found = mLobbies.find(lobby);
    if (found == mLobbies.end() || found->second.owner != mUser || type < 0 || type > 3)
        return false;
    found->second.type = type;
    return SendLine({"lobby-type", std::to_string(lobby), std::to_string(type)});
}

bool BrokerLink::SetLobbyJoinable(uint64_t lobby, bool joinable)
{
    std::lock_guard<std::mutex> lock(mMutex);
    const auto found = mLobbies.find(lobby);
    if (found == mLobbies.end() || found->second.owner != mUser)
        return false;
    found->second.joinable = joinable;
    return SendLine({"lobby-joinable", std::to_string(lobby), joinable ? "1" : "0"});
}

bool BrokerLink::SendChat(uint64_t lobby, const void* bytes, size_t size)
{
    std::lock_guard<std::mutex> lock(mMutex);
    if (bytes == nullptr || size == 0 || size > broker::kMaxChatLength || mLobbies.count(lobby) == 0)
        return false;
    return SendLine({"lobby-chat", std::to_string(lobby), std::string(static_cast<const char*>(bytes), size)});
}

int32_t BrokerLink::GetChatEntry(uint64_t lobby, uint32_t chat, uint64_t& sender, void* bytes, int32_t capacity)
{
    std::lock_guard<std::mutex> lock(mMutex);
    const auto found = mLobbies.find(lobby);
    if (found == mLobbies.end())
        return -1;
    for (const ChatEntry& entry : found->second.chats)
    {
        if (entry.id != chat)
            continue;
        sender = entry.sender;
        const size_t count = bytes != nullptr && capacity > 0 ? std::min(entry.bytes.size(), size_t(capacity)) : 0;
        if (count != 0)
            std::memcpy(bytes, entry.bytes.data(), count);
        return int32_t(count);
    }
    return -1;
}

bool BrokerLink::Invite(uint64_t lobby, uint64_t user)
{
    std::lock_guard<std::mutex> lock(mMutex);
    return mLobbies.count(lobby) != 0 && SendLine({"lobby-invite", std::to_string(lobby), std::to_string(user)});
}

} // namespace steam::internal
