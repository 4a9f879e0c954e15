/*
 * Runs a single-threaded poll loop in which Serve drives all work: bytes read from a client become
 * lines, Handle routes them, and answers gather in the member's output until Flush writes them. A
 * hello is answered with a token, a datagram carrying that token registers the member, and lobby
 * and playing requests are taken from registered members only. Faults merely set a member's
 * closing flag. Serve removes flagged members as its last step, so references to members stay
 * valid while requests are being handled.
 */
#include "platform/steam/broker/broker.h"

#include "platform/steam/decimal_text.h"
#include "platform/steam/steam_id.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <random>

namespace
{

std::string AddressText(uint32_t address)
{
    char text[INET_ADDRSTRLEN] = {};
    in_addr value{};
    value.s_addr = address;
    inet_ntop(AF_INET, &value, text, sizeof(text));
    return text;
}

// Zero is what a member holds before its hello, so a drawn zero is thrown away and drawn again.
uint64_t DrawToken()
{
    std::random_device device;
    uint64_t token = 0;
    while (token == 0)
        token = (uint64_t(device()) << 32) | device();
    return token;
}

} // namespace

namespace steam::broker
{

// The descriptors are plain integers that no destructor closes, so each one is closed by hand.
Broker::~Broker()
{
    for (const std::unique_ptr<Member>& member : mMembers)
        close(member->fd);
    if (mListener >= 0)
        close(mListener);
    if (mDatagrams >= 0)
        close(mDatagrams);
}

bool Broker::Open(const std::string& host, uint16_t port, std::string& error)
{
    sockaddr_in address{};
    address.sin_family = AF_INET;
    if (inet_pton(AF_INET, host == "localhost" ? kDefaultHost : host.c_str(), &address.sin_addr) != 1)
    {
        error = "'" + host + "' is no IPv4 address";
        return false;
    }
    // A free stream port whose number is free for datagrams too: a few tries settle it.
    for (int attempt = 0; attempt < 32; ++attempt)
    {
        const int listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
        const int datagrams = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
        const int one = 1;
        // Lets the broker take its port again soon after a restart, while old connections still
        // linger in TIME_WAIT.
        setsockopt(listener, SOL_SOCKET, SO_REUSEADDR, &one, sizeof(one));
        address.sin_port = htons(port);
        if (bind(listener, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) != 0 ||
            listen(listener, 64) != 0)
        {
            // The text is built before the sockets are closed, since close may overwrite errno.
            error = std::string("cannot listen on ") + host + ":" + std::to_string(port) + ": " + std::strerror(errno);
            close(listener);
            close(datagrams);
            return false;
        }
        sockaddr_in bound{};
        socklen_t length = sizeof(bound);
        // With port 0 the system picks the number, so it is read back and the datagram socket is
        // bound to the same address and port.
        getsockname(listener, reinterpret_cast<sockaddr*>(&bound), &length);
        if (bind(datagrams, reinterpret_cast<const sockaddr*>(&bound), sizeof(bound)) != 0)
        {
            close(listener);
            close(datagrams);
            // A port the caller named can't be swapped for another, so a clash ends the call. With
            // port 0 the next attempt draws a new number, up to 32 times.
            if (port != 0)
            {
                error = "the datagram port " + std::to_string(port) + " is taken";
                return false;
            }
            continue;
        }
        // The members are set only once both sockets are bound, so a failed Open leaves the broker
        // without descriptors to close.
        mListener = listener;
        mDatagrams = datagrams;
        mPort = ntohs(bound.sin_port);
        return true;
    }
    error = "no free port";
    return false;
}

size_t Broker::RegisteredCount() const
{
    size_t count = 0;
    for (const std::unique_ptr<Member>& member : mMembers)
        count += member->registered ? 1 : 0;
    return count;
}

void Broker::Run(const std::atomic<bool>& stop)
{
    while (!stop.load())
        Serve(20);
}

void Broker::Serve(int timeoutMilliseconds)
{
    std::vector<pollfd> watched;
    watched.push_back(pollfd{mListener, POLLIN, 0});
    watched.push_back(pollfd{mDatagrams, POLLIN, 0});
    // POLLOUT is asked for only while output is waiting. An idle socket is nearly always writable,
    // and asking for it then would make poll return at once every time.
    for (const std::unique_ptr<Member>& member : mMembers)
        watched.push_back(pollfd{member->fd, short(POLLIN | (member->output.empty() ? 0 : POLLOUT)), 0});
    // A timeout and an interrupted poll both end the call here, which brings Run back to its stop
    // flag.
    if (poll(watched.data(), watched.size(), timeoutMilliseconds) <= 0)
        return;
    // Entries 0 and 1 are the broker's own sockets, so member i is watched at i + 2. This pairing
    // holds only while mMembers is unchanged, which is why Accept and Drop come after the loop.
    const size_t served = mMembers.size();
    for (size_t i = 0; i < served; ++i)
    {
        const short events = watched[i + 2].revents;
        // Hangups and errors go to ReadFrom as well: its recv then reports the end or the error
        // and flags the member as closing.
        if (events & (POLLIN | POLLHUP | POLLERR))
            ReadFrom(*mMembers[i]);
    }
    if (watched[1].revents & POLLIN)
        ReadDatagrams();
    if (watched[0].revents & POLLIN)
        Accept();
    // Tries every member with output, not just those poll found writable, because the requests
    // handled above may have queued new lines. A full socket simply keeps its rest for later.
    for (const std::unique_ptr<Member>& member : mMembers)
        if (!member->output.empty() && !member->closing)
            Flush(*member);
    // Walks backwards because Drop erases from the vector; the indexes still to be visited don't
    // shift. A member flagged during these drops at an index already passed stays until a later
    // Serve.
    for (size_t i = mMembers.size(); i-- > 0;)
        if (mMembers[i]->closing)
            Drop(i);
}

void Broker::Accept()
{
    // Takes every waiting connection, until the non-blocking accept4 reports an error or an empty
    // queue.
    while (true)
    {
        const int fd = accept4(mListener, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
        if (fd < 0)
            return;
        const int one = 1;
        // The protocol sends short lines, which Nagle's algorithm could otherwise hold back while
        // earlier data is unacknowledged.
        setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof(one));
        auto member = std::make_unique<Member>();
        member->fd = fd;
        mMembers.push_back(std::move(member));
    }
}

void Broker::ReadFrom(Member& member)
{
    char bytes[4096];
    size_t taken = 0;
    while (!member.closing && taken < kMaxReadPerServe)
    {
        // The request shrinks as the limit nears, so taken never exceeds kMaxReadPerServe: at 16
        // KiB that is four full buffers.
        const ssize_t count = recv(member.fd, bytes, std::min(sizeof(bytes), kMaxReadPerServe - taken), 0);
        if (count > 0)
        {
            member.lines.Append(bytes, size_t(count));
            taken += size_t(count);
            continue;
        }
        if (count < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR))
            break;
        // Reached when the peer has closed (count 0) or on a real error. The loop below then
        // doesn't run, so lines still buffered at that moment are not handled.
        member.closing = true;
    }
    std::string line;
    std::vector<std::string> words;
    // Handle can flag the member itself, when its output grows too large, so closing is checked
    // again before each line.
    while (!member.closing && member.lines.Next(line))
    {
        if (!SplitLine(line, words) || words.empty())
            member.closing = true;
        else
            Handle(member, words);
    }
    if (member.lines.Overflowed())
        member.closing = true;
}

void Broker::Handle(Member& member, const std::vector<std::string>& words)
{
    if (words[0] == "hello" && words.size() == 3)
    {
        uint64_t user = 0;
        if (member.user != 0)
            Queue(member, {"refused", "signed-in-already"});
        else if (!internal::ParseDecimal(words[1], user) || user == 0)
            Queue(member, {"refused", "no-user-id"});
        else
        {
            // One user may be signed in on one connection only. A connection already closing
            // doesn't count, so a client that reconnects isn't refused because of its old one.
            for (const std::unique_ptr<Member>& other : mMembers)
                if (other->user == user && !other->closing)
                {
                    Queue(member, {"refused", "user-signed-in-elsewhere"});
                    return;
                }
            member.user = user;
            member.persona = words[2].substr(0, kMaxPersonaLength);
            member.token = DrawToken();
            mIssuedTokens.push_back(member.token);
            // Sixteen hex digits and the terminator. Padding keeps the length fixed: 0xab is sent
            // as 00000000000000ab.
            char token[17];
            std::snprintf(token, sizeof(token), "%016llx", static_cast<unsigned long long>(member.token));
            Queue(member, {"token", token});
        }
        return;
    }
    // rfind from position 0 tests for a prefix. Lobby requests from a member not yet registered
    // fall through to the unknown-request answer at the end.
    if (member.registered && words[0].rfind("lobby-", 0) == 0)
    {
        HandleLobby(member, words);
        return;
    }
    if (member.registered && words[0] == "playing" && words.size() >= 2)
    {
        HandlePlaying(member, words);
        return;
    }
    Queue(member, {"error", "unknown-request", words[0].substr(0, 32)});
}

// Finds registered members that aren't closing. Each member has its own allocation, so the pointer
// survives growth of mMembers and ends with Drop.
Broker::Member* Broker::FindUser(uint64_t user)
{
    for (const std::unique_ptr<Member>& member : mMembers)
        if (member->user == user && member->registered && !member->closing)
            return member.get();
    return nullptr;
}

// Null for text that is no number as well as for an unknown lobby. The pointer stays good until
// that lobby is erased, since map nodes don't move.
Broker::Lobby* Broker::FindLobby(const std::string& text)
{
    uint64_t id = 0;
    if (!internal::ParseDecimal(text, id))
        return nullptr;
    const auto found = mLobbies.find(id);
    return found != mLobbies.end() ? &found->second : nullptr;
}

size_t Broker::LobbiesOf(uint64_t user) const
{
    size_t count = 0;
    for (const auto& [id, lobby] : mLobbies)
        count += std::count(lobby.members.begin(), lobby.members.end(), user) != 0 ? 1 : 0;
    return count;
}

// Sends a full picture of the lobby to one member: its settings, then each data pair, and the
// member list last.
void Broker::SendLobby(Member& to, const Lobby& lobby)
{
    const std::string id = std::to_string(lobby.id);
    Queue(to, {"lobby", id, std::to_string(lobby.owner), std::to_string(lobby.type), std::to_string(lobby.capacity),
               lobby.joinable ? "1" : "0"});
    for (const auto& [key, value] : lobby.data)
        Queue(to, {"lobby-data", id, key, value});
    std::vector<std::string> members = {"lobby-members", id, std::to_string(lobby.owner)};
    for (const uint64_t user : lobby.members)
        members.push_back(std::to_string(user));
    Queue(to, members);
}

void Broker::Broadcast(const Lobby& lobby, const std::vector<std::string>& words)
{
    for (const uint64_t user : lobby.members)
        if (Member* member = FindUser(user))
            Queue(*member, words);
}

void Broker::BroadcastMembers(const Lobby& lobby)
{
    std::vector<std::string> words = {"lobby-members", std::to_string(lobby.id), std::to_string(lobby.owner)};
    for (const uint64_t user : lobby.members)
        words.push_back(std::to_string(user));
    Broadcast(lobby, words);
}

void Broker::Leave(uint64_t user, uint64_t id)
{
    const auto found = mLobbies.find(id);
    if (found == mLobbies.end())
        return;
    Lobby& lobby = found->second;
    const auto at = std::find(lobby.members.begin(), lobby.members.end(), user);
    if (at == lobby.members.end())
        return;
    lobby.members.erase(at);
    // Null when Drop calls this, because the leaving member is already out of mMembers. The lobby
    // is updated all the same; only the messages to that user are left out.
    Member* member = FindUser(user);
    if (member != nullptr)
    {
        Queue(*member, {"lobby-gone", std::to_string(id)});
        std::erase(member->entered, id);
    }
    if (lobby.members.empty())
        mLobbies.erase(found);
    else
    {
        // Ownership passes to the member who has been there longest; the lobby's data stays as the owner left it.
        if (lobby.owner == user)
            lobby.owner = lobby.members.front();
        BroadcastMembers(lobby);
    }
    // Runs after the lobby has been removed or updated, so that GameLine no longer picks the one
    // just left.
    if (member != nullptr)
        ShareGame(user);
}

// Both must name each other. The binary searches rely on HandlePlaying having sorted the lists.
bool Broker::Friends(const Member& a, const Member& b)
{
    return a.registered && b.registered && !a.closing && !b.closing && a.user != b.user &&
           std::binary_search(a.friends.begin(), a.friends.end(), b.user) &&
           std::binary_search(b.friends.begin(), b.friends.end(), a.user);
}

std::vector<std::string> Broker::GameLine(const Member& of) const
{
    uint64_t current = 0;
    // Looks from the newest lobby back and stops at the first that is friends-only or public. If
    // lobby 5 is public and the later lobby 9 is neither, 5 is reported; with no match the answer
    // is 0.
    for (auto at = of.entered.rbegin(); at != of.entered.rend() && current == 0; ++at)
    {
        const auto found = mLobbies.find(*at);
        if (found != mLobbies.end() &&
            (found->second.type == kLobbyTypeFriendsOnly || found->second.type == kLobbyTypePublic))
            current = *at;
    }
    return {"friend-game", std::to_string(of.user), std::to_string(of.app), std::to_string(current)};
}

void Broker::ShareGame(uint64_t user)
{
    Member* member = FindUser(user);
    if (member == nullptr)
        return;
    const std::vector<std::string> line = GameLine(*member);
    for (const std::unique_ptr<Member>& other : mMembers)
        if (Friends(*member, *other))
            Queue(*other, line);
}

void Broker::Entered(Member& member, uint64_t lobby)
{
    // Removing the ID first moves a lobby entered again to the end, so it counts as the newest and
    // is listed once.
    std::erase(member.entered, lobby);
    member.entered.push_back(lobby);
    ShareGame(member.user);
}

void Broker::HandlePlaying(Member& member, const std::vector<std::string>& words)
{
    uint64_t app = 0;
    if (!internal::ParseDecimal(words[1], app) || app > UINT32_MAX)
        return;
    std::vector<uint64_t> named;
    // Names that don't parse, zero and the member's own ID are skipped. The limit counts names
    // before duplicates are removed.
    for (size_t i = 2; i < words.size() && named.size() < kMaxFriends; ++i)
    {
        uint64_t user = 0;
        if (internal::ParseDecimal(words[i], user) && user != 0 && user != member.user)
            named.push_back(user);
    }
    std::sort(named.begin(), named.end());
    named.erase(std::unique(named.begin(), named.end()), named.end());
    // Friendships must be noted before the new list replaces the old one, or those that end here
    // couldn't be told apart from those that never were.
    std::vector<Member*> before;
    for (const std::unique_ptr<Member>& other : mMembers)
        if (Friends(member, *other))
            before.push_back(other.get());
    member.app = uint32_t(app);
    member.friends = std::move(named);
    const std::vector<std::string> line = GameLine(member);
    for (const std::unique_ptr<Member>& other : mMembers)
    {
        // Compares each pair before and after. Suppose the list goes from 2, 3 to 3, 4 and all of
        // them name this member: 3 gets the new line, 4 gets it and its own game is sent back, and
        // 2 and this member each get zeros for the other.
        const bool was = std::find(before.begin(), before.end(), other.get()) != before.end();
        if (Friends(member, *other))
        {
            Queue(*other, line);
            if (!was)
                Queue(member, GameLine(*other));
        }
        else if (was)
        {
            Queue(*other, {"friend-game", std::to_string(member.user), "0", "0"});
            Queue(member, {"friend-game", std::to_string(other->user), "0", "0"});
        }
    }
}

// Creating, listing and joining are open to any registered member. The other verbs need membership
// of the lobby named in the second word, and requests that fit no form are ignored without an
// answer.
void Broker::HandleLobby(Member& member, const std::vector<std::string>& words)
{
    const std::string& verb = words[0];
    uint64_t number = 0;
    if (verb == "lobby-create" && words.size() == 4)
    {
        uint64_t type = 0;
        if (!internal::ParseDecimal(words[2], type) || !internal::ParseDecimal(words[3], number) || type > 3)
            return;
        if (LobbiesOf(member.user) >= kMaxLobbiesPerUser)
        {
            Queue(member, {"lobby-created", words[1], "25", "0"});
            return;
        }
        Lobby lobby;
        lobby.id = MakeLobbyID(mNextLobbyAccount++);
        mCreatedLobbies.push_back(lobby.id);
        lobby.owner = member.user;
        lobby.type = int32_t(type);
        // A requested capacity of 0 becomes 1, enough for the creator, and large values are cut to
        // kMaxLobbyCapacity.
        lobby.capacity = int32_t(std::clamp<uint64_t>(number, 1, kMaxLobbyCapacity));
        lobby.members.push_back(member.user);
        // The local lobby has been moved from after this line, so the rest works on the stored
        // one.
        Lobby& stored = mLobbies[lobby.id] = std::move(lobby);
        // The lobby's contents go out before the answer, so the client has them when it reads that
        // the lobby was created.
        SendLobby(member, stored);
        Queue(member, {"lobby-created", words[1], "1", std::to_string(stored.id)});
        Entered(member, stored.id);
        return;
    }
    if (verb == "lobby-list" && words.size() == 2)
    {
        std::vector<std::string> answer = {"lobby-list", words[1]};
        for (const auto& [id, lobby] : mLobbies)
        {
            const bool listed = lobby.type == kLobbyTypeFriendsOnly || lobby.type == kLobbyTypePublic;
            // The answer starts with two words that aren't lobbies, hence the 2 added to the
            // limit. Full lobbies and those the member is already in are left out.
            if (listed && lobby.joinable && int32_t(lobby.members.size()) < lobby.capacity &&
                std::count(lobby.members.begin(), lobby.members.end(), member.user) == 0 &&
                answer.size() < kMaxListedLobbies + 2)
                answer.push_back(std::to_string(id));
        }
        Queue(member, answer);
        return;
    }
    if (verb == "lobby-join" && words.size() == 3)
    {
        Lobby* lobby = FindLobby(words[2]);
        // The order of the checks matters: a member who is already inside gets success even when
        // the lobby is full or closed to joining, and isn't added twice.
        uint32_t response = kEnterSuccess;
        if (lobby == nullptr)
            response = kEnterDoesNotExist;
        else if (std::count(lobby->members.begin(), lobby->members.end(), member.user) != 0)
            response = kEnterSuccess;
        else if (!lobby->joinable || LobbiesOf(member.user) >= kMaxLobbiesPerUser)
            response = kEnterNotAllowed;
        else if (int32_t(lobby->members.size()) >= lobby->capacity)
            response = kEnterFull;
        else
        {
            lobby->members.push_back(member.user);
            // The newcomer is already in the list, so this reaches it along with the others.
            BroadcastMembers(*lobby);
        }
        // Success implies that the lobby was found, so the pointer can't be null here or below.
        if (response == kEnterSuccess)
            SendLobby(member, *lobby);
        Queue(member, {"lobby-entered", words[1], words[2], std::to_string(response)});
        if (response == kEnterSuccess)
            Entered(member, lobby->id);
        return;
    }
    Lobby* lobby = words.size() >= 2 ? FindLobby(words[1]) : nullptr;
    if (lobby == nullptr || std::count(lobby->members.begin(), lobby->members.end(), member.user) == 0)
        return;
    const std::string id = std::to_string(lobby->id);
    // Data, type and joinable may be changed by the owner alone; leaving, chatting and inviting
    // are open to every member.
    const bool owner = lobby->owner == member.user;
    // Leave may erase the lobby, after which the pointer is dead, so nothing below may use it in
    // this case.
    if (verb == "lobby-leave" && words.size() == 2)
        Leave(member.user, lobby->id);
    else if (verb == "lobby-set" && words.size() == 4 && owner && words[2].size() <= kMaxLobbyKeyLength &&
             !words[2].empty() && words[3].size() <= kMaxLobbyValueLength &&
             (lobby->data.count(words[2]) != 0 || lobby->data.size() < kMaxLobbyKeys))
    {
        // A key that exists can be overwritten even when the lobby holds kMaxLobbyKeys of them;
        // only new keys are held to that limit.
        lobby->data[words[2]] = words[3];
        Broadcast(*lobby, {"lobby-data", id, words[2], words[3]});
    }
    else if (verb == "lobby-type" && words.size() == 3 && owner && internal::ParseDecimal(words[2], number) &&
             number <= 3)
    {
        lobby->type = int32_t(number);
        // Whether the lobby is a friend's game to show may have changed for every member.
        const std::vector<uint64_t> members = lobby->members;
        for (const uint64_t user : members)
            ShareGame(user);
    }
    else if (verb == "lobby-joinable" && words.size() == 3 && owner && (words[2] == "0" || words[2] == "1"))
        lobby->joinable = words[2] == "1";
    else if (verb == "lobby-chat" && words.size() == 3 && !words[2].empty() && words[2].size() <= kMaxChatLength)
        Broadcast(*lobby, {"lobby-chat", id, std::to_string(member.user), std::to_string(lobby->nextChat++), words[2]});
    else if (verb == "lobby-invite" && words.size() == 3 && internal::ParseDecimal(words[2], number))
        if (Member* invited = FindUser(number))
            Queue(*invited, {"invited", id, std::to_string(member.user)});
}

void Broker::ReadDatagrams()
{
    uint8_t datagram[64];
    // At most 256 datagrams are taken per call, so a flood of them can't keep the loop from the
    // stream clients.
    for (int i = 0; i < 256; ++i)
    {
        sockaddr_in from{};
        socklen_t length = sizeof(from);
        const ssize_t count =
            recvfrom(mDatagrams, datagram, sizeof(datagram), 0, reinterpret_cast<sockaddr*>(&from), &length);
        if (count < 0)
            return;
        if (size_t(count) != kRegisterDatagramLength || datagram[0] != kRegisterDatagram)
            continue;
        // The token follows the type byte, lowest byte first: bytes 01 02 and six zeros give
        // 0x0201.
        uint64_t token = 0;
        for (int b = 0; b < 8; ++b)
            token |= uint64_t(datagram[1 + b]) << (8 * b);
        // A registered member is skipped, so a repeated datagram neither announces it again nor
        // changes its address.
        for (const std::unique_ptr<Member>& member : mMembers)
            if (member->token == token && !member->registered && !member->closing)
                Register(*member, from.sin_addr.s_addr, ntohs(from.sin_port));
    }
}

std::vector<std::string> Broker::PeerLine(const Member& member) const
{
    return {"peer", std::to_string(member.user), AddressText(member.address), std::to_string(member.port),
            member.persona};
}

void Broker::Register(Member& member, uint32_t address, uint16_t port)
{
    member.address = address;
    member.port = port;
    // Everyone hears of the newcomer before the newcomer may send to anyone.
    for (const std::unique_ptr<Member>& other : mMembers)
    {
        if (other.get() == &member || !other->registered || other->closing)
            continue;
        Queue(member, PeerLine(*other));
        Queue(*other, PeerLine(member));
        // Flushed at once instead of at the end of Serve, so the peer line is written before the
        // newcomer's registered line. If this socket is full, the line stays queued.
        Flush(*other);
    }
    member.registered = true;
    Queue(member, {"registered", AddressText(address), std::to_string(port)});
    Flush(member);
}

// Only appends; writing is left to Flush. A member whose backlog passes kMaxPendingOutput is
// flagged as closing and gets no further lines.
void Broker::Queue(Member& member, const std::vector<std::string>& words)
{
    if (member.closing)
        return;
    member.output += MakeLine(words);
    if (member.output.size() > kMaxPendingOutput)
        member.closing = true;
}

void Broker::Flush(Member& member)
{
    while (!member.output.empty() && !member.closing)
    {
        // MSG_NOSIGNAL turns a write to a closed connection into an error instead of a SIGPIPE. A
        // partial send removes just the bytes taken, and the rest waits for POLLOUT.
        const ssize_t count = send(member.fd, member.output.data(), member.output.size(), MSG_NOSIGNAL);
        if (count > 0)
            member.output.erase(0, size_t(count));
        else if (count < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR))
            return;
        else
            member.closing = true;
    }
}

void Broker::Drop(size_t index)
{
    // Taken out of the vector first, so that the messages sent below no longer find this member,
    // while its user ID stays readable until the function ends.
    std::unique_ptr<Member> member = std::move(mMembers[index]);
    mMembers.erase(mMembers.begin() + std::ptrdiff_t(index));
    close(member->fd);
    if (!member->registered)
        return;
    // The IDs are collected before leaving, because Leave can erase a lobby and so break an
    // iteration over mLobbies.
    std::vector<uint64_t> lobbies;
    for (const auto& [id, lobby] : mLobbies)
        if (std::count(lobby.members.begin(), lobby.members.end(), member->user) != 0)
            lobbies.push_back(id);
    for (const uint64_t id : lobbies)
        Leave(member->user, id);
    for (const std::unique_ptr<Member>& other : mMembers)
        if (other->registered)
        {
            Queue(*other, {"gone", std::to_string(member->user)});
            Flush(*other);
        }
}

} // namespace steam::broker
