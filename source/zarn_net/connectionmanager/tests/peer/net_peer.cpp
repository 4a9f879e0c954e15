// zarn_net_peer --version <network version> [--members <user>,...] [--verbose]
// One machine of a network game for the process tests: the Steam client (ZARN_STEAM_BROKER, ZARN_STEAM_USER_ID
// and the rest of its environment), a connection manager over it on a clock that moves 1/60 s a loop pass,
// and a line protocol on standard input and output. Without --members every user is a lobby member.
//
// Commands: connect <id> <user> | reliable <id> <channel> <text> | unreliable <id> <channel> <text>
//           burst <id> <count> <channel>,... (reliable "<channel>:<n>" round the channels) | disconnect <id>
//           disconnectnow <id> | disconnectall | garbage <user> <hex> (raw to the platform, unwrapped)
//           advance <seconds> | simulator <hex of the 41-byte settings> | stats | quit
// Output:   ready <user> | event <type> <connection> [<channel> <text>] | event Error <code> <connection>
//           log <line> | stats <hex> | done <command>

#include "platform/steam/steam_client.h"
#include "support/peer_program.h"
#include "zarn_net/common/net_logger.h"
#include "zarn_net/connectionmanager/connection_manager_impl.h"
#include "zarn_net/connectionmanager/platform/sendrecv_steam.h"
#include "zarn_net/connectionmanager/tests/peer/peer_events.h"
#include "zarn_sys/binary_reader.h"
#include "zarn_sys/log_print.h"
#include "zarn_sys/vector_stream.h"

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace
{

using peerevents::PrintEvent;

struct Peer
{
    ManualNetClock clock;
    std::shared_ptr<NetLogger> logger = std::make_shared<zarntest::PrintingNetLogger>();
    std::set<uint64_t> members;
    bool everyone = true;
    std::shared_ptr<SendRecv_Steam> sendRecv;
    std::unique_ptr<ConnectionManagerImpl> manager;
    bool quit = false;

    void Run(const std::string& line)
    {
        std::istringstream words(line);
        std::string command;
        words >> command;
        int id = -1;
        int channel = 0;
        std::string text;
        if (command == "connect")
        {
            uint64_t user = 0;
            words >> id >> user;
            manager->Connect(id, IPEndpoint::FromSteamID(user));
        }
        else if (command == "reliable" || command == "unreliable")
        {
            words >> id >> channel;
            std::getline(words >> std::ws, text);
            const std::vector<uint8_t> bytes(text.begin(), text.end());
            if (command == "reliable")
                manager->SendReliable(id, uint8_t(channel), bytes);
            else
                manager->SendUnreliable(id, uint8_t(channel), bytes, 0);
        }
        else if (command == "burst")
        {
            int count = 0;
            std::string channels;
            words >> id >> count >> channels;
            std::vector<int> list;
            for (std::istringstream items(channels); std::getline(items, text, ',');)
                list.push_back(std::atoi(text.c_str()));
            for (int i = 0; i < count && !list.empty(); ++i)
            {
                const int on = list[size_t(i) % list.size()];
                text = std::to_string(on) + ":" + std::to_string(i);
                manager->SendReliable(id, uint8_t(on), std::vector<uint8_t>(text.begin(), text.end()));
            }
        }
        else if (command == "disconnect")
        {
            words >> id;
            manager->Disconnect(id);
        }
        else if (command == "disconnectnow")
        {
            words >> id;
            manager->DisconnectNow(id);
        }
        else if (command == "disconnectall")
            manager->DisconnectAll();
        else if (command == "garbage")
        {
            uint64_t user = 0;
            words >> user >> text;
            const std::vector<uint8_t> bytes = zarntest::BytesFromHex(text);
            sendRecv->Send(0, bytes.data(), uint32_t(bytes.size()), IPEndpoint::FromSteamID(user), false);
        }
        else if (command == "advance")
        {
            double seconds = 0;
            words >> seconds;
            clock.Advance(seconds);
        }
        else if (command == "simulator")
        {
            words >> text;
            const std::vector<uint8_t> bytes = zarntest::BytesFromHex(text);
            zarn::StdVectorStream stream(bytes);
            zarn::BinaryReader reader(stream);
            BadConnectionSimulatorSettings settings;
            if (settings.Read(reader))
                manager->SetSimulatorSettings(settings);
        }
        else if (command == "stats")
            manager->CollectConnectionStats();
        else if (command == "quit")
            quit = true;
        std::printf("done %s\n", command.c_str());
    }
};

} // namespace

int main(int argc, char** argv)
{
    setvbuf(stdout, nullptr, _IOLBF, 0);
    Peer peer;
    const char* versionOption = zarntest::OptionValue(argc, argv, "--version");
    const std::string version = versionOption != nullptr ? versionOption : "";
    if (const char* members = zarntest::OptionValue(argc, argv, "--members"))
    {
        peer.everyone = false;
        std::string item;
        for (std::istringstream items(members); std::getline(items, item, ',');)
            peer.members.insert(std::strtoull(item.c_str(), nullptr, 10));
    }
    zarn::EnableLoggingOption(zarn::LoggingOption_SuperVerboseNetwork);
    if (!steam::Init())
    {
        std::printf("failed steam\n");
        return 1;
    }
    peer.sendRecv = std::make_shared<SendRecv_Steam>(peer.logger, [&peer](const IPEndpoint& endpoint) {
        return peer.everyone || peer.members.count(endpoint.GetSteamID()) != 0;
    });
    peer.manager = std::make_unique<ConnectionManagerImpl>(peer.logger, peer.sendRecv, version.c_str(), peer.clock);
    std::printf("ready %llu\n", static_cast<unsigned long long>(steam::GetUserSteamID()));

    std::string pending;
    std::vector<NetEvent> events;
    while (!peer.quit)
    {
        if (!zarntest::RunCommandLines(pending, 4, [&](const std::string& line) { peer.Run(line); }))
            break;
        steam::RunCallbacks();
        peer.clock.Advance(1.0 / 60.0);
        peer.manager->Update();
        peer.manager->CollectEvents(events);
        for (const NetEvent& event : events)
            PrintEvent(event);
        events.clear();
    }
    peer.manager.reset();
    peer.sendRecv.reset();
    steam::Shutdown();
    return 0;
}
