// A peer's entity data into the simulation's replicated-entity manager: as the first data of an entity it
// announced (the setup data is read, the scripts spawn the entity through "SpawnPrefabFromSim" and run
// "HandleEntitySetup", then the data is loaded), and as a later update of an entity already spawned. Whatever
// the bytes, the read ends cleanly, the scripts raise no error and the entity can be removed again.
// Input: one byte whose low bit chooses the later update, then the data.
// With ZARN_FUZZ_WRITE_SEEDS set to a folder, the first run writes the data of a real entity there as seeds.

#include "game/components/network_component.h"
#include "networklib/network_manager.h"
#include "simlib/network_entity_manager.h"
#include "simlib/simulation.h"
#include "simlib/simulation_game.h"
#include "support/networked_simulation.h"
#include "support/recording_game_client.h"
#include "util/string_hash.h"
#include "zarn_sys/bit_stream.h"
#include "zarn_sys/vector_stream.h"
#include "zarn_sys/file_system.h"
#include "zarn_sys/init_sys.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace
{

constexpr ClientID kPeer = 2;

const char* kScript = R"lua(
function Start() end
Updaters = { WallUpdate = function() end, Update = function() end }
function PostPhysicsWallUpdate() end
function PostUpdate() end
function CameraUpdate() end
function DisplayError() end
function PushEntityEvent() end
function OnEntityWake() end
function OnEntityBecameLocal() end
function OnEntityBecameRemote() end
function OnEntityPermanentFlagsChanged() end
function NetworkSerialize() end
function NetworkDeserialize() end
function HandleEntitySetup(guid, other, params) setups = (setups or 0) + 1 end
function SpawnPrefabFromSim(name, isHost, flag)
    local e = TheSim:CreateEntity()
    e:SetPrefabName(name)
    e:AddNetwork():SetTypeClientAuth()
    return e
end
function RemoveEntity(guid) local t = Ents[guid] if t ~= nil then t.Entity:Retire() end end
)lua";

struct World
{
    zarntest::NetworkGameOf<> game;
    cNetworkManager network;
    std::shared_ptr<zarntest::RecordingGameClient> client;
    zarntest::NetworkedSimulation* simulation = nullptr;
    EntityID bound;
    uint32_t nextIndex = 100;

    World()
    {
        char folder[] = "/tmp/zarn-entity-data-fuzz-XXXXXX";
        const char* root = mkdtemp(folder);
        const std::string scripts = std::string(root != nullptr ? root : "/tmp") + "/scripts";
        mkdir(scripts.c_str(), 0700);
        std::ofstream(scripts + "/main.lua") << kScript;
        zarn::InitSys();
        zarn::MountDirectory(root != nullptr ? root : "/tmp", nullptr, false);

        game.manager = &network;
        network.GetComponentRegistry().AddComponentID(cNetworkComponent::ComponentID());
        network.GetComponentRegistry().AddComponentID(0x12345678u);
        network.GetComponentRegistry().Finalize();
        for (const char* name : {"player", "enemy", "fx"})
            network.GetTagRegistry().AddTagName(name);
        network.GetTagRegistry().Finalize();
        client = zarntest::EnterRecordedGame(network, false);
        client->recorder.SetClientIDs({HostClientID, 1, kPeer});
        network.AdoptRoomSimSeqNr(1);
        simulation = new zarntest::NetworkedSimulation(&game, 16);
        game.simulation = simulation;
        simulation->Reset();
        Manager()->SetReadyForRemoteData(true);
        bound = Announce();
        Manager()->HandleNewEntityData(kPeer, bound, BlobID(101), {0x01, 0x00, 0x00, 0x00});
        WriteSeeds();
    }
    cNetworkEntityManager* Manager() const { return simulation->GetNetworkEntityManager(); }
    EntityID Announce()
    {
        nextIndex = nextIndex % 60000 + 1;
        const EntityID entity(kPeer, nextIndex);
        Manager()->AddOrUpdateEntity(kPeer, entity, BlobID(100), zarn::NetworkType::ClientAuth, "hero", 0);
        return entity;
    }
    // The data a local entity of the game writes, with setup data and without.
    void WriteSeeds()
    {
        const char* out = std::getenv("ZARN_FUZZ_WRITE_SEEDS");
        if (out == nullptr)
            return;
        cEntity* hero = simulation->SpawnPrefab("hero", false);
        if (hero == nullptr)
            return;
        hero->GetTags().AddTagHash(HashString("enemy"));
        hero->GetTags().AddTagHash(HashString("unlisted"));
        cNetworkComponent* component = hero->GetNetworkComponent();
        component->StartSerialization();
        component->GetSerializer()->WriteUInt32(77, 8);
        component->EndSerialization();
        for (int seed = 0; seed < 2; ++seed)
        {
            if (seed == 1)
                Manager()->SetEntitySetupData(component->GetEntityID(), bound, nullptr);
            std::vector<uint8_t> bytes;
            zarn::BitStreamMarkerList markers;
            zarn::StdVectorStream stream(bytes);
            zarn::MarkedBitStreamWriter writer(stream, markers);
            Manager()->WriteEntityData(component->GetEntityID(), BlobID(101), writer, stream);
            writer.Flush();
            for (const uint8_t mode : {uint8_t(0), uint8_t(1)})
            {
                std::ofstream file(std::string(out) + "/entity_" + std::to_string(seed) + "_" + std::to_string(mode),
                                   std::ios::binary);
                file.put(char(mode));
                file.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
            }
        }
        hero->Retire();
    }
};

World& TheWorld()
{
    static World* world = new World();
    return *world;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;
    World& world = TheWorld();
    cNetworkEntityManager* manager = world.Manager();
    if (manager == nullptr)
        return 0;
    const std::vector<uint8_t> bytes(data + 1, data + size);
    if ((data[0] & 1) != 0)
    {
        if (manager->GetEntity(world.bound) == nullptr)
        {
            manager->RemoveEntity(kPeer, world.bound);
            world.bound = world.Announce();
            manager->HandleNewEntityData(kPeer, world.bound, BlobID(101), {0x01, 0x00, 0x00, 0x00});
        }
        manager->HandleNewEntityData(kPeer, world.bound, BlobID(101), bytes);
    }
    else
    {
        const EntityID entity = world.Announce();
        manager->HandleNewEntityData(kPeer, entity, BlobID(101), bytes);
        manager->RemoveEntity(kPeer, entity);
        // An entity whose spawn failed leaves only its record, which goes when its machine leaves; the machine
        // comes back at once, and the bound entity with it.
        if (manager->GetEntities().count(entity) != 0)
        {
            manager->HandleNetEvent(NetEvent::CreateClientRemoved(kPeer));
            manager->HandleNetEvent(NetEvent::CreateClientAdded(kPeer));
        }
    }
    world.simulation->GetEntityManager()->PostUpdate();
    if (const char* error = cSimulation::GetLastLuaError())
    {
        std::fprintf(stderr, "script error: %s\n", error);
        std::abort();
    }
    return 0;
}
