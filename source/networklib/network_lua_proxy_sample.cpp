// TheNet's rows of the sample scene's runs without a keyboard: the answer its network menu is given at launch,
// whether the character walks its fixed path, and what a run measures.

#include "networklib/network_lua_proxy_rows.h"

#include "networklib/network_manager.h"
#include "networklib/peer_to_peer_game_client.h"
#include "simlib/network_entity_manager.h"
#include "simlib/simulation.h"
#include "simlib/simulation_game.h"
#include "zarn/command_line_options.h"

#include <memory>
#include <vector>

namespace
{

// The answer "-sample_menu <host|join>" gives the sample's network menu, as its keys would; nothing without it.
int GetSampleMenuChoice(lua_State* L)
{
    NetworkProxySelf(L);
    if (gCommandLineOptions.mSampleMenu.empty())
        return 0;
    lua_pushlstring(L, gCommandLineOptions.mSampleMenu.data(), gCommandLineOptions.mSampleMenu.size());
    return 1;
}

int IsSampleWalk(lua_State* L)
{
    NetworkProxySelf(L);
    lua_pushboolean(L, gCommandLineOptions.mSampleWalk ? 1 : 0);
    return 1;
}

// For the measurements of a sample run: the bytes this machine's connections have sent, all peers together.
int GetSampleWireBytes(lua_State* L)
{
    NetworkProxySelf(L);
    uint64_t bytes = 0;
    const std::shared_ptr<NetworkClient> client =
        gNetworkManager != nullptr ? gNetworkManager->GetClient().lock() : nullptr;
    if (auto* game = dynamic_cast<PeerToPeerGameClient*>(client.get()))
    {
        std::vector<ClientID> machines;
        game->GetClientIDs(machines);
        for (const ClientID machine : machines)
            if (machine != game->GetLocalClientID())
                bytes += game->GetPeerToPeerClient().GetConnectionStats(machine).bytesSent;
    }
    lua_pushinteger(L, lua_Integer(bytes));
    return 1;
}

// The bytes of the entity data a local replicated entity (by EntityID) last wrote; 0 when none.
int GetSampleEntityDataBytes(lua_State* L)
{
    NetworkProxySelf(L);
    const EntityID entity = EntityID::FromValue(uint32_t(luaL_checkinteger(L, 1)) & 0xFFFFFFu);
    cSimulationGame* game = gNetworkManager != nullptr ? gNetworkManager->GetGame() : nullptr;
    cSimulation* simulation = game != nullptr ? game->GetSimulation() : nullptr;
    const cNetworkEntityManager* replicated = simulation != nullptr ? simulation->GetNetworkEntityManager() : nullptr;
    const int32_t inBlob = replicated != nullptr ? replicated->GetBlobSize(entity) : 0;
    const int32_t header = int32_t(zarn::EntityDataSizeInBlob(0));
    lua_pushinteger(L, inBlob > header ? inBlob - header : 0);
    return 1;
}

} // namespace

extern const luaL_Reg kNetworkProxySampleRows[] = {
    {"GetSampleWireBytes", &GetSampleWireBytes},
    {"GetSampleEntityDataBytes", &GetSampleEntityDataBytes},
    {"GetSampleMenuChoice", &GetSampleMenuChoice},
    {"IsSampleWalk", &IsSampleWalk},
    {nullptr, nullptr},
};
