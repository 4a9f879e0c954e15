#pragma once
// The reader of one control blob of another machine: each accepted version names the entities that machine
// controls or is handing over. Headers are read through the entity manager, which decides what a header may
// change; an entity the previous version listed and this one does not is removed (the manager removes it only
// while its record still names the sender as owner). Main thread only.

#include "zarn_net/common/blob_id.h"
#include "zarn_net/common/net_logger.h"
#include "zarn_net/common/network_ids.h"
#include "zarn_net/entity/entity_id.h"
#include "zarn_net/entity/entity_manager_types.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

class NetworkClient;
struct NetEvent;

namespace zarn
{

class BitStreamReader;

// What a control header's announcement came to: taken (whether or not it moved control), ignored (it
// contradicts the stored record: the entity stays listed, nothing of the header is used), or refused (the
// sender may not name the entity: it is not listed).
enum class AnnounceResult : uint8_t
{
    Accepted,
    Ignored,
    Refused,
};
using AddOrUpdateEntityFn =
    std::function<AnnounceResult(ClientID owner, EntityID entity, BlobID controlBlob, NetworkType type,
                                 const std::string& prefabName, uint16_t seqNr)>;
using RemoveEntityFn = std::function<void(ClientID owner, EntityID entity)>;
using ReadControlHeaderFn = std::function<bool(ClientID client, BlobID blob, BitStreamReader& reader, EntityID& entity,
                                               EntityControlState& state, std::string& prefabName, NetworkType& type,
                                               uint16_t& seqNr, uint8_t& permanentFlags)>;
// The sender and the state of the header the flags came in, so that only the owner, or the previous owner
// handing the entity over, adds flags.
using MergePermanentFlagsFn =
    std::function<void(ClientID sender, EntityID entity, uint8_t flags, EntityControlState state)>;

class RemoteControlBlob
{
public:
    // The smallest header: EntityID, state and flags.
    static constexpr int64_t kMinHeaderBits = EntityIDBits + 1 + 8;

    RemoteControlBlob(ClientID clientID, BlobID blobID, std::weak_ptr<NetworkClient> client,
                      AddOrUpdateEntityFn addOrUpdateEntity, RemoveEntityFn removeEntity,
                      ReadControlHeaderFn readControlHeader, MergePermanentFlagsFn mergePermanentFlags,
                      std::shared_ptr<NetLogger> logger);

    bool HandleNetEvent(uint16_t simSeqNr, const NetEvent& event);
    void HandleBlobData(uint16_t simSeqNr, const NetEvent& event);
    void RemoveAllEntities();

    const std::set<EntityID>& GetListed() const { return mListed; }

private:
    BlobID mBlobID;
    std::weak_ptr<NetworkClient> mClient;
    ClientID mClientID;
    std::shared_ptr<NetLogger> mLogger;
    AddOrUpdateEntityFn mAddOrUpdateEntity;
    RemoveEntityFn mRemoveEntity;
    ReadControlHeaderFn mReadControlHeader;
    MergePermanentFlagsFn mMergePermanentFlags;
    std::set<EntityID> mListed;
    std::set<EntityID> mPrevious;
};

} // namespace zarn
