// Datagrams from known and unknown endpoints through the connection manager's receive path: unscrambling, the
// checksum, the length limits and routing to the connection of the sender. The manager has connections to two
// endpoints; the input is a run of records: a head byte, a 16-bit big-endian length, then that many bytes. The
// head's low two bits pick the sender (either connection's endpoint, an endpoint without a connection, or the
// empty endpoint); bit 2 wraps the bytes as a packet with the game's checksum and keystream, so that they pass
// the check and reach the connection, where without it they arrive as raw datagrams; bit 3 runs a tick after
// the record. No crash, no read outside the input, no connection that a datagram made.

#include "zarn_net/common/net_logger.h"
#include "zarn_net/connectionmanager/connection_manager_impl.h"
#include "zarn_net/connectionmanager/platform/sendrecv.h"
#include "zarn_net/util/datagram.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <vector>

namespace
{

constexpr const char* kVersion = "quorlan fuzz";

class QueuedSendRecv final : public SendRecv
{
public:
    QueuedSendRecv() : SendRecv(nullptr, [](const IPEndpoint&) { return true; }) {}
    bool Send(int32_t, const uint8_t*, uint32_t, const IPEndpoint&, bool) override { return true; }
    bool Receive(int32_t, uint8_t* buffer, uint32_t capacity, uint32_t& length, IPEndpoint& sender) override
    {
        length = 0;
        if (inbound.empty())
            return true;
        const auto& [from, bytes] = inbound.front();
        if (bytes.size() < capacity)
        {
            if (!bytes.empty())
                std::memcpy(buffer, bytes.data(), bytes.size());
            length = uint32_t(bytes.size());
            sender = from;
        }
        inbound.pop_front();
        return true;
    }
    bool IsLocalEndpoint(const IPEndpoint&) override { return false; }
    const char* GetPersonaName(const IPEndpoint&) override { return nullptr; }

    std::deque<std::pair<IPEndpoint, std::vector<uint8_t>>> inbound;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    ManualNetClock clock;
    auto platform = std::make_shared<QueuedSendRecv>();
    ConnectionManagerImpl manager(std::make_shared<NetLogger>(), platform, kVersion, clock);
    const IPEndpoint senders[4] = {IPEndpoint::FromSteamID(11), IPEndpoint::FromSteamID(12),
                                   IPEndpoint::FromSteamID(13), IPEndpoint()};
    manager.Connect(1, senders[0]);
    manager.Connect(2, senders[1]);
    const std::unique_ptr<Keystream> keystream = BuildKeystream(kVersion);
    std::vector<NetEvent> events;
    size_t at = 0;
    while (at + 3 <= size)
    {
        const uint8_t head = data[at];
        size_t length = size_t(data[at + 1] << 8 | data[at + 2]);
        at += 3;
        length = length < size - at ? length : size - at;
        std::vector<uint8_t> datagram;
        if ((head & 4) != 0 && length > 0 && length <= kDatagramMaxPacketLength)
        {
            datagram.resize(length + kDatagramChecksumLength);
            WrapDatagram(*keystream, data + at, uint32_t(length), datagram.data());
        }
        else
            datagram.assign(data + at, data + at + length);
        at += length;
        platform->inbound.emplace_back(senders[head & 3], std::move(datagram));
        if ((head & 8) != 0)
        {
            clock.Advance(1.0 / 60.0);
            manager.Update();
            manager.CollectEvents(events);
            events.clear();
        }
        if (manager.GetConnectionCount() > 2)
            std::abort();
    }
    clock.Advance(1.0 / 60.0);
    manager.Update();
    manager.CollectEvents(events);
    for (const NetEvent& event : events)
        if (event.mConnectionID != 1 && event.mConnectionID != 2 && event.mConnectionID != InvalidConnectionID)
            std::abort();
    return 0;
}
