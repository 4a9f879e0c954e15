// What clients can tell the broker, and the datagrams anyone can send to its port. A broker on 127.0.0.1 serves
// three connections: users 1 and 2 signed in and registered, and a third that the input speaks for from its
// first word. The input is a run of records: a head byte, a 16-bit big-endian length, then that many bytes.
// The head's low two bits pick the connection whose stream the bytes are written to (raw, so escapes and line
// ends are the fuzzer's), or 3 for a datagram to the broker from the connection the next two bits pick. The
// broker serves after each record. No crash, no read outside a buffer; the broker files no more than its
// limits let it, and still serves a newcomer at the end.

#include "platform/steam/broker/broker.h"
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
#include <string>
#include <vector>

namespace
{

using fuzzloopback::Loopback;
using steam::broker::Broker;

struct Connection
{
    int stream = -1;
    int datagrams = -1;
    steam::broker::LineBuffer lines;
    std::vector<std::string> said;

    Connection() = default;
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;
    ~Connection()
    {
        if (stream >= 0)
            fuzzloopback::CloseAbortively(stream);
        if (datagrams >= 0)
            close(datagrams);
    }
};

bool Connect(Connection& connection, uint16_t port)
{
    connection.stream = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    connection.datagrams = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    const sockaddr_in any = Loopback(0);
    const sockaddr_in broker = Loopback(port);
    if (connection.stream < 0 || connection.datagrams < 0 ||
        bind(connection.datagrams, reinterpret_cast<const sockaddr*>(&any), sizeof(any)) != 0)
        return false;
    if (connect(connection.stream, reinterpret_cast<const sockaddr*>(&broker), sizeof(broker)) == 0)
        return true;
    // libFuzzer's timer can interrupt the connecting, which then goes on by itself.
    if (errno != EINTR)
        return false;
    int status = -1;
    socklen_t length = sizeof(status);
    return fuzzloopback::WaitFor(connection.stream, POLLOUT, 2000) &&
           getsockopt(connection.stream, SOL_SOCKET, SO_ERROR, &status, &length) == 0 && status == 0;
}

void Write(const Connection& connection, const void* bytes, size_t size)
{
    size_t sent = 0;
    while (sent < size)
    {
        const ssize_t count =
            send(connection.stream, static_cast<const char*>(bytes) + sent, size - sent, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (count <= 0)
            return;
        sent += size_t(count);
    }
}

// What the broker said to the connection since the last read, line by line.
void Read(Connection& connection)
{
    char bytes[8192];
    ssize_t count = 0;
    while ((count = recv(connection.stream, bytes, sizeof(bytes), MSG_DONTWAIT)) > 0)
        connection.lines.Append(bytes, size_t(count));
    std::string line;
    while (connection.lines.Next(line))
        connection.said.push_back(line);
}

void Serve(Broker& broker, std::vector<Connection>& connections)
{
    broker.Serve(0);
    for (Connection& connection : connections)
        Read(connection);
}

// Signs the user in on the connection: hello, the token's datagram, and the broker's word that it registered.
bool SignIn(Broker& broker, std::vector<Connection>& connections, size_t index, uint64_t user)
{
    Connection& connection = connections[index];
    const std::string hello = steam::broker::MakeLine({"hello", std::to_string(user), "user"});
    Write(connection, hello.data(), hello.size());
    uint64_t token = 0;
    for (int round = 0; round < 200 && token == 0; ++round)
    {
        broker.Serve(5);
        Read(connection);
        for (const std::string& line : connection.said)
        {
            if (line.rfind("refused ", 0) == 0)
                return false;
            if (line.rfind("token ", 0) == 0)
                token = std::strtoull(line.c_str() + 6, nullptr, 16);
        }
    }
    if (token == 0)
        return false;
    uint8_t registration[steam::broker::kRegisterDatagramLength] = {steam::broker::kRegisterDatagram};
    for (int i = 0; i < 8; ++i)
        registration[1 + i] = uint8_t(token >> (8 * i));
    const sockaddr_in to = Loopback(broker.Port());
    sendto(connection.datagrams, registration, sizeof(registration), 0, reinterpret_cast<const sockaddr*>(&to),
           sizeof(to));
    for (int round = 0; round < 200; ++round)
    {
        broker.Serve(5);
        Read(connection);
        for (const std::string& line : connection.said)
            if (line.rfind("registered ", 0) == 0)
                return true;
    }
    return false;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    Broker broker;
    std::string error;
    if (!broker.Open("127.0.0.1", 0, error))
        std::abort();
    // The fourth comes at the end.
    std::vector<Connection> connections(4);
    for (size_t i = 0; i < 3; ++i)
        if (!Connect(connections[i], broker.Port()))
        {
            std::perror("broker_request_fuzz: no connection to the broker");
            std::abort();
        }
    if (!SignIn(broker, connections, 0, 1) || !SignIn(broker, connections, 1, 2))
        std::abort();

    const sockaddr_in brokerAddress = Loopback(broker.Port());
    size_t at = 0;
    fuzzloopback::InputRecord record;
    while (fuzzloopback::NextRecord(data, size, at, record))
    {
        const uint8_t head = record.head;
        const uint8_t* bytes = record.bytes;
        const size_t length = record.length;
        if ((head & 3) != 3)
            Write(connections[head & 3], bytes, length);
        else
            sendto(connections[((head >> 2) & 3) % 3].datagrams, bytes, length, 0,
                   reinterpret_cast<const sockaddr*>(&brokerAddress), sizeof(brokerAddress));
        Serve(broker, connections);
        FUZZ_CHECK(broker.RegisteredCount() <= 3);
        FUZZ_CHECK(broker.LobbyCount() <= 3 * Broker::kMaxLobbiesPerUser);
        for (Connection& connection : connections)
            connection.said.clear();
    }
    Serve(broker, connections);

    // Whatever the others did, a newcomer still signs in, as a user the input never names.
    const std::string input(reinterpret_cast<const char*>(data), size);
    uint64_t newcomer = 1000000007;
    while (input.find(std::to_string(newcomer)) != std::string::npos)
        ++newcomer;
    if (!Connect(connections[3], broker.Port()))
        std::abort();
    const bool signedIn = SignIn(broker, connections, 3, newcomer);
    // (Digits escaped in the input can still name it; the broker then says so.)
    bool refusedAsTaken = false;
    for (const std::string& line : connections[3].said)
        refusedAsTaken = refusedAsTaken || line == "refused user-signed-in-elsewhere";
    FUZZ_CHECK(signedIn || refusedAsTaken);
    return 0;
}
