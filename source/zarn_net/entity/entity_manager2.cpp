/*
 * Keeps one record per entity of a simulation and settles which machine owns it. Local entities go
 * out through the writer callbacks given to the local blobs; other machines' headers and data come
 * in through one remote manager per client, and data is taken only for an entity whose header made
 * a record before. Control moves by sequence number: TakeControl raises it, and the other machines
 * follow the higher claim. Records, the sorted spawned list and the counts per owner must change
 * together. Hooks such as OnCreateEntity may change the records, so iterators are looked up again
 * after them.
 */
#include "zarn_net/entity/entity_manager2.h"

#include "zarn_net/common/net_assert.h"
#include "zarn_net/common/net_event.h"
#include "zarn_net/network_client.h"
#include "zarn_sys/bit_stream.h"
#include "zarn_sys/vector_stream.h"

#include <algorithm>
#include <random>

using namespace zarn;

namespace
{

// The last index step, for the whole program: EntityIDs of one machine are not reused soon even across
// managers. It starts at a random step: a new process that gets the ClientID of one that left would otherwise
// hand out that one's EntityIDs again, while the host still holds the entities it took over from it.
uint32_t StartingIndexCounter()
{
    // The remainder keeps the start between 0 and 65535; a start of 41 makes 42 the first index
    // tried.
    return std::random_device()() % 65536u;
}

// NewEntityID takes this modulo 65536, and as 2^32 is a multiple of that, the counter's own wrap
// leaves the sequence of indexes unbroken. It has no lock, so entities must be created by one
// thread at a time, whichever manager does it.
uint32_t sEntityIndexCounter = StartingIndexCounter();

// Both low bits must be set: low bits of 3 are for the host alone, while low bits of 1 pass
// MaySpawnAnywhere.
bool IsHostOnly(NetworkType type)
{
    return (uint8_t(type) & NetworkTypeFlags::NetworkEnabled) != 0 && (uint8_t(type) & 3u) == 3u;
}

} // namespace

bool EntityManager2::IsTransferable(NetworkType type)
{
    return HasNetworkTypeFlag(type, NetworkTypeFlags::NetworkEnabled) &&
           HasNetworkTypeFlag(type, NetworkTypeFlags::Transferable);
}

// A type without the network flag is announced to nobody, so the machine's role does not matter
// for it.
bool EntityManager2::MaySpawnAnywhere(NetworkType type)
{
    return !HasNetworkTypeFlag(type, NetworkTypeFlags::NetworkEnabled) || (uint8_t(type) & 3u) == 1u;
}

EntityManager2::EntityManager2(std::weak_ptr<NetworkClient> client, std::shared_ptr<NetLogger> logger,
                               uint16_t simSeqNr, BlobID firstBlobID, BlobID lastBlobID, float controlSendInterval,
                               float dataSendInterval, bool readyForRemoteData)
    : mLogger(std::move(logger)), mClient(std::move(client)), mSimSeqNr(simSeqNr), mFirstBlobID(firstBlobID),
      mLastBlobID(lastBlobID)
{
    // The callbacks hold this manager's address, so it must not move and must outlive the blob
    // managers.
    mLocalBlobs = std::make_unique<LocalBlobManager>(
        mClient,
        [this](MarkedBitStreamWriter& writer, EntityID entity) { return WriteActiveControlHeader(writer, entity); },
        [this](MarkedBitStreamWriter& writer, EntityID entity)
        { return WriteTransferringControlHeader(writer, entity); },
        [this](EntityID entity, BlobID blob, MarkedBitStreamWriter& writer, const Stream& stream)
        { return WriteEntityData(entity, blob, writer, stream); },
        firstBlobID, lastBlobID, controlSendInterval, dataSendInterval, mLogger);
    std::shared_ptr<NetworkClient> network = mClient.lock();
    ZARN_NET_ASSERT(network != nullptr);
    if (network != nullptr)
    {
        std::vector<ClientID> clients;
        network->GetClientIDs(clients);
        network.reset();
        for (ClientID id : clients)
            OnClientAdded(id);
    }
    // Comes after the roster: HandleNetEvent drops blob events of a client without a remote
    // manager, so the managers stand before updates are asked for.
    SetReadyForRemoteData(readyForRemoteData);
}

// The records go without OnDestroyEntity: the simulation that owns this manager is going too.
EntityManager2::~EntityManager2()
{
    // Clearing the map invalidates iterators to its records; end() is what WriteEntityData takes
    // as no hint.
    mWriteHint = mEntities.end();
    mEntities.clear();
    mRemoteBlobManagers.clear();
    mLocalBlobs.reset();
}

// Returns false for every event, also for one it has acted on.
bool EntityManager2::HandleNetEvent(const NetEvent& event)
{
    switch (event.mType)
    {
    case NetEventType_ClientAdded:
        OnClientAdded(event.mClientID);
        break;
    case NetEventType_ClientRemoved:
        OnClientRemoved(event.mClientID);
        break;
    case NetEventType_DataReceived:
        if (event.mChannel == kPushControlChannel)
            HandlePushedControl(event);
        break;
    case NetEventType_BlobDataUpdated:
    {
        // The range is half open: with a first blob of 100 and a last of 200, blob 199 is handled
        // and blob 200 is not.
        if (!mReadyForRemoteData || event.mBlobID < mFirstBlobID || event.mBlobID >= mLastBlobID)
            break;
        auto it = mRemoteBlobManagers.find(event.mClientID);
        if (it != mRemoteBlobManagers.end())
            it->second->HandleNetEvent(mSimSeqNr, event);
        break;
    }
    default:
        break;
    }
    return false;
}

// The message holds just an EntityID. The sender is checked against the owner in this machine's
// record, so a client can push only what it owns here; a push that arrives after ownership has
// moved on is dropped without an answer.
void EntityManager2::HandlePushedControl(const NetEvent& event)
{
    StdVectorStream stream(event.mData);
    BitStreamReader reader(stream);
    EntityID entity;
    if (!DeserializeEntityID(reader, entity))
        return;
    std::shared_ptr<NetworkClient> network = mClient.lock();
    if (network != nullptr)
    {
        const ClientID sender = event.mClientID;
        auto it = mEntities.find(entity);
        if (sender != network->GetLocalClientID() && it != mEntities.end() && it->second.owner == sender &&
            IsTransferable(it->second.networkType))
        {
            mLogger->LogSuperVerbose("[zarn_net] Pushed Control of EntityID %d from ClientID %d.\n",
                                     int(entity.Value()), int(sender));
            // TakeControl locks the client itself and runs hooks; a reference held here would keep
            // the client alive through them.
            network.reset();
            TakeControl(entity);
        }
    }
    ValidateSpawnedEntities();
}

// The order counts: local blobs are updated first, then the update is counted, then claims that
// have run out end. An entity taken at count 10 with a claim of N updates thus goes through N
// local blob updates before count 10 + N ends the claim. While remote data is not wanted nothing
// is counted, so claims do not run out.
void EntityManager2::Update()
{
    std::shared_ptr<NetworkClient> network = mClient.lock();
    if (network != nullptr && mReadyForRemoteData)
    {
        // The entity writers of this update ask for it once per entity.
        mUpdateLocalClientID = network->GetLocalClientID();
        mLocalBlobs->Update(mSimSeqNr);
        // Outside the local blobs' update the id is invalid, which keeps WriteEntityData from
        // storing sizes and blobs in the records.
        mUpdateLocalClientID = InvalidClientID;
        ++mUpdateCount;
        EndReleasedClaims();
        for (auto& [client, manager] : mRemoteBlobManagers)
            manager->Update();
    }
    ValidateSpawnedEntities();
}

void EntityManager2::ValidateSpawnedEntities()
{
    ValidateEntityIDs(mSpawned);
}

// Keeps the flag in the record and the sorted list in step. The early return prevents a second
// entry for one entity. The binary search needs ascending order, so nothing may simply be appended
// to the list: adding 5 to 3 and 7 gives 3, 5, 7.
void EntityManager2::SetSpawned(EntityID entity, EntityInfo& info, bool spawned)
{
    if (info.spawned == spawned)
        return;
    info.spawned = spawned;
    auto at = std::lower_bound(mSpawned.begin(), mSpawned.end(), entity);
    if (spawned)
        mSpawned.insert(at, entity);
    else if (at != mSpawned.end() && *at == entity)
        mSpawned.erase(at);
}

// Sets up the receiving side for one other machine. A client met twice, as through the
// constructor's roster and then an event, keeps its first manager and the state in it. This
// machine gets none, since its own entities enter through CreateLocalEntity.
void EntityManager2::OnClientAdded(ClientID client)
{
    if (mRemoteBlobManagers.count(client) != 0)
        return;
    std::shared_ptr<NetworkClient> network = mClient.lock();
    if (network == nullptr || client == network->GetLocalClientID() || client < 0 || client >= InvalidClientID)
        return;
    mRemoteBlobManagers[client] = std::make_unique<RemoteBlobManager>(
        client, mClient,
        [this](ClientID sender, EntityID entity, BlobID blob, const std::vector<uint8_t>& bytes)
        { return HandleNewEntityData(sender, entity, blob, bytes); },
        [this](ClientID owner, EntityID entity, BlobID blob, NetworkType type, const std::string& prefab,
               uint16_t seqNr) { return AddOrUpdateEntity(owner, entity, blob, type, prefab, seqNr); },
        [this](ClientID owner, EntityID entity) { RemoveEntity(owner, entity); },
        [this](ClientID sender, BlobID blob, BitStreamReader& reader, EntityID& entity, EntityControlState& state,
               std::string& prefab, NetworkType& type, uint16_t& seqNr, uint8_t& flags)
        { return ReadControlHeader(sender, blob, reader, entity, state, prefab, type, seqNr, flags); },
        [this](ClientID sender, EntityID entity, uint8_t flags, EntityControlState state)
        { MergePermanentFlags(sender, entity, flags, state); },
        mLogger);
}

// Type and role decide what becomes of the entities: the host takes over the transferable ones,
// other machines keep those without an owner until a claim with a newer number comes, and the rest
// are removed.
void EntityManager2::OnClientRemoved(ClientID client)
{
    std::shared_ptr<NetworkClient> network = mClient.lock();
    const bool isHost = network != nullptr && network->IsHost();
    const ClientID local = network != nullptr ? network->GetLocalClientID() : InvalidClientID;
    network.reset();
    // This machine's own entities are released by its simulation, not by the roster.
    if (client == local)
    {
        ValidateSpawnedEntities();
        return;
    }

    // The ids are gathered first because TakeControl and RemoveEntity run hooks that may erase
    // records, which could invalidate the iterator of a running loop.
    mRemovedScratch.clear();
    for (const auto& [entity, info] : mEntities)
        if (info.owner == client)
            mRemovedScratch.push_back(entity);
    for (EntityID entity : mRemovedScratch)
    {
        // A hook run for an earlier id may have erased this record or given it another owner.
        auto it = mEntities.find(entity);
        if (it == mEntities.end() || it->second.owner != client)
            continue;
        if (IsTransferable(it->second.networkType))
        {
            if (isHost)
                TakeControl(entity);
            else
            {
                // Kept for the host's claim, but owned by nobody: a machine that later gets the same ClientID
                // must not inherit it.
                SetOwner(it->second, InvalidClientID);
            }
            continue;
        }
        // RemoveEntity passes over entities that are not spawned, so a record still waiting for
        // its first data is erased directly, without OnDestroyEntity.
        if (it->second.spawned)
            RemoveEntity(client, entity);
        else
            EraseRecord(it);
    }
    // The machine's records went above; the flags of its hand-overs go with it too.
    for (auto& [entity, info] : mEntities)
        if (info.previousOwner == client)
            info.previousOwner = InvalidClientID;
    mRemoteBlobManagers.erase(client);
    ValidateSpawnedEntities();
}

// Tries the indexes after the last one handed out and skips those with a record. With the counter
// at 65535 the first step gives 0, which is no index and becomes 1, and the counter moves to
// 65536; the next call tries 1 again and goes on to 2 if 1 is still in use.
EntityID EntityManager2::NewEntityID(ClientID local)
{
    for (uint32_t i = 1; i <= 65535; ++i)
    {
        uint32_t index = (sEntityIndexCounter + i) % 65536;
        if (index == 0)
            index = 1;
        const EntityID candidate(local, index);
        // An owner outside the ClientID range fails the constructor's check at each index, so
        // trying further is no use.
        if (!candidate.IsValid())
            return InvalidEntityID;
        if (mEntities.count(candidate) == 0)
        {
            sEntityIndexCounter += i;
            return candidate;
        }
    }
    mLogger->Log("[zarn_net] ERROR: Out of EntityID's! All 65535 indexes of client %d are in use.\n", int(local));
    return InvalidEntityID;
}

// Blob space is claimed before the record is made, so a refusal leaves no record behind. A type
// that is not networked keeps the default BlobID, but gets a record and is spawned all the same.
EntityID EntityManager2::CreateLocalEntity(NetworkType type, const char* prefabName)
{
    std::shared_ptr<NetworkClient> network = mClient.lock();
    if (network == nullptr || network->GetLocalClientID() == InvalidClientID)
        return InvalidEntityID;
    const ClientID local = network->GetLocalClientID();
    const char* prefab = prefabName != nullptr ? prefabName : "";
    if (!MaySpawnAnywhere(type) && !network->IsHost())
    {
        mLogger->Log("[zarn_net] Trying to spawn an Entity with prefab %s that isn't allowed to be spawned on this "
                     "client!",
                     prefab);
        network.reset();
        ValidateSpawnedEntities();
        return InvalidEntityID;
    }
    network.reset();
    const EntityID entity = NewEntityID(local);
    if (!entity.IsValid())
    {
        ValidateSpawnedEntities();
        return InvalidEntityID;
    }
    BlobID controlBlob;
    if (HasNetworkTypeFlag(type, NetworkTypeFlags::NetworkEnabled) &&
        !mLocalBlobs->AddEntity(entity, prefab, size_t(kNewEntityBlobSize), controlBlob))
    {
        ValidateSpawnedEntities();
        return InvalidEntityID;
    }
    // Takes the branch for local owners, which adds the record and calls OnCreateEntity. The
    // number starts at 0, so the first machine to take control claims with 1.
    AddOrUpdateEntity(local, entity, controlBlob, type, prefab, 0);
    return entity;
}

// Moves the record from the old owner's count to the new one's; entities nobody owns are counted
// under InvalidClientID. AddOrUpdateEntity tests its limit on these counts, so writing the owner
// field of a stored record directly would make them drift.
void EntityManager2::SetOwner(EntityInfo& info, ClientID owner)
{
    if (info.owner == owner)
        return;
    auto count = mRecordCounts.find(info.owner);
    if (count != mRecordCounts.end() && --count->second == 0)
        mRecordCounts.erase(count);
    info.owner = owner;
    ++mRecordCounts[owner];
}

// The entity must have no record yet: emplace would keep the old one while the owner's count still
// rose.
void EntityManager2::AddRecord(EntityID entity, ClientID owner, BlobID controlBlob, NetworkType type,
                               const std::string& prefabName, uint16_t seqNr, bool spawned)
{
    EntityInfo info;
    info.prefabName = prefabName;
    info.networkType = type;
    info.owner = owner;
    info.seqNr = seqNr;
    // A local entity counts as created at once, because the caller runs OnCreateEntity next; a
    // remote one waits for its first data or for TakeControl.
    info.creationAttempted = spawned;
    info.controlBlobID = controlBlob;
    EntityInfo& stored = mEntities.emplace(entity, std::move(info)).first->second;
    SetSpawned(entity, stored, spawned);
    ++mRecordCounts[owner];
}

// Takes the entity off the spawned list, its owner's count and the map, and leaves OnDestroyEntity
// to the caller. The iterator must not be used afterwards; the write hint is dropped because it
// may point at this same record.
void EntityManager2::EraseRecord(std::map<EntityID, EntityInfo>::iterator it)
{
    mWriteHint = mEntities.end();
    SetSpawned(it->first, it->second, false);
    auto count = mRecordCounts.find(it->second.owner);
    if (count != mRecordCounts.end() && --count->second == 0)
        mRecordCounts.erase(count);
    mEntities.erase(it);
}

// Judges a header by the creator in the upper bits of the EntityID. The value 0x20000 is not 0 but
// has index 0 and is refused, as is 0xFF0001, whose creator would be 255. Client 2 may announce an
// entity made by client 3 only if its type is transferable.
bool EntityManager2::MayAnnounce(ClientID sender, EntityID entity, NetworkType type) const
{
    const ClientID creator = entity.GetOwner();
    if (!entity.IsValid() || entity.GetLocalIndex() == 0 || creator >= InvalidClientID)
        return false;
    if (!HasNetworkTypeFlag(type, NetworkTypeFlags::NetworkEnabled))
        return false;
    // Only the host creates host-only types, so only an EntityID of the host's can carry one.
    if (IsHostOnly(type) && creator != HostClientID)
        return false;
    return creator == sender || IsTransferable(type);
}

// Takes in a control header, or a new local entity if the owner is this machine. Refused means the
// entity may not be added or announced this way, Ignored that the header contradicts the record. A
// claim that loses is still Accepted, as the header itself is in order, but the owner stays.
AnnounceResult EntityManager2::AddOrUpdateEntity(ClientID owner, EntityID entity, BlobID controlBlob, NetworkType type,
                                                 const std::string& prefabName, uint16_t seqNr)
{
    std::shared_ptr<NetworkClient> network = mClient.lock();
    const ClientID local = network != nullptr ? network->GetLocalClientID() : InvalidClientID;
    network.reset();
    auto it = mEntities.find(entity);
    if (owner == local)
    {
        if (!ZARN_NET_ASSERT(it == mEntities.end()))
            return AnnounceResult::Refused;
        mLogger->LogSuperVerbose("[zarn_net] Adding EntityID %d (%s) on the local client.\n", int(entity.Value()),
                                 prefabName.c_str());
        AddRecord(entity, owner, controlBlob, type, prefabName, seqNr, true);
        // The record stands before the hook runs, so the hook can already ask for the entity's
        // owner and control blob.
        OnCreateEntity(entity, prefabName.c_str(), true, owner == HostClientID, {}, 0);
        return AnnounceResult::Accepted;
    }
    if (!MayAnnounce(owner, entity, type))
    {
        mLogger->LogVerbose("[zarn_net] Control header of EntityID %d from client %d ignored: the client may not "
                            "announce it.\n",
                            int(entity.Value()), int(owner));
        return AnnounceResult::Refused;
    }
    if (it == mEntities.end())
    {
        // The host holds a record of every entity it made in the room, also of those another machine took over:
        // another machine's header naming one of the host's EntityIDs the host holds none of is made up.
        if (local == HostClientID && entity.GetOwner() == HostClientID)
        {
            mLogger->Log("[zarn_net] Control header of EntityID %d from client %d ignored: the host never made it.\n",
                         int(entity.Value()), int(owner));
            return AnnounceResult::Refused;
        }
        // The limit is on the records a client owns now, whoever made the entities, and is tested
        // only when a new record would be added.
        auto count = mRecordCounts.find(owner);
        if (count != mRecordCounts.end() && count->second >= kMaxRecordsPerClient)
        {
            mLogger->Log("[zarn_net] Control header of EntityID %d from client %d ignored: the client has %d "
                         "entities already.\n",
                         int(entity.Value()), int(owner), int(kMaxRecordsPerClient));
            return AnnounceResult::Refused;
        }
        mLogger->LogSuperVerbose("[zarn_net] Adding EntityID %d (%s) from clientID %d.\n", int(entity.Value()),
                                 prefabName.c_str(), int(owner));
        AddRecord(entity, owner, controlBlob, type, prefabName, seqNr, false);
        return AnnounceResult::Accepted;
    }
    EntityInfo& info = it->second;
    if (info.networkType != type || info.prefabName != prefabName)
    {
        mLogger->LogVerbose(
            "[zarn_net] Control header of EntityID %d (%s) from client %d ignored: it names another type "
            "or "
            "prefab.\n",
            int(entity.Value()), info.prefabName.c_str(), int(owner));
        return AnnounceResult::Ignored;
    }
    // An owner repeating its header changes nothing here, the stored sequence number included.
    if (info.owner == owner || !IsTransferable(type))
        return AnnounceResult::Accepted;
    // Two machines that take an entity at the same time claim it with the same number; the lower
    // ClientID then wins, so all settle on one owner in whichever order the claims arrive. Against
    // a record of client 3 at number 5, client 1 wins with 5, while client 4 loses with 5 and wins
    // with 6.
    const int d = CompareSeqNr16(seqNr, info.seqNr);
    // A record whose owner left is claimed only with a newer number (the host's), never by a tie.
    const bool tieWins = d == 0 && info.owner != InvalidClientID && uint32_t(owner) < uint32_t(info.owner);
    if (!(d > 0 || tieWins))
        return AnnounceResult::Accepted;
    const ClientID oldOwner = info.owner;
    mLogger->LogSuperVerbose("[zarn_net] Transferring Control of EntityID %d (%s) from client %d to client %d, seqnr "
                             "was %d, taken over by %d.\n",
                             int(entity.Value()), info.prefabName.c_str(), int(oldOwner), int(owner), int(info.seqNr),
                             int(seqNr));
    if (oldOwner == local)
    {
        mLocalBlobs->StartTransfer(entity);
        // Released here, but taken by a newer claim: it lives on with the new owner and comes back with its data.
        if (info.released)
        {
            info.released = false;
            // Lets HandleNewEntityData create the entity again, since the release destroyed it
            // here. Its id stays in mReleased until EndReleasedClaims sees that the mark is gone.
            info.creationAttempted = false;
        }
        else
        {
            // The record still names this machine as owner during this call; the new owner is
            // entered further down.
            OnEntityBecameRemote(entity);
        }
        mLogger->LogSuperVerbose("[zarn_net] Lost local control of EntityID %d (%s).\n", int(entity.Value()),
                                 prefabName.c_str());
    }
    auto manager = mRemoteBlobManagers.find(owner);
    if (manager != mRemoteBlobManagers.end())
    {
        mLogger->LogSuperVerbose("[zarn_net] Resetting the Remote Blob Transfer Number for EntityID %d (%s), client "
                                 "%d.\n",
                                 int(entity.Value()), prefabName.c_str(), int(owner));
        manager->second->ResetBlobTransferNr(entity);
    }
    // The subclass may have changed the records above.
    it = mEntities.find(entity);
    if (it == mEntities.end())
        return AnnounceResult::Accepted;
    it->second.controlBlobID = controlBlob;
    it->second.seqNr = seqNr;
    // Lets the old owner's last flags through: MergePermanentFlags accepts them from this client
    // in a hand-over header.
    it->second.previousOwner = oldOwner;
    SetOwner(it->second, owner);
    return AnnounceResult::Accepted;
}

// Creates the entity on its first data if that has not been tried, then loads the data. False
// means the data was not taken, as when the sender is not the recorded owner or the entity is not
// alive. A failed load is logged but returns true, and size and blob are stored even so.
bool EntityManager2::HandleNewEntityData(ClientID client, EntityID entity, BlobID dataBlob,
                                         const std::vector<uint8_t>& bytes)
{
    {
        std::shared_ptr<NetworkClient> network = mClient.lock();
        if (network != nullptr && !ZARN_NET_ASSERT(client != network->GetLocalClientID()))
            return false;
    }
    auto it = mEntities.find(entity);
    if (it == mEntities.end() || it->second.owner != client)
    {
        ValidateSpawnedEntities();
        return false;
    }
    if (!it->second.creationAttempted)
    {
        EntityInfo& info = it->second;
        const bool hostSpawned = info.networkType == NetworkType::SharedHostSpawn || client == HostClientID;
        // Copied because the hook may erase the record, and the string with it.
        const std::string prefab = info.prefabName;
        const uint8_t flags = info.permanentFlags;
        // Set before the hook, so that a nested call does not create the entity twice and a failed
        // creation is not repeated with each later piece of data.
        info.creationAttempted = true;
        const bool spawned = OnCreateEntity(entity, prefab.c_str(), false, hostSpawned, bytes, flags);
        if (!spawned)
            mLogger->Log("[zarn_net] HandleNewEntityData: Unable to spawn EntityID %d (%s) from client %d.",
                         int(entity.Value()), prefab.c_str(), int(client));
        it = mEntities.find(entity);
        // The hook has removed the entity again; the data counts as handled.
        if (it == mEntities.end())
        {
            ValidateSpawnedEntities();
            return true;
        }
        SetSpawned(entity, it->second, spawned);
    }
    ValidateSpawnedEntities();
    if (!IsEntityAlive(entity))
        return false;
    {
        StdVectorStream stream(bytes);
        BitStreamReader reader(stream);
        if (!OnLoadEntityData(entity, reader))
        {
            auto found = mEntities.find(entity);
            mLogger->Log("[zarn_net] ERROR deserializing EntityID %d (%s) from client %d.", int(entity.Value()),
                         found != mEntities.end() ? found->second.prefabName.c_str() : "", int(client));
        }
    }
    it = mEntities.find(entity);
    if (it != mEntities.end())
    {
        // A peer's data may be as long as its 10-bit field; kept below what fits a blob, so that taking control
        // of the entity can place it.
        it->second.blobSize = std::min(int32_t(EntityDataSizeInBlob(bytes.size())), kMaxBlobSize);
        it->second.dataBlobID = dataBlob;
    }
    ValidateSpawnedEntities();
    return true;
}

// Acts only if the record names this owner and the entity is spawned, so a late removal by a
// former owner cannot end an entity that has changed hands. The record goes before the hook runs,
// so a second removal from inside the hook finds nothing.
void EntityManager2::RemoveEntity(ClientID owner, EntityID entity)
{
    auto it = mEntities.find(entity);
    if (it != mEntities.end() && it->second.owner == owner && it->second.spawned)
    {
        EraseRecord(it);
        OnDestroyEntity(entity);
    }
    ValidateSpawnedEntities();
}

// Ends an entity this machine owns. If its claim from TakeControl still runs, it is destroyed for
// the simulation at once, while record and header stay until EndReleasedClaims; otherwise
// everything goes now. Releasing it again in the meantime changes nothing.
void EntityManager2::ReleaseLocalEntity(EntityID entity)
{
    std::shared_ptr<NetworkClient> network = mClient.lock();
    if (network != nullptr)
    {
        const ClientID local = network->GetLocalClientID();
        network.reset();
        auto it = mEntities.find(entity);
        if (it != mEntities.end() && it->second.released)
        {
            ValidateSpawnedEntities();
            return;
        }
        // Until this machine's taking of control has reached the others they hold the entity as its former
        // owner's, and nobody would ever remove it there (its former owner may have left): its header stays, without
        // data, for as long as a handed-over one, so that they take the hand-over and then see it go.
        if (it != mEntities.end() && it->second.owner == local && it->second.spawned &&
            IsTransferable(it->second.networkType) && int32_t(it->second.claimUntil - mUpdateCount) > 0)
        {
            mLogger->LogSuperVerbose("[zarn_net] Released EntityID %d (%s) stays announced until its taking of "
                                     "control has reached the others.\n",
                                     int(entity.Value()), it->second.prefabName.c_str());
            mLocalBlobs->LeaveDataBlobs(entity);
            it->second.released = true;
            // Off the spawned list but still in the map, because WriteActiveControlHeader needs
            // the record.
            SetSpawned(entity, it->second, false);
            mReleased.push_back(entity);
            OnDestroyEntity(entity);
        }
        else
        {
            // The blobs let go of the entity before its record is erased, since
            // WriteActiveControlHeader fails for an entity without one.
            mLocalBlobs->RemoveEntity(entity);
            RemoveEntity(local, entity);
        }
    }
    ValidateSpawnedEntities();
}

// An id leaves the list when its record is gone, when another machine's claim has cleared the
// mark, or when its own claim has run out; in the last case blobs and record end here.
// OnDestroyEntity is not called, because ReleaseLocalEntity has done so.
void EntityManager2::EndReleasedClaims()
{
    std::erase_if(mReleased,
                  [this](EntityID entity)
                  {
                      auto it = mEntities.find(entity);
                      if (it == mEntities.end() || !it->second.released)
                          return true;
                      // With a deadline of 12, count 11 leaves 1 and the claim runs on, and count
                      // 12 leaves 0 and ends it. The signed difference keeps this right when the
                      // counter wraps.
                      if (int32_t(it->second.claimUntil - mUpdateCount) > 0)
                          return false;
                      mLocalBlobs->RemoveEntity(entity);
                      EraseRecord(it);
                      return true;
                  });
}

// Makes this machine the owner at once, without asking the old one. The others, the old owner
// included, follow when the header with the raised number reaches their AddOrUpdateEntity.
void EntityManager2::TakeControl(EntityID entity)
{
    std::shared_ptr<NetworkClient> network = mClient.lock();
    if (network == nullptr)
        return;
    const ClientID local = network->GetLocalClientID();
    const bool isHost = local == HostClientID;
    network.reset();
    auto it = mEntities.find(entity);
    if (it == mEntities.end() || it->second.owner == local || !IsTransferable(it->second.networkType))
        return;
    BlobID controlBlob;
    // Blob space comes first, so a refusal leaves owner and number untouched. The last known size
    // is used for placing the entity, held between 0 and the largest blob size.
    if (!mLocalBlobs->AddEntity(entity, it->second.prefabName, size_t(std::clamp(it->second.blobSize, 0, kMaxBlobSize)),
                                controlBlob))
        return;
    EntityInfo& info = it->second;
    // Number 4 becomes 5 and so beats the old owner's header on the other machines; 65535 wraps to
    // 0.
    ++info.seqNr;
    mLogger->LogSuperVerbose("[zarn_net] Taking Control of EntityID %d (seqnr %d).\n", int(entity.Value()),
                             int(info.seqNr));
    const ClientID oldOwner = info.owner;
    // Control can be taken before any data has come; the entity is then created from an empty
    // buffer and its flags. A creation that failed earlier is not tried again.
    if (!info.spawned && !info.creationAttempted)
    {
        const bool hostSpawned = info.networkType == NetworkType::SharedHostSpawn || isHost;
        const std::string prefab = info.prefabName;
        const uint8_t flags = info.permanentFlags;
        info.creationAttempted = true;
        const bool spawned = OnCreateEntity(entity, prefab.c_str(), false, hostSpawned, {}, flags);
        if (!spawned)
            mLogger->Log("[zarn_net] TakeControl: Unable to spawn EntityID %d (%s) after taking control from client "
                         "%d.",
                         int(entity.Value()), prefab.c_str(), int(oldOwner));
        it = mEntities.find(entity);
        if (it == mEntities.end())
            return;
        SetSpawned(entity, it->second, spawned);
    }
    it->second.previousOwner = oldOwner;
    SetOwner(it->second, local);
    it->second.controlBlobID = controlBlob;
    // Counted in updates from now; a release before this point keeps the header announced.
    it->second.claimUntil = mUpdateCount + LocalControlBlob::kTransferUpdates;
    ValidateSpawnedEntities();
    OnEntityBecameLocal(entity);
    ValidateSpawnedEntities();
}

// Only asks the target to take the entity. This machine stays the owner until the target's claim
// arrives and AddOrUpdateEntity gives control away, so a push that is dropped there changes
// nothing. A released entity is not offered, as it is already destroyed here.
void EntityManager2::PushControlToHost(ClientID target, EntityID entity)
{
    std::shared_ptr<NetworkClient> network = mClient.lock();
    if (network != nullptr)
    {
        const ClientID local = network->GetLocalClientID();
        auto it = mEntities.find(entity);
        if (target != local && it != mEntities.end() && it->second.owner == local && !it->second.released &&
            IsTransferable(it->second.networkType))
        {
            std::vector<uint8_t> bytes;
            {
                StdVectorStream stream(bytes);
                BitStreamWriter writer(stream);
                SerializeEntityID(entity, writer);
                // Moves bits the writer still holds into the vector before its bytes are sent.
                writer.Flush();
            }
            network->SendReliable(target, kPushControlChannel, bytes.data(), bytes.size());
        }
    }
    ValidateSpawnedEntities();
}

// Works for the owner only; a call on another machine is ignored. Flags given here are added to
// the old ones, so none can be cleared.
void EntityManager2::SetPermanentFlags(EntityID entity, uint8_t flags)
{
    std::shared_ptr<NetworkClient> network = mClient.lock();
    const ClientID local = network != nullptr ? network->GetLocalClientID() : InvalidClientID;
    network.reset();
    auto it = mEntities.find(entity);
    if (it == mEntities.end() || it->second.owner != local)
        return;
    MergePermanentFlags(local, entity, flags, EntityControlState::Active);
}

// Bits are only added: 1 merged with 4 gives 5, and another 1 changes nothing and calls no hook.
// Repeated or late headers therefore lose no flags. Besides the owner, the previous owner is
// heard, but only in a hand-over header, so flags it set just before losing control still count.
void EntityManager2::MergePermanentFlags(ClientID sender, EntityID entity, uint8_t flags, EntityControlState state)
{
    auto it = mEntities.find(entity);
    // A released entity is gone here: nothing is left to hear of its flags.
    if (it == mEntities.end() || it->second.released)
        return;
    EntityInfo& info = it->second;
    const bool fromOwner = info.owner == sender;
    const bool fromPreviousOwner =
        state == EntityControlState::InTransfer && info.previousOwner == sender && sender != InvalidClientID;
    if (!fromOwner && !fromPreviousOwner)
        return;
    const uint8_t oldFlags = info.permanentFlags;
    const uint8_t newFlags = uint8_t(oldFlags | flags);
    if (newFlags == oldFlags)
        return;
    info.permanentFlags = newFlags;
    // The flags travel in the control header, so a change has to get it written again.
    mLocalBlobs->MarkControlBlobsDirty(entity);
    OnEntityPermanentFlagsChange(entity, newFlags, oldFlags);
}

// Only the change from not ready to ready asks for blob updates, because HandleNetEvent drops them
// until then. Turning it off also stops Update from writing local blobs.
void EntityManager2::SetReadyForRemoteData(bool ready)
{
    if (!mReadyForRemoteData && ready)
    {
        if (std::shared_ptr<NetworkClient> network = mClient.lock())
            network->RequestBlobUpdates(mFirstBlobID, mLastBlobID);
    }
    mReadyForRemoteData = ready;
}

// The order of the fields must match ReadControlHeader. The type goes before the sequence number
// because the reader learns from it whether a number follows.
bool EntityManager2::WriteActiveControlHeader(MarkedBitStreamWriter& writer, EntityID entity)
{
    auto it = mEntities.find(entity);
    if (it == mEntities.end())
    {
        mLogger->Log("Can't find entity with EntityID %d in the list of entities (count=%d)! ", int(entity.Value()),
                     int(mEntities.size()));
        return false;
    }
    const EntityInfo& info = it->second;
    writer.Flush();
    writer.BeginMarker("Entity %u (%s)", entity.Value(), info.prefabName.c_str());
    SerializeEntityID(entity, writer);
    SerializeEntityState(EntityControlState::Active, writer);
    writer.WriteUInt8(info.permanentFlags);
    SerializePrefabName(writer, info.prefabName.c_str());
    SerializeNetworkType(info.networkType, writer);
    if (IsTransferable(info.networkType))
        writer.WriteUInt16(info.seqNr);
    writer.EndMarker();
    return true;
}

// Works without a record, unlike the active header; flags of 0 then add nothing in the receiver's
// merge.
bool EntityManager2::WriteTransferringControlHeader(MarkedBitStreamWriter& writer, EntityID entity)
{
    auto it = mEntities.find(entity);
    writer.Flush();
    SerializeEntityID(entity, writer);
    SerializeEntityState(EntityControlState::InTransfer, writer);
    writer.WriteUInt8(it != mEntities.end() ? it->second.permanentFlags : 0);
    return true;
}

// Reads what the two header writers write. A hand-over ends after the flags and leaves prefab,
// type and number as the caller set them; a type that is not transferable leaves the number. After
// false the outputs may be partly filled and must not be used.
bool EntityManager2::ReadControlHeader(ClientID client, BlobID blob, BitStreamReader& reader, EntityID& entity,
                                       EntityControlState& state, std::string& prefabName, NetworkType& type,
                                       uint16_t& seqNr, uint8_t& permanentFlags)
{
    const int blobValue = int(uint16_t(blob));
    if (!DeserializeEntityID(reader, entity))
    {
        mLogger->Log("[zarn_net] Error reading entityID from blob %d (client %d)\n", blobValue, int(client));
        return false;
    }
    if (!DeserializeEntityState(reader, state))
    {
        mLogger->Log("[zarn_net] Error reading entity state from blob %d (client %d)\n", blobValue, int(client));
        return false;
    }
    if (!reader.ReadUInt8(permanentFlags))
    {
        mLogger->Log("[zarn_net] Error reading permanent flags from blob %d (client %d)\n", blobValue, int(client));
        return false;
    }
    if (state == EntityControlState::InTransfer)
    {
        // A hand-over names an entity that was the sender's or is transferable; anything else names nothing.
        auto it = mEntities.find(entity);
        const bool known = it != mEntities.end() && IsTransferable(it->second.networkType);
        return entity.IsValid() && (known || entity.GetOwner() == client);
    }
    if (!DeserializePrefabName(reader, prefabName))
    {
        mLogger->Log("[zarn_net] Error reading prefabname from blob %d (client %d)\n", blobValue, int(client));
        return false;
    }
    if (!DeserializeNetworkType(reader, type))
    {
        mLogger->Log("[zarn_net] Error reading network type from blob %d (client %d)\n", blobValue, int(client));
        return false;
    }
    if (IsTransferable(type) && !reader.ReadUInt16(seqNr))
    {
        mLogger->Log("[zarn_net] Error. Sequence number read error in blob %d (client %d)\n", blobValue, int(client));
        return false;
    }
    return true;
}

// Returns whether the data may go into the blob. Its size is the distance the stream has moved,
// hence the flush before the second reading: bits still in the writer would not be counted.
bool EntityManager2::WriteEntityData(EntityID entity, BlobID dataBlob, MarkedBitStreamWriter& writer,
                                     const Stream& stream)
{
    const int64_t start = stream.GetPosition();
    OnSaveEntityData(entity, writer);
    writer.Flush();
    const int64_t written = stream.GetPosition() - start;
    // A data blob writes its entities in ascending order, so the record is most often the one after the last.
    auto it = mWriteHint != mEntities.end() ? std::next(mWriteHint) : mEntities.end();
    // With 4, 7 and 9 in the map, writing 7 after 4 needs no search; writing 9 after 4 meets 7
    // here and searches.
    if (it == mEntities.end() || it->first != entity)
        it = mEntities.find(entity);
    // Map iterators survive inserts and the erasing of other records, and EraseRecord drops the
    // hint, so it does not outlive its record.
    mWriteHint = it;
    if (written > int64_t(LocalDataBlob::kMaxEntityDataBytes))
    {
        if (it != mEntities.end() && !it->second.oversizeLogged)
        {
            mLogger->Log("[zarn_net] ERROR: EntityID %d (%s) wrote %d bytes of data, more than the %d a data blob "
                         "carries; its last data is kept.\n",
                         int(entity.Value()), it->second.prefabName.c_str(), int(written),
                         int(LocalDataBlob::kMaxEntityDataBytes));
            it->second.oversizeLogged = true;
        }
        return false;
    }
    // Only an entity this machine owns is recorded: after a hand-over the record describes the new
    // owner's data, which a last write from here must not replace.
    if (it != mEntities.end() && mUpdateLocalClientID != InvalidClientID && it->second.owner == mUpdateLocalClientID)
    {
        // 100 bytes of data are stored as 106, because the 42 header bits round up to 6 bytes.
        // TakeControl later uses this size to place the entity.
        it->second.blobSize = int32_t(EntityDataSizeInBlob(size_t(written)));
        it->second.dataBlobID = dataBlob;
        it->second.oversizeLogged = false;
    }
    return true;
}

// The default BlobID stands for an unknown entity and also for one that is not networked.
BlobID EntityManager2::GetControlBlobID(EntityID entity) const
{
    auto it = mEntities.find(entity);
    return it != mEntities.end() ? it->second.controlBlobID : BlobID();
}

// Set when data is written or received, so after a change of owner it names the old blob until the
// next data.
BlobID EntityManager2::GetDataBlobID(EntityID entity) const
{
    auto it = mEntities.find(entity);
    return it != mEntities.end() ? it->second.dataBlobID : BlobID();
}

int32_t EntityManager2::GetBlobSize(EntityID entity) const
{
    auto it = mEntities.find(entity);
    return it != mEntities.end() ? it->second.blobSize : 0;
}

// InvalidClientID means either that there is no record or that the owner has left and nobody has
// claimed the entity yet.
ClientID EntityManager2::GetOwnerClientID(EntityID entity) const
{
    auto it = mEntities.find(entity);
    return it != mEntities.end() ? it->second.owner : InvalidClientID;
}

uint8_t EntityManager2::GetPermanentFlags(EntityID entity) const
{
    auto it = mEntities.find(entity);
    return it != mEntities.end() ? it->second.permanentFlags : 0;
}

// 0 is also the number of a new entity, so it does not tell whether a record exists.
uint16_t EntityManager2::GetSeqNr(EntityID entity) const
{
    auto it = mEntities.find(entity);
    return it != mEntities.end() ? it->second.seqNr : 0;
}

// Asks the local blobs, because the records do not hold the state of a hand-over.
int EntityManager2::GetControlState(EntityID entity) const
{
    return mLocalBlobs->GetControlState(entity);
}
