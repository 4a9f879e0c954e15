#pragma once
// What an "Entity" userdata holds: the entity while it lives, and its GUID for the stale report afterwards.
// The entity points back to its one proxy and empties it when it is retired or destroyed; a proxy never frees
// its entity. Every method but IsValid checks the entity first and, when it is gone, logs
// "Stale Entity Reference: GUID %u, %s:%d" and returns nothing.
//
// Proxies live in the slots of simlib/lua_proxy_slots.h, beside their entity's component proxies.

#include "simlib/lunar.h"

#include <cstddef>
#include <cstdint>

class cEntity;
class cEntityManager;
class cSimulation;

class EntityLuaProxy final
{
public:
    static const char sClassName[];
    static const Lunar<EntityLuaProxy>::RegType sMethods[];

    // The entity's proxy pointer is set to this one.
    explicit EntityLuaProxy(cEntity* entity);
    // Lets go of the entity when it is still set.
    ~EntityLuaProxy();
    EntityLuaProxy(const EntityLuaProxy&) = delete;
    EntityLuaProxy& operator=(const EntityLuaProxy&) = delete;

    static void* operator new(std::size_t size);
    static void operator delete(void* memory, std::size_t size) noexcept;

    // Registers the Lua class "Entity" (no constructor).
    static void RegisterLuaClass(lua_State* L);

    // Creates an entity, wraps it in a new proxy pushed as an "Entity" userdata, and sets Ents[guid] to a new
    // table whose field "Entity" is that userdata (raw sets). Leaves the userdata on the stack and returns 1;
    // pushes nil when no entity could be made. The global table "Ents" must exist.
    static int PushNewEntity(lua_State* L, cEntityManager& manager);

    cEntity* GetEntity() const { return mEntity; }
    cSimulation* GetSimulation() const { return mSimulation; }
    uint32_t GetGUID() const { return mGUID; }
    // Called by the entity when it is retired or destroyed.
    void ClearEntity() { mEntity = nullptr; }
    void ReportStaleReference(lua_State* L) const;

    // Methods of the Lua class.
    int GetGUID(lua_State* L);
    int IsValid(lua_State* L);
    int Retire(lua_State* L);
    int SetName(lua_State* L);
    int GetName(lua_State* L);
    int SetPrefabName(lua_State* L);
    int GetPrefabName(lua_State* L);
    int AddTag(lua_State* L);
    int HasTag(lua_State* L);
    int IsAwake(lua_State* L);
    int SetParent(lua_State* L);
    int AddChild(lua_State* L);
    int GetParent(lua_State* L);
    int MoveToFront(lua_State* L);
    int MoveToBack(lua_State* L);
    int Show(lua_State* L);
    int Hide(lua_State* L);
    int IsVisible(lua_State* L);
    int RemoveTag(lua_State* L);
    int GetDebugString(lua_State* L);
    int LocalToWorldSpace(lua_State* L);
    int LocalToWorldSpaceIncParent(lua_State* L);
    int WorldToLocalSpace(lua_State* L);
    int GetWorldAABB(lua_State* L);
    int GetUIWorldAABB(lua_State* L);
    int FrustumCheck(lua_State* L);
    int RayTest(lua_State* L);
    int SetClickable(lua_State* L);
    int SetSelected(lua_State* L);
    int GetHistoryData(lua_State* L);
    int GetAnimStateData(lua_State* L);

    // Network control and the field-by-field serialisation of the entity's replicated script state
    // (entity_lua_proxy_network.cpp).
    int IsNetworked(lua_State* L);
    int IsLocal(lua_State* L);
    int IsMinimal(lua_State* L);
    int IsLocalOrMinimal(lua_State* L);
    int IsTransferable(lua_State* L);
    int NeedsSerializing(lua_State* L);
    int TakeControl(lua_State* L);
    int PushControlToHost(lua_State* L);
    int GetPermanentFlags(lua_State* L);
    int SetPermanentFlags(lua_State* L);
    int HasNewDeserializationData(lua_State* L);
    int StartSerialization(lua_State* L);
    int EndSerialization(lua_State* L);
    int StartDeserialization(lua_State* L);
    int EndDeserialization(lua_State* L);
    int AlignToByte(lua_State* L);
    int PushSerializationMarker(lua_State* L);
    int PopSerializationMarker(lua_State* L);
    int SerializeDouble(lua_State* L);
    int DeserializeDouble(lua_State* L);
    int SerializeDoubleAs16Bit(lua_State* L);
    int DeserializeDoubleAs16Bit(lua_State* L);
    int SerializeInt(lua_State* L);
    int DeserializeInt(lua_State* L);
    int SerializeUInt(lua_State* L);
    int DeserializeUInt(lua_State* L);
    int Serialize7BitEncodedUInt(lua_State* L);
    int Deserialize7BitEncodedUInt(lua_State* L);
    int SerializeBoolean(lua_State* L);
    int DeserializeBoolean(lua_State* L);
    int SerializeString(lua_State* L);
    int DeserializeString(lua_State* L);
    int SerializeEntityID(lua_State* L);
    int DeserializeEntityID(lua_State* L);
    int SerializePlayerID(lua_State* L);
    int DeserializePlayerID(lua_State* L);
    int SerializePosition(lua_State* L);
    int DeserializePosition(lua_State* L);

private:
    // The live entity, or null after the stale report.
    cEntity* Live(lua_State* L) const;

    cEntity* mEntity;
    cSimulation* mSimulation;
    uint32_t mGUID;
};
