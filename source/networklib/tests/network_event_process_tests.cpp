// A sound event end to end, host and client as processes, each with its own HOME, Steam user and scripts, the
// broker the test's own on a free port: the host's scripts play a sound on their speaker, their handler hears
// it at once, and the client's handler hears it once on its copy of the speaker, after the speaker has reached
// it.

#include "manager_peer_machine.h"
#include "scripted_network_game.h"

#include "support/broker_thread.h"
#include "support/peer_process.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <string>

namespace
{

constexpr uint64_t kFirstSoundUser = 76561197960290930ull;

// Both sides: the speaker is a networked prefab; a client confirms each room and opens its gate, and applies the
// received events every tick.
const char* kSoundScripts = R"lua(
Updaters = { WallUpdate = function() end, Update = function() net_apply_events() end }
function HandleEntitySetup() end
function DisplayError(text) say("script error " .. text) end
function SpawnPrefabFromSim(name, isHost)
    local e = TheSim:CreateEntity()
    e:AddNetwork():SetTypeHostAuth()
    speaker = e
    say("spawned " .. name .. " " .. tostring(e:GetGUID()))
    return e
end
local loaded = false
function OnNetworkUpdate()
    if TheNet:IsHost() then return end
    TheNet:ClientDoRoomChange(function() loaded = true end)
    if loaded then
        loaded = false
        TheNet:ConfirmRoomLoadReady()
        TheNet:StartingRoom()
        say("confirmed")
    end
end
function HandleNetEventPlaySound(guid, name)
    say(string.format("heard %s %s", name, tostring(speaker ~= nil and guid == speaker:GetGUID())))
end
)lua";

using SoundMachine = nettest::RoomPeerMachine;

TEST(NetworkEventProcesses, ASoundPlayedOnTheHostIsHeardOnceOnTheClient)
{
    zarntest::TempDir data;
    data.Write("scripts/main.lua", std::string(nettest::kNetworkGameEntryPoints) + kSoundScripts);
    zarntest::BrokerThread broker;
    SoundMachine host(broker.Address(), kFirstSoundUser, data.Str());
    SoundMachine client(broker.Address(), kFirstSoundUser + 1, data.Str());
    const uint64_t lobby = host.Host();
    ASSERT_NE(lobby, 0u);
    client.Join(lobby);

    // The room: the client confirms it and opens its gate, then the host opens its own.
    EXPECT_EQ(host.Lua("TheNet:HostLoadRoom(3, 'w', 's', 7)"), "lua ");
    ASSERT_TRUE(client.Expect("confirmed")) << client.Output();
    EXPECT_EQ(host.Lua("TheNet:StartingRoom()"), "lua ");

    host.Say("lua TheSim:SpawnPrefab('speaker')");
    ASSERT_TRUE(host.ExpectPrefix("spawned speaker ")) << host.Output();
    ASSERT_TRUE(host.Expect("done lua")) << host.Output();
    ASSERT_TRUE(client.ExpectPrefix("spawned speaker ")) << "the speaker reaches the client\n" << client.Output();

    EXPECT_EQ(host.Lua("return net_play_sound(speaker:GetGUID(), 'bell')"), "lua 0");
    EXPECT_EQ(host.Count("heard bell true"), 1u) << "heard where it is played, at once\n" << host.Output();
    ASSERT_TRUE(client.Expect("heard bell true")) << client.Output();
    // The bell stays in the host's blob for two seconds and comes again with every update of it: the gong comes
    // in a later update than the bell, which is still heard only once.
    EXPECT_EQ(host.Lua("return net_play_sound(speaker:GetGUID(), 'gong')"), "lua 0");
    ASSERT_TRUE(client.Expect("heard gong true")) << client.Output();
    EXPECT_EQ(client.Count("heard bell"), 1u) << client.Output();
    EXPECT_EQ(client.Output().find("script error"), std::string::npos) << client.Output();
    EXPECT_EQ(host.Output().find("script error"), std::string::npos) << host.Output();
}

} // namespace
