// zarn_net_node --version <network version>
// One machine of a network game for the process tests, as the game runs it: the Steam client (ZARN_STEAM_BROKER,
// ZARN_STEAM_USER_ID and the rest of its environment), a connection manager with its network thread on the real
// clock, and a line protocol on standard input and output read by the main thread, which collects the network
// thread's events every few milliseconds. Every user is a lobby member.
//
// Commands: connect <user> | reliable <id> <channel> <text> | unreliable <id> <channel> <text>
//           createblob <blob> <send interval> <name> | setblob <blob> <text> | destroyblob <blob>
//           readblob <id> <blob> | disconnect <id> | disconnectall | quit (leaves as the client does)
// Output:   ready <user> | id <connection> | event <type> <connection> [<channel> <text>]
//           event BlobDataUpdated <connection> <blob> <text or "(empty)"> | blob <text or "(none)">
//           event Error <code> <connection> | log <line> | done <command>

#include "platform/steam/steam_client.h"
#include "zarn_net/common/net_event_dispatcher.h"
#include "zarn_net/connectionmanager/connection_manager.h"
#include "zarn_net/connectionmanager/platform/sendrecv_steam.h"
#include "support/peer_program.h"
#include "zarn_net/connectionmanager/tests/peer/peer_events.h"
#include "zarn_net/util/delta_encoding.h"
#include "zarn_sys/log_print.h"

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace
{

using peerevents::Escaped;

class PrintingHandler final : public NetEventHandler
{
public:
    PrintingHandler() : NetEventHandler(0) {}
    bool HandleNetEvent(const NetEvent& event) override
    {
        peerevents::PrintEvent(event);
        return true;
    }
};

struct Node
{
    std::shared_ptr<NetLogger> logger = std::make_shared<zarntest::PrintingNetLogger>();
    std::shared_ptr<SendRecv_Steam> sendRecv;
    std::shared_ptr<ConnectionManager> manager;
    bool quit = false;

    void Run(const std::string& line)
    {
        std::istringstream words(line);
        std::string command;
        words >> command;
        int id = -1;
        int number = 0;
        std::string text;
        if (command == "connect")
        {
            uint64_t user = 0;
            words >> user;
            std::printf("id %d\n", manager->Connect(IPEndpoint::FromSteamID(user)));
        }
        else if (command == "reliable" || command == "unreliable")
        {
            words >> id >> number;
            std::getline(words >> std::ws, text);
            if (command == "reliable")
                manager->SendReliable(id, uint8_t(number), text.data(), text.size());
            else
                manager->SendUnreliable(id, uint8_t(number), text.data(), text.size(), 0);
        }
        else if (command == "createblob")
        {
            float interval = 0.05f;
            words >> number >> interval >> text;
            manager->CreateBlob(BlobID{uint16_t(number)}, 1, interval, int32_t(zarn::BlobDeltaType::CopyLiteral),
                                text.c_str());
        }
        else if (command == "setblob")
        {
            words >> number;
            std::getline(words >> std::ws, text);
            manager->SetBlobData(BlobID{uint16_t(number)}, std::vector<uint8_t>(text.begin(), text.end()));
        }
        else if (command == "destroyblob")
        {
            words >> number;
            manager->DestroyBlob(BlobID{uint16_t(number)});
        }
        else if (command == "readblob")
        {
            words >> id >> number;
            std::vector<uint8_t> bytes;
            int32_t size = 0;
            const bool held = manager->GetRemoteBlobData(BlobID{uint16_t(number)}, id, bytes, size);
            std::printf("blob %s\n", held ? Escaped(bytes).c_str() : "(none)");
        }
        else if (command == "disconnect")
        {
            words >> id;
            manager->Disconnect(id);
        }
        else if (command == "disconnectall")
            manager->DisconnectAll();
        else if (command == "quit")
            quit = true;
        std::printf("done %s\n", command.c_str());
    }
};

} // namespace

int main(int argc, char** argv)
{
    setvbuf(stdout, nullptr, _IOLBF, 0);
    Node node;
    const char* versionOption = zarntest::OptionValue(argc, argv, "--version");
    const std::string version = versionOption != nullptr ? versionOption : "";
    zarn::EnableLoggingOption(zarn::LoggingOption_SuperVerboseNetwork);
    if (!steam::Init())
    {
        std::printf("failed steam\n");
        return 1;
    }
    node.sendRecv = std::make_shared<SendRecv_Steam>(node.logger, [](const IPEndpoint&) { return true; });
    NetEventDispatcher dispatcher(node.logger);
    PrintingHandler printer;
    dispatcher.RegisterHandler(&printer);
    node.manager = std::make_shared<ConnectionManager>(node.logger, node.sendRecv, version.c_str());
    std::printf("ready %llu\n", static_cast<unsigned long long>(steam::GetUserSteamID()));

    std::string pending;
    while (!node.quit)
    {
        if (!zarntest::RunCommandLines(pending, 4, [&node](const std::string& line) { node.Run(line); }))
            break;
        steam::RunCallbacks();
        node.manager->PollNetEvents(dispatcher);
        dispatcher.Dispatch();
    }
    // As the client leaves a game: everybody is told, then the network thread ends.
    node.manager->DisconnectAll();
    node.manager.reset();
    dispatcher.UnregisterHandler(&printer);
    node.sendRecv.reset();
    steam::Shutdown();
    return 0;
}
