// Messages packets from a faulty peer into a connected connection: acknowledgement processing, the incoming
// queues and reassembly. The input is a run of records: a 16-bit big-endian length, then that many bytes that
// follow the Messages type byte of a packet (cut to what a packet holds); a length of 0 lets the clock move on
// by the next byte's tens of milliseconds and runs an update. No crash, no read outside the input, nothing held past
// the budget, and nothing delivered that is larger than a message can be.

#include "zarn_net/connectionmanager/connection/connection.h"
#include "zarn_net/connectionmanager/connection/message_splitter.h"

#include <cstdint>
#include <cstdlib>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    ManualNetClock clock;
    std::vector<NetEvent> events;
    Connection connection(
        1, IPEndpoint::FromSteamID(5), true, nullptr, [](const Packet&) { return true; }, clock);
    const uint8_t connectAck[] = {PacketType_ConnectAck, 0, 0, 0, 0, 0};
    connection.Receive(connectAck, sizeof(connectAck));
    connection.Update(events);
    std::vector<uint8_t> packet;
    size_t at = 0;
    while (at + 1 < size)
    {
        size_t length = size_t(data[at] << 8 | data[at + 1]);
        at += 2;
        if (length > Packet::kMaxLength - 1)
            length = Packet::kMaxLength - 1;
        if (length == 0)
        {
            if (at < size)
                clock.Advance(0.01 * data[at++]);
            connection.Update(events);
            continue;
        }
        const size_t take = length < size - at ? length : size - at;
        packet.assign(1, PacketType_Messages);
        packet.insert(packet.end(), data + at, data + at + take);
        at += take;
        connection.Receive(packet.data(), uint32_t(packet.size()));
        const ReassemblyBudget& budget = connection.GetIncoming().GetBudget();
        if (budget.GetHeldParts() > ReassemblyBudget::kMaxHeldParts ||
            budget.GetReconstructions() > ReassemblyBudget::kMaxReconstructions)
            std::abort();
    }
    for (int i = 0; i < 4; ++i)
    {
        clock.Advance(0.5);
        connection.Update(events);
    }
    for (const NetEvent& event : events)
        if (event.mType == NetEventType_DataReceived &&
            (event.mData.empty() || event.mData.size() > Message::kMaxPartCount * Message::kMaxLength))
            std::abort();
    return 0;
}
