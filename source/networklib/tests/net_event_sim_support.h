#pragma once
// A simulation inside a recorded network game whose room is known, so that its network managers exist, with
// entities that scripts spawn networked: what the effect and combat event tests run their events in.

#include "support/recording_game_client.h"
#include "simlib/tests/lua_test_support.h"

#include "game/components/network_component.h"
#include "game/components/network_component_lua_proxy.h"
#include "networklib/network_manager.h"
#include "simlib/entity.h"
#include "simlib/entity_manager.h"
#include "simlib/network_entity_manager.h"
#include "systemlib/tests/main_log_capture.h"

#include <memory>
#include <string>

namespace eventtest
{

class NetworkGame : public luatest::TestGame
{
public:
    cNetworkManager* GetNetworkManager() const override { return manager; }
    cSimulation* GetSimulation() const override { return simulation; }
    cNetworkManager* manager = nullptr;
    cSimulation* simulation = nullptr;
};

class NetworkedSimulation : public cSimulation
{
public:
    explicit NetworkedSimulation(cSimulationGame* game) : cSimulation(game)
    {
        GetEntityManager()->GetComponentFactory().RegisterPool<cNetworkComponent>(32);
        GetEntityManager()->CreateUpdateList(cNetworkComponent::ComponentID());
    }
    void RegisterLua() override { RegisterNetworkComponentLua(GetLuaState()); }
};

// Prefabs: "plain" has no Network component; every other name is a networked entity whose Ents table carries
// its GUID and name, as the game's entity tables do.
inline const char* kEventScript = R"lua(
function PushEntityEvent() end
function RemoveEntity() end
function OnEntityWake() end
function OnEntitySleep() end
function NetworkSerialize() end
function NetworkDeserialize() end
function SpawnPrefabFromSim(name, isHost, flag)
    local e = TheSim:CreateEntity()
    e:SetPrefabName(name)
    if name ~= "plain" then e:AddNetwork():SetTypeClientAuth() end
    local guid = e:GetGUID()
    Ents[guid].GUID = guid
    Ents[guid].prefab = name
    return e
end
)lua";

class EventSimTest : public luatest::DataFolderTest
{
protected:
    void SetUp() override
    {
        DataFolderTest::SetUp();
        mLog = std::make_unique<systemlibtest::MainLogCapture>();
        mGame.manager = &mNetwork;
        gNetworkManager = &mNetwork;
    }
    void TearDown() override
    {
        mSimulation.reset();
        mNetwork.EndGame();
        gNetworkManager = nullptr;
        cSimulation::ClearLuaError();
        DataFolderTest::TearDown();
    }

    // In a recorded game of the room, the scripts (kEventScript and the extra text) run.
    bool Start(const std::string& extra = "", bool host = true)
    {
        mClient = zarntest::EnterRecordedGame(mNetwork, host);
        mNetwork.AdoptRoomSimSeqNr(7);
        mData.Write("scripts/main.lua", std::string(luatest::kRecordingEntryPoints) + kEventScript + extra);
        mSimulation = std::make_unique<NetworkedSimulation>(&mGame);
        mGame.simulation = mSimulation.get();
        if (!mSimulation->Reset() || mSimulation->GetNetworkEntityManager() == nullptr)
            return false;
        // GUID 0 stands for no entity in the events: the first entity takes it and is never used.
        return Spawn("plain") != nullptr;
    }
    std::string Run(const std::string& code) { return luatest::Run(mSimulation->GetLuaState(), code); }
    lua_State* Lua() const { return mSimulation->GetLuaState(); }
    cEntity* Spawn(const char* prefab = "hero") { return mSimulation->SpawnPrefab(prefab, false); }
    // Lines of the main log holding the text.
    size_t Logged(const std::string& text) const { return mLog->CountContaining(text); }
    static EntityID NetID(const cEntity* entity)
    {
        return entity != nullptr && entity->GetNetworkComponent() != nullptr ? entity->GetNetworkComponent()->GetEntityID()
                                                                             : EntityID();
    }

    std::unique_ptr<systemlibtest::MainLogCapture> mLog;
    cNetworkManager mNetwork;
    NetworkGame mGame;
    std::shared_ptr<zarntest::RecordingGameClient> mClient;
    std::unique_ptr<NetworkedSimulation> mSimulation;
};

} // namespace eventtest
