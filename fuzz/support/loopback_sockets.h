#pragma once
// Sockets on 127.0.0.1 for the fuzz targets that talk to a broker, and the records their inputs are made of.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstdint>

namespace fuzzloopback
{

// One record of an input: a head byte saying what to do with the bytes, a big-endian 16-bit length, and the
// bytes (cut at the input's end).
struct InputRecord
{
    uint8_t head = 0;
    const uint8_t* bytes = nullptr;
    size_t length = 0;
};

// The record at `at`, stepping `at` past it; false once no whole head is left.
inline bool NextRecord(const uint8_t* data, size_t size, size_t& at, InputRecord& record)
{
    if (at + 3 > size)
        return false;
    record.head = data[at];
    record.length = std::min<size_t>((size_t(data[at + 1]) << 8) | data[at + 2], size - at - 3);
    record.bytes = data + at + 3;
    at += 3 + record.length;
    return true;
}

inline sockaddr_in Loopback(uint16_t port)
{
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(port);
    return address;
}

// Whether the events came within the time. libFuzzer's timer interrupts a wait now and then; the wait goes on
// (a little longer at most).
inline bool WaitFor(int fd, short events, int milliseconds)
{
    pollfd entry{fd, events, 0};
    int ready = 0;
    while ((ready = poll(&entry, 1, milliseconds)) < 0 && errno == EINTR)
    {
    }
    return ready == 1 && (entry.revents & events) != 0;
}

// Closed with a reset, so that no connection lingers in the kernel's wait after its close: a run's many
// connections would use up the loopback's ports within a minute.
inline void CloseAbortively(int fd)
{
    const linger abortive{1, 0};
    setsockopt(fd, SOL_SOCKET, SO_LINGER, &abortive, sizeof(abortive));
    close(fd);
}

} // namespace fuzzloopback
