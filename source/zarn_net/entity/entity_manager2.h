#pragma once
// The replication core every machine of a network game runs once, inside its simulation. It keeps a record of
// every networked entity this machine knows (who controls it, its control sequence number, permanent flags,
// prefab and type), publishes the entities controlled here through its local blob manager, reads every other
// machine's blobs through one remote blob manager each, and moves control of transferable entities: taking
// it, pushing it to another machine on channel 58, and, on the host, taking a leaving machine's. What the
// records mean for the simulation is the subclass's: the pure operations below create, destroy, save and load
// its entities. Main thread only; the network is reached through a weak reference, locked for each use.
//
// What a peer's control blob may change is checked here: a header counts only for an EntityID its sender may
// announce (not 0; created by the sender, or transferable; host-only types only as created by the host), a
// sender has at most kMaxRecordsPerClient records, a header contradicting a stored type or prefab is ignored,
// and flags come only from the owner or, in its transferring header, the previous owner.

#include "zarn_net/common/blob_id.h"
#include "zarn_net/common/net_logger.h"
#include "zarn_net/common/network_ids.h"
#include "zarn_net/entity/entity_id.h"
#include "zarn_net/entity/entity_manager_types.h"
#include "zarn_net/entity/local_blob_manager.h"
#include "zarn_net/entity/remote_blob_manager.h"

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

class NetworkClient;
struct NetEvent;

namespace zarn
{
class BitStreamReader;
class BitStreamWriter;
class Stream;
} // namespace zarn

class EntityManager2
{
public:
    // The channel of control pushes: one 24-bit EntityID, 3 bytes.
    static constexpr uint8_t kPushControlChannel = 58;
    static constexpr int32_t kNewEntityBlobSize = 50;
    // An entity's size in a data blob is kept below this, so that it always fits an empty blob.
    static constexpr int32_t kMaxBlobSize =
        int32_t(zarn::EntityDataSizeInBlob(zarn::LocalDataBlob::kMaxEntityDataBytes));
    // The records one other machine can make here through its control blobs.
    static constexpr size_t kMaxRecordsPerClient = 65535;

    struct EntityInfo
    {
        std::string prefabName;
        zarn::NetworkType networkType = zarn::NetworkType::None;
        ClientID owner = InvalidClientID;
        uint16_t seqNr = 0;
        uint8_t permanentFlags = 0;
        bool spawned = false;
        bool creationAttempted = false;
        BlobID controlBlobID;
        BlobID dataBlobID;
        int32_t blobSize = kNewEntityBlobSize;
        // The machine control last moved away from, whose transferring header may still add flags.
        ClientID previousOwner = InvalidClientID;
        // The state last written was refused as too large, and said so once.
        bool oversizeLogged = false;
        // This machine's update count until which its taking of control may not have reached the others.
        uint32_t claimUntil = 0;
        // Released here while its claim was still on the way: the entity is gone, its header stays until then.
        bool released = false;
    };

    EntityManager2(std::weak_ptr<NetworkClient> client, std::shared_ptr<NetLogger> logger, uint16_t simSeqNr,
                   BlobID firstBlobID, BlobID lastBlobID, float controlSendInterval, float dataSendInterval,
                   bool readyForRemoteData);
    virtual ~EntityManager2();
    EntityManager2(const EntityManager2&) = delete;
    EntityManager2& operator=(const EntityManager2&) = delete;

    // Always false, so that other handlers see the event too.
    virtual bool HandleNetEvent(const NetEvent& event);
    virtual void Update();

    // The invalid EntityID when refused: no network, no local ClientID, a type this machine may not spawn, no
    // EntityID or BlobID left.
    EntityID CreateLocalEntity(zarn::NetworkType type, const char* prefabName);
    void ReleaseLocalEntity(EntityID entity);
    void TakeControl(EntityID entity);
    void PushControlToHost(ClientID target, EntityID entity);
    void SetPermanentFlags(EntityID entity, uint8_t flags);
    void SetReadyForRemoteData(bool ready);
    bool IsReadyForRemoteData() const { return mReadyForRemoteData; }

    BlobID GetControlBlobID(EntityID entity) const;
    BlobID GetDataBlobID(EntityID entity) const;
    int32_t GetBlobSize(EntityID entity) const;
    ClientID GetOwnerClientID(EntityID entity) const;
    uint8_t GetPermanentFlags(EntityID entity) const;
    uint16_t GetSeqNr(EntityID entity) const;
    int GetControlState(EntityID entity) const;

    const std::map<EntityID, EntityInfo>& GetEntities() const { return mEntities; }
    const zarn::LocalBlobManager& GetLocalBlobs() const { return *mLocalBlobs; }
    const std::map<ClientID, std::unique_ptr<zarn::RemoteBlobManager>>& GetRemoteBlobManagers() const
    {
        return mRemoteBlobManagers;
    }

    // The control header codec, handed to the blobs.
    bool WriteActiveControlHeader(zarn::MarkedBitStreamWriter& writer, EntityID entity);
    bool WriteTransferringControlHeader(zarn::MarkedBitStreamWriter& writer, EntityID entity);
    bool ReadControlHeader(ClientID client, BlobID blob, zarn::BitStreamReader& reader, EntityID& entity,
                           zarn::EntityControlState& state, std::string& prefabName, zarn::NetworkType& type,
                           uint16_t& seqNr, uint8_t& permanentFlags);
    // False when the state is more than a data blob carries; the blob then keeps the last good state.
    bool WriteEntityData(EntityID entity, BlobID dataBlob, zarn::MarkedBitStreamWriter& writer,
                         const zarn::Stream& stream);

    // What the remote blob readers call.
    bool HandleNewEntityData(ClientID client, EntityID entity, BlobID dataBlob, const std::vector<uint8_t>& bytes);
    zarn::AnnounceResult AddOrUpdateEntity(ClientID owner, EntityID entity, BlobID controlBlob, zarn::NetworkType type,
                                           const std::string& prefabName, uint16_t seqNr);
    void RemoveEntity(ClientID owner, EntityID entity);
    void MergePermanentFlags(ClientID sender, EntityID entity, uint8_t flags, zarn::EntityControlState state);

    static bool IsTransferable(zarn::NetworkType type);
    // Whether a machine may create an entity of the type: any machine for None, ClientAuth and SharedAnySpawn,
    // only the host for HostAuth and SharedHostSpawn.
    static bool MaySpawnAnywhere(zarn::NetworkType type);

protected:
    virtual bool OnCreateEntity(EntityID entity, const char* prefabName, bool isLocal, bool hostSpawned,
                                const std::vector<uint8_t>& data, uint8_t permanentFlags) = 0;
    virtual void OnDestroyEntity(EntityID entity) = 0;
    virtual void OnEntityBecameLocal(EntityID entity) = 0;
    virtual void OnEntityBecameRemote(EntityID entity) = 0;
    virtual void OnEntityPermanentFlagsChange(EntityID entity, uint8_t newFlags, uint8_t oldFlags) = 0;
    virtual void OnSaveEntityData(EntityID entity, zarn::BitStreamWriter& writer) = 0;
    virtual bool OnLoadEntityData(EntityID entity, zarn::BitStreamReader& reader) = 0;
    virtual void SerializePrefabName(zarn::BitStreamWriter& writer, const char* prefabName) = 0;
    virtual bool DeserializePrefabName(zarn::BitStreamReader& reader, std::string& prefabName) = 0;
    virtual bool IsEntityAlive(EntityID entity) = 0;
    virtual void ValidateEntityIDs(const std::vector<EntityID>& entities) = 0;

private:
    EntityID NewEntityID(ClientID local);
    void OnClientAdded(ClientID client);
    void OnClientRemoved(ClientID client);
    void HandlePushedControl(const NetEvent& event);
    void ValidateSpawnedEntities();
    // Whether the sender's control header may name the entity at all.
    bool MayAnnounce(ClientID sender, EntityID entity, zarn::NetworkType type) const;
    void SetOwner(EntityInfo& info, ClientID owner);
    // A local record is spawned from the start; a remote one waits for its first data.
    void AddRecord(EntityID entity, ClientID owner, BlobID controlBlob, zarn::NetworkType type,
                   const std::string& prefabName, uint16_t seqNr, bool spawned);
    void EraseRecord(std::map<EntityID, EntityInfo>::iterator it);
    // Drops the released records whose claim has had its time.
    void EndReleasedClaims();
    // Every change of a record's spawned flag goes through here, to keep the spawned list in step.
    void SetSpawned(EntityID entity, EntityInfo& info, bool spawned);

    std::shared_ptr<NetLogger> mLogger;
    std::weak_ptr<NetworkClient> mClient;
    uint16_t mSimSeqNr;
    bool mReadyForRemoteData = false;
    std::unique_ptr<zarn::LocalBlobManager> mLocalBlobs;
    BlobID mFirstBlobID;
    BlobID mLastBlobID;
    std::map<ClientID, std::unique_ptr<zarn::RemoteBlobManager>> mRemoteBlobManagers;
    std::map<EntityID, EntityInfo> mEntities;
    // The record WriteEntityData found last; every erasure goes through EraseRecord, which forgets it.
    std::map<EntityID, EntityInfo>::iterator mWriteHint = mEntities.end();
    // Records per owner, for the cap on what one machine makes here.
    std::map<ClientID, size_t> mRecordCounts;
    // This machine's ClientID while Update writes the local blobs.
    ClientID mUpdateLocalClientID = InvalidClientID;
    // The EntityIDs of the spawned records, ascending: what the consistency check hands the subclass.
    std::vector<EntityID> mSpawned;
    std::vector<EntityID> mRemovedScratch;
    // Updates that wrote the local blobs, and the released records whose header stays for a while.
    uint32_t mUpdateCount = 0;
    std::vector<EntityID> mReleased;
};
