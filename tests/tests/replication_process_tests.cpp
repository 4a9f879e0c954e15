// Replicated entities between two running games: the host's creature reaches the joining machine's scripts
// through "SpawnPrefabFromSim" with its place, heading, tags and EntityID, follows the host's move, hears its
// permanent flags once and goes when the host retires it; a crate any machine may take is taken, pushed back,
// taken again, and comes back to the host when the taker is killed.

#include "game_machine.h"
#include "support/broker_thread.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <sstream>
#include <string>

namespace programtest
{
namespace
{

using namespace std::chrono_literals;

constexpr uint64_t kHostUser = 76561197960289101ull;
constexpr uint64_t kJoinerUser = 76561197960289102ull;

// Both machines run this; each plays its part once it is in the room, which the sample's own start of a game
// brings it to (the host hosts a game for friends, the other joins it: "-sample_menu host" and "join"). Its
// lines start with "HOST " or "JOIN ".
const char* kReplicationScript = R"lua(
package.path = "scripts/?.lua"
local Session = require("sample.session")
local role = TheNet:GetSampleMenuChoice() == "host" and "HOST" or "JOIN"
local inRoom = false
local ents, names = {}, {}
local tick = 0
local events = {}
local function Say(text) TheSim:LuaPrint(role .. " " .. text) end
local function At(after, fn) events[#events + 1] = { at = tick + after, fn = fn } end
local function IdOf(e) return e.Network:GetEntityID() end

function SpawnPrefabFromSim(name, isHost, flag)
    local e = TheSim:CreateEntity()
    e:SetPrefabName(name)
    local inst = { entity = e, name = name }
    inst.Transform = e:AddTransform()
    inst.Network = e:AddNetwork()
    if name == "mob" then inst.Network:SetTypeHostAuth()
    elseif name == "crate" then inst.Network:SetTypeSharedAnySpawn()
    else inst.Network:SetTypeClientAuth() end
    ents[e:GetGUID()] = inst
    names[name] = inst
    if inRoom then Say(string.format("spawn %s %s %s", name, tostring(isHost), tostring(flag))) end
    return e
end

local function Spawn(name)
    local guid = TheSim:SpawnPrefab(name)
    return ents[guid]
end

function Start()
    Session.Start()
    inRoom = TheNet:IsInGame()
    Session.SceneReady()
    if not inRoom or role ~= "HOST" then return end
    local mob = Spawn("mob")
    mob.Transform:SetPosition(3, 0, 4)
    mob.Transform:SetRotation(90)
    mob.entity:AddTag("enemy")
    local crate = Spawn("crate")
    Say(string.format("made mob %d crate %d", IdOf(mob), IdOf(crate)))
end

-- What a peer's entity holds shows once its first data has been read: the tick after it arrived.
local function Report(inst)
    local x, y, z = inst.Transform:GetWorldPosition()
    Say(string.format("arrived %s %d at %.2f %.2f %.2f heading %.0f enemy %s", inst.name, IdOf(inst), x, y, z,
        inst.Transform:GetRotation(), tostring(inst.entity:HasTag("enemy"))))
end

function OnEntityBecameRemote(guid, flags)
    local inst = ents[guid]
    if inst == nil then return end
    Say(string.format("remote %s %d", inst.name, IdOf(inst)))
    At(1, function() if ents[guid] ~= nil then Report(inst) end end)
    if role == "HOST" and inst.name == "probe" then
        At(30, function()
            names.mob.Transform:SetPosition(5, 0, 4)
            Say("moved mob")
            At(60, function()
                names.mob.entity:SetPermanentFlags(3)
                Say("flags mob " .. names.mob.entity:GetPermanentFlags())
                At(60, function() names.mob.entity:Retire() Say("retired mob") end)
            end)
        end)
    end
    if role == "JOIN" and names.mob ~= nil and names.crate ~= nil and names.probe == nil then
        Spawn("probe")
    end
    if role == "JOIN" and inst.name == "crate" and names.crateTaken then
        At(30, function() inst.entity:TakeControl() Say("take crate again") end)
    end
end

function OnEntityBecameLocal(guid, flags)
    local inst = ents[guid]
    if inst ~= nil and inst.name == "crate" then
        Say("crate local " .. tostring(inst.entity:IsLocal()))
        if role == "JOIN" and not names.crateTaken then
            names.crateTaken = true
            At(30, function() inst.entity:PushControlToHost() Say("pushed crate") end)
        elseif role == "JOIN" then
            Say("ready to be killed")
        end
    end
end

function OnEntityPermanentFlagsChanged(guid, a, b)
    local inst = ents[guid]
    Say(string.format("flags changed %s %d %d", inst and inst.name or "?", a, b))
end

function HandleEntitySetup(guid, other, params) end

function RemoveEntity(guid)
    local inst = ents[guid]
    if inst == nil then return end
    Say("removed " .. inst.name)
    ents[guid] = nil
    names[inst.name] = nil
    inst.entity:Retire()
    if role == "JOIN" and inst.name == "mob" then
        At(30, function() names.crate.entity:TakeControl() Say("take crate") end)
    end
end

function NetworkSerialize() end
function NetworkDeserialize() end
function PushEntityEvent() end
function OnEntityWake() end

local last = nil
Updaters = {
    WallUpdate = function(dt) end,
    Update = function(dt)
        Session.Update()
        tick = tick + 1
        local due = {}
        for i = #events, 1, -1 do
            if events[i].at <= tick then due[#due + 1] = events[i].fn table.remove(events, i) end
        end
        for _, fn in ipairs(due) do fn() end
    end,
}
function PostUpdate()
    local mob = names.mob
    if role == "JOIN" and mob ~= nil then
        local x, _, z = mob.Transform:GetWorldPosition()
        local text = string.format("%.3f %.3f", x, z)
        if text ~= last then Say(string.format("mob at tick %d %s", tick, text)) last = text end
    end
end
function PostPhysicsWallUpdate() end
function CameraUpdate() end
function Render() end
function RequestShutdown() end
function DisplayError(text) TheSim:LuaPrint("Script error: " .. tostring(text)) end
function OnNetworkDisconnect(error) Session.OnNetworkDisconnect(error) end
)lua";

// A machine of the test: its own scripts beside the sample's start of a game, the other machine its friend.
std::unique_ptr<GameMachine> ReplicationMachine(const std::string& broker, uint64_t user, const char* choice)
{
    const std::string session =
        zarntest::ReadFile(std::filesystem::path(ZARN_SOURCE_DIR) / "data/scripts/sample/session.lua");
    return std::make_unique<GameMachine>(
        broker, user, std::vector<std::string>{"-sample_menu", choice}, kReplicationScript,
        std::vector<std::pair<std::string, std::string>>{{"data/scripts/sample/session.lua", session}},
        std::map<std::string, std::string>{}, std::vector<uint64_t>{kHostUser, kJoinerUser});
}

// The tick of a "mob at tick <n> <x> <z>" line.
int TickOf(const std::string& line)
{
    const size_t at = line.find("mob at tick ");
    return at == std::string::npos ? -1 : std::atoi(line.c_str() + at + 12);
}

TEST(ReplicationProcesses, TheHostsEntitiesReachTheJoiningScriptsAndControlMovesBetweenThem)
{
    zarntest::BrokerThread broker;
    const std::unique_ptr<GameMachine> hostMachine = ReplicationMachine(broker.Address(), kHostUser, "host");
    GameMachine& host = *hostMachine;
    ASSERT_TRUE(host.WaitFor("HOST made mob", 30s)) << host.Output();
    const std::unique_ptr<GameMachine> joinerMachine = ReplicationMachine(broker.Address(), kJoinerUser, "join");
    GameMachine& joiner = *joinerMachine;

    // The creature arrives once, spawned as the host's, where the host put it.
    ASSERT_TRUE(joiner.WaitFor("JOIN remote mob", 30s)) << joiner.Output();
    std::istringstream made(host.LineWith("HOST made mob").substr(host.LineWith("HOST made mob").find("made mob")));
    std::string word;
    int mobID = 0;
    int crateID = 0;
    made >> word >> word >> mobID >> word >> crateID;
    EXPECT_EQ(joiner.Count("JOIN spawn mob true false"), 1u) << joiner.Output();
    ASSERT_TRUE(joiner.WaitFor("JOIN arrived mob", 10s)) << joiner.Output();
    EXPECT_NE(joiner.LineWith("JOIN arrived mob " + std::to_string(mobID) + " at 3.00 0.00 4.00 heading 90 enemy true"),
              "")
        << joiner.Output();
    EXPECT_EQ(joiner.Count("JOIN spawn crate true false"), 1u);

    // The host's move reaches it within six of its ticks from the first tick it shows one.
    ASSERT_TRUE(host.WaitFor("HOST moved mob", 30s)) << host.Output();
    ASSERT_TRUE(joiner.WaitFor("JOIN mob at tick", 20s, 2)) << joiner.Output();
    ASSERT_TRUE(joiner.WaitFor(" 5.000 4.000", 20s)) << joiner.Output();
    int firstMove = -1;
    int arrived = -1;
    for (const std::string& line : joiner.Lines())
    {
        if (line.find("JOIN mob at tick") == std::string::npos || line.find(" 3.000 4.000") != std::string::npos)
            continue;
        if (firstMove < 0)
            firstMove = TickOf(line);
        if (line.find(" 5.000 4.000") != std::string::npos)
        {
            arrived = TickOf(line);
            break;
        }
    }
    EXPECT_GE(firstMove, 0);
    EXPECT_LE(arrived - firstMove, 6) << joiner.Output();

    // The permanent flags are heard once, old then new; the retired creature goes.
    ASSERT_TRUE(joiner.WaitFor("JOIN removed mob", 30s)) << joiner.Output() << host.Output();
    EXPECT_EQ(joiner.Count("JOIN flags changed mob 0 3"), 1u) << joiner.Output();
    EXPECT_EQ(joiner.Count("JOIN flags changed"), 1u);

    // The crate: taken, pushed back, taken again; the taker is killed and the host owns it again.
    ASSERT_TRUE(joiner.WaitFor("JOIN ready to be killed", 30s)) << joiner.Output();
    ASSERT_TRUE(host.WaitFor("HOST remote crate", 20s, 2)) << host.Output();
    EXPECT_GE(host.Count("HOST crate local true"), 1u) << "pushed back to the host";
    const size_t localBefore = host.Count("HOST crate local true");
    joiner.Process().Signal(SIGKILL);
    EXPECT_EQ(joiner.Process().Wait(10s), 128 + SIGKILL);
    EXPECT_TRUE(host.WaitFor("HOST crate local true", 30s, localBefore + 1)) << host.Output();
    EXPECT_TRUE(host.WaitFor("HOST removed probe", 30s)) << "the killed machine's own entity goes";

    EXPECT_EQ(host.Close(), 0) << host.Output();
    EXPECT_EQ(TroubleLines(host.Output(), false), std::vector<std::string>()) << host.Output();
    EXPECT_EQ(TroubleLines(joiner.Output(), false), std::vector<std::string>()) << joiner.Output();
}

} // namespace
} // namespace programtest
