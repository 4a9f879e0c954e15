// Rooms of a network game as processes, each with its own HOME, Steam user and scripts, the broker the test's
// own on a free port: the host loads a room, the client's scripts take it once, load it and confirm it, and
// the host is ready to start it only then; a world reset on the host makes both take the next number.

#include "networklib/tests/manager_peer_machine.h"
#include "networklib/tests/scripted_network_game.h"
#include "support/broker_thread.h"
#include "support/test_support.h"
#include "support/wait_until.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <string>

namespace
{

constexpr uint64_t kFirstRoomUser = 76561197960289930ull;
constexpr std::chrono::seconds kRoomBound{20};

// Both sides' scripts. The host says when its room gate opens or closes; a client takes each room change,
// loads it, confirms it and (unless told not to) starts it at once. Both say when the game mode or the turn
// changes and, once told to, report their own player done at its turn; a client says what circles it hears.
const char* kRoomScripts = R"lua(
function DisplayError(text) say("script error " .. text) end
function WorldResetFromSim() say("world reset") end
function SpawnPrefabFromSim(name)
    local e = TheSim:CreateEntity()
    spawnedNetwork = e:AddNetwork()
    spawnedNetwork:SetTypeHostAuth()
    return e
end
function OnSoleOccupantsReceivedOnClient(list)
    local parts = {}
    for _, c in ipairs(list) do parts[#parts + 1] = string.format("%g,%g,%g", c.center.x, c.center.y, c.radius) end
    say("circles " .. table.concat(parts, " "))
end
autoStart = true
autoDone = false
local lastReady, lastMode, doneFor = nil, nil, nil
local loaded = false
local function ReportMode()
    local mode, seq = TheNet:GetCurrentGameMode()
    local current, isLocal = TheNet:GetCurrentSelectingPlayerID()
    local text = string.format("mode %d %d selecting %d %s", mode, seq, current, tostring(isLocal))
    if text ~= lastMode then
        lastMode = text
        say(text)
    end
    if autoDone and isLocal and doneFor ~= seq .. ":" .. current then
        doneFor = seq .. ":" .. current
        TheNet:SetPlayerDone(current, 7)
    end
end
function OnNetworkUpdate()
    ReportMode()
    if TheNet:IsHost() then
        local ready = TheNet:IsReadyToStartRoom()
        if ready ~= lastReady then
            lastReady = ready
            say(string.format("host ready %s %d", tostring(ready), TheNet:GetSimSequenceNumber()))
        end
        return
    end
    TheNet:ClientDoRoomChange(function(room)
        say(string.format("room %d %s %s %d %d %s", room.actionID, room.worldPrefab, room.sceneGenPrefab,
                          room.roomID, room.playersOnRoomChange, tostring(room.forceReset)))
        loaded = true
    end)
    if loaded then
        loaded = false
        TheNet:ConfirmRoomLoadReady()
        if autoStart then TheNet:StartingRoom() end
        say("confirmed " .. TheNet:GetSimSequenceNumber())
    end
end
)lua";

using RoomMachineProcess = nettest::RoomPeerMachine;

// A host and a client in one lobby, each machine's player known on the host.
class NetworkRoomProcesses : public ::testing::Test
{
protected:
    void SetUp() override
    {
        mData.Write("scripts/main.lua", std::string(nettest::kNetworkGameEntryPoints) + kRoomScripts);
        host = std::make_unique<RoomMachineProcess>(mBroker.Address(), kFirstRoomUser, mData.Str());
        client = std::make_unique<RoomMachineProcess>(mBroker.Address(), kFirstRoomUser + 1, mData.Str());
        const uint64_t lobby = host->Host();
        ASSERT_NE(lobby, 0u);
        client->Join(lobby);
        ASSERT_TRUE(host->Expect("host ready false 0")) << host->Output();
        ASSERT_TRUE(zarntest::WaitUntil([&] { return host->Ask("players", "players ") == "players 2"; }, kRoomBound))
            << host->Output();
    }
    void TearDown() override
    {
        if (client != nullptr)
            EXPECT_EQ(client->Output().find("script error"), std::string::npos) << client->Output();
        if (host != nullptr)
            EXPECT_EQ(host->Output().find("script error"), std::string::npos) << host->Output();
    }

    zarntest::TempDir mData;
    zarntest::BrokerThread mBroker;
    std::unique_ptr<RoomMachineProcess> host;
    std::unique_ptr<RoomMachineProcess> client;
};

TEST_F(NetworkRoomProcesses, AClientLoadsAndConfirmsEachRoomBeforeTheHostStartsIt)
{
    RoomMachineProcess& host = *this->host;
    RoomMachineProcess& client = *this->client;
    host.Say("lua TheNet:HostLoadRoom(3, 'w', 's', 7)");
    ASSERT_TRUE(client.Expect("room 3 w s 7 2 false")) << client.Output();
    ASSERT_TRUE(client.Expect("confirmed 1")) << client.Output();
    ASSERT_TRUE(host.Expect("host ready true 1")) << host.Output();
    EXPECT_TRUE(client.LuaUntil("return TheNet:GetSimSequenceNumber(), TheNet:IsReadyToStartRoom()", "1|true"))
        << "the host's gate reaches the client";

    // A world reset numbers the room anew: the client changes to it and confirms it before the host's gate
    // opens again.
    host.Say("lua TheNet:DoWorldReset()");
    ASSERT_TRUE(host.Expect("world reset")) << host.Output();
    ASSERT_TRUE(host.Expect("host ready false 2")) << host.Output();
    ASSERT_TRUE(client.Expect("room 3 w s 7 2 false")) << client.Output();
    ASSERT_TRUE(client.Expect("confirmed 2")) << client.Output();
    ASSERT_TRUE(host.Expect("host ready true 2")) << host.Output();
    EXPECT_EQ(host.Lua("return TheNet:GetSimSequenceNumber()"), "lua 2");
}

TEST_F(NetworkRoomProcesses, APowerDropsSelectionAndTheRunsEndReachBothAndTheCirclesWaitForTheRoom)
{
    RoomMachineProcess& host = *this->host;
    RoomMachineProcess& client = *this->client;
    ASSERT_EQ(client.Lua("autoStart = false autoDone = true"), "lua ");
    ASSERT_EQ(host.Lua("autoDone = true"), "lua ");
    host.Say("lua TheNet:HostLoadRoom(1, 'w', 's', 2)");
    ASSERT_TRUE(client.Expect("confirmed 1")) << client.Output();
    ASSERT_TRUE(host.Expect("host ready true 1")) << host.Output();

    // The host's circles reach the client's scripts only once its room has started, then at once.
    ASSERT_EQ(host.Lua("TheNet:SetSoleOccupantCircles({{center = {x = 1, y = -2}, radius = 70000}})"), "lua ");
    ASSERT_TRUE(client.Expect("event BlobDataUpdated 30 0")) << client.Output();
    ASSERT_EQ(client.Lua("return 1"), "lua 1");
    EXPECT_EQ(client.Output().find("circles"), std::string::npos) << "heard before the room started";
    client.Say("lua TheNet:StartingRoom()");
    ASSERT_TRUE(client.Expect("circles 1,-2,65504")) << client.Output();

    // A skill drop the host's player activates: each player selects in turn, the client's own when it is its
    // turn, then both are back in regular play.
    ASSERT_EQ(host.Lua("TheSim:SpawnPrefab('drop') drop = spawnedNetwork:GetEntityID()"
                       " TheNet:SpawnPowerDrop(drop, 1) TheNet:ActivatePowerDrop(drop, 0)"
                       " return TheNet:GetActivePowerDropGUID() == nil"),
              "lua true");
    ASSERT_TRUE(host.Expect("mode 4 1 selecting 0 true")) << host.Output();
    ASSERT_TRUE(client.Expect("mode 4 1 selecting 1 true")) << client.Output();
    ASSERT_TRUE(host.Expect("mode 0 2 selecting 255 false")) << host.Output();
    ASSERT_TRUE(client.Expect("mode 0 2 selecting 255 false")) << client.Output();

    // Both players dead: the run is over on both machines, until each has reported its player done.
    ASSERT_EQ(host.Lua("TheNet:SetRunPlayerStatus(0, 1)"), "lua ");
    ASSERT_EQ(client.Lua("TheNet:SetRunPlayerStatus(1, 1)"), "lua ");
    ASSERT_TRUE(host.Expect("mode 1 3 selecting 255 false")) << host.Output();
    ASSERT_TRUE(client.Expect("mode 1 3 selecting 255 false")) << client.Output();
    EXPECT_EQ(host.Lua("return TheNet:AreAllPlayersDone()"), "lua false");
    ASSERT_EQ(host.Lua("TheNet:SetPlayerDone(0, 1)"), "lua ");
    ASSERT_EQ(client.Lua("TheNet:SetPlayerDone(1, 1)"), "lua ");
    EXPECT_TRUE(host.LuaUntil("return TheNet:AreAllPlayersDone(), TheNet:GetCurrentGameMode()", "true|1|3"));
    EXPECT_TRUE(client.LuaUntil("return TheNet:AreAllPlayersDone(), TheNet:GetCurrentGameMode()", "true|1|3"));
}

} // namespace
