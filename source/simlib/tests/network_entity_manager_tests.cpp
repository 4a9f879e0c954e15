// The simulation's replicated-entity manager with the scripts: an entity's data as it goes on the wire, a
// peer's entity spawned through "SpawnPrefabFromSim" with its tags, state and setup data, its later data, its
// removal, control moving through the Entity rows, and what a faulty peer's data and prefab names come to.

#include "support/recording_game_client.h"
#include "lua_test_support.h"
#include "network_simulation_fixture.h"

#include "game/components/hitbox_component.h"
#include "game/components/network_component.h"
#include "game/components/network_component_lua_proxy.h"
#include "networklib/network_manager.h"
#include "networklib/network_serialization_helper.h"
#include "simlib/entity.h"
#include "simlib/entity_manager.h"
#include "simlib/network_entity_manager.h"
#include "systemlib/tests/main_log_capture.h"
#include "util/string_hash.h"
#include "zarn_net/common/net_assert.h"
#include "zarn_sys/bit_stream.h"
#include "zarn_sys/vector_stream.h"

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace
{

// Its entities may carry a HitBox too, a second replicated component.
class ReplicaSimulation : public luatest::NetworkedSimulation
{
public:
    // The pool and update list belong to the simulation's own entity manager, so they are set up
    // in the constructor, before the fixture calls Reset and the scripts begin to create entities.
    explicit ReplicaSimulation(cSimulationGame* game) : NetworkedSimulation(game, 16)
    {
        GetEntityManager()->GetComponentFactory().RegisterPool<cHitBoxComponent>(4);
        GetEntityManager()->CreateUpdateList(cHitBoxComponent::ComponentID());
    }
};

// Every engine call into the scripts is written down; "bare" spawns without a Network component, "mob" is
// the host's, "crate" any machine's to take.
const char* kReplicaScript = R"lua(
spawns, setups, removes, hooks = {}, {}, {}, {}
function PushEntityEvent() end
function OnEntityWake() end
function OnEntitySleep() end
function NetworkSerialize() end
function NetworkDeserialize() end
function OnEntityBecameLocal(guid, flags) hooks[#hooks + 1] = "local " .. flags end
function OnEntityBecameRemote(guid, flags) hooks[#hooks + 1] = "remote " .. flags end
function OnEntityPermanentFlagsChanged(guid, a, b) hooks[#hooks + 1] = string.format("flags %d %d", a, b) end
function SpawnPrefabFromSim(name, isHost, flag)
    spawns[#spawns + 1] = string.format("%s %s %s", name, tostring(isHost), tostring(flag))
    local e = TheSim:CreateEntity()
    e:SetPrefabName(name)
    if name == "bare" then return e end
    local n = e:AddNetwork()
    if name == "crate" then n:SetTypeSharedAnySpawn() elseif name == "mob" then n:SetTypeHostAuth()
    else n:SetTypeClientAuth() end
    return e
end
function HandleEntitySetup(guid, other, t)
    local keys = {}
    if type(t) == "table" then
        for k, v in pairs(t) do keys[#keys + 1] = string.format("%s=%s(%s)", k, tostring(v), math.type(v) or type(v)) end
        table.sort(keys)
    end
    setups[#setups + 1] = string.format("%d %s %s %s", guid, tostring(other), type(t), table.concat(keys, ","))
end
function RemoveEntity(guid)
    removes[#removes + 1] = guid
    local t = Ents[guid]
    if t ~= nil then t.Entity:Retire() end
end
function Joined(list) local out = {} for i, v in ipairs(list) do out[i] = tostring(v) end return table.concat(out, ";") end
)lua";

// This machine plays as client 1, which the crate test shows when it takes control, so an EntityID
// made with kPeer belongs to somebody else and its entity is remote here.
constexpr ClientID kPeer = 2;

// One process plays both sides. Save turns a local entity into the bytes a peer would send, and
// Receive hands such bytes back under an EntityID of another client. The scripts record what the
// engine asks of them in the global tables spawns, setups, removes and hooks, which the tests read
// through Run. Those tables keep growing during a test, so a test empties the ones it wants to
// judge afresh.
class NetworkEntityManagerTest : public luatest::DataFolderTest
{
protected:
    // Order matters here. The registries are filled and finalized before the game is entered, the
    // script is on disk before Reset, and the manager is told it may take remote data last, since
    // a peer's entity spawns by a call into the scripts.
    void SetUp() override
    {
        DataFolderTest::SetUp();
        mMainLog.emplace();
        mGame.manager = &mNetwork;
        mNetwork.GetComponentRegistry().AddComponentID(cNetworkComponent::ComponentID());
        mNetwork.GetComponentRegistry().AddComponentID(cHitBoxComponent::ComponentID());
        mNetwork.GetComponentRegistry().Finalize();
        // "enemy" is the one tag given to the registry. The spawn test also uses "unlisted", which
        // is not in it, to cover a tag the registry doesn't know.
        mNetwork.GetTagRegistry().AddTagName("enemy");
        mNetwork.GetTagRegistry().Finalize();
        mClient = zarntest::EnterRecordedGame(mNetwork, false);
        mClient->recorder.SetClientIDs({HostClientID, 1, kPeer});
        mNetwork.AdoptRoomSimSeqNr(1);
        mData.Write("scripts/main.lua", std::string(luatest::kRecordingEntryPoints) + kReplicaScript);
        mSimulation = std::make_unique<ReplicaSimulation>(&mGame);
        // The simulation's constructor needs the game, and the game needs the simulation, so this
        // half of the link can only be made once the simulation exists.
        mGame.simulation = mSimulation.get();
        ASSERT_TRUE(mSimulation->Reset());
        ASSERT_NE(Manager(), nullptr);
        Manager()->SetReadyForRemoteData(true);
    }
    // The simulation goes first, while the network manager and game it was built on still exist.
    // The log capture outlives both, so messages from their shutdown still land in it.
    void TearDown() override
    {
        mSimulation.reset();
        // The last Lua error is static, not part of the simulation just destroyed. Left in place
        // it would reach the next test, and several tests end by expecting none.
        cSimulation::ClearLuaError();
        mNetwork.EndGame();
        mMainLog.reset();
        DataFolderTest::TearDown();
    }

    // Asks the simulation each time instead of keeping the pointer, so calls made after
    // StartNetwork go to the manager the simulation has by then.
    cNetworkEntityManager* Manager() const { return mSimulation->GetNetworkEntityManager(); }
    // Several results come back joined with "|", so "return #spawns, #setups" can give "3|1". A
    // script that raises gives text with "error: " in its first line.
    std::string Run(const std::string& code) { return luatest::Run(mSimulation->GetLuaState(), code); }
    cEntity* Find(uint32_t guid) const { return mSimulation->GetEntityManager()->FindEntity(guid); }

    // A local entity of the scripts' kind, spawned and registered as the game does.
    cEntity* SpawnLocal(const char* prefab)
    {
        // This spawn goes through SpawnPrefabFromSim too and adds its own line to the script's
        // spawns table, so counts of spawns include the local entities.
        cEntity* entity = mSimulation->SpawnPrefab(prefab, false);
        EXPECT_NE(entity, nullptr);
        return entity;
    }
    // Writes the entity's data as WriteEntityData puts it on the wire. The writer packs bits, so
    // Flush has to come before the bytes are used, or bits still held by the writer could be
    // lacking at the end.
    std::vector<uint8_t> Save(EntityID entity)
    {
        std::vector<uint8_t> bytes;
        zarn::BitStreamMarkerList markers;
        zarn::StdVectorStream stream(bytes);
        zarn::MarkedBitStreamWriter writer(stream, markers);
        Manager()->WriteEntityData(entity, BlobID(101), writer, stream);
        writer.Flush();
        return bytes;
    }
    // The peer announces the entity in its control blob, then sends its data.
    bool Receive(EntityID entity, zarn::NetworkType type, const char* prefab, const std::vector<uint8_t>& data,
                 ClientID owner = kPeer)
    {
        // The announcement has to come first: it supplies the type and the prefab name, which the
        // data bytes do not carry. That is why a test can send a hero's bytes for a "mob" or a
        // "crate". The result of Receive is that of the data alone.
        Manager()->AddOrUpdateEntity(owner, entity, BlobID(100), type, prefab, 0);
        return Manager()->HandleNewEntityData(owner, entity, BlobID(101), data);
    }
    // Gives 0 when the manager has no entity bound to this ID, the same number the setup row takes
    // to mean that there is no other entity.
    uint32_t GuidOf(EntityID entity) const
    {
        const cEntity* bound = Manager()->GetEntity(entity);
        return bound != nullptr ? bound->GetGUID() : 0;
    }

    // Members are destroyed in reverse order, so the simulation, declared last, goes before the
    // client, the game, the network manager and the log capture, in keeping with TearDown.
    std::optional<systemlibtest::MainLogCapture> mMainLog;
    cNetworkManager mNetwork;
    luatest::NetworkGame mGame;
    // Its recorder keeps the calls made on the network client, which lets a test count what was
    // sent, to whom and on which channel, without a connection.
    std::shared_ptr<zarntest::RecordingGameClient> mClient;
    std::unique_ptr<ReplicaSimulation> mSimulation;
};

// The data opens with a length byte L, then L bytes of setup block, then the entity's own
// sections. The test saves the same entity twice, before and after it gets setup data, so that
// only the block may differ.
TEST_F(NetworkEntityManagerTest, EntityDataStartsWithItsSetupBlock)
{
    cEntity* hero = SpawnLocal("hero");
    const EntityID id = hero->GetNetworkComponent()->GetEntityID();
    ASSERT_TRUE(id.IsValid());
    EXPECT_EQ(Run("return Joined(hooks)"), "local 0") << "a registered entity hears that it is local";

    const std::vector<uint8_t> plain = Save(id);
    ASSERT_GE(plain.size(), 3u);
    EXPECT_EQ(plain[0], 0x01) << "one byte of setup block";
    EXPECT_EQ(plain[1], 0x00) << "whose hasData bit is clear";

    // With setup data the block holds the other EntityID and the table.
    Run("TheSim:HandleEntitySetup(" + std::to_string(hero->GetGUID()) + ", 0, {n = 3})");
    const std::vector<uint8_t> withSetup = Save(id);
    ASSERT_GT(withSetup.size(), plain.size());
    EXPECT_GT(withSetup[0], 1);
    // The flag is the first bit written to the block and bits fill a byte from the top, so it
    // shows as 0x80.
    EXPECT_EQ(withSetup[1] & 0x80, 0x80) << "hasData";
    // The sections begin at 1 + L. For the plain data L is 1, so they begin at index 2; for the
    // other data the start follows from its own first byte. Comparing the tails shows that a
    // reader can skip the block by its length alone.
    EXPECT_EQ(std::vector<uint8_t>(withSetup.begin() + 1 + withSetup[0], withSetup.end()),
              std::vector<uint8_t>(plain.begin() + 2, plain.end()))
        << "the entity's own sections follow unchanged";
}

// For an entity this machine controls, the row both stores the data for later sends and calls
// HandleEntitySetup in the scripts before it returns, so the setups table can be read straight
// afterwards.
TEST_F(NetworkEntityManagerTest, TheSimsSetupRowCallsTheScriptsAtOnceForALocalEntity)
{
    cEntity* hero = SpawnLocal("hero");
    cEntity* owner = SpawnLocal("hero");
    const std::string guid = std::to_string(hero->GetGUID());
    Run("TheSim:HandleEntitySetup(" + guid + ", 0, {s = '42'})");
    // The scripts receive the table as the network would deliver it, not the one passed in. The
    // text '42' arrives as the float 42.0, while an integer such as n = 3 in the next test stays
    // an integer. The second argument 0 arrives as nil.
    EXPECT_EQ(Run("return Joined(setups)"), guid + " nil table s=42.0(float)") << "a numeric text goes as a number";
    EXPECT_TRUE(Manager()->HasSetupData(hero->GetNetworkComponent()->GetEntityID()));

    // The other entity is named by its GUID where it is bound.
    Run("setups = {} TheSim:HandleEntitySetup(" + guid + ", " + std::to_string(owner->GetGUID()) + ", {x = true})");
    EXPECT_EQ(Run("return Joined(setups)"), guid + " " + std::to_string(owner->GetGUID()) + " table x=true(boolean)");

    // A table the network cannot carry is logged and nothing goes with the call.
    Run("setups = {} TheSim:HandleEntitySetup(" + guid + ", 0, {f = print})");
    EXPECT_EQ(mMainLog->CountContaining("NetworkLuaTable unsupported type: function"), 1u);
    // The line ends in a space because the script's last %s is the list of keys, which is empty
    // when no table comes. The call itself is still made.
    EXPECT_EQ(Run("return Joined(setups)"), guid + " nil nil ");

    // Nothing happens for an entity that is not replicated here, a remote one, or a missing one.
    const std::string plain = Run("return TheSim:CreateEntity():GetGUID()");
    // These two bytes are the shortest body that has a complete setup block: length 1, then a byte
    // with hasData clear. No component sections follow.
    Receive(EntityID(kPeer, 9), zarn::NetworkType::ClientAuth, "hero", {0x01, 0x00});
    Run("setups = {} TheSim:HandleEntitySetup(" + plain + ", 0, {n = 1}) TheSim:HandleEntitySetup(" +
        std::to_string(GuidOf(EntityID(kPeer, 9))) + ", 0, {n = 1}) TheSim:HandleEntitySetup(99999, 0, {n = 1})");
    // One empty table covers all three calls, since any of them reaching the scripts would have
    // added a line.
    EXPECT_EQ(Run("return #setups"), "0");
    EXPECT_NE(luatest::FirstLine(Run("TheSim:HandleEntitySetup('x')")).find("error: "), std::string::npos);
}

// Follows one set of bytes through an entity's life on the receiving side: spawn, update, a second
// entity whose other entity cannot be found, and removal. The bytes are saved once at the start,
// so later changes to the local hero don't affect them.
TEST_F(NetworkEntityManagerTest, APeersEntitySpawnsOnceWithItsTagsStateAndSetupData)
{
    cEntity* hero = SpawnLocal("hero");
    cEntity* owner = SpawnLocal("hero");
    hero->GetTags().AddTagHash(HashString("enemy"));
    hero->GetTags().AddTagHash(HashString("unlisted"));
    hero->GetNetworkComponent()->StartSerialization();
    // Writes 16 bits with the high byte first, so 0xBEEF is read back on the remote entity as the
    // two bytes 0xBE and 0xEF. The Start and End calls around it bracket the state that the
    // Network component then carries.
    hero->GetNetworkComponent()->GetSerializer()->WriteUInt32(0xBEEF, 16);
    hero->GetNetworkComponent()->EndSerialization();
    Run("TheSim:HandleEntitySetup(" + std::to_string(hero->GetGUID()) + ", " + std::to_string(owner->GetGUID()) +
        ", {n = 3})");
    const EntityID ownerID = owner->GetNetworkComponent()->GetEntityID();
    const std::vector<uint8_t> data = Save(hero->GetNetworkComponent()->GetEntityID());
    // The local hero's own registration and setup have already filled these two tables. The spawns
    // table is left alone, which is why the next check sees three lines: hero, owner and the
    // remote entity.
    Run("setups, hooks = {}, {}");

    // The peer's entity whose other entity is bound here gets that entity's GUID.
    const EntityID remote(kPeer, 5);
    ASSERT_TRUE(Receive(remote, zarn::NetworkType::ClientAuth, "hero", data));
    cEntity* spawned = Manager()->GetEntity(remote);
    ASSERT_NE(spawned, nullptr);
    EXPECT_EQ(Run("return Joined(spawns)"), "hero false false;hero false false;hero false false");
    EXPECT_EQ(spawned->GetNetworkComponent()->GetEntityID(), remote);
    EXPECT_FALSE(spawned->GetNetworkComponent()->IsLocal());
    EXPECT_TRUE(spawned->HasTagHash(HashString("enemy")));
    EXPECT_TRUE(spawned->HasTagHash(HashString("unlisted")));
    EXPECT_EQ(spawned->GetNetworkComponent()->GetLuaState(), std::vector<uint8_t>({0xBE, 0xEF}));
    EXPECT_EQ(Run("return Joined(hooks)"), "remote 0");
    // The wire carries the owner's EntityID, as GUIDs are local to a machine. Since that ID is
    // bound here, the scripts get the matching GUID as their second argument.
    EXPECT_EQ(Run("return Joined(setups)"), std::to_string(spawned->GetGUID()) + " " +
                                                std::to_string(owner->GetGUID()) + " table n=3(integer)");

    // Later data updates it without spawning or setting it up again.
    spawned->GetTags().RemoveTag(HashString("enemy"));
    ASSERT_TRUE(Manager()->HandleNewEntityData(kPeer, remote, BlobID(101), data));
    EXPECT_TRUE(spawned->HasTagHash(HashString("enemy")));
    EXPECT_EQ(Run("return #spawns, #setups"), "3|1");

    // Where the other entity is not here, the table carries its EntityID.
    owner->Retire();
    const EntityID second(kPeer, 6);
    ASSERT_TRUE(Receive(second, zarn::NetworkType::ClientAuth, "hero", data));
    // Index 2 is the second remote entity, as the update in between added no setup. The script
    // sorts its keys, which puts n before ownerEntityID whatever order the table is walked in.
    EXPECT_EQ(Run("return setups[2]"), std::to_string(GuidOf(second)) + " nil table n=3(integer),ownerEntityID=" +
                                           std::to_string(ownerID.Value()) + "(integer)");

    // Its owner removes it: the scripts remove it here, its binding and setup data go.
    Manager()->RemoveEntity(kPeer, remote);
    EXPECT_EQ(Run("return Joined(removes)"), std::to_string(spawned->GetGUID()));
    EXPECT_EQ(Manager()->GetEntity(remote), nullptr);
    EXPECT_FALSE(Manager()->HasSetupData(remote));
    EXPECT_EQ(cSimulation::GetLastLuaError(), nullptr);
}

// The same call spawns a host's entity and a peer's. What differs is the owner, which the scripts
// see as the isHost argument: "mob true false" here against "hero false false" for a client's
// entity.
TEST_F(NetworkEntityManagerTest, AHostsEntitySpawnsAsHostSpawnedAndOnlyItsOwnerUpdatesIt)
{
    cEntity* hero = SpawnLocal("hero");
    const std::vector<uint8_t> data = Save(hero->GetNetworkComponent()->GetEntityID());
    const EntityID mob(HostClientID, 3);
    ASSERT_TRUE(Receive(mob, zarn::NetworkType::HostAuth, "mob", data, HostClientID));
    EXPECT_EQ(Run("return spawns[#spawns]"), "mob true false");
    ASSERT_NE(Manager()->GetEntity(mob), nullptr);

    // Data for it from a machine that does not own it is refused before it reaches the entity.
    Manager()->GetEntity(mob)->GetTags().AddTagHash(HashString("marker"));
    EXPECT_FALSE(Manager()->HandleNewEntityData(kPeer, mob, BlobID(101), data));
    EXPECT_TRUE(Manager()->GetEntity(mob)->HasTagHash(HashString("marker")));
}

// Data that cannot be read to its end is logged and dropped without a Lua error. The return value
// does not tell: HandleNewEntityData gives true even when the read stopped early, so the checks
// look for the logged message.
TEST_F(NetworkEntityManagerTest, AFaultyPeersDataEndsTheReadWithItsMessage)
{
    cEntity* hero = SpawnLocal("hero");
    // The HitBox is added here in C++, after the spawn. The script's SpawnPrefabFromSim adds only
    // a Network component, so the entity made on receipt has nothing to read the HitBox section
    // into.
    cHitBoxComponent* hitbox = mSimulation->GetEntityManager()->GetOrCreateComponent<cHitBoxComponent>(hero);
    ASSERT_NE(hitbox, nullptr);
    const std::vector<uint8_t> data = Save(hero->GetNetworkComponent()->GetEntityID());

    // The receiver's entity has no HitBox: the read stops at it, counting the components read before.
    const EntityID remote(kPeer, 11);
    ASSERT_TRUE(Receive(remote, zarn::NetworkType::ClientAuth, "hero", data));
    size_t before = 0;
    // Walks the sender's components in order and counts the networked ones ahead of the HitBox.
    // Others are skipped, as the message numbers networked components only: with one of them
    // ahead, it says component 1.
    for (cComponent* component : hero->GetComponents())
    {
        if (component == hitbox)
            break;
        if (component->GetNetworkedComponent() != nullptr)
            ++before;
    }
    const std::string missing = "[zarn_net] Deserialization Error: Can't find component " + std::to_string(before) +
                                " being deserialized. EntityID " + std::to_string(remote.Value()) +
                                " (hero), Comp ID: " + std::to_string(cHitBoxComponent::ComponentID()) + ".";
    EXPECT_EQ(luatest::CountLogged(missing), 1u);

    // A setup block longer than what follows is refused before it is skipped.
    std::vector<uint8_t> shortData = {0x7F, 0x00, 0x00};
    EXPECT_TRUE(Manager()->HandleNewEntityData(kPeer, remote, BlobID(101), shortData));
    EXPECT_EQ(luatest::CountLogged("[zarn_net] Deserialization Error: Setup data can't be read. EntityID " +
                                   std::to_string(remote.Value()) + " (hero)"),
              1u);

    // A spawn without a Network component is undone and fails.
    const EntityID bare(kPeer, 12);
    Receive(bare, zarn::NetworkType::ClientAuth, "bare", data);
    EXPECT_EQ(Manager()->GetEntity(bare), nullptr);
    // The undone spawn goes out through the script's RemoveEntity, so the scripts get to clean up
    // an entity they had already made.
    EXPECT_EQ(Run("return #removes"), "1");
    EXPECT_EQ(mMainLog->CountContaining("has no network component; removed"), 1u);
    // The entry made by the announcement stays in the manager with no entity bound to it, and its
    // spawned flag remains false. at() would throw if the entry had been dropped.
    EXPECT_FALSE(Manager()->GetEntities().at(bare).spawned);

    // Truncated data of every length ends cleanly.
    for (size_t length = 0; length < data.size(); ++length)
        Manager()->HandleNewEntityData(kPeer, remote, BlobID(101),
                                       std::vector<uint8_t>(data.begin(), data.begin() + long(length)));
    EXPECT_EQ(cSimulation::GetLastLuaError(), nullptr);
}

// Tests both sides of the limit: 48 characters is the longest name accepted, and 49 makes
// ReadControlHeader return false.
TEST_F(NetworkEntityManagerTest, APrefabNameFromAPeerIsReadUpToFortyEightCharacters)
{
    for (const size_t length : {size_t(48), size_t(49)})
    {
        std::vector<uint8_t> bytes;
        {
            // The inner scope ends the writer and its stream before the bytes are read. The fields
            // must be written in the order ReadControlHeader reads them, with the name after the
            // state and the network type last. The name's limit of 100 is above both lengths, so
            // the writer passes 49 characters on whole and the refusal is the reader's.
            zarn::StdVectorStream stream(bytes);
            zarn::BitStreamWriter writer(stream);
            zarn::SerializeEntityID(EntityID(kPeer, 20), writer);
            zarn::SerializeEntityState(zarn::EntityControlState::Active, writer);
            writer.WriteUInt8(0);
            // The peer's writer does not cut the name.
            NetworkSerializationHelper::SerializeString(writer, std::string(length, 'p').c_str(), nullptr, 100);
            zarn::SerializeNetworkType(zarn::NetworkType::ClientAuth, writer);
            writer.Flush();
        }
        // Through the const reference the second stream gets bytes it may only read.
        const std::vector<uint8_t>& written = bytes;
        zarn::StdVectorStream stream(written);
        zarn::BitStreamReader reader(stream);
        EntityID entity;
        zarn::EntityControlState state{};
        std::string prefab;
        zarn::NetworkType type{};
        uint16_t seqNr = 0;
        uint8_t flags = 0;
        EXPECT_EQ(Manager()->ReadControlHeader(kPeer, BlobID(100), reader, entity, state, prefab, type, seqNr, flags),
                  length == 48)
            << length;
    }
}

TEST_F(NetworkEntityManagerTest, TheEntityRowsMoveControlAndFlags)
{
    cEntity* hero = SpawnLocal("hero");
    const std::string guid = std::to_string(hero->GetGUID());
    // The registration's "local 0" is cleared away, and hero is kept as a Lua global so that the
    // later snippets can use it.
    Run("hooks = {} hero = Ents[" + guid + "].Entity");
    EXPECT_EQ(Run("return hero:GetPermanentFlags()"), "0");
    Run("hero:SetPermanentFlags(3) hero:SetPermanentFlags(1)");
    // Setting 3 and then 1 leaves 3, since 3 | 1 is 3. The hook gets the old and the new value,
    // here 0 and 3, and the second call changes nothing and so makes no hook line.
    EXPECT_EQ(Run("return hero:GetPermanentFlags(), Joined(hooks)"), "3|flags 0 3") << "flags only ever add up";
    // select('#') counts the results, which tells returning nothing apart from returning nil.
    EXPECT_EQ(Run("return select('#', TheSim:CreateEntity():GetPermanentFlags())"), "0") << "no EntityID, no flags";
    EXPECT_NE(luatest::FirstLine(Run("hero:SetPermanentFlags('x')")).find("error: "), std::string::npos);

    // A peer's crate is taken, then pushed to the host on the control channel.
    const EntityID crate(kPeer, 30);
    ASSERT_TRUE(Receive(crate, zarn::NetworkType::SharedAnySpawn, "crate", Save(hero->GetNetworkComponent()->GetEntityID())));
    Run("hooks = {} crate = Ents[" + std::to_string(GuidOf(crate)) + "].Entity");
    EXPECT_EQ(Run("return crate:IsLocal()"), "false");
    // The script gave the crate the type SharedAnySpawn. Taking control makes this machine its
    // owner at once: the entity turns local, the scripts hear of it, and the owner becomes client
    // 1.
    Run("crate:TakeControl()");
    EXPECT_EQ(Run("return crate:IsLocal(), Joined(hooks)"), "true|local 0");
    EXPECT_EQ(Manager()->GetOwnerClientID(crate), ClientID(1));
    // Forgets what was sent up to now, including anything sent for taking control, so that the
    // count below covers the push alone.
    mClient->recorder.ClearCalls();
    Run("crate:PushControlToHost()");
    // Counts only reliable sends to the host on channel 58, so other traffic caused by the push
    // does not disturb the result.
    size_t pushes = 0;
    for (const auto& call : mClient->recorder.GetCalls())
        if (call.op == zarntest::RecordingNetworkClient::Op::SendReliable && call.channel == 58 &&
            call.client == HostClientID)
            ++pushes;
    EXPECT_EQ(pushes, 1u);
    EXPECT_EQ(cSimulation::GetLastLuaError(), nullptr);
}

// Moving to another room ends the life of the old EntityIDs. Remote entities leave through the
// scripts, while local ones stay in the world with an invalid ID.
TEST_F(NetworkEntityManagerTest, ANewRoomRemovesRemoteEntitiesAndLocalOnesForgetTheirIDs)
{
    cEntity* hero = SpawnLocal("hero");
    cEntity* leaving = SpawnLocal("hero");
    ASSERT_TRUE(Receive(EntityID(kPeer, 40), zarn::NetworkType::ClientAuth, "hero",
                        Save(hero->GetNetworkComponent()->GetEntityID())));
    // Kept as a number because the binding is gone once the network starts again, and GuidOf would
    // then give 0.
    const uint32_t remote = GuidOf(EntityID(kPeer, 40));
    // A local entity retired now leaves its manager: nothing of it stays behind.
    const EntityID leavingID = leaving->GetNetworkComponent()->GetEntityID();
    Run("removes = {}");
    leaving->Retire();
    EXPECT_EQ(Manager()->GetEntities().count(leavingID), 0u);
    EXPECT_EQ(Run("return #removes"), "0") << "a local entity is not removed through the scripts";

    // The counter runs on through the whole process, so the test compares it with its value here
    // instead of with 0.
    const unsigned asserts = zarn::GetNetAssertCount();
    // The new room's number has to be adopted before StartNetwork, since the manager found
    // afterwards reports that number.
    mNetwork.AdoptRoomSimSeqNr(2);
    mSimulation->StartNetwork();
    EXPECT_EQ(Manager()->GetSimSeqNr(), 2u);
    EXPECT_EQ(Run("return Joined(removes)"), std::to_string(remote)) << "the remote entity goes";
    EXPECT_EQ(Find(remote), nullptr);
    ASSERT_NE(Find(hero->GetGUID()), nullptr) << "the local one stays";
    EXPECT_FALSE(hero->GetNetworkComponent()->GetEntityID().IsValid()) << "without its old EntityID";
    // Its retirement now reaches no manager with that id.
    hero->Retire();
    EXPECT_TRUE(Manager()->GetEntities().empty());
    EXPECT_EQ(zarn::GetNetAssertCount(), asserts);
    EXPECT_EQ(cSimulation::GetLastLuaError(), nullptr);
}

} // namespace
