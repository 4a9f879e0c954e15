// A hundred received events applied in one pass of the event manager (each found by its entity, its entity's
// GUID looked up and its Lua handler called) against the same handler called a hundred times from a Lua loop, in
// one benchmark so that both figures come from the same run: the pass at most 1.5 times the loop (counter
// "ratio"). Beside it the handler called a hundred times from the engine, each call protected as every call into
// the scripts is (counter "ratio_to_engine_calls"). The blob is decoded outside the timing; the events are
// DeathStat events of one entity, measured with two handlers (below): with the one that does next to nothing the
// ratio is the pass's fixed cost over a bare Lua call, of which a C call into Lua alone is about 1.3.
// Times are the thread's processor time, so that waits for a processor on a shared machine are not counted.

#include "game/components/network_component.h"
#include "networklib/network_event.h"
#include "networklib/network_event_entities.h"
#include "networklib/network_event_manager.h"
#include "networklib/network_event_presentation.h"
#include "networklib/network_manager.h"
#include "simlib/entity.h"
#include "simlib/network_entity_manager.h"
#include "simlib/simulation.h"
#include "simlib/simulation_game.h"
#include "support/networked_simulation.h"
#include "support/recording_game_client.h"
#include "support/test_support.h"
#include "thread_clock.h"
#include "zarn_sys/file_system.h"
#include "zarn_sys/init_sys.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

namespace
{

constexpr int kEvents = 100;

const char kScripts[] = R"lua(
Updaters = { WallUpdate = function(dt) end, Update = function(dt) end }
function PostPhysicsWallUpdate(dt) end
function PostUpdate() end
function CameraUpdate(dt) end
function DisplayError(text) end
function Start() end
function PushEntityEvent() end
function RemoveEntity() end
function OnEntityWake() end
function OnEntityBecameLocal() end
function OnEntityBecameRemote() end
function OnEntityPermanentFlagsChanged() end
function OnEntitySleep() end
function NetworkSerialize() end
function NetworkDeserialize() end
function SpawnPrefabFromSim(name)
    local e = TheSim:CreateEntity()
    e:AddNetwork():SetTypeClientAuth()
    return e
end
function Direct(guid, n) for i = 1, n do HandleNetEventDeathStat(guid) end end
)lua";

// The handlers measured: one that does next to nothing, so that the pass's own cost shows whole, and one that
// does what a death statistic does in a game's scripts: finds the entity, counts the death under its prefab and
// tells the interface's listeners.
const char* const kHandlers[] = {
    R"lua(
deaths = 0
function HandleNetEventDeathStat(guid) deaths = deaths + guid end
)lua",
    R"lua(
seen = {}
deaths = {}
listeners = { function(stat) stat.shown = true end }
function HandleNetEventDeathStat(guid)
    local ent = seen[guid]
    if ent == nil then
        ent = { prefab = "hero", GUID = guid }
        seen[guid] = ent
    end
    local count = (deaths[ent.prefab] or 0) + 1
    deaths[ent.prefab] = count
    local stat = { prefab = ent.prefab, count = count }
    for _, listener in ipairs(listeners) do listener(stat) end
end
)lua",
};

// Every entity the simulation knows is the sender's.
class SenderEntities final : public NetworkEventEntities
{
public:
    explicit SenderEntities(cSimulationGame* game) : mEntities(MakeSimulationEventEntities(game)) {}
    bool Find(EntityID entity, NetworkEventEntity& out) const override
    {
        if (!mEntities->Find(entity, out))
            return false;
        out.owner = 1;
        return true;
    }

private:
    std::unique_ptr<NetworkEventEntities> mEntities;
};

// One Events blob of the room holding the events, numbered from first.
std::vector<uint8_t> BlobOf(EntityID entity, uint16_t first)
{
    std::vector<uint8_t> blob = {0x00, 0x07, uint8_t(kEvents)};
    for (int i = 0; i < kEvents; ++i)
    {
        DeathStatEvent event(entity);
        event.Initialize(uint16_t(first + i), 0);
        blob.insert(blob.end(), event.GetData().begin(), event.GetData().end());
    }
    return blob;
}

void Receive(NetworkEventManager& manager, std::vector<uint8_t> bytes)
{
    NetEvent event = NetEvent::CreateBlobDataUpdated(1, BlobID(11), std::move(bytes));
    event.mClientID = 1;
    manager.HandleNetEvent(event);
}

void BM_HundredReceivedEventsAgainstTheirHandlersCalledFromLua(benchmark::State& state)
{
    zarn::InitSys();
    zarn::UnmountAll();
    zarntest::TempDir data;
    data.Write("scripts/main.lua", std::string(kScripts) + kHandlers[state.range(0)]);
    zarn::MountDirectory(data.Str().c_str(), nullptr, false);
    {
        cNetworkManager network;
        zarntest::NetworkGameOf<> game;
        game.manager = &network;
        network.SetGame(&game);
        gNetworkManager = &network;
        zarntest::EnterRecordedGame(network, true);
        network.AdoptRoomSimSeqNr(7);
        auto simulation = std::make_unique<zarntest::NetworkedSimulation>(&game);
        game.simulation = simulation.get();
        if (!simulation->Reset())
        {
            state.SkipWithError("the scripts did not start");
            return;
        }
        simulation->SpawnPrefab("placeholder", false);
        cEntity* entity = simulation->SpawnPrefab("hero", false);
        const EntityID id = entity->GetNetworkComponent()->GetEntityID();
        auto client = std::make_shared<zarntest::RecordingNetworkClient>(true);
        NetworkEventManager manager(client, nullptr, 7, &game, SystemNetClock(), std::make_unique<SenderEntities>(&game));
        manager.SetReadyForRemoteData(true);
        lua_State* L = simulation->GetLuaState();
        uint16_t first = 1;
        double applySeconds = 0.0;
        double directSeconds = 0.0;
        double engineSeconds = 0.0;
        for (auto _ : state)
        {
            state.PauseTiming();
            Receive(manager, BlobOf(id, first));
            first = uint16_t(first + kEvents);
            state.ResumeTiming();
            const double start = ThreadSeconds();
            manager.ApplyRemoteEvents();
            const double middle = ThreadSeconds();
            lua_getglobal(L, "Direct");
            lua_pushinteger(L, lua_Integer(entity->GetGUID()));
            lua_pushinteger(L, kEvents);
            simulation->CallLua(2, 0);
            const double end = ThreadSeconds();
            for (int i = 0; i < kEvents; ++i)
            {
                lua_getglobal(L, "HandleNetEventDeathStat");
                lua_pushinteger(L, lua_Integer(entity->GetGUID()));
                simulation->CallLua(1, 0);
            }
            const double after = ThreadSeconds();
            applySeconds += middle - start;
            directSeconds += end - middle;
            engineSeconds += after - end;
            state.PauseTiming();
            // The sender's blob moves on: the applied events leave at the next pass.
            Receive(manager, {});
            manager.ApplyRemoteEvents();
            state.ResumeTiming();
        }
        const double rounds = double(state.iterations());
        state.counters["apply_us"] = applySeconds / rounds * 1e6;
        state.counters["direct_us"] = directSeconds / rounds * 1e6;
        state.counters["engine_us"] = engineSeconds / rounds * 1e6;
        state.counters["ratio"] = directSeconds > 0 ? applySeconds / directSeconds : 0.0;
        state.counters["ratio_to_engine_calls"] = engineSeconds > 0 ? applySeconds / engineSeconds : 0.0;
        simulation.reset();
        game.simulation = nullptr;
        network.EndGame();
        gNetworkManager = nullptr;
    }
    zarn::UnmountAll();
}
BENCHMARK(BM_HundredReceivedEventsAgainstTheirHandlersCalledFromLua)
    ->ArgName("handler_does_work")
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMicrosecond);

} // namespace
