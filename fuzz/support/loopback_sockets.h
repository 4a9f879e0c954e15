#pragma once
// Sockets on 127.0.0.1 for the fuzz targets that talk to a broker.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>

namespace fuzzloopback
{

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
