#pragma once
// A simulation inside a recorded network game whose room is known, so that its network managers exist, with
// entities that scripts spawn networked: what the effect and combat event tests run their events in.

#include "support/recording_game_client.h"
#include "simlib/tests/lua_test_support.h"
#include "simlib/tests/network_simulation_fixture.h"

#include "game/components/network_component.h"
#include "networklib/network_event_entities.h"
#include "networklib/network_event_lua_proxy.h"
#include "networklib/network_event_manager.h"
#include "networklib/network_manager.h"
#include "networklib/network_player_makers.h"
#include "networklib/network_player_manager.h"
#include "simlib/entity.h"
#include "simlib/entity_manager.h"
#include "simlib/network_entity_manager.h"
#include "systemlib/tests/main_log_capture.h"

#include <map>
#include <memory>
#include <optional>
#include <vector>
#include <string>

namespace eventtest
{

using NetworkGame = luatest::NetworkGame;

// The event tests' scripts spawn more entities than the simulation tests', and reach TheNetEvent.
class NetworkedSimulation final : public zarntest::NetworkedSimulation
{
public:
    explicit NetworkedSimulation(cSimulationGame* game)
        : zarntest::NetworkedSimulation(game, 32, &RegisterNetworkEventProxyLua)
    {
    }
};

// Prefabs: "plain" has no Network component; every other name is a networked entity whose Ents table carries
// its GUID and name, as the game's entity tables do.
inline const char* kEventScript = R"lua(
function PushEntityEvent() end
function RemoveEntity() end
function OnEntityWake() end
function OnEntityBecameLocal() end
function OnEntityBecameRemote() end
function OnEntityPermanentFlagsChanged() end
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

// Every handler of the effect and combat events records its call, arguments described, in "handled" and returns
// "handlerResult"; Handled() gives the calls one a line and forgets them.
inline const char* kRecordingHandlers = R"lua(
handled = {}
handlerResult = 0
function Describe(v)
    if type(v) == "table" and v.prefab ~= nil then return "<" .. v.prefab .. ">" end
    if type(v) == "table" then
        local keys = {}
        for k in pairs(v) do keys[#keys + 1] = k end
        local function name(k) return type(k) == "table" and Describe(k) or tostring(k) end
        table.sort(keys, function(a, b) return name(a) < name(b) end)
        local parts = {}
        for _, k in ipairs(keys) do parts[#parts + 1] = name(k) .. "=" .. Describe(v[k]) end
        return "{" .. table.concat(parts, ",") .. "}"
    end
    if math.type(v) == "float" then return string.format("%.5g", v) end
    return tostring(v)
end
local names = {"FXAttach", "FXDetach", "FXDeath", "FXHit", "FXScorchMark", "HitShudderStart", "HitShudderStop",
    "ParticlesStart", "ParticlesStop", "ParticlesOneShotAtPosition", "EffectStart", "SGRunStopAutogen",
    "PlayGroundImpact", "ApplyDamage", "ApplyHeal", "ApplyPower", "ApplyPowerChargedDamage", "SetupProjectile",
    "PushHitBoxInvincibleEventOnEntity", "Kill", "HitStreakUpdate", "HitStreakKilled", "HitStreakDecay",
    "PlaySound", "PlaySoundData", "PlayCountedSound", "PlayWindowedSound", "PlaySoundWithParams", "KillSound",
    "SetSoundInstanceParam", "EntityTeardownFunction", "GenerateLoot", "SpawnLocalEntity", "RequestSpawnCurrency",
    "SpawnCurrency", "PushEventOnMinimalEntity", "PushEventOnOwnerEntity", "PlayCinematic", "SpawnCharmedCreature",
    "Deposit", "RequestSinglePickup", "DamageNumber", "FlickerColor", "DeathStat", "HealthBarReveal",
    "SpawnPowerPopup"}
for _, name in ipairs(names) do
    _G["HandleNetEvent" .. name] = function(...)
        local parts = {}
        for i = 1, select("#", ...) do parts[i] = Describe((select(i, ...))) end
        handled[#handled + 1] = name .. "(" .. table.concat(parts, ", ") .. ")"
        return handlerResult
    end
end
function Handled()
    local text = table.concat(handled, "\n")
    handled = {}
    return text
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
        mNetwork.SetGame(&mGame);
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
        mData.Write("scripts/main.lua",
                    std::string(luatest::kRecordingEntryPoints) + kEventScript + kRecordingHandlers + extra);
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

// The replicated entities of a machine's simulation, all of them controlled by one sender: the receiving side
// of the tests mirrors the entities the sender spawned, under the same EntityIDs.
class SenderControlledEntities final : public NetworkEventEntities
{
public:
    SenderControlledEntities(cSimulationGame* game, ClientID sender)
        : mEntities(MakeSimulationEventEntities(game)), mSender(sender)
    {
    }
    bool Find(EntityID entity, NetworkEventEntity& out) const override
    {
        if (!mEntities->Find(entity, out))
            return false;
        if (out.owner != InvalidClientID)
            out.owner = controller.value_or(mSender);
        return true;
    }
    // Another machine named as the controller of every entity, to show events the sender may not send.
    std::optional<ClientID> controller;

private:
    std::unique_ptr<NetworkEventEntities> mEntities;
    ClientID mSender;
};

// A second machine in the same process: its simulation runs the same scripts in a recorded game of its own, and
// its event manager takes the first machine's Events blobs.
class ReceivingMachine
{
public:
    ReceivingMachine() { game.manager = &network; }
    ~ReceivingMachine()
    {
        events.reset();
        simulation.reset();
        network.EndGame();
    }

    // The first machine is the sender; this one is the host when the sender is not.
    bool Start(ClientID sender = HostClientID, bool gateOpen = true)
    {
        RegisterPlayerMakers(network);
        client = zarntest::EnterRecordedGame(network, sender != HostClientID);
        network.AdoptRoomSimSeqNr(7);
        simulation = std::make_unique<NetworkedSimulation>(&game);
        game.simulation = simulation.get();
        if (!simulation->Reset() || simulation->GetNetworkEntityManager() == nullptr)
            return false;
        auto entities = std::make_unique<SenderControlledEntities>(&game, sender);
        controlled = entities.get();
        events = std::make_unique<NetworkEventManager>(std::shared_ptr<NetworkClient>(client, &client->recorder),
                                                       std::make_shared<NetLogger>(), 7, &game, SystemNetClock(),
                                                       std::move(entities));
        events->SetReadyForRemoteData(gateOpen);
        mSender = sender;
        return Spawn("plain") != nullptr;
    }
    // The entities spawned here stand for the sender's: they are numbered as the sender numbers its own.
    cEntity* Spawn(const char* prefab = "hero")
    {
        const ClientID local = client->recorder.GetLocalClientID();
        client->recorder.SetLocalClientID(mSender);
        cEntity* entity = simulation->SpawnPrefab(prefab, false);
        client->recorder.SetLocalClientID(local);
        return entity;
    }
    // The sender's entity as this machine gets it: announced by its owner, then spawned with its first data
    // (no setup data, no tags, visible, no components), under the sender's EntityID.
    cEntity* Mirror(const cEntity* sent, ClientID sender = HostClientID)
    {
        const cNetworkComponent* network = sent != nullptr ? sent->GetNetworkComponent() : nullptr;
        cNetworkEntityManager* replicated = simulation->GetNetworkEntityManager();
        if (network == nullptr || replicated == nullptr)
            return nullptr;
        const EntityID id = network->GetEntityID();
        replicated->AddOrUpdateEntity(sender, id, BlobID(100), network->GetNetworkType(), sent->GetPrefabName(), 0);
        replicated->HandleNewEntityData(sender, id, BlobID(101), {0x01, 0x00, 0x00, 0x80, 0x00});
        return replicated->GetEntity(id);
    }
    std::string Run(const std::string& code) { return luatest::Run(simulation->GetLuaState(), code); }

    // The Events blobs the sender's client last set, received from the sender, then applied, with this machine's
    // network manager as the process's while it applies them.
    void ReceiveAndApply(const zarntest::RecordingNetworkClient& sender, ClientID senderID = HostClientID)
    {
        cNetworkManager* const previous = gNetworkManager;
        gNetworkManager = &network;
        Receive(sender, senderID);
        events->ApplyRemoteEvents();
        gNetworkManager = previous;
    }
    // The Events blobs the sender's client last set, received but not yet applied.
    void Receive(const zarntest::RecordingNetworkClient& sender, ClientID senderID = HostClientID)
    {
        std::map<uint16_t, std::vector<uint8_t>> last;
        for (const auto& call : sender.GetCalls(zarntest::RecordingNetworkClient::Op::SetBlobData))
            last[call.blob] = call.bytes;
        for (const auto& [blob, bytes] : last)
        {
            NetEvent event = NetEvent::CreateBlobDataUpdated(1, BlobID(blob), bytes);
            event.mClientID = senderID;
            events->HandleNetEvent(event);
        }
    }
    // A player of the sender joins this machine's game.
    void AddPlayer(PlayerID player, ClientID owner)
    {
        client->frames.push_back({NetEvent::CreatePlayerAdded(player, owner, 0)});
        cNetworkManager* const previous = gNetworkManager;
        gNetworkManager = &network;
        network.Update();
        gNetworkManager = previous;
    }

    NetworkGame game;
    cNetworkManager network;
    std::shared_ptr<zarntest::RecordingGameClient> client;
    std::unique_ptr<NetworkedSimulation> simulation;
    SenderControlledEntities* controlled = nullptr;
    std::unique_ptr<NetworkEventManager> events;

private:
    ClientID mSender = HostClientID;
};

// Two machines: the first, a client (ClientID 1), makes the events; the second, the host, receives its blobs and
// mirrors its two entities, "hero" and "foe". Events the second machine's scripts make reach its own manager.
class ClientToHostEventTest : public EventSimTest
{
protected:
    void SetUp() override
    {
        EventSimTest::SetUp();
        ASSERT_TRUE(Start("", false));
        Events().SetReadyForRemoteData(true);
        mHero = Spawn("hero");
        mFoe = Spawn("foe");
        mReceiver.network.SetGame(&mReceiver.game);
        ASSERT_TRUE(mReceiver.Start(1));
        ASSERT_NE(mReceiver.Mirror(mHero, 1), nullptr);
        ASSERT_NE(mReceiver.Mirror(mFoe, 1), nullptr);
        hero = std::to_string(mHero->GetGUID());
        foe = std::to_string(mFoe->GetGUID());
    }

    NetworkEventManager& Events() { return *mSimulation->GetNetworkEventManager(); }

    cEntity* mHero = nullptr;
    cEntity* mFoe = nullptr;
    std::string hero;
    std::string foe;
    ReceivingMachine mReceiver;
};

} // namespace eventtest
