// The sound events in a simulation of a network game: each is handled by its Lua handler at once where it is
// made, and its bytes, read back as a peer reads them, reach the same handler with the same arguments; the
// creation's clamps, the 48-character strings, and the common contract of every event class (no game, no
// entity, a handler's result).

#include "event_test_support.h"

#include "networklib/network_event_machinery.h"
#include "networklib/network_event_manager.h"
#include "networklib/network_event_sound.h"
#include "networklib/network_lua_table.h"
#include "networklib/network_manager.h"
#include "networklib/network_serialization_helper.h"
#include "simlib/entity.h"
#include "simlib/entity_manager.h"
#include "simlib/network_entity_manager.h"
#include "simlib/tests/lua_test_support.h"
#include "simlib/tests/network_simulation_fixture.h"
#include "support/recording_game_client.h"
#include "systemlib/tests/main_log_capture.h"
#include "zarn_sys/bit_stream.h"
#include "zarn_sys/vector_stream.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace
{

// Every handler writes its arguments as one line: tables as {key=value,...} in key order.
const char* kSoundScript = R"lua(
function PushEntityEvent() end
function RemoveEntity() end
function OnEntityWake() end
function OnEntityBecameLocal() end
function OnEntityBecameRemote() end
function OnEntityPermanentFlagsChanged() end
function OnEntitySleep() end
function SpawnPrefabFromSim(name)
    local e = TheSim:CreateEntity()
    e:AddNetwork():SetTypeClientAuth()
    return e
end
heard = {}
local function describe(v)
    if type(v) ~= "table" then return tostring(v) end
    local keys = {}
    for k in pairs(v) do keys[#keys + 1] = tostring(k) end
    table.sort(keys)
    local parts = {}
    for _, k in ipairs(keys) do parts[#parts + 1] = k .. "=" .. describe(v[k] == nil and v[tonumber(k)] or v[k]) end
    return "{" .. table.concat(parts, ",") .. "}"
end
local function recorder(name)
    return function(...)
        local parts = {name, tostring(select("#", ...))}
        for i = 1, select("#", ...) do parts[#parts + 1] = describe((select(i, ...))) end
        heard[#heard + 1] = table.concat(parts, " ")
        return handlerResult
    end
end
for _, name in ipairs({"PlaySound", "PlaySoundData", "PlayCountedSound", "PlayWindowedSound",
                       "PlaySoundWithParams", "KillSound", "SetSoundInstanceParam"}) do
    _G["HandleNetEvent" .. name] = recorder(name)
end
function HeardText() local text = table.concat(heard, "\n") heard = {} return text end
)lua";

// Runs one simulation inside a recorded network game and uses it as both ends of an event. A
// Create call runs the Lua handler here at once, then HeardByAPeer reads the stored bytes back and
// handles them in the same game. Both paths write to the one Lua table "heard", so a test has to
// collect the local line with Heard before it asks for the peer's, or the two come back together.
class SoundEventTest : public luatest::DataFolderTest
{
protected:
    void SetUp() override
    {
        DataFolderTest::SetUp();
        // Game and manager point at each other, and the global must point at this manager too:
        // with it null, an event's Create does nothing and returns 0.
        mGame.manager = &mNetwork;
        mNetwork.SetGame(&mGame);
        gNetworkManager = &mNetwork;
        zarntest::EnterRecordedGame(mNetwork);
        mNetwork.AdoptRoomSimSeqNr(5);
        // The recorder script has to be in the data folder before the simulation starts, since
        // both the handlers and SpawnPrefabFromSim come from it.
        mData.Write("scripts/main.lua", std::string(luatest::kRecordingEntryPoints) + kSoundScript);
        mSimulation = std::make_unique<luatest::NetworkedSimulation>(&mGame);
        // The game is given its simulation before Reset, and keeps a plain pointer; mSimulation
        // remains the owner.
        mGame.simulation = mSimulation.get();
        ASSERT_TRUE(mSimulation->Reset());
        ASSERT_NE(mSimulation->GetNetworkEventManager(), nullptr);
        mSpeaker = Spawn();
        mOther = Spawn();
    }
    void TearDown() override
    {
        // The simulation goes first, while the manager and the global it was set up with still
        // exist.
        mSimulation.reset();
        mNetwork.EndGame();
        gNetworkManager = nullptr;
        // The last Lua error is static, so it outlives the simulation. Without this, the error
        // raised on purpose in the last test could be seen by another test that expects none.
        cSimulation::ClearLuaError();
        DataFolderTest::TearDown();
    }
    // Goes through the script's SpawnPrefabFromSim, which adds the network component. The valid
    // EntityID matters because events name their entity by it, while the handlers receive the
    // local GUID.
    cEntity* Spawn()
    {
        cEntity* entity = mSimulation->SpawnPrefab("speaker", false, nullptr);
        EXPECT_NE(entity, nullptr);
        EXPECT_TRUE(entity->GetNetworkComponent()->GetEntityID().IsValid());
        return entity;
    }
    EntityID IdOf(const cEntity* entity) const { return entity->GetNetworkComponent()->GetEntityID(); }
    std::string Guid(const cEntity* entity) const { return std::to_string(entity->GetGUID()); }
    // Reading also empties the record, so each call returns only what was handled since the one
    // before; an empty string means that no recording handler ran. Some tests call it just to drop
    // lines.
    std::string Heard() { return luatest::Run(mSimulation->GetLuaState(), "return HeardText()"); }

    // The bytes of the event made last, read back as a peer reads them and handled here.
    std::string HeardByAPeer()
    {
        // The newest event is the last entry of the last blob. The two texts returned on failure
        // differ from anything a recorder writes and from the empty string, so a missing or
        // unreadable event can't pass for a handler that did not run.
        const auto& blobs = mSimulation->GetNetworkEventManager()->GetLocalBlobs().GetBlobs();
        if (blobs.empty() || blobs.back()->GetEntries().empty())
            return "no event stored";
        const std::vector<uint8_t> bytes = blobs.back()->GetEntries().back().mEvent->GetData();
        zarn::StdVectorStream stream(bytes);
        zarn::BitStreamReader reader(stream);
        std::unique_ptr<NetworkEvent> received = NetworkEvent::Read(reader, mNetwork.GetLogger());
        if (received == nullptr)
            return "unreadable";
        // Handling uses this same game and simulation, so the entity ids resolve to the same GUIDs
        // and one expected text serves both directions.
        received->Handle(&mGame);
        return Heard();
    }

    cNetworkManager mNetwork;
    luatest::NetworkGame mGame;
    std::unique_ptr<luatest::NetworkedSimulation> mSimulation;
    cEntity* mSpeaker = nullptr;
    cEntity* mOther = nullptr;
};

TEST_F(SoundEventTest, EverySoundReachesItsHandlerHereAndOnAPeerWithTheSameArguments)
{
    const EntityID speaker = IdOf(mSpeaker);
    const EntityID other = IdOf(mOther);
    // An id that no entity here has, used for an instigator or speaker that this machine can't
    // find.
    const EntityID absent = EntityID::FromValue(0x00FFFF);
    const std::string guid = Guid(mSpeaker);
    const std::string otherGuid = Guid(mOther);
    // The number after each name is the argument count, taken with select("#"), so a nil still
    // counts: "5 ... door nil 64 true" is five arguments. An absent instigator shows up
    // differently by event: PlaySoundData still passes four arguments with 0 as the last, while
    // PlayWindowedSound drops it and passes four instead of five. A null string arrives as an
    // empty one, which leaves two spaces in a row.
    const struct
    {
        std::function<void()> create;
        std::string heard;
    } cases[] = {
        {[&] { PlaySoundEvent::Create(speaker, "footstep"); }, "PlaySound 2 " + guid + " footstep"},
        {[&] { PlaySoundEvent::Create(speaker, nullptr); }, "PlaySound 2 " + guid + " "},
        {[&] { PlaySoundDataEvent::Create(speaker, true, "hit", "swing", other, 50, true, 3, false); },
         "PlaySoundData 4 " + guid +
             " {autostop=true,sound_max_count=3,soundevent=hit,stopatexitstate=false,volume=50} swing " + otherGuid},
        // The name under "fmodevent", no count, an instigator this machine does not have.
        {[&] { PlaySoundDataEvent::Create(speaker, false, "hit", nullptr, absent, 127, false, 0, true); },
         "PlaySoundData 4 " + guid + " {autostop=false,fmodevent=hit,stopatexitstate=true,volume=127}  0"},
        {[&] { PlayCountedSoundEvent::Create(speaker, "loop", "rain", 10, 2, true); },
         "PlayCountedSound 2 " + guid + " {maxcount=2,name=loop,soundevent=rain,stopatexitstate=true,volume=10}"},
        {[&] { PlayCountedSoundEvent::Create(speaker, "", "rain", 10, 2, false); },
         "PlayCountedSound 2 " + guid + " {maxcount=2,soundevent=rain,stopatexitstate=false,volume=10}"},
        {[&] { PlayWindowedSoundEvent::Create(speaker, "clang", 90, 12, EntityID()); },
         "PlayWindowedSound 4 " + guid + " clang 90 12"},
        {[&] { PlayWindowedSoundEvent::Create(speaker, "clang", 90, 12, absent); },
         "PlayWindowedSound 4 " + guid + " clang 90 12"},
        {[&] { PlayWindowedSoundEvent::Create(speaker, "clang", 90, 12, other); },
         "PlayWindowedSound 5 " + guid + " clang 90 12 " + otherGuid},
        {[&] { PlaySoundWithParamsEvent::Create(speaker, "door", nullptr, 64, true); },
         "PlaySoundWithParams 5 " + guid + " door nil 64 true"},
        {[&]
         {
             // The table is handed over to the event by move, so each run of the row builds a new
             // one. The row above passes null instead, and its handler gets nil.
             auto params = NetworkLuaTable::Create();
             params->SetValue(std::string("pitch"), std::make_unique<NetworkLuaTableIntValue>(2));
             PlaySoundWithParamsEvent::Create(speaker, "door", std::move(params), 64, false);
         },
         "PlaySoundWithParams 5 " + guid + " door {pitch=2} 64 false"},
        {[&] { KillSoundEvent::Create(speaker, "loop"); }, "KillSound 2 " + guid + " loop"},
        {[&] {
             SetSoundInstanceParamEvent::Create(speaker, "loop", "intensity",
                                                std::make_unique<NetworkLuaTableBoolValue>(true));
         },
         "SetSoundInstanceParam 4 " + guid + " loop intensity true"},
        {[&] {
             SetSoundInstanceParamEvent::Create(speaker, "loop", "mood",
                                                std::make_unique<NetworkLuaTableStringValue>("calm"));
         },
         "SetSoundInstanceParam 4 " + guid + " loop mood calm"},
    };
    for (const auto& row : cases)
    {
        // Creation is put off until here so that each row's lines are collected before the next
        // event is made, and so that the row's event is the newest one when HeardByAPeer looks for
        // it.
        row.create();
        EXPECT_EQ(Heard(), row.heard) << "on the creating machine, at once";
        EXPECT_EQ(HeardByAPeer(), row.heard) << "read back";
    }
    EXPECT_EQ(cSimulation::GetLastLuaError(), nullptr);
}

TEST_F(SoundEventTest, InputsWiderThanTheirFieldsAreClampedWithAWarning)
{
    const EntityID speaker = IdOf(mSpeaker);
    const std::string guid = Guid(mSpeaker);
    systemlibtest::MainLogCapture log;
    // Seven bits hold at most 127 and four bits at most 15, so 300 becomes 127 and 20 becomes 15.
    // The local handler already gets the clamped values, the same ones a peer would get.
    PlayWindowedSoundEvent::Create(speaker, "clang", 300, 20, EntityID());
    EXPECT_EQ(Heard(), "PlayWindowedSound 4 " + guid + " clang 127 15");
    EXPECT_EQ(log.CountContaining("PlayWindowedSound: volume 300 does not fit in 7 bits; sent as 127."), 1u);
    EXPECT_EQ(log.CountContaining("PlayWindowedSound: windowFrames 20 does not fit in 4 bits; sent as 15."), 1u);
    // Both ends of the range: -4 is raised to 0 and 128, one past the limit, is lowered to 127.
    PlayCountedSoundEvent::Create(speaker, "a", "b", -4, 128, false);
    EXPECT_EQ(Heard(),
              "PlayCountedSound 2 " + guid + " {maxcount=127,name=a,soundevent=b,stopatexitstate=false,volume=0}");
    EXPECT_EQ(HeardByAPeer(),
              "PlayCountedSound 2 " + guid + " {maxcount=127,name=a,soundevent=b,stopatexitstate=false,volume=0}");
}

TEST_F(SoundEventTest, NamesTravelUpToFortyEightCharacters)
{
    const std::string sixty(60, 'x');
    systemlibtest::MainLogCapture log;
    // The cut happens in the bytes and not in the event: the handler here gets all 60 characters,
    // the peer the first 48, and the warning is logged once over both.
    PlaySoundEvent::Create(IdOf(mSpeaker), sixty.c_str());
    EXPECT_EQ(Heard(), "PlaySound 2 " + Guid(mSpeaker) + " " + sixty) << "here the name is whole";
    EXPECT_EQ(HeardByAPeer(), "PlaySound 2 " + Guid(mSpeaker) + " " + sixty.substr(0, 48));
    EXPECT_EQ(log.CountContaining("Truncating string."), 1u);

    // A peer's text longer than 48 characters fails its field.
    std::vector<uint8_t> bytes;
    {
        zarn::StdVectorStream stream(bytes);
        zarn::BitStreamWriter writer(stream);
        // Builds a PlaySound message by hand, because the event's own writing would cut the text
        // to 48 characters. Field order and widths must match what NetworkEvent::Read expects, or
        // it would fail before it reaches the name.
        writer.WriteUInt32(NetworkEventType_PlaySound, 6);
        writer.WriteBool(true);
        writer.WriteUInt32(1, 16);
        zarn::SerializeEntityID(IdOf(mSpeaker), writer);
        writer.WriteUInt32(0, 8);
        // The writer's limit of 60 lets all 49 characters through, one more than the reader
        // accepts.
        NetworkSerializationHelper::SerializeStdString(writer, std::string(49, 'y'), nullptr, 60);
    }
    auto logger = std::make_shared<zarntest::RecordingNetLogger>();
    const std::vector<uint8_t>& received = bytes;
    zarn::StdVectorStream stream(received);
    zarn::BitStreamReader reader(stream);
    EXPECT_EQ(NetworkEvent::Read(reader, logger), nullptr);
    // The first line names the field that failed, which shows that the fields before it were read.
    ASSERT_EQ(logger->lines.size(), 2u);
    EXPECT_NE(logger->lines[0].find(": mName OnLoad Error"), std::string::npos) << logger->lines[0];
}

TEST_F(SoundEventTest, OutsideANetworkGameOrWithoutTheEntityNoHandlerRuns)
{
    // An entity this machine does not have: nothing is heard, nothing is said.
    zarntest::ClearCapturedLog();
    PlaySoundEvent::Create(EntityID::FromValue(0x00FFFF), "nobody");
    EXPECT_EQ(Heard(), "");
    EXPECT_EQ(zarntest::CapturedLog().size(), 0u);
    // An empty text, and not "no event stored", shows that the event was still stored and could be
    // read; only the handler was skipped.
    EXPECT_EQ(HeardByAPeer(), "");

    // No network manager, or a game without a simulation: nothing applied, nothing stored.
    const size_t stored = mSimulation->GetNetworkEventManager()->GetLocalBlobs().GetBlobs()[0]->GetEntries().size();
    // Each link is removed alone and put back before the next, so that either one missing is shown
    // to be enough to stop the event.
    gNetworkManager = nullptr;
    EXPECT_EQ(PlaySoundEvent::Create(IdOf(mSpeaker), "footstep"), 0u);
    gNetworkManager = &mNetwork;
    mGame.simulation = nullptr;
    EXPECT_EQ(PlaySoundEvent::Create(IdOf(mSpeaker), "footstep"), 0u);
    mGame.simulation = mSimulation.get();
    EXPECT_EQ(Heard(), "");
    EXPECT_EQ(mSimulation->GetNetworkEventManager()->GetLocalBlobs().GetBlobs()[0]->GetEntries().size(), stored);
}

TEST_F(SoundEventTest, AHandlersResultComesBackOnlyWhenAskedFor)
{
    // The recorder returns this global, yet Create gives 0: sound events don't ask their handler
    // for a result.
    luatest::Run(mSimulation->GetLuaState(), "handlerResult = 7");
    EXPECT_EQ(PlaySoundEvent::Create(IdOf(mSpeaker), "footstep"), 0u) << "no sound handler gives a result";
    Heard();

    const struct
    {
        // Each text is a Lua expression. Numbers are reduced to 32 bits: 2^32 + 5 leaves 5 and -1
        // becomes 0xFFFFFFFF. A numeric string is converted; other text, nil and infinity give 0.
        const char* result;
        uint32_t expected;
    } cases[] = {{"7", 7}, {"2^32 + 5", 5}, {"-1", 0xFFFFFFFFu}, {"'9'", 9}, {"'nine'", 0}, {"nil", 0}, {"1/0", 0}};
    for (const auto& row : cases)
    {
        luatest::Run(mSimulation->GetLuaState(), std::string("handlerResult = ") + row.result);
        NetworkEventLuaCall call;
        // Begin has to succeed before arguments are pushed, and Call(true) is what asks for the
        // result. Every row uses a new call object.
        ASSERT_TRUE(call.Begin(&mGame, IdOf(mSpeaker), "HandleNetEventPlaySound"));
        call.PushGUID();
        EXPECT_EQ(call.Call(true), row.expected) << row.result;
        Heard();
    }
    // Replaces the recorder with a handler that raises, so the 0 below comes from the failure, and
    // the stored Lua error tells it apart from a handler that returned nothing.
    luatest::Run(mSimulation->GetLuaState(), "function HandleNetEventKillSound() error('boom') end");
    NetworkEventLuaCall failing;
    ASSERT_TRUE(failing.Begin(&mGame, IdOf(mSpeaker), "HandleNetEventKillSound"));
    EXPECT_EQ(failing.Call(true), 0u) << "a failed call gives 0";
    EXPECT_NE(cSimulation::GetLastLuaError(), nullptr);
}

} // namespace
