/*
 * The replication core in the base class calls the protected overrides here, and those that report
 * an event append a Call to one log, so calls of different kinds keep their relative order. The
 * set of bound entities is the pretend simulation: it answers whether an entity is alive and is
 * what the core's own list is checked against. Remote entities enter it inside the creation
 * callback, local ones only through CreateAndBind once the core has returned. Bytes to be saved
 * and bytes that were loaded live in separate maps, so a load never changes what the same entity
 * saves.
 */
#pragma once
// An entity manager for tests of the replication core: it binds EntityIDs to pretend entities, saves each
// entity's state from bytes the test sets, and records every call the core makes of it, in order, so that a
// test reads back what the core asked of the simulation. Prefab names travel as plain strings.

#include "zarn_net/entity/entity_manager2.h"
#include "zarn_sys/bit_stream.h"

#include <algorithm>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace zarntest
{

class RecordingEntityManager final : public EntityManager2
{
public:
    enum class Op
    {
        Create,
        Destroy,
        BecameLocal,
        BecameRemote,
        FlagsChange,
        Load,
    };
    // Only the fields that belong to the op are filled; the others keep their defaults.
    struct Call
    {
        Op op = Op::Create;
        EntityID entity;
        std::string prefab;
        bool isLocal = false;
        bool hostSpawned = false;
        // The creation data for Create, the bytes read for Load.
        std::vector<uint8_t> data;
        uint8_t newFlags = 0;
        uint8_t oldFlags = 0;
    };

    RecordingEntityManager(std::weak_ptr<NetworkClient> client, std::shared_ptr<NetLogger> logger,
                           uint16_t simSeqNr = 1, bool ready = true)
        : EntityManager2(std::move(client), std::move(logger), simSeqNr, zarn::EntityBlobIDFirst, zarn::EntityBlobIDEnd,
                         1.0f / 30, 1.0f / 30, ready)
    {
    }

    // The state OnSaveEntityData writes for the entity from now on.
    void SetState(EntityID entity, std::vector<uint8_t> bytes) { mStates[entity] = std::move(bytes); }
    // Remote creations fail while this is false.
    bool createSucceeds = true;
    // While this is false a load reports failure, yet its call and bytes are still recorded.
    bool loadSucceeds = true;
    // ValidateEntityIDs calls whose list differed from the bound entities.
    int validationFailures = 0;

    // A reference to the live log: later callbacks and ClearCalls change what the holder sees. The
    // overload below returns a copy.
    const std::vector<Call>& GetCalls() const { return mCalls; }
    std::vector<Call> GetCalls(Op op) const
    {
        std::vector<Call> out;
        for (const Call& call : mCalls)
            if (call.op == op)
                out.push_back(call);
        return out;
    }
    void ClearCalls() { mCalls.clear(); }
    bool IsBound(EntityID entity) const { return mBound.count(entity) != 0; }
    const std::set<EntityID>& GetBound() const { return mBound; }
    // The last state loaded for a remote entity.
    const std::vector<uint8_t>* GetLoaded(EntityID entity) const
    {
        // Entries outlive the entity's destruction, so a test can still read them afterwards; a
        // later load replaces the bytes behind the pointer.
        auto it = mLoaded.find(entity);
        return it != mLoaded.end() ? &it->second : nullptr;
    }
    // The simulation binds a local entity once CreateLocalEntity has returned.
    EntityID CreateAndBind(zarn::NetworkType type, const char* prefab)
    {
        const EntityID entity = CreateLocalEntity(type, prefab);
        if (entity.IsValid())
            mBound.insert(entity);
        return entity;
    }
    void ReleaseAndUnbind(EntityID entity)
    {
        // Unbinding comes first, so the entity already counts as not alive if the core asks during
        // the release.
        mBound.erase(entity);
        ReleaseLocalEntity(entity);
    }

protected:
    bool OnCreateEntity(EntityID entity, const char* prefabName, bool isLocal, bool hostSpawned,
                        const std::vector<uint8_t>& data, uint8_t) override
    {
        Call call = Of(Op::Create, entity);
        call.prefab = prefabName;
        call.isLocal = isLocal;
        call.hostSpawned = hostSpawned;
        call.data = data;
        // Logged before the outcome is decided, so a refused remote creation shows up too.
        mCalls.push_back(std::move(call));
        // Local creations succeed whatever createSucceeds says, and stay unbound here because
        // CreateAndBind does that.
        if (isLocal)
            return true;
        if (!createSucceeds)
            return false;
        mBound.insert(entity);
        return true;
    }
    void OnDestroyEntity(EntityID entity) override
    {
        mCalls.push_back(Of(Op::Destroy, entity));
        mBound.erase(entity);
    }
    void OnEntityBecameLocal(EntityID entity) override { mCalls.push_back(Of(Op::BecameLocal, entity)); }
    void OnEntityBecameRemote(EntityID entity) override { mCalls.push_back(Of(Op::BecameRemote, entity)); }
    void OnEntityPermanentFlagsChange(EntityID entity, uint8_t newFlags, uint8_t oldFlags) override
    {
        Call call = Of(Op::FlagsChange, entity);
        call.newFlags = newFlags;
        call.oldFlags = oldFlags;
        mCalls.push_back(std::move(call));
    }
    void OnSaveEntityData(EntityID entity, zarn::BitStreamWriter& writer) override
    {
        // An entity without a set state writes nothing at all.
        auto it = mStates.find(entity);
        if (it != mStates.end())
            writer.WriteBytes(it->second.data(), it->second.size());
    }
    bool OnLoadEntityData(EntityID entity, zarn::BitStreamReader& reader) override
    {
        // Whole bytes only: with 20 bits available, 2 bytes are read and 4 bits stay unread.
        std::vector<uint8_t> bytes(size_t(reader.GetBitsAvailable() / 8));
        if (!bytes.empty())
            reader.ReadBytes(bytes.data(), bytes.size());
        Call call = Of(Op::Load, entity);
        call.data = bytes;
        mCalls.push_back(std::move(call));
        mLoaded[entity] = std::move(bytes);
        return loadSucceeds;
    }
    void SerializePrefabName(zarn::BitStreamWriter& writer, const char* prefabName) override
    {
        writer.WriteString(prefabName);
    }
    bool DeserializePrefabName(zarn::BitStreamReader& reader, std::string& prefabName) override
    {
        return reader.ReadString(prefabName);
    }
    bool IsEntityAlive(EntityID entity) override { return mBound.count(entity) != 0; }
    void ValidateEntityIDs(const std::vector<EntityID>& entities) override
    {
        // Length and order both count, as the set iterates in ascending order: with 1 and 3 bound,
        // the list 1, 3 matches, while 3, 1 or 1 alone adds a failure.
        if (!std::equal(entities.begin(), entities.end(), mBound.begin(), mBound.end()))
            ++validationFailures;
    }

private:
    static Call Of(Op op, EntityID entity)
    {
        Call call;
        call.op = op;
        call.entity = entity;
        return call;
    }

    std::vector<Call> mCalls;
    std::set<EntityID> mBound;
    std::map<EntityID, std::vector<uint8_t>> mStates;
    std::map<EntityID, std::vector<uint8_t>> mLoaded;
};

} // namespace zarntest
