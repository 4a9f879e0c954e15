// What the players of a network game cost on the wire, in one run:
//   BM_ChatLineOnTheWire: a 99-byte chat line sent to another machine, from the chat manager's message to the
//     datagram a connection sends it in (reliable message, packet, checksum and scrambling). "wire_ratio" is the
//     datagram's bytes over the line's 99 (goal at most 1.2).
//   BM_PlayerManagerBlob/<players>: the player manager publishing the bindings of 1 to 4 local players after
//     each change. "bits_ratio" is the blob's bits per player over the 36 bits of a player's fields (4-bit
//     PlayerID, 32-bit EntityID) (goal at most 1.25).
// Times are the thread's processor time, so that waits for a processor on a shared machine are not counted.

#include "networklib/network_chat_manager.h"
#include "networklib/network_player_manager.h"
#include "support/recording_game_client.h"
#include "thread_clock.h"
#include "zarn_net/connectionmanager/connection/message_splitter.h"
#include "zarn_net/connectionmanager/connection/outgoing_message_queue.h"
#include "zarn_net/util/datagram.h"
#include "zarn_net/util/encryption.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

namespace
{

using WireOp = zarntest::RecordingNetworkClient::Op;

class QuietLogger final : public NetLogger
{
protected:
    void Write(NetLogLevel, const char*) override {}
};

void BM_ChatLineOnTheWire(benchmark::State& state)
{
    auto client = std::make_shared<zarntest::RecordingGameClient>(true);
    client->recorder.SetClientIDs({0, 1});
    NetworkChatManager chat(client, std::make_shared<QuietLogger>(), nullptr);
    const std::string line(NetworkChatManager::kMaxTextBytes, 'w');
    const std::unique_ptr<Keystream> keystream = BuildKeystream("quorlan bench");
    MessageIds ids;
    PacketSequencer sequencer;
    uint8_t datagram[kDatagramMaxLength];
    uint64_t wireBytes = 0;
    uint64_t lines = 0;
    for (auto _ : state)
    {
        const double start = ThreadSeconds();
        chat.SendTo(1, line, false);
        const auto& sent = client->recorder.GetCalls().back();
        OutgoingMessageQueue queue;
        MessageSplitter::SplitReliable(ids, sent.channel, sent.bytes.data(), uint32_t(sent.bytes.size()), queue);
        while (!queue.IsEmpty())
        {
            const std::unique_ptr<Packet> packet = sequencer.BuildPacket(queue, 0, 0xFFFF);
            wireBytes += WrapDatagram(*keystream, packet->GetBytes(), packet->GetLength(), datagram);
            sequencer.OnPacketAcked(packet->GetSequenceNumber());
        }
        benchmark::DoNotOptimize(datagram);
        ++lines;
        state.SetIterationTime(ThreadSeconds() - start);
        client->recorder.ClearCalls();
    }
    state.counters["wire_ratio"] = double(wireBytes) / double(lines * line.size());
}
BENCHMARK(BM_ChatLineOnTheWire)->UseManualTime();

void BM_PlayerManagerBlob(benchmark::State& state)
{
    const int players = int(state.range(0));
    auto client = std::make_shared<zarntest::RecordingGameClient>(true);
    NetworkPlayerManager manager(client, std::make_shared<QuietLogger>(), nullptr, nullptr);
    for (PlayerID player = 0; player < players; ++player)
    {
        client->recorder.AddPlayer(player, HostClientID);
        manager.HandleNetEvent(NetEvent::CreatePlayerAdded(player, HostClientID, player));
    }
    uint32_t entity = 0x000100;
    uint64_t blobBytes = 0;
    uint64_t blobs = 0;
    for (auto _ : state)
    {
        const double start = ThreadSeconds();
        for (PlayerID player = 0; player < players; ++player)
            manager.UpdatePlayerBinding(HostClientID, player, ++entity);
        manager.Update();
        state.SetIterationTime(ThreadSeconds() - start);
        const auto& sent = client->recorder.GetCalls().back();
        if (sent.op == WireOp::SetBlobData)
        {
            blobBytes += sent.bytes.size();
            ++blobs;
        }
        client->recorder.ClearCalls();
    }
    constexpr double kFieldBits = NetworkPlayerManager::kPlayerIDBits + NetworkPlayerManager::kEntityIDBits;
    state.counters["bits_ratio"] = blobs == 0 ? 0.0 : double(blobBytes * 8) / double(blobs * players) / kFieldBits;
}
BENCHMARK(BM_PlayerManagerBlob)->DenseRange(1, 4)->UseManualTime();

} // namespace
