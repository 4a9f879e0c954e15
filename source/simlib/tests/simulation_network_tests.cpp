// The simulation in a network game: when its three network managers are made and replaced, the order in
// which they receive events and the remote-data switch, the scripts' network passes of a frame and of a tick,
// and the spawning of prefabs that the replicated-entity manager numbers.

#include "lua_test_support.h"
#include "network_simulation_fixture.h"
#include "support/recording_game_client.h"

#include "game/components/network_component.h"
#include "game/components/network_component_lua_proxy.h"
#include "networklib/network_event_manager.h"
#include "networklib/network_event_sound.h"
#include "networklib/network_lua_table.h"
#include "networklib/network_manager.h"
#include "networklib/network_sole_occupants.h"
#include "simlib/entity.h"
#include "simlib/entity_manager.h"
#include "simlib/network_entity_manager.h"
#include "simlib/simulation_host_state_scripts.h"
#include "zarn/system_event.h"

#include <memory>
#include <string>

namespace
{

using luatest::NetworkedSimulation;
using luatest::NetworkGame;

const char* kNetworkScript = R"lua(
serialized, deserialized = 0, 0
function PushEntityEvent() end
function RemoveEntity() end
function OnEntityWake() end
function OnEntitySleep() end
function OnEntityBecameLocal() end
function OnEntityBecameRemote() end
function OnEntityPermanentFlagsChanged() end
function NetworkSerialize() serialized = serialized + 1 end
function NetworkDeserialize() deserialized = deserialized + 1 end
function SpawnPrefabFromSim(name, isHost, flag)
    spawnArgs = string.format("%s %s %s", name, tostring(isHost), tostring(flag))
    if name == "nothing" then return nil end
    if name == "number" then return 42 end
    local e = TheSim:CreateEntity()
    if name ~= "plain" then e:AddNetwork():SetTypeClientAuth() end
    return e
end
)lua";

class SimulationNetworkTest : public luatest::DataFolderTest
{
protected:
    void SetUp() override
    {
        DataFolderTest::SetUp();
        mGame.manager = &mNetwork;
    }
    void TearDown() override
    {
        mSimulation.reset();
        cSimulation::ClearLuaError();
        DataFolderTest::TearDown();
    }

    void EnterGame(uint16_t sequence, bool host = true)
    {
        zarntest::EnterRecordedGame(mNetwork, host);
        mNetwork.AdoptRoomSimSeqNr(sequence);
    }
    bool Start(const std::string& extra = "")
    {
        mData.Write("scripts/main.lua", std::string(luatest::kRecordingEntryPoints) + kNetworkScript + extra);
        mSimulation = std::make_unique<NetworkedSimulation>(&mGame);
        return mSimulation->Reset();
    }
    std::string Run(const std::string& code) { return luatest::Run(mSimulation->GetLuaState(), code); }
    bool HasManagers() const
    {
        return mSimulation->GetNetworkEntityManager() != nullptr && mSimulation->GetNetworkEventManager() != nullptr &&
               mSimulation->GetNetworkSoleOccupants() != nullptr;
    }
    bool NoManagers() const
    {
        return mSimulation->GetNetworkEntityManager() == nullptr && mSimulation->GetNetworkEventManager() == nullptr &&
               mSimulation->GetNetworkSoleOccupants() == nullptr;
    }

    cNetworkManager mNetwork;
    NetworkGame mGame;
    std::unique_ptr<NetworkedSimulation> mSimulation;
};

TEST_F(SimulationNetworkTest, ManagersAreMadeOnlyInANetworkGameWithAKnownRoom)
{
    struct Case
    {
        const char* what;
        bool client;
        bool room;
        bool managers;
    };
    const Case cases[] = {
        {"no network game", false, false, false},
        {"a room but no game", false, true, false},
        {"a game before its first room", true, false, false},
        {"a game with a room", true, true, true},
    };
    for (const Case& row : cases)
    {
        cNetworkManager network;
        mGame.manager = &network;
        if (row.client)
            zarntest::EnterRecordedGame(network);
        if (row.room)
            network.AdoptRoomSimSeqNr(7);
        ASSERT_TRUE(Start()) << row.what;
        EXPECT_EQ(HasManagers(), row.managers) << row.what;
        if (!row.managers)
        {
            EXPECT_TRUE(NoManagers()) << row.what;
        }
        else
        {
            EXPECT_EQ(mSimulation->GetNetworkEntityManager()->GetSimSeqNr(), 7u);
            EXPECT_EQ(mSimulation->GetNetworkEventManager()->GetSimSeqNr(), 7u);
            EXPECT_EQ(mSimulation->GetNetworkSoleOccupants()->GetSimSeqNr(), 7u);
        }
        mSimulation.reset();
    }
    // Without any network manager the simulation runs as outside a network game.
    mGame.manager = nullptr;
    ASSERT_TRUE(Start());
    mSimulation->StartNetwork();
    EXPECT_TRUE(NoManagers());
}

TEST_F(SimulationNetworkTest, StartNetworkReplacesTheManagersOnlyForANewRoom)
{
    ASSERT_TRUE(Start());
    EXPECT_TRUE(NoManagers());
    EnterGame(3);
    mSimulation->StartNetwork();
    ASSERT_TRUE(HasManagers()) << "the network manager starts the network of an existing simulation";

    // Marks on the first room's managers show whether they survive.
    mSimulation->SetNetworkBlobsEnabled(true);
    mSimulation->StartNetwork();
    EXPECT_TRUE(mSimulation->GetNetworkEntityManager()->IsReadyForRemoteData()) << "same room, same managers";
    EXPECT_TRUE(mSimulation->GetNetworkEventManager()->IsReadyForRemoteData());
    EXPECT_TRUE(mSimulation->GetNetworkSoleOccupants()->IsReadyForRemoteData());

    mNetwork.AdoptRoomSimSeqNr(4);
    mSimulation->StartNetwork();
    ASSERT_TRUE(HasManagers());
    EXPECT_EQ(mSimulation->GetNetworkEntityManager()->GetSimSeqNr(), 4u);
    EXPECT_EQ(mSimulation->GetNetworkEventManager()->GetSimSeqNr(), 4u);
    EXPECT_EQ(mSimulation->GetNetworkSoleOccupants()->GetSimSeqNr(), 4u);
    EXPECT_FALSE(mSimulation->GetNetworkEntityManager()->IsReadyForRemoteData()) << "a new room starts gated";
    EXPECT_FALSE(mSimulation->GetNetworkEventManager()->IsReadyForRemoteData());
    EXPECT_FALSE(mSimulation->GetNetworkSoleOccupants()->IsReadyForRemoteData());

    mSimulation->SetNetworkBlobsEnabled(false);
    EXPECT_FALSE(mSimulation->GetNetworkEntityManager()->IsReadyForRemoteData());
}

TEST_F(SimulationNetworkTest, EventsReachTheEntityAndEventManagers)
{
    EnterGame(1);
    ASSERT_TRUE(Start());
    ASSERT_TRUE(HasManagers());
    // The replicated-entity manager answers a machine that joins with a reader of its blobs.
    NetEvent second;
    second.mType = NetEventType_Error;
    mSimulation->OnNetEvent(NetEvent::CreateClientAdded(2));
    mSimulation->OnNetEvent(second);
    EXPECT_EQ(mSimulation->GetNetworkEntityManager()->GetRemoteBlobManagers().count(2), 1u);

    // Another machine's Events blob reaches the event manager too, once its gate is open.
    mSimulation->SetNetworkBlobsEnabled(true);
    PlaySoundEvent sound;
    sound.Initialize(1, 0);
    std::vector<uint8_t> blob = {0, 1, 1};
    blob.insert(blob.end(), sound.GetData().begin(), sound.GetData().end());
    NetEvent update = NetEvent::CreateBlobDataUpdated(1, BlobID(19), blob);
    update.mClientID = 2;
    mSimulation->OnNetEvent(update);
    const auto& senders = mSimulation->GetNetworkEventManager()->GetRemoteLists();
    ASSERT_EQ(senders.size(), 1u);
    EXPECT_EQ(senders.at(2)->GetEntries().size(), 1u);
}

TEST_F(SimulationNetworkTest, NetworkPassesRunOnlyWithManagers)
{
    ASSERT_TRUE(Start());
    EXPECT_TRUE(mSimulation->Update(cSimulation::kTickSeconds, false, false));
    EXPECT_EQ(Run("return serialized, deserialized"), "0|0") << "no network game, no network passes";

    mSimulation.reset();
    EnterGame(1);
    ASSERT_TRUE(Start());
    // Behind the open gate the event manager's update rewrites its one blob: one blob write a tick.
    const auto client = std::static_pointer_cast<zarntest::RecordingGameClient>(mNetwork.GetClient().lock());
    mSimulation->GetNetworkEventManager()->QueueEvent(std::make_unique<PlaySoundEvent>());
    mSimulation->SetNetworkBlobsEnabled(true);
    const auto blobWrites = [&]
    { return client->recorder.GetCalls(zarntest::RecordingNetworkClient::Op::SetBlobData).size(); };
    // One tick: the frame's pass, the tick's pass, then the frame's serialisation.
    EXPECT_TRUE(mSimulation->Update(cSimulation::kTickSeconds, false, false));
    EXPECT_EQ(Run("return serialized, deserialized"), "1|2");
    EXPECT_EQ(blobWrites(), 1u);

    // No tick: only the frame's deserialisation.
    EXPECT_TRUE(mSimulation->Update(0.0f, false, false));
    EXPECT_EQ(Run("return serialized, deserialized"), "1|3");
    // Three ticks: three tick passes and one serialisation.
    EXPECT_TRUE(mSimulation->Update(3 * cSimulation::kTickSeconds, false, false));
    EXPECT_EQ(Run("return serialized, deserialized"), "2|7");
    EXPECT_EQ(blobWrites(), 4u);
    EXPECT_EQ(cSimulation::GetLastLuaError(), nullptr);
}

TEST_F(SimulationNetworkTest, TheTickPassNeedsARunningGameAndNoScriptError)
{
    EnterGame(1);
    ASSERT_TRUE(Start("function Updaters.Update() if failNow then error('boom') end end"));
    // The game ended under the managers: the tick no longer updates or reads them, the frame still does.
    mNetwork.EndGame();
    EXPECT_TRUE(mSimulation->Update(cSimulation::kTickSeconds, false, false));
    EXPECT_EQ(Run("return serialized, deserialized"), "1|1");

    EnterGame(1);
    Run("failNow = true");
    EXPECT_TRUE(mSimulation->Update(cSimulation::kTickSeconds, false, false));
    ASSERT_NE(cSimulation::GetLastLuaError(), nullptr);
    EXPECT_EQ(Run("return serialized, deserialized"), "1|2") << "after the error only the frame's pass runs";
}

TEST_F(SimulationNetworkTest, AGameEndedByAnErrorTakesTheManagersAtTheNextFrame)
{
    struct GameWithEvents : public NetworkGame
    {
        SystemEventDispatcher* GetSystemEventDispatcher() const override { return &systemEvents; }
        mutable SystemEventDispatcher systemEvents;
    } game;
    game.manager = &mNetwork;
    EnterGame(3);
    mData.Write("scripts/main.lua", std::string(luatest::kRecordingEntryPoints) + kNetworkScript);
    mSimulation = std::make_unique<NetworkedSimulation>(&game);
    game.simulation = mSimulation.get();
    ASSERT_TRUE(mSimulation->Reset());
    ASSERT_TRUE(HasManagers());
    // Sent from inside a network call, perhaps a manager's own: the managers stay for the rest of it.
    game.systemEvents.Dispatch(NetworkErrorSystemEvent(NetworkError_DisconnectedFromHost, "Details TODO", false, true));
    EXPECT_TRUE(HasManagers());
    mNetwork.EndGame();
    EXPECT_TRUE(mSimulation->Update(cSimulation::kTickSeconds, false, false));
    EXPECT_TRUE(NoManagers());
    // A new game may number its first room as the ended one did: it gets managers of its own.
    EnterGame(3);
    mSimulation->StartNetwork();
    EXPECT_TRUE(HasManagers());
    mSimulation.reset();
    mNetwork.EndGame();
}

TEST_F(SimulationNetworkTest, TheNetworkManagersFrameReachesTheSimulationOnceTheRoomIsKnown)
{
    ASSERT_TRUE(Start("updates = 0\n"
                      "function OnNetworkUpdate() updates = updates + 1 if failNow then error('boom') end end"));
    mGame.simulation = mSimulation.get();
    mNetwork.SetGame(&mGame);
    mNetwork.Update();
    EXPECT_EQ(Run("return updates"), "0") << "outside a game the scripts hear nothing";

    const std::shared_ptr<zarntest::RecordingGameClient> client = zarntest::EnterRecordedGame(mNetwork, false);
    const NetEvent added = NetEvent::CreateClientAdded(3);
    const NetEvent removed = NetEvent::CreateClientRemoved(3);
    client->frames.push_back({added});
    mNetwork.Update();
    EXPECT_EQ(Run("return updates"), "1");
    EXPECT_TRUE(NoManagers()) << "before its first room the simulation takes no events";

    mNetwork.AdoptRoomSimSeqNr(2);
    mSimulation->StartNetwork();
    ASSERT_TRUE(HasManagers());
    // The replicated-entity manager follows the machines that come and go.
    client->frames.push_back({added});
    mNetwork.Update();
    EXPECT_EQ(mSimulation->GetNetworkEntityManager()->GetRemoteBlobManagers().count(3), 1u);
    client->frames.push_back({removed});
    mNetwork.Update();
    EXPECT_EQ(mSimulation->GetNetworkEntityManager()->GetRemoteBlobManagers().count(3), 0u);
    EXPECT_EQ(Run("return updates"), "3");

    // A script error: the next frame takes a client out of its game, once, and calls the scripts no more.
    Run("failNow = true");
    mNetwork.Update();
    ASSERT_NE(cSimulation::GetLastLuaError(), nullptr);
    EXPECT_TRUE(mNetwork.IsInGame());
    mNetwork.Update();
    EXPECT_FALSE(mNetwork.IsInGame());
    EXPECT_TRUE(client->left);
    EXPECT_EQ(Run("return updates"), "4");

    // A host keeps its game and stops calling the scripts.
    zarntest::EnterRecordedGame(mNetwork, true);
    mNetwork.Update();
    EXPECT_TRUE(mNetwork.IsInGame());
    EXPECT_EQ(Run("return updates"), "4");
    mNetwork.EndGame();
}

TEST_F(SimulationNetworkTest, ThePassesCloseTheStreamsOfBoundEntities)
{
    EnterGame(1);
    ASSERT_TRUE(Start());
    cEntity* entity = mSimulation->SpawnPrefab("hero", false);
    ASSERT_NE(entity, nullptr);
    cNetworkComponent* network = entity->GetNetworkComponent();
    ASSERT_NE(network, nullptr);

    network->StartSerialization();
    EXPECT_TRUE(mSimulation->Update(0.0f, false, false));
    EXPECT_TRUE(network->IsSerializing()) << "no tick, no serialisation";
    EXPECT_TRUE(mSimulation->Update(cSimulation::kTickSeconds, false, false));
    EXPECT_FALSE(network->IsSerializing());

    // A retired entity releases its EntityID, and the manager lets it go.
    const EntityID id = network->GetEntityID();
    cNetworkEntityManager* replicated = mSimulation->GetNetworkEntityManager();
    EXPECT_EQ(replicated->GetEntity(id), entity);
    EXPECT_EQ(replicated->GetEntities().count(id), 1u);
    entity->Retire();
    EXPECT_FALSE(network->GetEntityID().IsValid());
    EXPECT_EQ(replicated->GetEntity(id), nullptr);
    EXPECT_TRUE(replicated->GetBindings().empty());
    EXPECT_EQ(replicated->GetEntities().count(id), 0u) << "the replication record goes too";
    EXPECT_TRUE(mSimulation->Update(cSimulation::kTickSeconds, false, false));
    EXPECT_EQ(cSimulation::GetLastLuaError(), nullptr);
}

TEST_F(SimulationNetworkTest, SpawnedNetworkedEntitiesAreRegisteredAsLocal)
{
    EnterGame(1, false);
    ASSERT_TRUE(Start());
    cNetworkEntityManager* replicated = mSimulation->GetNetworkEntityManager();
    ASSERT_NE(replicated, nullptr);

    cEntity* first = mSimulation->SpawnPrefab("hero", true);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(Run("return spawnArgs"), "hero false true") << "isHost is the network manager's answer";
    cEntity* second = mSimulation->SpawnPrefab("hero", false);
    ASSERT_NE(second, nullptr);
    const EntityID firstID = first->GetNetworkComponent()->GetEntityID();
    const EntityID secondID = second->GetNetworkComponent()->GetEntityID();
    EXPECT_TRUE(firstID.IsValid());
    EXPECT_NE(firstID, secondID);
    EXPECT_EQ(secondID.GetOwner(), ClientID(1)) << "an EntityID names the machine that made it";
    EXPECT_EQ(replicated->GetEntity(secondID), second);
    EXPECT_TRUE(second->GetNetworkComponent()->IsLocal());

    // Results that are no entity, and entities without a Network component, register nothing.
    for (const char* name : {"nothing", "number", "plain"})
    {
        cEntity* entity = mSimulation->SpawnPrefab(name, false);
        EXPECT_EQ(entity != nullptr, std::string(name) == "plain") << name;
    }
    EXPECT_EQ(replicated->GetBindings().size(), 2u);

    // An entity a peer made is not numbered here.
    cEntity* remote = mSimulation->SpawnNetworkPrefab("hero", false, false);
    ASSERT_NE(remote, nullptr);
    EXPECT_EQ(remote->GetNetworkComponent()->GetEntityID().Value(), 0u);
    EXPECT_EQ(replicated->GetBindings().size(), 2u);
    EXPECT_EQ(cSimulation::GetLastLuaError(), nullptr);

    // The scripts may retire what they spawned before it comes back: it has left the network.
    mSimulation.reset();
    ASSERT_TRUE(Start("local spawn = SpawnPrefabFromSim "
                      "function SpawnPrefabFromSim(...) local e = spawn(...) e:Retire() return e end"));
    replicated = mSimulation->GetNetworkEntityManager();
    EXPECT_EQ(mSimulation->SpawnPrefab("hero", false), nullptr);
    EXPECT_TRUE(replicated->GetBindings().empty());
    cEntity* retired = mSimulation->GetEntityManager()->CreateEntity();
    cNetworkComponent* network = mSimulation->GetEntityManager()->GetOrCreateComponent<cNetworkComponent>(retired);
    ASSERT_NE(network, nullptr);
    retired->Retire();
    EXPECT_FALSE(replicated->RegisterLocalEntity(zarn::NetworkType::ClientAuth, "hero", retired).IsValid());
    EXPECT_EQ(network->GetEntityID().Value(), 0u);
}

TEST_F(SimulationNetworkTest, OutsideANetworkGameSpawningRegistersNothing)
{
    ASSERT_TRUE(Start());
    cEntity* entity = mSimulation->SpawnPrefab("hero", false);
    ASSERT_NE(entity, nullptr);
    EXPECT_EQ(Run("return spawnArgs"), "hero true false") << "without a network game this machine hosts";
    EXPECT_EQ(entity->GetNetworkComponent()->GetEntityID().Value(), 0u);
    // TheSim's row goes the same way.
    EXPECT_EQ(Run("return type(TheSim:SpawnPrefab('hero'))"), "number");
}

TEST_F(SimulationNetworkTest, TheSimSpawnRowRegistersInANetworkGame)
{
    EnterGame(9);
    ASSERT_TRUE(Start());
    const std::string guid = Run("return TheSim:SpawnPrefab('hero')");
    cEntity* entity = mSimulation->GetEntityManager()->FindEntity(uint32_t(std::stoul(guid)));
    ASSERT_NE(entity, nullptr);
    const EntityID first = entity->GetNetworkComponent()->GetEntityID();
    EXPECT_TRUE(first.IsValid());
    // From a coroutine the scripts run on its own thread, and the entity is registered all the same.
    const std::string fromCoroutine = Run("return coroutine.wrap(function() return TheSim:SpawnPrefab('hero') end)()");
    entity = mSimulation->GetEntityManager()->FindEntity(uint32_t(std::stoul(fromCoroutine)));
    ASSERT_NE(entity, nullptr);
    EXPECT_TRUE(entity->GetNetworkComponent()->GetEntityID().IsValid());
    EXPECT_NE(entity->GetNetworkComponent()->GetEntityID(), first);
}

// The host state's link to the simulation: the replicated-entity layer counts only once the room's managers
// exist, and a new run of the host reaches "OnNetworkClientStartRun" with empty tables for missing parameters.
TEST_F(SimulationNetworkTest, TheHostStateSeesTheEntityLayerOnceTheRoomsManagersExist)
{
    cSimulationHostStateScripts scripts([this] { return mSimulation.get(); });
    EXPECT_FALSE(scripts.HasNetworkEntityManager());
    scripts.CallStartRun(0, nullptr, nullptr);
    ASSERT_TRUE(Start());
    EXPECT_FALSE(scripts.HasNetworkEntityManager());
    EnterGame(3, false);
    mSimulation->StartNetwork();
    EXPECT_TRUE(scripts.HasNetworkEntityManager());
}

TEST_F(SimulationNetworkTest, TheHostsNewRunReachesTheScripts)
{
    ASSERT_TRUE(Start(R"lua(
function OnNetworkClientStartRun(mode, run, quest)
    local keys = 0
    for _ in pairs(quest) do keys = keys + 1 end
    started = string.format("%d %s %d", mode, tostring(run.biome), keys)
end
)lua"));
    cSimulationHostStateScripts scripts([this] { return mSimulation.get(); });
    auto run = NetworkLuaTable::Create();
    run->SetValue("biome", std::make_unique<NetworkLuaTableIntValue>(4));
    scripts.CallStartRun(1, run.get(), nullptr);
    EXPECT_EQ(Run("return started"), "1 4 0");
}

} // namespace
