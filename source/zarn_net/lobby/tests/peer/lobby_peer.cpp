// zarn_lobby_peer --version <network version>
// One machine's lobby for the process tests: the Steam client (ZARN_STEAM_BROKER, ZARN_STEAM_USER_ID and the rest
// of its environment), the Steam lobby manager with the friends manager, an in-memory store and the join-code
// service, which logs in at ZARN_TEST_ONLINE_URL (the test's HTTP server) when that is set. The lobby manager
// runs on a clock that moves 1/60 s a loop pass.
//
// Commands: start <game type> [<lobby id> | <join code>] | leave | kick <user> | chat <hex> (raw lobby chat)
//           preload <n> (n banned entries in the store) | banned | getvar <key> | lobby | advance <seconds>
//           online | logoff | logon | quit
// Output:   ready <user> | event <type> [<error code>] | log <line> | lobby <id> | var <key> <value>
//           banned <count> <unique count> <last endpoint> | online <0|1> | done <command>

#include "mureonline/lobby_service.h"
#include "mureonline/mure_online.h"
#include "mureonline/online_events.h"
#include "mureonline/steam_distribution_platform.h"
#include "platform/steam/steam_client.h"
#include "platform/steam/steam_interfaces.h"
#include "platform/steam/steam_standalone.h"
#include "support/memory_network_storage.h"
#include "support/peer_program.h"
#include "systemlib/settings.h"
#include "zarn_net/common/net_event_dispatcher.h"
#include "zarn_net/common/net_logger.h"
#include "zarn_net/friends/friends_manager.h"
#include "zarn_net/lobby/banned_list.h"
#include "zarn_net/lobby/lobby_manager_steam.h"
#include "zarn_sys/log_print.h"

#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace
{

// Prints each event it is handed as one line on stdout, which is how the test process follows the
// lobby.
class PrintingHandler final : public NetEventHandler
{
public:
    PrintingHandler() : NetEventHandler(0) {}
    bool HandleNetEvent(const NetEvent& event) override
    {
        // Only an Error event carries a code worth printing; the others are told apart by their
        // type name alone.
        if (event.mType == NetEventType_Error)
            std::printf("event Error %d\n", event.GetErrorCode());
        else
            std::printf("event %s\n", zarn::NetEventTypeToString(event.mType));
        return true;
    }
};

// Log callback for the online client. Its lines share their first word with the answer to the
// online command, where the word is followed by 0 or 1.
void OnlineLog(const char* text)
{
    std::printf("online %s\n", text);
}

// Members are built in declaration order, so the logger comes before the dispatcher, service and
// friends manager that take it. The lobby is declared after the parts it is built from and is
// therefore destroyed before them.
struct Peer
{
    ManualNetClock clock;
    std::shared_ptr<NetLogger> logger = std::make_shared<zarntest::PrintingNetLogger>();
    std::shared_ptr<NetEventDispatcher> dispatcher = std::make_shared<NetEventDispatcher>(logger);
    PrintingHandler handler;
    std::shared_ptr<LobbyService> service = std::make_shared<LobbyService>(logger);
    std::shared_ptr<zarntest::MemoryNetworkStorage> storage = std::make_shared<zarntest::MemoryNetworkStorage>();
    std::shared_ptr<FriendsManager> friends = zarn::CreateFriendsManager_Steam(logger);
    // Kept from one start to the next: the game type is overwritten each time, but a lobby id or
    // join code stays until a start of the same type replaces it.
    NetworkGameSettings settings;
    // Null until the first start. Leaving does not reset it, so banned, getvar and lobby can still
    // be asked afterwards.
    std::shared_ptr<LobbyManager_Steam> lobby;
    // Not owned. Stays null when no online URL is given, and the online command then answers 0.
    MureOnline* online = nullptr;
    bool quit = false;

    // Runs one command line. A lobby command before the first start matches no branch and, like an
    // unknown word, only prints its done line. That line comes after the command's own output and
    // means the call was made, not that a join or leave has finished.
    void Run(const std::string& line)
    {
        std::istringstream words(line);
        std::string command;
        std::string argument;
        words >> command;
        if (command == "start")
        {
            // A missing or unreadable number leaves the type at 0 and the argument empty.
            uint32_t type = 0;
            words >> type >> argument;
            settings.gameType = type;
            if (type == NetworkGameType_Invite)
                settings.lobbyToJoin = IPEndpoint::FromSteamID(std::strtoull(argument.c_str(), nullptr, 10));
            if (type == NetworkGameType_InviteWithJoinCode)
                settings.joinCode = argument;
            // The old lobby goes first; otherwise the new one would be built while the old one
            // still existed on the same dispatcher and store.
            lobby.reset();
            lobby = std::make_shared<LobbyManager_Steam>(dispatcher, logger, service, friends, storage, settings, clock);
            lobby->Start();
        }
        else if (command == "leave" && lobby != nullptr)
            lobby->Leave();
        else if (command == "kick" && lobby != nullptr)
        {
            words >> argument;
            lobby->KickMember(IPEndpoint::FromSteamID(std::strtoull(argument.c_str(), nullptr, 10)));
        }
        else if (command == "chat" && lobby != nullptr)
        {
            words >> argument;
            const std::vector<uint8_t> bytes = zarntest::BytesFromHex(argument);
            // Sent straight through Steam, past the lobby manager, so a test can put any bytes it
            // likes in the lobby's chat.
            steam::SteamMatchmaking()->SendLobbyChatMsg(lobby->GetLobbyEndpoint().GetSteamID(), bytes.data(),
                                                        int32_t(bytes.size()));
        }
        else if (command == "preload")
        {
            // Without a number the count stays 0 and an empty list is stored.
            size_t count = 0;
            words >> count;
            std::vector<BannedListEntry> list;
            // Consecutive ids keep the entries distinct: preload 3 stores the ids ending in
            // 300000, 300001 and 300002.
            for (size_t i = 0; i < count; ++i)
                list.push_back({IPEndpoint::FromSteamID(76561197960300000ull + i), "stored"});
            std::vector<uint8_t> bytes;
            WriteBannedList(list, bytes);
            // The store belongs to the peer rather than to a lobby, so the list is there for a
            // lobby started later.
            storage->Set(kBannedListKey, bytes);
        }
        else if (command == "banned" && lobby != nullptr)
        {
            const std::vector<BannedListEntry>& list = lobby->GetBannedList();
            // The set drops repeated endpoints, so a difference between the two counts shows
            // duplicates: a list of A, B, A prints 3, 2 and A.
            std::set<IPEndpoint> unique;
            for (const BannedListEntry& entry : list)
                unique.insert(entry.endpoint);
            std::printf("banned %zu %zu %s\n", list.size(), unique.size(),
                        list.empty() ? "none" : list.back().endpoint.ToString().c_str());
        }
        else if (command == "getvar" && lobby != nullptr)
        {
            words >> argument;
            std::printf("var %s %s\n", argument.c_str(), lobby->GetLobbyVariable(argument.c_str()).c_str());
        }
        else if (command == "lobby" && lobby != nullptr)
            std::printf("lobby %llu\n", static_cast<unsigned long long>(lobby->GetLobbyEndpoint().GetSteamID()));
        else if (command == "advance")
        {
            // Lets a test pass a long timeout without waiting; the lobby sees the jump at its next
            // Update.
            double seconds = 0;
            words >> seconds;
            clock.Advance(seconds);
        }
        else if (command == "online")
            std::printf("online %d\n", online != nullptr && online->IsLoggedIn() ? 1 : 0);
        else if (command == "logoff" || command == "logon")
            steam::standalone::SetLoggedOn(command == "logon");
        else if (command == "quit")
            quit = true;
        std::printf("done %s\n", command.c_str());
    }
};

} // namespace

// Steam must be up before the peer is made, because the peer's member initialisers create the
// Steam friends manager.
int main(int argc, char** argv)
{
    // A pipe is fully buffered by default, and the test would then not see a line until much
    // later.
    setvbuf(stdout, nullptr, _IOLBF, 0);
    zarn::EnableLoggingOption(zarn::LoggingOption_SuperVerboseNetwork | zarn::LoggingOption_VerboseNetwork);
    if (!steam::Init())
    {
        std::printf("failed steam\n");
        return 1;
    }
    std::unique_ptr<Peer> peer = std::make_unique<Peer>();
    peer->dispatcher->RegisterHandler(&peer->handler);
    peer->settings.gameName = "Quorlan";
    if (const char* version = zarntest::OptionValue(argc, argv, "--version"))
        peer->settings.networkVersion = version;

    // Lives on this stack frame, so gSettings may point to it only until main returns.
    cSettings settings;
    std::unique_ptr<SteamDistributionPlatform> platform;
    std::unique_ptr<MureOnline> online;
    if (const char* url = std::getenv("ZARN_TEST_ONLINE_URL"))
    {
        gSettings = &settings;
        // Both addresses are set before the online client is constructed, and both lead to the
        // same test server.
        settings.GetDocument().SetValue("ONLINE", "login_service", url);
        settings.GetDocument().SetValue("ONLINE", "lobby_service", url);
        platform = std::make_unique<SteamDistributionPlatform>();
        online = std::make_unique<MureOnline>("Quorlan", 7, "Linux", "Steam", "release", platform.get(), &OnlineLog);
        // The service and the peer get plain pointers, so the online client has to outlive the
        // peer.
        peer->service->SetOnlineClient(online.get());
        peer->online = online.get();
    }
    // Printed once everything is set up, so a test can wait for it before sending commands.
    std::printf("ready %llu\n", static_cast<unsigned long long>(steam::GetUserSteamID()));

    // Declared outside the loop so that its text survives from one pass to the next.
    std::string pending;
    while (!peer->quit)
    {
        // A frame of a sixtieth of a second at most, so that the lobby's clock runs no faster than the wall's.
        if (!zarntest::RunCommandLines(pending, 16, [&](const std::string& line) { peer->Run(line); }))
            break;
        // Steam and online results are taken in before the lobby's Update, and Dispatch comes last
        // so that events posted during the pass are printed in it.
        steam::RunCallbacks();
        if (online != nullptr)
        {
            // The caller owns the returned events; their contents are not needed here, so they are
            // just deleted.
            std::vector<MureOnline::Event*> events;
            online->Update(events);
            for (MureOnline::Event* event : events)
                delete event;
        }
        // Sixty passes make one second of lobby time, whatever the wall clock says.
        peer->clock.Advance(1.0 / 60.0);
        if (peer->lobby != nullptr)
            peer->lobby->Update();
        peer->dispatcher->Dispatch();
    }
    // The handler is a member of the peer, so it is unregistered before the peer is freed. The
    // online client follows once nothing points to it, and Steam is shut down after the lobby.
    peer->lobby.reset();
    peer->dispatcher->UnregisterHandler(&peer->handler);
    peer.reset();
    online.reset();
    gSettings = nullptr;
    steam::Shutdown();
    return 0;
}
