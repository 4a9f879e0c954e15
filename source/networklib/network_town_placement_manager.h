#pragma once
// Town props of a network game. The host is the authority: every placement and removal travels as a request to
// the host (the host's own through a loop-back on the same call stack), the host's scripts carry it out and the
// outcome goes back to the machine that asked. Who may edit is kept by the host per network endpoint and shared,
// for the machines that are connected, in the blob "TownProp PlacementBlob". One manager per network game, made
// and fed its events by the network manager. Main thread only.
//
// Messages on reliable channel 11, bit streams flushed to a byte, beginning with a 2-bit type:
//   0 PlaceRequest   player (8), prop name (string codec, 48 characters), x and y (half floats), flipped (1),
//                    variation (8, at least 1)
//   1 PlaceResult    player (8), prop name, entity (24, 0 when nothing was placed)
//   2 RemoveRequest  player (8), entity (24)
//   3 RemoveResult   player (8), entity (24), success (1)
// The blob (31): a 4-bit count, then per entry the endpoint's text and its level in 2 bits; no bytes is an empty
// list.
//
// Levels: 0 may not edit, 1 and 2 may. The host (ClientID 0) is always at 2 and has no entry. An endpoint has at
// most one entry; setting level 0 removes it.

#include "networklib/network_game_manager.h"
#include "networklib/network_scripts.h"
#include "zarn_net/common/blob_id.h"
#include "zarn_net/common/ip_endpoint.h"
#include "zarn_net/common/network_ids.h"
#include "zarn_net/entity/entity_id.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class NetLogger;
class NetworkClient;
class NetworkEndpointClient;

namespace zarn
{
class BitStreamReader;
} // namespace zarn

struct TownPropPrivilegeEntry
{
    IPEndpoint endpoint;
    int32_t privilege = 0;
    // The persona name when the host added the entry, "Unknown" when none was found; empty on clients.
    std::string name;
};

class NetworkTownPlacementManager final : public NetworkGameManager
{
public:
    enum MessageType : uint32_t
    {
        PlaceRequest = 0,
        PlaceResult = 1,
        RemoveRequest = 2,
        RemoveResult = 3,
    };

    static constexpr uint8_t kChannel = 11;
    static constexpr BlobID kBlobID{31};
    static constexpr const char* kBlobName = "TownProp PlacementBlob";
    static constexpr uint32_t kMaxPropNameLength = 48;
    static constexpr int32_t kMessageTypeBits = 2;
    static constexpr int32_t kCountBits = 4;
    static constexpr int32_t kPrivilegeBits = 2;
    // What the blob's count can carry: the host keeps no more entries than it can publish.
    static constexpr size_t kMaxPrivileges = (1u << kCountBits) - 1;
    static constexpr int32_t kMaxPrivilege = 2;

    // The client is held weakly; without it every operation does nothing and every query answers 0 or false.
    // The endpoint operations are those of a client that is also a NetworkEndpointClient.
    NetworkTownPlacementManager(std::weak_ptr<NetworkClient> client, std::shared_ptr<NetLogger> logger,
                                std::shared_ptr<NetworkScripts> scripts);
    ~NetworkTownPlacementManager() override;
    NetworkTownPlacementManager(const NetworkTownPlacementManager&) = delete;
    NetworkTownPlacementManager& operator=(const NetworkTownPlacementManager&) = delete;

    void OnNetEvent(const NetEvent& event) override { HandleNetEvent(event); }
    void HandleNetEvent(const NetEvent& event);

    // Nothing for a null name.
    void RequestPlaceTownProp(PlayerID player, const char* propName, float x, float y, bool flipped,
                              int32_t variation);
    // Nothing for entity 0.
    void RequestRemoveTownProp(PlayerID player, EntityID prop);

    int32_t GetEditPrivilegeOfClient(ClientID client) const;
    int32_t GetLocalEditPrivilege() const;
    bool CanPlaceTownProp() const;
    bool CanRemoveTownProp(EntityID prop) const;

    // Host only, for a non-empty endpoint and a level of 0 to 2: inserts or updates the endpoint's entry, or
    // removes it for 0, then publishes. False when refused, a new entry beyond kMaxPrivileges included.
    bool SetEditPrivilege(const IPEndpoint& endpoint, int32_t level);
    // Host only: replaces the list with its valid entries (a non-empty endpoint at level 1 or 2, an endpoint's
    // first entry only), then publishes. False (nothing changed) for more than kMaxPrivileges of them.
    bool SetEditPrivileges(const std::vector<TownPropPrivilegeEntry>& entries);
    // The host's list with names; a client's as the host last published it.
    const std::vector<TownPropPrivilegeEntry>& GetEditPrivileges() const { return mPrivileges; }

    // The readers of what peers send, reached from the events.
    void HandleMessage(ClientID sender, const std::vector<uint8_t>& bytes);
    void ReadPrivilegesBlob(const std::vector<uint8_t>& bytes);

private:
    struct Locked;
    Locked Lock() const;

    void SendMessage(const Locked& client, ClientID target);
    void HandlePlaceRequest(const Locked& client, ClientID sender, zarn::BitStreamReader& reader);
    void HandlePlaceResult(const Locked& client, ClientID sender, zarn::BitStreamReader& reader);
    void HandleRemoveRequest(const Locked& client, ClientID sender, zarn::BitStreamReader& reader);
    void HandleRemoveResult(const Locked& client, ClientID sender, zarn::BitStreamReader& reader);
    void PublishPrivileges();
    void DestroyPlacementBlob();
    bool ReadFailed(int line, const char* field) const;

    std::weak_ptr<NetworkClient> mClient;
    std::shared_ptr<NetLogger> mLogger;
    std::shared_ptr<NetworkScripts> mScripts;
    std::vector<uint8_t> mBuffer;
    std::vector<TownPropPrivilegeEntry> mPrivileges;
    bool mBlobCreated = false;
};

// The network manager's maker of the town placement slot: the game's client and its simulation's scripts.
std::unique_ptr<NetworkGameManager> MakeNetworkTownPlacementManager(const NetworkGameManagerContext& context);
