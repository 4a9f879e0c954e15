// What a peer can send the host state: a channel-1 request to the host, or one of the blobs 2, 3, 4 and 8 to a
// client and 9 to the host. The first byte picks the reader, the rest is the peer's bytes. Whatever they are,
// the reader refuses or takes them, and what it keeps stays within what its fields can carry.

#include "../tests/support/recording_network_client.h"
#include "networklib/network_host_state_client.h"
#include "networklib/network_host_state_host.h"
#include "zarn_net/common/net_event.h"

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <vector>

namespace
{

void Check(bool condition)
{
    if (!condition)
        std::abort();
}

std::shared_ptr<zarntest::RecordingNetworkClient> Network(bool host)
{
    auto network = std::make_shared<zarntest::RecordingNetworkClient>(host);
    network->SetClientIDs({0, 1, 2});
    for (PlayerID player = 0; player < 3; ++player)
        network->AddPlayer(player, player);
    return network;
}

NetEvent FromPeer(NetEvent event, ClientID client)
{
    event.mClientID = client;
    return event;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    const uint8_t choice = data[0] % 6;
    const std::vector<uint8_t> bytes(data + 1, data + size);
    ManualNetClock clock;
    if (choice == 0 || choice == 5)
    {
        auto network = Network(true);
        NetworkHostStateHostImplementation host(network, nullptr, nullptr, clock);
        host.SetRoomData(1, "world", "scene", 1, {0, 1, 2}, false);
        host.SpawnPowerDrop(EntityID::FromValue(5), 1);
        host.SpawnDropForAllPlayers(EntityID::FromValue(6));
        if (choice == 0)
            host.HandleNetEvent(
                FromPeer(NetEvent::CreateDataReceived(1, NetworkHostStateWire::Channel, bytes.data(), bytes.size()), 1));
        else
            host.HandleNetEvent(FromPeer(NetEvent::CreateBlobDataUpdated(1, NetworkHostStateWire::ClientBlobID, bytes), 1));
        clock.Advance(6.0);
        host.Update();
        host.Update();
        Check(host.GetSelectingPlayers().size() <= NetworkHostStateWire::MaxCount);
        Check(host.GetClientRegistry().size() <= 2);
        return 0;
    }
    static const BlobID sBlobs[] = {NetworkHostStateWire::DungeonBlobID, NetworkHostStateWire::GameModeBlobID,
                                    NetworkHostStateWire::ActiveDropsBlobID, NetworkHostStateWire::ClientUIDataBlobID};
    auto network = Network(false);
    cNetworkHostStateClientImplementation client(network, nullptr, nullptr, clock);
    client.HandleNetEvent(FromPeer(NetEvent::CreateBlobDataUpdated(1, sBlobs[choice - 1], bytes),
                                   choice == 4 ? 2 : HostClientID));
    Check(client.GetSelectingPlayers().size() <= NetworkHostStateWire::MaxCount);
    Check(client.GetActiveDrops().size() <= NetworkHostStateWire::MaxCount);
    std::vector<EntityID> focal;
    client.GetFocalPointEntities(focal);
    Check(focal.size() <= NetworkHostStateWire::MaxFocalPoints);
    Check(client.GetThreatLevel() <= 1);
    Check(client.GetRoomData().m_playersOnRoomChange.size() <= NetworkHostStateWire::MaxPlayersOnRoomChange);
    client.Update();
    return 0;
}
