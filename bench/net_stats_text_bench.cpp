// The network manager's statistics text of a game of four machines with four players, against formatting the same
// lines into one buffer with snprintf (what the text adds is asking the client for each figure and name, and
// building the string).

#include "networklib/network_manager.h"
#include "support/recording_game_client.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <memory>
#include <string>

namespace
{

// Measures what GetNetStatsString costs beyond plain formatting of the same text. The constructor
// starts a game, then fills the recording client with four clients, their players, inputs and
// connection figures, and the first benchmark asks for the text repeatedly from that unchanged
// state. The snprintf benchmark uses no manager: it writes its lines from constants, which have to
// be kept in step with the fixture by hand.
struct FourMachines
{
    FourMachines()
    {
        manager.SetVersionBase("1.0.0");
        zarntest::UseRecordingClients(manager, &client);
        manager.StartGame({0}, NetworkGameType_PlayWithFriends);
        client->recorder.SetClientIDs({0, 1, 2, 3});
        const char* names[] = {"Host", "Bea", "Cal", "Dee"};
        for (ClientID id = 0; id < 4; ++id)
        {
            client->recorder.SetClientName(id, names[id]);
            client->recorder.AddPlayer(PlayerID(id), id, names[id]);
            client->inputs[PlayerID(id)] = id;
            if (id != 0)
            {
                ConnectionStats stats;
                // In seconds, where the snprintf lines print milliseconds: client 1 gets 0.040 +
                // 0.01 = 0.05, written there as 40 + 10 * 1 = 50.
                stats.roundTripTime = 0.040f + 0.01f * float(id);
                stats.packetLoss = float(id);
                stats.sendRate = 30.0f;
                stats.receiveRate = 20.0f;
                client->stats[id] = stats;
            }
        }
    }
    // Runs while both members are alive; client is then released before manager, the reverse of
    // their declaration.
    ~FourMachines() { manager.EndGame(); }

    cNetworkManager manager;
    std::shared_ptr<zarntest::RecordingGameClient> client;
};

void BM_NetStatsStringFourClients(benchmark::State& state)
{
    FourMachines game;
    for (auto _ : state)
    {
        std::string text = game.manager.GetNetStatsString();
        benchmark::DoNotOptimize(text.data());
    }
}
BENCHMARK(BM_NetStatsStringFourClients);

void BM_SameLinesIntoOneBuffer(benchmark::State& state)
{
    const char* names[] = {"Host", "Bea", "Cal", "Dee"};
    char buffer[2048];
    for (auto _ : state)
    {
        // snprintf returns the length it wanted to write, so at is a valid offset, and the size
        // left does not wrap, only while the whole text fits. These few hundred characters stay
        // well below 2048.
        int at = std::snprintf(buffer, sizeof(buffer),
                               "Net Stats: ONLINE (%s) %d %s\nLast Error: %s\nNetwork Version String: %s\nCLIENTS\n",
                               "PlayWithFriends", 4, "clients", "OK", "1.0.0");
        at += std::snprintf(buffer + at, sizeof(buffer) - size_t(at), "%d: %s | LOCAL\n", 0, names[0]);
        for (int id = 1; id < 4; ++id)
            at += std::snprintf(buffer + at, sizeof(buffer) - size_t(at),
                                "%d: %s | RTT:%dms Loss:%d%% Send:%dkbps Recv:%dkbps\n", id, names[id], 40 + 10 * id,
                                id, 30, 20);
        at += std::snprintf(buffer + at, sizeof(buffer) - size_t(at), "PLAYERS\n");
        for (int id = 0; id < 4; ++id)
            at += std::snprintf(buffer + at, sizeof(buffer) - size_t(at),
                                "%d: %s | clientID=%d inputID=%d netEntityID=%d\n", id, names[id], id, id, 0);
        benchmark::DoNotOptimize(buffer);
    }
}
BENCHMARK(BM_SameLinesIntoOneBuffer);

} // namespace
