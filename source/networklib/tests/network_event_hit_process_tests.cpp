// A hit end to end, host and client as processes, each with its own HOME, Steam user and scripts, the broker the
// test's own on a free port: the host's scripts make an attacker and a target, and their attack lands on both
// machines with its numbers; the client's handler runs once, on its copies of the two, after they have reached
// it. The host's sound on the attacker is heard once on the client.

#include "networklib/tests/manager_peer_machine.h"
#include "networklib/tests/scripted_network_game.h"
#include "support/broker_thread.h"
#include "support/wait_until.h"
#include "support/peer_process.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace
{

constexpr uint64_t kFirstHitUser = 76561197960291930ull;

// Both sides: attacker and target are networked prefabs of the host; a client confirms each room and opens its
// gate; both apply the received events every tick through TheNetEvent.
const char* kHitScripts = R"lua(
Updaters = { WallUpdate = function() end, Update = function() TheNetEvent:SpawnRemoteNetworkEvents() end }
function HandleEntitySetup() end
-- GUID 0 names no entity in the events: the first entity takes it and is never used.
function Start() TheSim:CreateEntity() end
function DisplayError(text) say("script error " .. text) end
byName = {}
function SpawnPrefabFromSim(name, isHost)
    local e = TheSim:CreateEntity()
    e:AddNetwork():SetTypeHostAuth()
    byName[name] = e
    say("spawned " .. name)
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
local function is(name, guid) return byName[name] ~= nil and byName[name]:GetGUID() == guid end
function HandleNetEventApplyDamage(attacker, target, attack, eventName)
    say(string.format("hit %s %s %s %g %s %s", tostring(is("attacker", attacker)), tostring(is("target", target)),
        attack.id, attack._damage, tostring(attack._crit), tostring(eventName)))
end
function HandleNetEventFXHit(prefab, attacker, target, x, y, rotation)
    say(string.format("fx %s %s %s %g", prefab, tostring(is("attacker", attacker)), tostring(is("target", target)),
        rotation))
    return 5
end
function HandleNetEventPlaySound(guid, name)
    say(string.format("heard %s %s", name, tostring(is("attacker", guid))))
end
)lua";

using HitMachine = nettest::RoomPeerMachine;

TEST(NetworkEventProcesses, AHitOnTheHostLandsOnceOnTheClientWithItsNumbers)
{
    zarntest::TempDir data;
    data.Write("scripts/main.lua", std::string(nettest::kNetworkGameEntryPoints) + kHitScripts);
    zarntest::BrokerThread broker;
    HitMachine host(broker.Address(), kFirstHitUser, data.Str());
    HitMachine client(broker.Address(), kFirstHitUser + 1, data.Str());
    const uint64_t lobby = host.Host();
    ASSERT_NE(lobby, 0u);
    client.Join(lobby);
    ASSERT_TRUE(zarntest::WaitUntil([&] { return host.Ask("players", "players ") == "players 2"; },
                                    zarntest::PeerProcess::kBound))
        << host.Output();

    ASSERT_EQ(host.Lua("TheNet:HostLoadRoom(3, 'w', 's', 7)"), "lua ");
    ASSERT_TRUE(client.Expect("confirmed")) << client.Output();
    ASSERT_EQ(host.Lua("TheNet:StartingRoom()"), "lua ");

    ASSERT_EQ(host.Lua("TheSim:SpawnPrefab('attacker') TheSim:SpawnPrefab('target')"), "lua ") << host.Output();
    ASSERT_TRUE(client.Expect("spawned attacker")) << client.Output() << "\nHOST\n" << host.Output();
    ASSERT_TRUE(client.Expect("spawned target")) << client.Output();

    ASSERT_EQ(host.Lua("TheNetEvent:ApplyDamage(byName.attacker:GetGUID(), byName.target:GetGUID(),"
                       " {id = 'slash', _damage = 12.5, _crit = true}, 'hurt')"),
              "lua ");
    EXPECT_EQ(host.Count("hit true true slash 12.5 true hurt"), 1u) << "applied where it is made\n" << host.Output();
    ASSERT_TRUE(client.Expect("hit true true slash 12.5 true hurt")) << client.Output();
    EXPECT_EQ(host.Lua("return TheNetEvent:FXHit('spark', byName.attacker:GetGUID(), byName.target:GetGUID(), 0, 0,"
                       " 190)"),
              "lua 5")
        << "the handler's result reaches the script that made the hit";
    ASSERT_TRUE(client.Expect("fx spark true true -170")) << client.Output();
    ASSERT_EQ(host.Lua("TheNetEvent:PlaySound(byName.attacker:GetGUID(), 'hit')"), "lua ");
    ASSERT_TRUE(client.Expect("heard hit true")) << client.Output();
    // The attack stays in the host's blob for two seconds and comes with every update of it: a later event shows
    // the client has taken those updates, and the attack was still handled once.
    ASSERT_EQ(host.Lua("TheNetEvent:PlaySound(byName.attacker:GetGUID(), 'gong')"), "lua ");
    ASSERT_TRUE(client.Expect("heard gong true")) << client.Output();
    EXPECT_EQ(client.Count("hit true true slash"), 1u) << client.Output();
    EXPECT_EQ(client.Count("heard hit"), 1u) << client.Output();
    EXPECT_EQ(host.Count("hit true true slash"), 1u) << host.Output();
}

} // namespace
