#include "platform/steam/broker_link.h"

#include "platform/steam/decimal_text.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <new>

namespace
{

using Clock = std::chrono::steady_clock;

int RemainingMilliseconds(Clock::time_point deadline)
{
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return left <= 0 ? 0 : int(left);
}

steam::SteamNetworkingIdentity IdentityOf(uint64_t user)
{
    steam::SteamNetworkingIdentity identity{};
    identity.type = steam::k_ESteamNetworkingIdentityType_SteamID;
    identity.size = int32_t(sizeof(user));
    std::memcpy(identity.address, &user, sizeof(user));
    return identity;
}

steam::SteamNetworkingMessage_t* NewMessage(uint64_t from, int32_t channel, const uint8_t* bytes, size_t size)
{
    void* block = ::operator new(sizeof(steam::SteamNetworkingMessage_t) + size);
    auto* message = static_cast<steam::SteamNetworkingMessage_t*>(block);
    message->data = static_cast<uint8_t*>(block) + sizeof(steam::SteamNetworkingMessage_t);
    message->size = uint32_t(size);
    message->identityPeer = IdentityOf(from);
    message->channel = channel;
    if (size != 0)
        std::memcpy(message->data, bytes, size);
    return message;
}

// With ZARN_STEAM_RECORD_MESSAGES naming a folder, the first messages that arrive are written there, one file
// each ("message_<n>"), for the process tests to take their datagrams from.
void RecordMessage(const uint8_t* bytes, size_t size)
{
    static const char* const sFolder = std::getenv("ZARN_STEAM_RECORD_MESSAGES");
    static int sRecorded = 0;
    constexpr int kMaxRecorded = 400;
    if (sFolder == nullptr || sRecorded >= kMaxRecorded)
        return;
    const std::string path = std::string(sFolder) + "/message_" + std::to_string(sRecorded++);
    if (std::FILE* file = std::fopen(path.c_str(), "wb"))
    {
        if (size != 0)
            std::fwrite(bytes, 1, size, file);
        std::fclose(file);
    }
}

std::mutex& LinkMutex()
{
    static std::mutex sMutex;
    return sMutex;
}

std::shared_ptr<steam::internal::BrokerLink>& LinkSlot()
{
    static std::shared_ptr<steam::internal::BrokerLink> sLink;
    return sLink;
}

} // namespace

namespace steam
{

void SteamNetworkingMessage_t::Release()
{
    static_assert(std::is_trivially_destructible_v<SteamNetworkingMessage_t>);
    ::operator delete(static_cast<void*>(this));
}

} // namespace steam

namespace steam::internal
{

std::shared_ptr<BrokerLink> NetworkLink()
{
    std::lock_guard<std::mutex> lock(LinkMutex());
    return LinkSlot();
}

void SetNetworkLink(std::shared_ptr<BrokerLink> link)
{
    std::shared_ptr<BrokerLink> old;
    {
        std::lock_guard<std::mutex> lock(LinkMutex());
        old = std::move(LinkSlot());
        LinkSlot() = std::move(link);
    }
}

std::unique_ptr<BrokerLink> BrokerLink::Open(const std::string& address, uint64_t user, const std::string& persona,
                                             std::string& error, std::chrono::milliseconds bound)
{
    const Clock::time_point deadline = Clock::now() + bound;
    std::string host;
    uint16_t port = 0;
    if (!broker::ParseAddress(address, host, port))
    {
        error = "the broker address '" + address + "' is not host:port";
        return nullptr;
    }
    if (user == 0)
    {
        error = "no user to sign in";
        return nullptr;
    }
    std::unique_ptr<BrokerLink> link(new BrokerLink());
    link->mUser = user;
    link->mBroker.sin_family = AF_INET;
    link->mBroker.sin_port = htons(port);
    inet_pton(AF_INET, host.c_str(), &link->mBroker.sin_addr);

    link->mStream = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    link->mDatagrams = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (link->mStream < 0 || link->mDatagrams < 0)
    {
        error = std::string("no socket: ") + std::strerror(errno);
        return nullptr;
    }
    const int one = 1;
    setsockopt(link->mStream, IPPROTO_TCP, TCP_NODELAY, &one, sizeof(one));
    const int bufferBytes = 1 << 20;
    setsockopt(link->mDatagrams, SOL_SOCKET, SO_RCVBUF, &bufferBytes, sizeof(bufferBytes));
    setsockopt(link->mDatagrams, SOL_SOCKET, SO_SNDBUF, &bufferBytes, sizeof(bufferBytes));

    // A broker on the loopback serves this machine only: the datagrams stay there too.
    sockaddr_in local{};
    local.sin_family = AF_INET;
    local.sin_addr.s_addr = (ntohl(link->mBroker.sin_addr.s_addr) >> 24) == 127 ? htonl(INADDR_LOOPBACK) : INADDR_ANY;
    if (bind(link->mDatagrams, reinterpret_cast<const sockaddr*>(&local), sizeof(local)) != 0)
    {
        error = std::string("no datagram port: ") + std::strerror(errno);
        return nullptr;
    }

    if (connect(link->mStream, reinterpret_cast<const sockaddr*>(&link->mBroker), sizeof(link->mBroker)) != 0 &&
        errno != EINPROGRESS)
    {
        error = "no broker answers at " + address + ": " + std::strerror(errno);
        return nullptr;
    }
    pollfd connecting{link->mStream, POLLOUT, 0};
    int status = 0;
    socklen_t statusLength = sizeof(status);
    if (poll(&connecting, 1, RemainingMilliseconds(deadline)) != 1 ||
        getsockopt(link->mStream, SOL_SOCKET, SO_ERROR, &status, &statusLength) != 0 || status != 0)
    {
        error = "no broker answers at " + address + (status != 0 ? std::string(": ") + std::strerror(status) : "");
        return nullptr;
    }
    if (!link->Handshake(persona, deadline, error))
        return nullptr;
    return link;
}

bool BrokerLink::Handshake(const std::string& persona, Clock::time_point deadline, std::string& error)
{
    if (!SendLine({"hello", std::to_string(mUser), persona}))
    {
        error = "the broker went away";
        return false;
    }
    Clock::time_point nextRegistration = Clock::now();
    while (!mRegistered)
    {
        if (mToken != 0 && Clock::now() >= nextRegistration)
        {
            uint8_t datagram[broker::kRegisterDatagramLength];
            datagram[0] = broker::kRegisterDatagram;
            for (int i = 0; i < 8; ++i)
                datagram[1 + i] = uint8_t(mToken >> (8 * i));
            sendto(mDatagrams, datagram, sizeof(datagram), 0, reinterpret_cast<const sockaddr*>(&mBroker),
                   sizeof(mBroker));
            nextRegistration = Clock::now() + std::chrono::milliseconds(50);
        }
        const int wait = std::min(RemainingMilliseconds(deadline), 50);
        if (wait == 0 && Clock::now() >= deadline)
        {
            error = "the broker did not register this user in time";
            return false;
        }
        pollfd readable{mStream, POLLIN, 0};
        if (poll(&readable, 1, wait) < 0 && errno != EINTR)
        {
            error = std::string("waiting for the broker: ") + std::strerror(errno);
            return false;
        }
        char bytes[4096];
        const ssize_t count = recv(mStream, bytes, sizeof(bytes), 0);
        if (count == 0 || (count < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR))
        {
            error = "the broker closed the connection";
            return false;
        }
        if (count > 0)
            mLines.Append(bytes, size_t(count));
        std::string line;
        std::vector<std::string> words;
        while (mLines.Next(line))
        {
            if (!broker::SplitLine(line, words) || words.empty())
                continue;
            if (words[0] == "refused")
            {
                error = "the broker refused user " + std::to_string(mUser) + ": " +
                        (words.size() > 1 ? words[1] : std::string("no reason"));
                return false;
            }
            if (words[0] == "token" && words.size() == 2)
            {
                mToken = std::strtoull(words[1].c_str(), nullptr, 16);
                nextRegistration = Clock::now();
            }
            else
                HandleLine(words);
        }
        if (mLines.Overflowed())
        {
            error = "the broker broke the protocol";
            return false;
        }
    }
    return true;
}

BrokerLink::~BrokerLink()
{
    if (mStream >= 0)
        close(mStream);
    if (mDatagrams >= 0)
        close(mDatagrams);
    for (auto& [channel, queue] : mQueues)
        for (SteamNetworkingMessage_t* message : queue)
            message->Release();
}

bool BrokerLink::SendLine(const std::vector<std::string>& words)
{
    if (mStream < 0)
        return false;
    const std::string line = broker::MakeLine(words);
    size_t sent = 0;
    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(1000);
    while (sent < line.size())
    {
        const ssize_t count = send(mStream, line.data() + sent, line.size() - sent, MSG_NOSIGNAL);
        if (count > 0)
        {
            sent += size_t(count);
            continue;
        }
        if (count < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR))
        {
            pollfd writable{mStream, POLLOUT, 0};
            if (poll(&writable, 1, RemainingMilliseconds(deadline)) == 1)
                continue;
        }
        return false;
    }
    return true;
}

void BrokerLink::ReadBroker()
{
    if (mStream < 0)
        return;
    char bytes[4096];
    while (true)
    {
        const ssize_t count = recv(mStream, bytes, sizeof(bytes), 0);
        if (count > 0)
        {
            mLines.Append(bytes, size_t(count));
            continue;
        }
        if (count < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR))
            break;
        LoseBroker("the broker closed the connection");
        break;
    }
    std::string line;
    std::vector<std::string> words;
    while (mLines.Next(line))
        if (broker::SplitLine(line, words) && !words.empty())
            HandleLine(words);
    if (mLines.Overflowed() && mStream >= 0)
        LoseBroker("the broker broke the protocol");
}

void BrokerLink::LoseBroker(const char* why)
{
    // What the broker said of peers and lobbies still holds, but nobody new will be named, and the friends'
    // games it told of can no longer be kept true.
    std::fprintf(stderr, "steam stand-in: %s\n", why);
    close(mStream);
    mStream = -1;
    mFriendGames.clear();
}

void BrokerLink::HandleLine(const std::vector<std::string>& words)
{
    if (HandleLobbyLine(words))
        return;
    uint64_t user = 0;
    if (words[0] == "registered" && words.size() == 3)
    {
        uint64_t port = 0;
        if (internal::ParseDecimal(words[2], port) && port <= UINT16_MAX)
            mPort = uint16_t(port);
        mRegistered = true;
    }
    else if (words[0] == "peer" && words.size() == 5 && internal::ParseDecimal(words[1], user))
    {
        in_addr address{};
        uint64_t port = 0;
        if (inet_pton(AF_INET, words[2].c_str(), &address) != 1 || !internal::ParseDecimal(words[3], port) ||
            port == 0 || port > UINT16_MAX)
            return;
        Forget(user);
        const uint64_t key = KeyOf(address.s_addr, uint16_t(port));
        // An address the kernel handed on to a newcomer no longer names whoever had it.
        if (const auto previous = mUserAt.find(key); previous != mUserAt.end())
            mPeers.erase(previous->second);
        mPeers[user] = Peer{address.s_addr, uint16_t(port)};
        mUserAt[key] = user;
        if (mPersonas.emplace(user, words[4]).second)
            Post(PersonaStateChange_t{user, 1});
    }
    else if (words[0] == "friend-game" && words.size() == 4 && internal::ParseDecimal(words[1], user))
    {
        uint64_t app = 0;
        uint64_t lobby = 0;
        if (!internal::ParseDecimal(words[2], app) || app > UINT32_MAX || !internal::ParseDecimal(words[3], lobby))
            return;
        if (app == 0)
            mFriendGames.erase(user);
        else
            mFriendGames[user] = FriendPlaying{uint32_t(app), lobby};
    }
    else if (words[0] == "gone" && words.size() == 2 && internal::ParseDecimal(words[1], user))
    {
        Forget(user);
        mFriendGames.erase(user);
        if (const auto session = mSessions.find(user); session != mSessions.end())
        {
            NoteFailure(user, session->second, k_ESessionEndPeerLeft);
            mSessions.erase(session);
        }
    }
}

void BrokerLink::Forget(uint64_t user)
{
    const auto peer = mPeers.find(user);
    if (peer == mPeers.end())
        return;
    mUserAt.erase(KeyOf(peer->second.address, peer->second.port));
    mPeers.erase(peer);
}

void BrokerLink::NoteFailure(uint64_t user, Session& session, int32_t reason)
{
    if (session.failureNoted)
        return;
    session.failureNoted = true;
    SteamNetworkingMessagesSessionFailed_t failure{};
    failure.identityRemote = IdentityOf(user);
    failure.endReason = reason;
    Post(failure);
}

void BrokerLink::ReadDatagrams()
{
    uint8_t datagram[broker::kMaxMessageSize + broker::kMaxMessageHeader + 1];
    for (int i = 0; i < kDatagramsPerPump; ++i)
    {
        sockaddr_in from{};
        socklen_t fromLength = sizeof(from);
        const ssize_t count =
            recvfrom(mDatagrams, datagram, sizeof(datagram), MSG_TRUNC, reinterpret_cast<sockaddr*>(&from), &fromLength);
        if (count < 0)
            break;
        // Cut short by the buffer: more than any message may be, so it is nobody's message.
        if (size_t(count) > sizeof(datagram) - 1 || from.sin_family != AF_INET)
            continue;
        if (from.sin_addr.s_addr == mBroker.sin_addr.s_addr && from.sin_port == mBroker.sin_port)
            continue;
        Route(KeyOf(from.sin_addr.s_addr, ntohs(from.sin_port)), datagram, size_t(count));
    }
}

void BrokerLink::Route(uint64_t key, const uint8_t* datagram, size_t length)
{
    auto user = mUserAt.find(key);
    if (user == mUserAt.end())
    {
        // The broker names a newcomer to everyone before the newcomer may send: its word may be unread yet.
        ReadBroker();
        user = mUserAt.find(key);
    }
    if (user == mUserAt.end())
    {
        if (mUnresolved.size() >= kMaxUnresolved)
            mUnresolved.pop_front();
        mUnresolved.push_back(Unresolved{key, Clock::now(), std::vector<uint8_t>(datagram, datagram + length)});
        return;
    }
    uint32_t channel = 0;
    size_t offset = 0;
    if (!broker::ReadMessageHeader(datagram, length, channel, offset) || channel > uint32_t(INT32_MAX) ||
        length - offset > broker::kMaxMessageSize)
        return;
    Deliver(user->second, channel, datagram + offset, length - offset);
}

void BrokerLink::RetryUnresolved()
{
    const Clock::time_point now = Clock::now();
    std::deque<Unresolved> waiting = std::move(mUnresolved);
    mUnresolved.clear();
    for (Unresolved& entry : waiting)
    {
        if (mUserAt.count(entry.key) != 0)
            Route(entry.key, entry.datagram.data(), entry.datagram.size());
        else if (now - entry.arrived < kUnresolvedLifetime)
            mUnresolved.push_back(std::move(entry));
    }
}

void BrokerLink::Deliver(uint64_t from, uint32_t channel, const uint8_t* bytes, size_t size)
{
    RecordMessage(bytes, size);
    Session& session = mSessions[from];
    session.failureNoted = false;
    if (session.accepted)
    {
        Enqueue(from, channel, bytes, size);
        return;
    }
    if (!session.requested)
    {
        session.requested = true;
        SteamNetworkingMessagesSessionRequest_t request{};
        request.identityRemote = IdentityOf(from);
        Post(request);
    }
    if (session.held.size() < kMaxHeldPerSession)
        session.held.push_back(Pending{channel, std::vector<uint8_t>(bytes, bytes + size)});
}

void BrokerLink::Enqueue(uint64_t from, uint32_t channel, const uint8_t* bytes, size_t size)
{
    const auto found = mQueues.find(int32_t(channel));
    if (found != mQueues.end() && found->second.size() >= kMaxQueuedPerChannel)
        return;
    // The share of all channels is full: messages on channels nobody reads would otherwise keep out those of
    // the channel the game reads for the rest of the run. The longest backlog gives up its oldest message.
    if (mQueuedCount >= kMaxQueued)
    {
        auto longest = mQueues.begin();
        for (auto queue = mQueues.begin(); queue != mQueues.end(); ++queue)
            if (queue->second.size() > longest->second.size())
                longest = queue;
        if (longest == mQueues.end() || longest->second.empty())
            return;
        longest->second.front()->Release();
        longest->second.pop_front();
        --mQueuedCount;
        if (longest->second.empty())
            mQueues.erase(longest);
    }
    mQueues[int32_t(channel)].push_back(NewMessage(from, int32_t(channel), bytes, size));
    ++mQueuedCount;
}

int32_t BrokerLink::SendMessage(uint64_t to, int32_t channel, const void* data, uint32_t size)
{
    std::lock_guard<std::mutex> lock(mMutex);
    const int32_t injected = mSendResult.load();
    if (injected != k_EResultOK)
        return injected;
    if (channel < 0 || size > broker::kMaxMessageSize || (data == nullptr && size != 0))
        return k_EResultInvalidParam;
    auto peer = mPeers.find(to);
    if (peer == mPeers.end())
    {
        ReadBroker();
        peer = mPeers.find(to);
    }
    Session& session = mSessions[to];
    if (peer == mPeers.end())
    {
        NoteFailure(to, session, k_ESessionEndPeerUnknown);
        return k_EResultOK;
    }
    if (!session.accepted)
    {
        session.accepted = true;
        for (const Pending& pending : session.held)
            Enqueue(to, pending.channel, pending.bytes.data(), pending.bytes.size());
        session.held.clear();
    }
    uint8_t datagram[broker::kMaxMessageSize + broker::kMaxMessageHeader];
    const size_t header = broker::WriteMessageHeader(datagram, uint32_t(channel));
    if (size != 0)
        std::memcpy(datagram + header, data, size);
    sockaddr_in target{};
    target.sin_family = AF_INET;
    target.sin_addr.s_addr = peer->second.address;
    target.sin_port = htons(peer->second.port);
    const ssize_t sent =
        sendto(mDatagrams, datagram, header + size, 0, reinterpret_cast<const sockaddr*>(&target), sizeof(target));
    if (sent < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == ENOBUFS))
        return k_EResultLimitExceeded;
    // Any other failure is a datagram lost on the way, as it could be on any wire.
    return k_EResultOK;
}

int32_t BrokerLink::ReceiveMessages(int32_t channel, SteamNetworkingMessage_t** messages, int32_t max)
{
    std::lock_guard<std::mutex> lock(mMutex);
    // Datagrams first: those a user sent before leaving still count as that user's. The broker's news is read
    // now and then here (and at once for a datagram from an address it has not named): a receiver polling
    // for datagrams would otherwise pay for a second socket every time it asks.
    ReadDatagrams();
    const Clock::time_point now = Clock::now();
    if (now >= mNextBrokerRead)
    {
        mNextBrokerRead = now + kBrokerReadInterval;
        ReadBroker();
    }
    if (!mUnresolved.empty())
        RetryUnresolved();
    if (messages == nullptr || max <= 0)
        return 0;
    const auto queue = mQueues.find(channel);
    if (queue == mQueues.end())
        return 0;
    int32_t count = 0;
    while (count < max && !queue->second.empty())
    {
        messages[count++] = queue->second.front();
        queue->second.pop_front();
        --mQueuedCount;
    }
    if (queue->second.empty())
        mQueues.erase(queue);
    return count;
}

bool BrokerLink::AcceptSession(uint64_t user)
{
    std::lock_guard<std::mutex> lock(mMutex);
    const auto session = mSessions.find(user);
    if (session == mSessions.end())
        return false;
    if (!session->second.accepted)
    {
        session->second.accepted = true;
        for (const Pending& pending : session->second.held)
            Enqueue(user, pending.channel, pending.bytes.data(), pending.bytes.size());
        session->second.held.clear();
    }
    return true;
}

bool BrokerLink::CloseSession(uint64_t user)
{
    std::lock_guard<std::mutex> lock(mMutex);
    return mSessions.erase(user) != 0;
}

void BrokerLink::TakeCallbacks(std::vector<LinkCallback>& out)
{
    std::lock_guard<std::mutex> lock(mMutex);
    // Datagrams first: those a user sent before leaving still count as that user's.
    ReadDatagrams();
    ReadBroker();
    if (!mUnresolved.empty())
        RetryUnresolved();
    for (LinkCallback& callback : mCallbacks)
        out.push_back(std::move(callback));
    mCallbacks.clear();
}

bool BrokerLink::PersonaOf(uint64_t user, const char*& persona)
{
    std::lock_guard<std::mutex> lock(mMutex);
    const auto found = mPersonas.find(user);
    if (found == mPersonas.end())
        return false;
    persona = found->second.c_str();
    return true;
}

bool BrokerLink::SharePlaying(uint32_t app, const std::vector<uint64_t>& friends)
{
    std::vector<std::string> words = {"playing", std::to_string(app)};
    for (const uint64_t user : friends)
        if (words.size() < broker::kMaxFriends + 2)
            words.push_back(std::to_string(user));
    std::lock_guard<std::mutex> lock(mMutex);
    return SendLine(words);
}

bool BrokerLink::FriendGame(uint64_t user, uint32_t& app, uint64_t& lobby)
{
    std::lock_guard<std::mutex> lock(mMutex);
    ReadBroker();
    const auto found = mFriendGames.find(user);
    if (found == mFriendGames.end())
        return false;
    app = found->second.app;
    lobby = found->second.lobby;
    return true;
}

bool BrokerLink::IsConnected()
{
    std::lock_guard<std::mutex> lock(mMutex);
    ReadBroker();
    return mStream >= 0;
}

std::vector<uint64_t> BrokerLink::Lobbies()
{
    std::lock_guard<std::mutex> lock(mMutex);
    std::vector<uint64_t> lobbies;
    for (const auto& [lobby, mirror] : mLobbies)
        lobbies.push_back(lobby);
    return lobbies;
}

bool BrokerLink::IsKnown(uint64_t user)
{
    std::lock_guard<std::mutex> lock(mMutex);
    ReadBroker();
    return mPeers.count(user) != 0;
}

} // namespace steam::internal
