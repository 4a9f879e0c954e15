// zarn_steam_broker [--host <IPv4 address>] [--port <n>]
// The matchmaking broker for Steam clients in several processes (default 127.0.0.1:27600; port 0 takes a free
// one). Once it listens it writes "zarn_steam_broker listening on <host>:<port>" to standard output; it serves
// until SIGINT or SIGTERM.

#include "platform/steam/decimal_text.h"
#include "platform/steam/broker/broker.h"

#include <csignal>
#include <cstdio>
#include <cstring>
#include <string>

namespace
{

std::atomic<bool> sStop{false};

void OnSignal(int)
{
    sStop.store(true);
}

} // namespace

int main(int argc, char** argv)
{
    std::string host = steam::broker::kDefaultHost;
    uint64_t port = steam::broker::kDefaultPort;
    for (int i = 1; i < argc; ++i)
    {
        const bool hasValue = i + 1 < argc;
        if (std::strcmp(argv[i], "--host") == 0 && hasValue)
            host = argv[++i];
        else if (std::strcmp(argv[i], "--port") == 0 && hasValue && steam::internal::ParseDecimal(argv[i + 1], port) &&
                 port <= UINT16_MAX)
            ++i;
        else
        {
            std::fprintf(stderr, "usage: zarn_steam_broker [--host <IPv4 address>] [--port <n>]\n");
            return 2;
        }
    }
    struct sigaction action = {};
    action.sa_handler = OnSignal;
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
    signal(SIGPIPE, SIG_IGN);

    steam::broker::Broker broker;
    std::string error;
    if (!broker.Open(host, uint16_t(port), error))
    {
        std::fprintf(stderr, "zarn_steam_broker: %s\n", error.c_str());
        return 1;
    }
    std::printf("zarn_steam_broker listening on %s:%u\n", host.c_str(), unsigned(broker.Port()));
    std::fflush(stdout);
    broker.Run(sStop);
    return 0;
}
