// Rooms of a network game as processes, each with its own HOME, Steam user and scripts, the broker the test's
// own on a free port: the host loads a room, the client's scripts take it once, load it and confirm it, and
// the host is ready to start it only then; a world reset on the host makes both take the next number.

#include "support/broker_thread.h"
#include "support/peer_process.h"
#include "support/test_support.h"
#include "support/wait_until.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace
{

constexpr uint64_t kFirstRoomUser = 76561197960289930ull;

// Both sides' scripts: the host says when its room gate opens or closes; a client takes each room change,
// loads it, confirms it and opens its gate for the host's data.
const char* kRoomScripts = R"lua(
Updaters = { WallUpdate = function() end, Update = function() end }
function Start() end
function PostPhysicsWallUpdate() end
function PostUpdate() end
function CameraUpdate() end
function NetworkSerialize() end
function NetworkDeserialize() end
function DisplayError(text) say("script error " .. text) end
function WorldResetFromSim() say("world reset") end
local lastReady = nil
local loaded = false
function OnNetworkUpdate()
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
        TheNet:StartingRoom()
        say("confirmed " .. TheNet:GetSimSequenceNumber())
    end
end
)lua";

class RoomMachineProcess : public zarntest::PeerProcess
{
public:
    RoomMachineProcess(const std::string& broker, uint64_t user, const std::string& data)
        : PeerProcess(std::string(ZARN_BINARY_DIR) + "/test_programs/zarn_room_peer", {"--data", data}, broker, user)
    {
    }
    uint64_t Host()
    {
        Say("start 0");
        EXPECT_TRUE(ExpectPrefix("event LobbyConnected")) << Output();
        const std::string line = Ask("lobby", "lobby ");
        return std::strtoull(line.c_str() + 6, nullptr, 10);
    }
    void Join(uint64_t lobby)
    {
        Say("start 1 " + std::to_string(lobby));
        EXPECT_TRUE(ExpectPrefix("event LobbyConnected")) << Output();
        EXPECT_TRUE(ExpectPrefix("event ClientAdded")) << Output();
    }
    std::string Lua(const std::string& chunk) { return Ask("lua " + chunk, "lua "); }
    // Asks until the answer is the one expected, within the bound.
    bool LuaUntil(const std::string& chunk, const std::string& expected)
    {
        return zarntest::WaitUntil([&] { return Lua(chunk) == "lua " + expected; }, kBound);
    }
};

TEST(NetworkRoomProcesses, AClientLoadsAndConfirmsEachRoomBeforeTheHostStartsIt)
{
    zarntest::TempDir data;
    data.Write("scripts/main.lua", kRoomScripts);
    zarntest::BrokerThread broker;
    RoomMachineProcess host(broker.Address(), kFirstRoomUser, data.Str());
    RoomMachineProcess client(broker.Address(), kFirstRoomUser + 1, data.Str());
    const uint64_t lobby = host.Host();
    ASSERT_NE(lobby, 0u);
    client.Join(lobby);
    ASSERT_TRUE(host.Expect("host ready false 0")) << host.Output();

    host.Say("lua TheNet:HostLoadRoom(3, 'w', 's', 7)");
    ASSERT_TRUE(client.ExpectPrefix("room 3 w s 7 ")) << client.Output();
    ASSERT_TRUE(client.Expect("confirmed 1")) << client.Output();
    ASSERT_TRUE(host.Expect("host ready true 1")) << host.Output();
    EXPECT_TRUE(client.LuaUntil("return TheNet:GetSimSequenceNumber(), TheNet:IsReadyToStartRoom()", "1|true"))
        << "the host's gate reaches the client";

    // A world reset numbers the room anew: the client changes to it and confirms it before the host's gate
    // opens again.
    host.Say("lua TheNet:DoWorldReset()");
    ASSERT_TRUE(host.Expect("world reset")) << host.Output();
    ASSERT_TRUE(host.Expect("host ready false 2")) << host.Output();
    ASSERT_TRUE(client.ExpectPrefix("room 3 w s 7 ")) << client.Output();
    ASSERT_TRUE(client.Expect("confirmed 2")) << client.Output();
    ASSERT_TRUE(host.Expect("host ready true 2")) << host.Output();
    EXPECT_EQ(host.Lua("return TheNet:GetSimSequenceNumber()"), "lua 2");
    EXPECT_EQ(client.Output().find("script error"), std::string::npos) << client.Output();
    EXPECT_EQ(host.Output().find("script error"), std::string::npos) << host.Output();
}

} // namespace
