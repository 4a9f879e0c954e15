// Datagrams between two processes over the loopback, against a bare UDP echo of the same sizes in the same run.
// The traffic is the packets of a loaded connection: the 1024 packets that carry a 1 MiB reliable message.
//   BM_BareUdpEcho: each packet's datagram size sent with sendto to a process that sends it straight back,
//     both sides polling without blocking
//   BM_TransportEcho: each packet wrapped (checksum and scrambling), sent through the bad-connection simulator
//     (off) and the Steam client's networking messages to a process that unwraps, checks, wraps it again and
//     sends it back the same way, where it is unwrapped and checked
//   "messages_per_second": datagrams one way and back, counted one each way; the transport's goal is at least a
//     quarter of the bare echo's
//   "datagram_ratio": datagram bytes over packet bytes (goal at most 1.02); "wire_ratio" adds the Steam
//     layer's own header on the wire
// The echo peers and the broker are processes forked before the benchmarks start; they are killed at the end.

#include "reliable_packets.h"
#include "platform/steam/broker/broker.h"
#include "platform/steam/steam_client.h"
#include "platform/steam/steam_interfaces.h"
#include "zarn_net/common/net_logger.h"
#include "zarn_net/connectionmanager/connection/bad_connection_simulator.h"
#include "zarn_net/connectionmanager/platform/sendrecv_steam.h"
#include "zarn_net/util/datagram.h"

#include <benchmark/benchmark.h>

#include <arpa/inet.h>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <vector>

namespace
{

constexpr const char* kVersion = "quorlan bench";
constexpr uint64_t kUserA = 76561197960287930ull;
constexpr uint64_t kUserB = 76561197960287931ull;

std::vector<pid_t> sChildren;
int sBareSocket = -1;
sockaddr_in sBarePeer{};
std::shared_ptr<BadConnectionSimulator> sTransport;
std::unique_ptr<Keystream> sKeystream;
std::vector<std::vector<uint8_t>> sPackets;

int BoundLoopbackSocket()
{
    const int fd = socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK, 0);
    sockaddr_in local{};
    local.sin_family = AF_INET;
    local.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(fd, reinterpret_cast<const sockaddr*>(&local), sizeof(local));
    return fd;
}

[[noreturn]] void BareEchoPeer(int fd)
{
    uint8_t buffer[2048];
    while (true)
    {
        sockaddr_in from{};
        socklen_t length = sizeof(from);
        const ssize_t count = recvfrom(fd, buffer, sizeof(buffer), 0, reinterpret_cast<sockaddr*>(&from), &length);
        if (count > 0)
            sendto(fd, buffer, size_t(count), 0, reinterpret_cast<const sockaddr*>(&from), length);
    }
}

std::shared_ptr<BadConnectionSimulator> TransportOver(uint64_t user, const std::string& broker)
{
    setenv("ZARN_STEAM_BROKER", broker.c_str(), 1);
    setenv("ZARN_STEAM_USER_ID", std::to_string(user).c_str(), 1);
    if (!steam::Init() || steam::SteamNetworkingMessages() == nullptr)
        return nullptr;
    auto logger = std::make_shared<NetLogger>();
    auto sendRecv = std::make_shared<SendRecv_Steam>(logger, [](const IPEndpoint&) { return true; });
    return std::make_shared<BadConnectionSimulator>(sendRecv, logger);
}

// Waits for a datagram, running the session pump now and then as the game's main thread would.
uint32_t ReceiveDatagram(BadConnectionSimulator& transport, uint8_t* buffer, IPEndpoint& sender)
{
    uint32_t length = 0;
    for (uint32_t spins = 0;; ++spins)
    {
        transport.Receive(0, buffer, 1200, length, sender);
        if (length != 0)
            return length;
        if ((spins & 1023) == 1023)
            steam::RunCallbacks();
    }
}

[[noreturn]] void TransportEchoPeer(const std::string& broker)
{
    const std::shared_ptr<BadConnectionSimulator> transport = TransportOver(kUserB, broker);
    const std::unique_ptr<Keystream> keystream = BuildKeystream(kVersion);
    if (transport == nullptr)
        _exit(1);
    uint8_t buffer[1200];
    uint8_t reply[1200];
    while (true)
    {
        IPEndpoint sender;
        const uint32_t length = ReceiveDatagram(*transport, buffer, sender);
        const UnwrappedDatagram packet = UnwrapDatagram(*keystream, buffer, length);
        if (!packet.valid)
            continue;
        const uint32_t total = WrapDatagram(*keystream, buffer + kDatagramChecksumLength, packet.packetLength, reply);
        transport->Send(0, reply, total, sender, false);
    }
}

void Report(benchmark::State& state, uint64_t packetBytes, uint64_t datagramBytes, uint64_t wireBytes,
            uint64_t messages)
{
    state.counters["messages_per_second"] = benchmark::Counter(double(messages), benchmark::Counter::kIsRate);
    state.counters["datagram_ratio"] = double(datagramBytes) / double(packetBytes);
    state.counters["wire_ratio"] = double(wireBytes) / double(packetBytes);
}

void BM_BareUdpEcho(benchmark::State& state)
{
    uint8_t buffer[2048] = {};
    uint64_t packetBytes = 0;
    uint64_t messages = 0;
    size_t next = 0;
    for (auto _ : state)
    {
        const size_t size = sPackets[next++ % sPackets.size()].size() + kDatagramChecksumLength;
        sendto(sBareSocket, buffer, size, 0, reinterpret_cast<const sockaddr*>(&sBarePeer), sizeof(sBarePeer));
        while (recv(sBareSocket, buffer, sizeof(buffer), 0) <= 0)
        {
        }
        packetBytes += size;
        messages += 2;
    }
    Report(state, packetBytes, packetBytes, packetBytes, messages);
}

void BM_TransportEcho(benchmark::State& state)
{
    const IPEndpoint peer = IPEndpoint::FromSteamID(kUserB);
    uint8_t datagram[1200];
    uint8_t back[1200];
    uint64_t packetBytes = 0;
    uint64_t datagramBytes = 0;
    uint64_t messages = 0;
    size_t next = 0;
    for (auto _ : state)
    {
        const std::vector<uint8_t>& packet = sPackets[next++ % sPackets.size()];
        const uint32_t total = WrapDatagram(*sKeystream, packet.data(), uint32_t(packet.size()), datagram);
        sTransport->Send(0, datagram, total, peer, false);
        IPEndpoint sender;
        const uint32_t length = ReceiveDatagram(*sTransport, back, sender);
        if (!UnwrapDatagram(*sKeystream, back, length).valid || sender != peer)
        {
            state.SkipWithError("the echo came back damaged or from someone else");
            break;
        }
        packetBytes += packet.size();
        datagramBytes += total;
        messages += 2;
    }
    // The Steam layer's header on the wire: a kind byte and channel 0.
    Report(state, packetBytes, datagramBytes, datagramBytes + 2 * (messages / 2), messages);
}

BENCHMARK(BM_BareUdpEcho)->UseRealTime()->MinTime(2.0);
BENCHMARK(BM_TransportEcho)->UseRealTime()->MinTime(2.0);

} // namespace

int main(int argc, char** argv)
{
    sPackets = ReliablePacketsOf(MakeMegabytePayload());
    sKeystream = BuildKeystream(kVersion);

    steam::broker::Broker broker;
    std::string error;
    if (!broker.Open("127.0.0.1", 0, error))
    {
        std::fprintf(stderr, "no broker: %s\n", error.c_str());
        return 1;
    }
    const std::string address = "127.0.0.1:" + std::to_string(broker.Port());
    if (const pid_t child = fork(); child == 0)
    {
        std::atomic<bool> never{false};
        broker.Run(never);
        _exit(0);
    }
    else
        sChildren.push_back(child);

    const int bareEcho = BoundLoopbackSocket();
    socklen_t length = sizeof(sBarePeer);
    getsockname(bareEcho, reinterpret_cast<sockaddr*>(&sBarePeer), &length);
    if (const pid_t child = fork(); child == 0)
        BareEchoPeer(bareEcho);
    else
        sChildren.push_back(child);
    close(bareEcho);
    sBareSocket = BoundLoopbackSocket();

    if (const pid_t child = fork(); child == 0)
        TransportEchoPeer(address);
    else
        sChildren.push_back(child);
    sTransport = TransportOver(kUserA, address);
    int status = 1;
    if (sTransport != nullptr)
    {
        benchmark::Initialize(&argc, argv);
        benchmark::RunSpecifiedBenchmarks();
        benchmark::Shutdown();
        status = 0;
    }
    sTransport.reset();
    steam::Shutdown();
    for (const pid_t child : sChildren)
    {
        kill(child, SIGKILL);
        waitpid(child, nullptr, 0);
    }
    return status;
}
