// zarn_network_manager_peer
// One machine of a network game for the network manager's process tests: the Steam client (ZARN_STEAM_BROKER,
// ZARN_STEAM_USER_ID and the rest of its environment) and the network manager over the game's client, updated
// once a frame of a sixtieth of a second, with the game's progression-data managers and a Lua state of their
// scripts, which holds "TheNet", "ThePlayerData" and "TheWorldData"; the ban list is kept under $HOME/saves and
// the game's log lines are printed stamped "[time]: ".
//
// Commands: start <game type> [<lobby id>] | end | lobby | addplayer <input> | me | echo | lua <code> | quit
// Output:   ready <user> | event <type> <error> | lobby <id> | disconnect <error name> | me <player id>
//           | playerdata <player> <from network> <flags> | worlddata <from network> | luaerror <text>
//           | echoed <frames> | place? <prop> | placed <prop> <entity> <frames since placedAt>
//           | what the code prints | done <command>
// where "disconnect" is the game-ended system event the scripts hear as "OnNetworkDisconnect", "me" names the
// first local player (none without), and "playerdata" and "worlddata" are the scripts' change callbacks.

#include "networklib/network_data_lua_proxies.h"
#include "networklib/network_lua_proxy.h"
#include "networklib/network_manager.h"
#include "networklib/network_town_placement_manager.h"
#include "networklib/peer_to_peer_game_client.h"
#include "networklib/progression_data_makers.h"
#include "networklib/tests/peer/manager_peer_support.h"
#include "platform/steam/steam_client.h"
#include "simlib/simulation_game.h"
#include "systemlib/persistent_storage.h"
#include "util/logger.h"
#include "zarn_sys/file_system.h"
#include "zarn_sys/init_sys.h"
#include "zarn_net/common/net_logger.h"
#include "support/peer_program.h"
#include "zarn/system_event.h"
#include "zarn/system_event_dispatcher.h"

#include <lua.hpp>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace
{

// The frames this machine has run; the scripts see it as the global "frame".
uint64_t sFrame = 0;

// A bare reliable message the host sends back as it came: the round trip a benchmark measures against.
constexpr uint8_t kEchoChannel = 40;

class PrintedEvents final : public NetworkGameManager
{
public:
    explicit PrintedEvents(std::weak_ptr<NetworkClient> client) : mClient(std::move(client)) {}

    void OnNetEvent(const NetEvent& event) override
    {
        if (event.mType == NetEventType_DataReceived && event.GetChannel() == kEchoChannel)
            return Echo(event);
        std::printf("event %s %d\n", zarn::NetEventTypeToString(event.mType), event.mErrorCode);
    }

private:
    void Echo(const NetEvent& event)
    {
        std::shared_ptr<NetworkClient> client = mClient.lock();
        const std::vector<uint8_t>& data = event.GetData();
        if (client == nullptr || data.size() != sizeof(uint64_t))
            return;
        if (client->IsHost())
            return client->SendReliable(event.GetClientID(), kEchoChannel, data.data(), data.size());
        uint64_t sent = 0;
        std::memcpy(&sent, data.data(), sizeof(sent));
        std::printf("echoed %llu\n", static_cast<unsigned long long>(sFrame - sent));
    }

    std::weak_ptr<NetworkClient> mClient;
};

class PeerGame final : public cSimulationGame, public SystemEventListener
{
public:
    PeerGame() { dispatcher.RegisterListener(this, SystemEvent_NetworkGameError); }
    SystemEventDispatcher* GetSystemEventDispatcher() const override { return &dispatcher; }
    bool OnSystemEvent(const SystemEvent& event) override
    {
        const auto& error = static_cast<const NetworkErrorSystemEvent&>(event);
        std::printf("disconnect %s\n", zarn::NetworkErrorToString(error.mErrorCode));
        return false;
    }
    mutable SystemEventDispatcher dispatcher;
};

// The scripts of the progression-data managers: their callbacks print what they hear.
class PeerScripts final : public NetworkScripts
{
public:
    PeerScripts() : L(luaL_newstate())
    {
        luaL_openlibs(L);
        RegisterNetworkProxyLua(L);
        RegisterNetworkPlayerDataLuaProxyLua(L);
        RegisterNetworkWorldDataLuaProxyLua(L);
        Run("function OnNetworkPlayerDataChanged(player, fromNetwork, flags)"
            " print(string.format('playerdata %d %s %d', player, tostring(fromNetwork), flags)) end"
            " function OnNetworkWorldDataChanged(fromNetwork) print('worlddata ' .. tostring(fromNetwork)) end"
            " frame = 0 placedAt = 0"
            " function OnTownPropPlaceRequest(player, name) print('place? ' .. name) return 5 end"
            " function OnTownPropPlaceResult(player, name, id)"
            " print(string.format('placed %s %d %d', name, id, frame - placedAt)) end");
    }
    ~PeerScripts() override { lua_close(L); }
    PeerScripts(const PeerScripts&) = delete;
    PeerScripts& operator=(const PeerScripts&) = delete;

    void SetFrame(uint64_t frame)
    {
        lua_pushinteger(L, lua_Integer(frame));
        lua_setglobal(L, "frame");
    }
    lua_State* GetLuaState() override { return L; }
    bool CallLua(int nargs, int nresults) override { return Report(lua_pcall(L, nargs, nresults, 0)); }
    void Run(const std::string& code) { Report(luaL_dostring(L, code.c_str())); }

private:
    bool Report(int status)
    {
        if (status == LUA_OK)
            return true;
        std::printf("luaerror %s\n", lua_tostring(L, -1));
        lua_pop(L, 1);
        return false;
    }
    lua_State* L;
};

// The managers' lines, each on a line of its own, so that none runs into the protocol's next line.
class LineLogger final : public NetLogger
{
protected:
    void Write(NetLogLevel level, const char* line) override
    {
        const size_t length = std::strlen(line);
        NetLogger::Write(level, line);
        if (length == 0 || line[length - 1] != '\n')
            NetLogger::Write(level, "\n");
    }
};

struct ManagerPeer
{
    PeerGame game;
    cNetworkManager manager{std::make_shared<LineLogger>()};
    std::shared_ptr<PeerScripts> scripts;
    bool quit = false;

    ManagerPeer()
    {
        // The scripts' globals reach the managers through the game's network manager.
        gNetworkManager = &manager;
        scripts = std::make_shared<PeerScripts>();
        manager.SetGame(&game);
        manager.SetClientMaker(PeerToPeerGameClient::Maker());
        manager.SetGameManagerMaker(NetworkGameManagerSlot::HostNotifications,
                                    [](const NetworkGameManagerContext& context)
                                    { return std::make_unique<PrintedEvents>(context.client); });
        std::shared_ptr<PeerScripts> shared = scripts;
        RegisterProgressionDataMakers(manager, [shared](cSimulationGame*) { return shared; });
        manager.SetGameManagerMaker(NetworkGameManagerSlot::TownPlacement,
                                    [shared](const NetworkGameManagerContext& context)
                                    {
                                        return std::make_unique<NetworkTownPlacementManager>(context.client,
                                                                                             context.logger, shared);
                                    });
    }
    ~ManagerPeer()
    {
        manager.EndGame();
        gNetworkManager = nullptr;
    }
    ManagerPeer(const ManagerPeer&) = delete;
    ManagerPeer& operator=(const ManagerPeer&) = delete;

    void Run(const std::string& line)
    {
        std::istringstream words(line);
        std::string command;
        words >> command;
        if (command == "start")
        {
            uint32_t type = 0;
            std::string lobby;
            words >> type >> lobby;
            manager.StartGame({0}, type, peertest::InvitedLobby(type, lobby));
        }
        else if (command == "end")
            manager.EndGame();
        else if (command == "lobby")
            peertest::PrintLobby(manager);
        else if (command == "addplayer")
        {
            // The game's player manager adds the players; this machine's game has none.
            uint32_t input = 0;
            words >> input;
            if (auto client = std::static_pointer_cast<PeerToPeerGameClient>(manager.GetClient().lock()))
                client->GetPeerToPeerClient().AddLocalPlayer(InputID(input));
        }
        else if (command == "echo")
        {
            // Sent to the host, which sends it back; "echoed" says how many frames that took.
            std::shared_ptr<NetworkClient> client = manager.GetClient().lock();
            if (client != nullptr)
                client->SendReliable(HostClientID, kEchoChannel, &sFrame, sizeof(sFrame));
        }
        else if (command == "me")
        {
            std::shared_ptr<NetworkClient> client = manager.GetClient().lock();
            std::vector<PlayerID> players;
            if (client != nullptr)
                client->GetPlayerIDs(players);
            std::string me = "none";
            for (PlayerID player : players)
                if (client->IsLocalPlayer(player))
                {
                    me = std::to_string(unsigned(player));
                    break;
                }
            std::printf("me %s\n", me.c_str());
        }
        else if (command == "lua")
        {
            std::string code;
            std::getline(words, code);
            scripts->Run(code);
        }
        else if (command == "quit")
            quit = true;
        std::printf("done %s\n", command.c_str());
    }
};

} // namespace

int main()
{
    setvbuf(stdout, nullptr, _IOLBF, 0);
    if (!steam::Init())
    {
        std::printf("failed steam\n");
        return 1;
    }
    zarn::InitSys();
    // The game's own log lines on standard output, each stamped "[time]: ".
    cLogger logger;
    gLogger = &logger;
    // The network manager reads the stored ban list when it is made.
    const char* home = std::getenv("HOME");
    const std::string saves = std::string(home != nullptr ? home : ".") + "/saves";
    zarn::MountDirectory(saves.c_str(), "SAVEGAME", true);
    {
        PersistentStorage storage("SAVEGAME:");
        ManagerPeer peer;
        std::printf("ready %llu\n", static_cast<unsigned long long>(steam::GetUserSteamID()));
        std::string pending;
        while (!peer.quit)
        {
            if (!zarntest::RunCommandLines(pending, 16, [&](const std::string& line) { peer.Run(line); }))
                break;
            steam::RunCallbacks();
            peer.manager.Update();
            ++sFrame;
            peer.scripts->SetFrame(sFrame);
        }
    }
    steam::Shutdown();
    gLogger = nullptr;
    return 0;
}
