// What peers can send the town placement: a channel-11 message from a client at the host, a channel-11 message
// from the host at a client, and the "TownProp PlacementBlob" at a client. The first byte picks the reader. No
// crash, no read outside the input, at most one reply a message, and a client's privilege list no longer than
// the blob's count can say, each entry a real endpoint at a level its 2 bits hold.

#include "net_fuzz_support.h"
#include "../tests/support/recording_endpoint_client.h"
#include "networklib/network_town_placement_manager.h"
#include "platform/steam/steam_client.h"
#include "zarn_net/common/net_event.h"

#include <lua.hpp>

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <vector>

namespace
{

using netfuzz::Check;
using netfuzz::QuietLogger;

// The host's handlers answer with what the request carried, so that every kind of answer is met.
class FuzzScripts final : public NetworkScripts
{
public:
    FuzzScripts() : L(luaL_newstate())
    {
        luaL_openlibs(L);
        luaL_dostring(L, "function OnTownPropPlaceRequest(player, name, x, y, flipped, variation)"
                         " if variation % 3 == 0 then return name elseif variation % 3 == 1 then return x end end"
                         " function OnTownPropRemoveRequest(player, id) if id % 2 == 0 then return true end return id end"
                         " function OnTownPropPlaceResult() end function OnTownPropRemoveResult() end");
    }
    ~FuzzScripts() override { lua_close(L); }
    lua_State* GetLuaState() override { return L; }
    bool CallLua(int nargs, int nresults) override
    {
        if (lua_pcall(L, nargs, nresults, 0) == LUA_OK)
            return true;
        lua_pop(L, 1);
        return false;
    }
    lua_State* L;
};

} // namespace

extern "C" int LLVMFuzzerInitialize(int* /*argc*/, char*** /*argv*/)
{
    steam::Init();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    static const std::shared_ptr<FuzzScripts> scripts = std::make_shared<FuzzScripts>();
    const uint8_t which = data[0] % 3;
    const std::vector<uint8_t> bytes(data + 1, data + size);
    auto client = std::make_shared<zarntest::RecordingEndpointClient>(which == 0);
    client->SetConnected({0, 1});
    client->recorder.AddPlayer(0, 0);
    client->recorder.AddPlayer(1, 1);
    auto logger = std::make_shared<QuietLogger>();
    NetworkTownPlacementManager manager(client, logger, scripts);
    manager.HandleNetEvent(NetEvent::CreateLobbyConnected());
    if (which == 0)
        manager.SetEditPrivilege(zarntest::RecordingEndpointClient::EndpointOf(1), 1);
    const size_t before = client->recorder.GetCalls(zarntest::RecordingNetworkClient::Op::SendReliable).size();
    if (which == 2)
    {
        NetEvent event = NetEvent::CreateBlobDataUpdated(0, NetworkTownPlacementManager::kBlobID, bytes);
        event.mClientID = HostClientID;
        manager.HandleNetEvent(event);
        Check(manager.GetEditPrivileges().size() <= NetworkTownPlacementManager::kMaxPrivileges);
        for (const TownPropPrivilegeEntry& entry : manager.GetEditPrivileges())
            Check(!entry.endpoint.IsEmpty() && entry.privilege >= 0 && entry.privilege <= 3);
        return 0;
    }
    NetEvent event = NetEvent::CreateDataReceived(0, NetworkTownPlacementManager::kChannel, bytes.data(), bytes.size());
    event.mClientID = which == 0 ? 1 : HostClientID;
    manager.HandleNetEvent(event);
    const auto sent = client->recorder.GetCalls(zarntest::RecordingNetworkClient::Op::SendReliable);
    Check(sent.size() <= before + 1);
    // Only the host answers, and only the machine that asked.
    for (size_t i = before; i < sent.size(); ++i)
        Check(which == 0 && sent[i].client == 1 && sent[i].channel == NetworkTownPlacementManager::kChannel);
    return 0;
}
