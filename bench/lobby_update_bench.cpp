// The Steam lobby manager's per-frame update as a host with four members (itself and three users of the same
// broker), one manager with 200 banned users in its store (none of them in the lobby) and one with none, both in
// the same run and in the same lobby process, alternating frame by frame:
//   "idle_ratio": a frame with nothing new, banned over none
//   "reread_ratio": a frame after a member change, which reads the members again and looks each up in the
//     banned list, banned over none
//   goal: both within 2
// The broker runs on a thread of this process; the other users are links of their own. Times are the thread's
// processor time.

#include "mureonline/lobby_service.h"
#include "platform/steam/broker/broker.h"
#include "platform/steam/broker_link.h"
#include "platform/steam/steam_callbacks.h"
#include "platform/steam/steam_client.h"
#include "platform/steam/steam_records.h"
#include "support/memory_network_storage.h"
#include "thread_clock.h"
#include "zarn_net/common/net_event_dispatcher.h"
#include "zarn_net/common/net_logger.h"
#include "zarn_net/friends/friends_manager.h"
#include "zarn_net/lobby/banned_list.h"
#include "zarn_net/lobby/lobby_manager_steam.h"

#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace
{

constexpr uint64_t kHostUser = 76561197960287930ull;
constexpr size_t kBanned = 200;

// Waits, pumping and updating, until the condition holds; false after two seconds.
bool Frames(const std::vector<LobbyManager*>& managers, const std::function<bool()>& condition)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    while (std::chrono::steady_clock::now() < deadline)
    {
        steam::RunCallbacks();
        for (LobbyManager* manager : managers)
            manager->Update();
        if (condition())
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return false;
}

class Hosted
{
public:
    explicit Hosted(size_t banned)
    {
        if (banned != 0)
        {
            std::vector<BannedListEntry> list;
            for (size_t i = 0; i < banned; ++i)
                list.push_back({IPEndpoint::FromSteamID(76561197960400000ull + i), "banned"});
            std::vector<uint8_t> bytes;
            WriteBannedList(list, bytes);
            mStorage->Set(kBannedListKey, bytes);
        }
        NetworkGameSettings settings;
        settings.gameName = "Quorlan";
        settings.networkVersion = "quorlan bench";
        settings.gameType = NetworkGameType_PlayWithFriends;
        mManager = std::make_shared<LobbyManager_Steam>(mDispatcher, mLogger, std::make_shared<LobbyService>(mLogger),
                                                        mFriends, mStorage, settings);
        mManager->Start();
    }
    LobbyManager_Steam& Manager() { return *mManager; }
    void Drain() { mDispatcher->Dispatch(); }

private:
    std::shared_ptr<NetLogger> mLogger = std::make_shared<NetLogger>();
    std::shared_ptr<NetEventDispatcher> mDispatcher = std::make_shared<NetEventDispatcher>(mLogger);
    std::shared_ptr<zarntest::MemoryNetworkStorage> mStorage = std::make_shared<zarntest::MemoryNetworkStorage>();
    std::shared_ptr<FriendsManager> mFriends = zarn::CreateFriendsManager_Steam(mLogger);
    std::shared_ptr<LobbyManager_Steam> mManager;
};

void BM_HostUpdateFourMembersBannedAgainstNone(benchmark::State& state)
{
    steam::broker::Broker broker;
    std::string error;
    if (!broker.Open("127.0.0.1", 0, error))
    {
        state.SkipWithError(error.c_str());
        return;
    }
    std::atomic<bool> stop{false};
    std::thread serving([&] { broker.Run(stop); });
    const std::string address = "127.0.0.1:" + std::to_string(broker.Port());
    setenv("ZARN_STEAM_BROKER", address.c_str(), 1);
    setenv("ZARN_STEAM_USER_ID", std::to_string(kHostUser).c_str(), 1);
    const bool started = steam::Init();
    std::vector<std::unique_ptr<steam::internal::BrokerLink>> others;
    {
        Hosted none(0);
        Hosted banned(kBanned);
        const std::vector<LobbyManager*> managers = {&none.Manager(), &banned.Manager()};
        const bool hosting = started && Frames(managers, [&] {
                                 return none.Manager().GetState() == LobbyState_InLobby &&
                                        banned.Manager().GetState() == LobbyState_InLobby;
                             });
        for (uint64_t user = kHostUser + 1; hosting && user <= kHostUser + 3; ++user)
        {
            others.push_back(steam::internal::BrokerLink::Open(address, user, "member", error));
            if (others.back() == nullptr)
                break;
            others.back()->JoinLobby(1, none.Manager().GetLobbyEndpoint().GetSteamID());
            others.back()->JoinLobby(2, banned.Manager().GetLobbyEndpoint().GetSteamID());
        }
        const bool joined = hosting && others.size() == 3 && others.back() != nullptr && Frames(managers, [&] {
                                for (const auto& other : others)
                                {
                                    std::vector<steam::internal::LinkCallback> ignored;
                                    other->TakeCallbacks(ignored);
                                }
                                return none.Manager().GetMembers().size() == 4 &&
                                       banned.Manager().GetMembers().size() == 4;
                            });
        if (!joined)
            state.SkipWithError("the lobbies did not fill");
        else if (banned.Manager().GetBannedList().size() != kBanned)
            state.SkipWithError("the banned list did not load");
        Hosted* hosted[2] = {&none, &banned};
        double idle[2] = {0, 0};
        double reread[2] = {0, 0};
        for (auto _ : state)
        {
            if (!joined)
                break;
            for (int which = 0; which < 2; ++which)
            {
                LobbyManager_Steam& manager = hosted[which]->Manager();
                double start = ThreadSeconds();
                manager.Update();
                idle[which] += ThreadSeconds() - start;
                // A member change, as the lobby chat reports one: the next update reads the members again.
                const uint64_t lobby = manager.GetLobbyEndpoint().GetSteamID();
                steam::PostCallbackRecord(steam::LobbyChatUpdate_t{lobby, kHostUser + 1, kHostUser + 1, 1});
                steam::RunCallbacks();
                start = ThreadSeconds();
                manager.Update();
                reread[which] += ThreadSeconds() - start;
                hosted[which]->Drain();
            }
        }
        const double frames = double(state.iterations());
        if (joined && frames > 0)
        {
            state.counters["idle_none_ns"] = idle[0] / frames * 1e9;
            state.counters["idle_banned_ns"] = idle[1] / frames * 1e9;
            state.counters["reread_none_ns"] = reread[0] / frames * 1e9;
            state.counters["reread_banned_ns"] = reread[1] / frames * 1e9;
            state.counters["idle_ratio"] = idle[0] > 0 ? idle[1] / idle[0] : 0.0;
            state.counters["reread_ratio"] = reread[0] > 0 ? reread[1] / reread[0] : 0.0;
        }
    }
    others.clear();
    steam::Shutdown();
    stop = true;
    serving.join();
    unsetenv("ZARN_STEAM_BROKER");
    unsetenv("ZARN_STEAM_USER_ID");
}
BENCHMARK(BM_HostUpdateFourMembersBannedAgainstNone)->Iterations(20000);

} // namespace
