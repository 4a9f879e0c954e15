// What the broker tells a Steam client's link, and the datagrams other processes send to the link's port. A
// fake broker on 127.0.0.1 signs the link in (a token, the link's registration datagram, one peer named at
// this target's datagram port, then "registered") and plays the input as records: a head byte, a 16-bit
// big-endian length, then that many bytes. The head's low two bits pick what the bytes are: raw bytes on the
// broker's stream (so escapes and line ends are the fuzzer's), a datagram from the named peer, a datagram from
// a port the broker has not named, or a call of the link (its first byte picks which; lobbies and users are
// named by one byte). Bit 2 pumps the link's callbacks after the record. On the stream, "@0" stands for the
// named peer's port and "@1" for the other's, so that an input can name or rename them. The broker hangs up
// at the end. No crash, no read outside a buffer, and the link keeps within its limits.

#include "platform/steam/broker_link.h"
#include "platform/steam/broker_protocol.h"
#include "support/fuzz_check.h"
#include "support/loopback_sockets.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace
{

using fuzzloopback::CloseAbortively;
using fuzzloopback::Loopback;
using fuzzloopback::WaitFor;
using steam::internal::BrokerLink;
using steam::internal::LinkCallback;

constexpr uint64_t kUser = 7;
constexpr uint64_t kPeer = 5;

int sListener = -1;
int sBrokerDatagrams = -1;
int sPeer = -1;
int sStranger = -1;
uint16_t sBrokerPort = 0;
uint16_t sPeerPort = 0;
uint16_t sStrangerPort = 0;

uint16_t PortOf(int fd)
{
    sockaddr_in bound{};
    socklen_t length = sizeof(bound);
    getsockname(fd, reinterpret_cast<sockaddr*>(&bound), &length);
    return ntohs(bound.sin_port);
}

int BoundDatagramSocket(uint16_t port)
{
    const int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    const sockaddr_in address = Loopback(port);
    if (fd < 0 || bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) != 0)
    {
        if (fd >= 0)
            close(fd);
        return -1;
    }
    return fd;
}

void Drain(int fd)
{
    char bytes[8192];
    while (recv(fd, bytes, sizeof(bytes), MSG_DONTWAIT) > 0)
    {
    }
}

void SendAll(int fd, const std::string& bytes)
{
    size_t sent = 0;
    while (sent < bytes.size())
    {
        const ssize_t count = send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (count > 0)
        {
            sent += size_t(count);
            continue;
        }
        // The link reads only when pumped: what it cannot take now is dropped, as a stalled reader's would be.
        return;
    }
}

std::string WithPorts(const uint8_t* bytes, size_t size)
{
    std::string out;
    for (size_t i = 0; i < size; ++i)
    {
        if (bytes[i] == '@' && i + 1 < size && (bytes[i + 1] == '0' || bytes[i + 1] == '1'))
        {
            out += std::to_string(bytes[i + 1] == '0' ? sPeerPort : sStrangerPort);
            ++i;
        }
        else
            out += char(bytes[i]);
    }
    return out;
}

void CheckCallbacks(BrokerLink& link)
{
    std::vector<LinkCallback> callbacks;
    link.TakeCallbacks(callbacks);
    for (const LinkCallback& callback : callbacks)
        FUZZ_CHECK(callback.callbackId != 0 && !callback.record.empty());
}

void Receive(BrokerLink& link, int32_t channel)
{
    steam::SteamNetworkingMessage_t* messages[32];
    const int32_t count = link.ReceiveMessages(channel, messages, 32);
    FUZZ_CHECK(count >= 0 && count <= 32);
    for (int32_t i = 0; i < count; ++i)
    {
        FUZZ_CHECK(messages[i]->channel == channel && messages[i]->size <= steam::broker::kMaxMessageSize);
        uint32_t sum = 0;
        for (uint32_t b = 0; b < messages[i]->size; ++b)
            sum += static_cast<const uint8_t*>(messages[i]->data)[b];
        (void)sum;
        messages[i]->Release();
    }
}

void Call(BrokerLink& link, const uint8_t* bytes, size_t size)
{
    if (size < 3)
        return;
    const uint8_t op = bytes[0];
    const uint64_t lobby = bytes[1];
    const uint8_t argument = bytes[2];
    const std::string rest(reinterpret_cast<const char*>(bytes + 3), size - 3);
    switch (op % 12)
    {
    case 0:
        Receive(link, argument);
        break;
    case 1:
        link.AcceptSession(lobby);
        break;
    case 2:
        link.SendMessage(lobby, int32_t(int8_t(argument)), rest.data(), uint32_t(rest.size()));
        break;
    case 3:
    {
        const size_t split = std::min<size_t>(argument, rest.size());
        link.SetLobbyData(lobby, rest.substr(0, split), rest.substr(split));
        break;
    }
    case 4:
    {
        (void)link.GetLobbyData(lobby, rest);
        const int32_t members = link.GetMemberCount(lobby);
        FUZZ_CHECK(members >= 0);
        // Outside the members the answer is no one.
        FUZZ_CHECK(link.GetMember(lobby, -1) == 0 && link.GetMember(lobby, members) == 0);
        for (int32_t i = 0; i < members && i < 300; ++i)
            (void)link.GetMember(lobby, i);
        (void)link.GetOwner(lobby);
        (void)link.IsMember(argument, lobby);
        break;
    }
    case 5:
    {
        uint64_t sender = 0;
        std::vector<uint8_t> buffer(argument % 64);
        const int32_t got = link.GetChatEntry(lobby, argument, sender, buffer.empty() ? nullptr : buffer.data(),
                                              int32_t(buffer.size()));
        FUZZ_CHECK(got >= -1 && got <= int32_t(buffer.size()));
        break;
    }
    case 6:
        link.LeaveLobby(lobby);
        break;
    case 7:
        link.SendChat(lobby, rest.data(), rest.size());
        link.Invite(lobby, argument);
        break;
    case 8:
        link.SetLobbyType(lobby, int8_t(argument));
        link.SetLobbyJoinable(lobby, (argument & 1) != 0);
        link.RequestLobbyData(lobby);
        break;
    case 9:
        link.CreateLobby(argument, int8_t(lobby), argument);
        link.JoinLobby(argument, lobby);
        link.RequestLobbyList(argument);
        break;
    case 10:
        link.CloseSession(lobby);
        break;
    default:
    {
        uint32_t app = 0;
        uint64_t friendLobby = 0;
        link.FriendGame(lobby, app, friendLobby);
        link.IsKnown(lobby);
        link.IsConnected();
        const char* persona = nullptr;
        if (link.PersonaOf(lobby, persona))
            FUZZ_CHECK(persona != nullptr && std::strlen(persona) <= steam::broker::kMaxLineLength);
        for (int32_t i = -1; i <= int32_t(steam::broker::kMaxListedLobbies) + 1; ++i)
            if (link.GetListedLobby(i) != 0)
                FUZZ_CHECK(i >= 0 && i < int32_t(steam::broker::kMaxListedLobbies));
        break;
    }
    }
}

// The broker's side of the sign-in; the connection to the link, or -1. Each sign-in has a token of its own, so
// that a registration the last link repeated before it heard its answer is not taken for this one's.
int SignIn()
{
    static uint64_t sToken = 0;
    const uint64_t token = ++sToken;
    if (!WaitFor(sListener, POLLIN, 2000))
        return -1;
    const int fd = accept4(sListener, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0)
        return -1;
    char text[32];
    std::snprintf(text, sizeof(text), "token %llx\n", static_cast<unsigned long long>(token));
    SendAll(fd, text);
    sockaddr_in from{};
    while (true)
    {
        uint8_t registration[64];
        socklen_t fromLength = sizeof(from);
        if (!WaitFor(sBrokerDatagrams, POLLIN, 2000))
        {
            CloseAbortively(fd);
            return -1;
        }
        const ssize_t count = recvfrom(sBrokerDatagrams, registration, sizeof(registration), 0,
                                       reinterpret_cast<sockaddr*>(&from), &fromLength);
        uint64_t said = 0;
        for (int i = 0; i < 8 && count == ssize_t(steam::broker::kRegisterDatagramLength); ++i)
            said |= uint64_t(registration[1 + i]) << (8 * i);
        if (said == token)
            break;
    }
    SendAll(fd, "peer " + std::to_string(kPeer) + " 127.0.0.1 " + std::to_string(sPeerPort) + " friend\nregistered " +
                    "127.0.0.1 " + std::to_string(ntohs(from.sin_port)) + "\n");
    return fd;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int* /*argc*/, char*** /*argv*/)
{
    // The stream and the broker's datagrams share one port number, as the broker's do.
    for (int attempt = 0; attempt < 32 && sBrokerDatagrams < 0; ++attempt)
    {
        if (sListener >= 0)
            close(sListener);
        sListener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        const sockaddr_in any = Loopback(0);
        if (bind(sListener, reinterpret_cast<const sockaddr*>(&any), sizeof(any)) != 0 || listen(sListener, 8) != 0)
            std::abort();
        sBrokerPort = PortOf(sListener);
        sBrokerDatagrams = BoundDatagramSocket(sBrokerPort);
    }
    sPeer = BoundDatagramSocket(0);
    sStranger = BoundDatagramSocket(0);
    if (sBrokerDatagrams < 0 || sPeer < 0 || sStranger < 0)
        std::abort();
    sPeerPort = PortOf(sPeer);
    sStrangerPort = PortOf(sStranger);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::unique_ptr<BrokerLink> link;
    std::string error;
    std::thread opener(
        [&]
        {
            link = BrokerLink::Open("127.0.0.1:" + std::to_string(sBrokerPort), kUser, "fuzz", error,
                                    std::chrono::milliseconds(3000));
        });
    const int fd = SignIn();
    opener.join();
    if (link == nullptr)
    {
        std::fprintf(stderr, "broker_link_fuzz: no link: %s\n", error.c_str());
        std::abort();
    }
    const sockaddr_in linkAddress = Loopback(link->DatagramPort());

    size_t at = 0;
    fuzzloopback::InputRecord record;
    while (fuzzloopback::NextRecord(data, size, at, record))
    {
        const uint8_t head = record.head;
        const uint8_t* bytes = record.bytes;
        const size_t length = record.length;
        switch (head & 3)
        {
        case 0:
            SendAll(fd, WithPorts(bytes, length));
            break;
        case 1:
        case 2:
            sendto((head & 3) == 1 ? sPeer : sStranger, bytes, length, 0,
                   reinterpret_cast<const sockaddr*>(&linkAddress), sizeof(linkAddress));
            break;
        default:
            Call(*link, bytes, length);
            break;
        }
        if (head & 4)
            CheckCallbacks(*link);
        Drain(fd);
        Drain(sPeer);
        Drain(sStranger);
    }
    CheckCallbacks(*link);
    CloseAbortively(fd);
    CheckCallbacks(*link);
    for (int32_t channel = 0; channel < 4; ++channel)
        Receive(*link, channel);
    link.reset();
    Drain(sPeer);
    Drain(sStranger);
    return 0;
}
