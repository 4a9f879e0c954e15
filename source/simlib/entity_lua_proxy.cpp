/*
 * Gives scripts their handle on an entity: a small object that holds the entity's pointer and a
 * copy of its GUID and simulation, with methods Lua calls by the names in a table. PushNewEntity
 * makes an entity and its proxy together and files the pair in the scripts' global table Ents,
 * where GetParent later looks a parent up by GUID. Methods that touch the entity first go through
 * Live, which reports a proxy whose entity is gone and yields null; the method then returns no
 * values. After that check, arguments are read from stack index 1 up, the entity is asked or
 * changed, and results are pushed.
 */
#include "simlib/entity_lua_proxy.h"

#include "game/components/anim_state_component.h"
#include "game/components/transform_component.h"
#include "game/render/camera.h"
#include "game/render/scene_graph_node.h"
#include "mathlib/frustum.h"
#include "simlib/entity.h"
#include "simlib/entity_host.h"
#include "simlib/entity_manager.h"
#include "simlib/lua_args.h"
#include "simlib/lua_proxy_slots.h"
#include "simlib/stale_reference.h"
#include "util/string_builder.h"
#include "util/string_hash.h"

#include <cstdint>
#include <limits>

namespace
{

// An index argument: absent or nil is -1 (append); a value outside 32 bits appends too.
int32_t OptIndex(lua_State* L, int index)
{
    // Tested first because luaL_checkinteger raises a Lua error on nil, while here a missing index
    // is a normal call.
    if (lua_isnoneornil(L, index))
        return -1;
    const lua_Integer value = luaL_checkinteger(L, index);
    // The range is tested on the 64-bit value, before the cast: 3000000000 is above 2147483647 and
    // gives -1, where a plain cast would wrap it to some other negative index.
    if (value < std::numeric_limits<int32_t>::min() || value > std::numeric_limits<int32_t>::max())
        return -1;
    return int32_t(value);
}

// A tag given as a number is the hash itself, truncated to 32 bits.
uint32_t NumberToHash(lua_State* L, int index)
{
    // Integers go through the unsigned type, so the low 32 bits are kept whatever the sign: -1
    // becomes 0xFFFFFFFF, the same hash as 4294967295.
    if (lua_isinteger(L, index))
        return uint32_t(lua_Unsigned(lua_tointeger(L, index)));
    const lua_Number value = luaL_checknumber(L, index);
    // Converting a float outside the 64-bit range is undefined in C++, so such values give the
    // hash 0. The test is written as a negated "inside" so that NaN, which fails both comparisons,
    // lands here too.
    if (!(value > -9.2e18 && value < 9.2e18))
        return 0;
    // By way of the signed type, so that a negative float gives the same hash as the equal
    // integer: -1.0 also becomes 0xFFFFFFFF. A fraction is cut off, 7.9 giving 7.
    return uint32_t(uint64_t(int64_t(value)));
}

// The point (x, y, z, 1) through an affine matrix.
zarn::Vector3 TransformPoint(const zarn::Matrix4& m, const zarn::Vector3& p)
{
    // The matrix is read row by row, with the translation in elements 3, 7 and 11. The fourth row
    // is not read and nothing is divided by w, so a projection matrix would give a wrong point.
    // With no rotation or scale and m[3] = 10, x = 2 becomes 12.
    return zarn::Vector3(m[0] * p.x + m[1] * p.y + m[2] * p.z + m[3], m[4] * p.x + m[5] * p.y + m[6] * p.z + m[7],
                         m[8] * p.x + m[9] * p.y + m[10] * p.z + m[11]);
}

// Takes the point from the fixed stack positions 1 to 3, so it has to run before the caller pushes
// any result. An argument that is no number raises a Lua error here.
zarn::Vector3 CheckPoint(lua_State* L)
{
    const float x = float(luaL_checknumber(L, 1));
    const float y = float(luaL_checknumber(L, 2));
    const float z = float(luaL_checknumber(L, 3));
    return zarn::Vector3(x, y, z);
}

// Returns the count of pushed values, so that a method with one point as its result can return
// this call directly.
int PushPoint(lua_State* L, const zarn::Vector3& p)
{
    lua_pushnumber(L, lua_Number(p.x));
    lua_pushnumber(L, lua_Number(p.y));
    lua_pushnumber(L, lua_Number(p.z));
    return 3;
}

} // namespace

const char EntityLuaProxy::sClassName[] = "Entity";

// The names are what scripts call, so changing one breaks the scripts that use it. The row of
// nulls marks the end of the table; new rows go above it.
const Lunar<EntityLuaProxy>::RegType EntityLuaProxy::sMethods[] = {
    {"GetGUID", &EntityLuaProxy::GetGUID, nullptr},
    {"IsValid", &EntityLuaProxy::IsValid, nullptr},
    {"Retire", &EntityLuaProxy::Retire, nullptr},
    {"SetName", &EntityLuaProxy::SetName, nullptr},
    {"GetName", &EntityLuaProxy::GetName, nullptr},
    {"SetPrefabName", &EntityLuaProxy::SetPrefabName, nullptr},
    {"GetPrefabName", &EntityLuaProxy::GetPrefabName, nullptr},
    {"AddTag", &EntityLuaProxy::AddTag, nullptr},
    {"HasTag", &EntityLuaProxy::HasTag, nullptr},
    {"IsAwake", &EntityLuaProxy::IsAwake, nullptr},
    {"SetParent", &EntityLuaProxy::SetParent, nullptr},
    {"AddChild", &EntityLuaProxy::AddChild, nullptr},
    {"GetParent", &EntityLuaProxy::GetParent, nullptr},
    {"MoveToFront", &EntityLuaProxy::MoveToFront, nullptr},
    {"MoveToBack", &EntityLuaProxy::MoveToBack, nullptr},
    {"Show", &EntityLuaProxy::Show, nullptr},
    {"Hide", &EntityLuaProxy::Hide, nullptr},
    {"IsVisible", &EntityLuaProxy::IsVisible, nullptr},
    {"RemoveTag", &EntityLuaProxy::RemoveTag, nullptr},
    {"GetDebugString", &EntityLuaProxy::GetDebugString, nullptr},
    {"LocalToWorldSpace", &EntityLuaProxy::LocalToWorldSpace, nullptr},
    {"LocalToWorldSpaceIncParent", &EntityLuaProxy::LocalToWorldSpaceIncParent, nullptr},
    {"WorldToLocalSpace", &EntityLuaProxy::WorldToLocalSpace, nullptr},
    {"GetWorldAABB", &EntityLuaProxy::GetWorldAABB, nullptr},
    {"GetUIWorldAABB", &EntityLuaProxy::GetUIWorldAABB, nullptr},
    {"FrustumCheck", &EntityLuaProxy::FrustumCheck, nullptr},
    {"RayTest", &EntityLuaProxy::RayTest, nullptr},
    {"SetClickable", &EntityLuaProxy::SetClickable, nullptr},
    {"SetSelected", &EntityLuaProxy::SetSelected, nullptr},
    {"GetHistoryData", &EntityLuaProxy::GetHistoryData, nullptr},
    {"GetAnimStateData", &EntityLuaProxy::GetAnimStateData, nullptr},
    {"IsNetworked", &EntityLuaProxy::IsNetworked, nullptr},
    {"IsLocal", &EntityLuaProxy::IsLocal, nullptr},
    {"IsMinimal", &EntityLuaProxy::IsMinimal, nullptr},
    {"IsLocalOrMinimal", &EntityLuaProxy::IsLocalOrMinimal, nullptr},
    {"IsTransferable", &EntityLuaProxy::IsTransferable, nullptr},
    {"NeedsSerializing", &EntityLuaProxy::NeedsSerializing, nullptr},
    {"TakeControl", &EntityLuaProxy::TakeControl, nullptr},
    {"PushControlToHost", &EntityLuaProxy::PushControlToHost, nullptr},
    {"GetPermanentFlags", &EntityLuaProxy::GetPermanentFlags, nullptr},
    {"SetPermanentFlags", &EntityLuaProxy::SetPermanentFlags, nullptr},
    {"HasNewDeserializationData", &EntityLuaProxy::HasNewDeserializationData, nullptr},
    {"StartSerialization", &EntityLuaProxy::StartSerialization, nullptr},
    {"EndSerialization", &EntityLuaProxy::EndSerialization, nullptr},
    {"StartDeserialization", &EntityLuaProxy::StartDeserialization, nullptr},
    {"EndDeserialization", &EntityLuaProxy::EndDeserialization, nullptr},
    {"AlignToByte", &EntityLuaProxy::AlignToByte, nullptr},
    {"PushSerializationMarker", &EntityLuaProxy::PushSerializationMarker, nullptr},
    {"PopSerializationMarker", &EntityLuaProxy::PopSerializationMarker, nullptr},
    {"SerializeDouble", &EntityLuaProxy::SerializeDouble, nullptr},
    {"DeserializeDouble", &EntityLuaProxy::DeserializeDouble, nullptr},
    {"SerializeDoubleAs16Bit", &EntityLuaProxy::SerializeDoubleAs16Bit, nullptr},
    {"DeserializeDoubleAs16Bit", &EntityLuaProxy::DeserializeDoubleAs16Bit, nullptr},
    {"SerializeInt", &EntityLuaProxy::SerializeInt, nullptr},
    {"DeserializeInt", &EntityLuaProxy::DeserializeInt, nullptr},
    {"SerializeUInt", &EntityLuaProxy::SerializeUInt, nullptr},
    {"DeserializeUInt", &EntityLuaProxy::DeserializeUInt, nullptr},
    {"Serialize7BitEncodedUInt", &EntityLuaProxy::Serialize7BitEncodedUInt, nullptr},
    {"Deserialize7BitEncodedUInt", &EntityLuaProxy::Deserialize7BitEncodedUInt, nullptr},
    {"SerializeBoolean", &EntityLuaProxy::SerializeBoolean, nullptr},
    {"DeserializeBoolean", &EntityLuaProxy::DeserializeBoolean, nullptr},
    {"SerializeString", &EntityLuaProxy::SerializeString, nullptr},
    {"DeserializeString", &EntityLuaProxy::DeserializeString, nullptr},
    {"SerializeEntityID", &EntityLuaProxy::SerializeEntityID, nullptr},
    {"DeserializeEntityID", &EntityLuaProxy::DeserializeEntityID, nullptr},
    {"SerializePlayerID", &EntityLuaProxy::SerializePlayerID, nullptr},
    {"DeserializePlayerID", &EntityLuaProxy::DeserializePlayerID, nullptr},
    {"SerializePosition", &EntityLuaProxy::SerializePosition, nullptr},
    {"DeserializePosition", &EntityLuaProxy::DeserializePosition, nullptr},
    {nullptr, nullptr, nullptr},
};

// The entity must exist and already have its simulation and GUID, since both are copied here. The
// copies stay with the proxy so that a stale reference can still be reported by GUID once the
// entity itself can't be asked.
EntityLuaProxy::EntityLuaProxy(cEntity* entity)
    : mEntity(entity), mSimulation(entity->GetSimulation()), mGUID(entity->GetGUID())
{
    entity->SetLuaProxy(this);
}

EntityLuaProxy::~EntityLuaProxy()
{
    // The entity's link is cleared only while it still points to this proxy; otherwise destroying
    // an old proxy would cut the entity off from a newer one.
    if (mEntity != nullptr && mEntity->GetLuaProxy() == this)
        mEntity->SetLuaProxy(nullptr);
}

// A proxy per entity costs no heap allocation once the slots have grown to the number of live proxies.
static_assert(sizeof(EntityLuaProxy) <= kLuaProxySlotBytes);

void* EntityLuaProxy::operator new(std::size_t size)
{
    return AllocateLuaProxy(size);
}

// The sized form gets the same size that operator new was asked for, which the slot allocator
// takes along with the memory.
void EntityLuaProxy::operator delete(void* memory, std::size_t size) noexcept
{
    FreeLuaProxy(memory, size);
}

void EntityLuaProxy::RegisterLuaClass(lua_State* L)
{
    Lunar<EntityLuaProxy>::Register(L);
}

// Leaves exactly one more value on the stack, the new proxy's userdata or nil when the manager
// makes no entity. A missing metatable or Ents table raises a Lua error instead.
int EntityLuaProxy::PushNewEntity(lua_State* L, cEntityManager& manager)
{
    // Checked before anything exists that a Lua error would strand.
    luaL_getmetatable(L, sClassName);
    // The metatable is looked up only to learn whether the class was registered; the result, nil
    // if it wasn't, is popped at once.
    const bool registered = !lua_isnil(L, -1);
    lua_pop(L, 1);
    if (!registered)
        return luaL_error(L, "%s missing metatable", sClassName);
    if (lua_getglobal(L, "Ents") != LUA_TTABLE)
        return luaL_error(L, "Ents is not a table");
    // Kept as an absolute index, since the pushes that follow shift every position counted from
    // the top.
    const int ents = lua_gettop(L);

    cEntity* entity = manager.CreateEntity();
    if (entity == nullptr)
    {
        lua_pop(L, 1);
        lua_pushnil(L);
        return 1;
    }
    Lunar<EntityLuaProxy>::Push(L, new EntityLuaProxy(entity));
    const int userdata = lua_gettop(L);
    // Ents holds not the userdata itself but a table around it, so that Ents[guid].Entity is the
    // proxy. The raw writes run no metamethods a script may have put on Ents.
    lua_createtable(L, 0, 1);
    lua_pushstring(L, "Entity");
    lua_pushvalue(L, userdata);
    lua_rawset(L, -3);
    lua_rawseti(L, ents, lua_Integer(entity->GetGUID()));
    // Takes Ents out from under the userdata, which is then the top value and the one result.
    lua_remove(L, ents);
    return 1;
}

void EntityLuaProxy::ReportStaleReference(lua_State* L) const
{
    ReportStaleLuaReference(L, mSimulation, "Entity", mGUID);
}

// The gate for the methods that need the entity: a null return means the stale reference has been
// reported, and the caller must leave without touching the entity.
cEntity* EntityLuaProxy::Live(lua_State* L) const
{
    if (mEntity == nullptr)
        ReportStaleReference(L);
    return mEntity;
}

int EntityLuaProxy::GetGUID(lua_State* L)
{
    if (Live(L) == nullptr)
        return 0;
    lua_pushinteger(L, lua_Integer(mGUID));
    return 1;
}

// Skips Live on purpose of its result: a script may ask this of a stale proxy, gets false, and no
// stale reference is reported.
int EntityLuaProxy::IsValid(lua_State* L)
{
    lua_pushboolean(L, mEntity != nullptr ? 1 : 0);
    return 1;
}

int EntityLuaProxy::Retire(lua_State* L)
{
    cEntity* entity = Live(L);
    if (entity == nullptr)
        return 0;
    // While the host's game state is 2, which reads as paused, the call does nothing and the
    // entity stays. With no manager or no host there is no state to ask, and the entity is
    // retired.
    const IEntityHost* host = entity->GetManager() != nullptr ? entity->GetManager()->GetHost() : nullptr;
    if (host != nullptr && host->GetGameState() == 2)
        return 0;
    entity->Retire();
    return 0;
}

int EntityLuaProxy::SetName(lua_State* L)
{
    cEntity* entity = Live(L);
    if (entity == nullptr)
        return 0;
    size_t length = 0;
    const char* name = luaL_checklstring(L, 1, &length);
    // Built with its length, so a name with zero bytes inside is kept whole. The argument is
    // checked before the string exists, so an argument error leaves no string behind.
    entity->SetName(std::string(name, length));
    return 0;
}

int EntityLuaProxy::GetName(lua_State* L)
{
    const cEntity* entity = Live(L);
    if (entity == nullptr)
        return 0;
    lua_pushlstring(L, entity->GetName().data(), entity->GetName().size());
    return 1;
}

int EntityLuaProxy::SetPrefabName(lua_State* L)
{
    cEntity* entity = Live(L);
    if (entity == nullptr)
        return 0;
    // Handed over as a C string without its length, so unlike a name it ends at the first zero
    // byte.
    entity->SetPrefabName(luaL_checklstring(L, 1, nullptr));
    return 0;
}

int EntityLuaProxy::GetPrefabName(lua_State* L)
{
    const cEntity* entity = Live(L);
    if (entity == nullptr)
        return 0;
    lua_pushlstring(L, entity->GetPrefabName().data(), entity->GetPrefabName().size());
    return 1;
}

int EntityLuaProxy::AddTag(lua_State* L)
{
    cEntity* entity = Live(L);
    if (entity == nullptr)
        return 0;
    const char* text = luaL_checklstring(L, 1, nullptr);
    HashedString tag;
    tag.SetRegistered(text);
    entity->GetTags().AddTag(tag);
    return 0;
}

int EntityLuaProxy::HasTag(lua_State* L)
{
    const cEntity* entity = Live(L);
    if (entity == nullptr)
        return 0;
    // The exact type is asked because lua_isstring is true for numbers as well. The string "123"
    // is therefore hashed as text, while the number 123 is taken as the finished hash.
    const uint32_t hash = lua_type(L, 1) == LUA_TSTRING ? HashString(lua_tostring(L, 1)) : NumberToHash(L, 1);
    lua_pushboolean(L, entity->HasTagHash(hash) ? 1 : 0);
    return 1;
}

int EntityLuaProxy::IsAwake(lua_State* L)
{
    if (Live(L) == nullptr)
        return 0;
    lua_pushboolean(L, 1);
    return 1;
}

int EntityLuaProxy::SetParent(lua_State* L)
{
    cEntity* entity = Live(L);
    if (entity == nullptr)
        return 0;
    // A call with nil or no argument detaches the entity from its parent.
    if (lua_isnoneornil(L, 1))
    {
        entity->SetParent(nullptr, -1);
        return 0;
    }
    const EntityLuaProxy* parent = Lunar<EntityLuaProxy>::Check(L, 1);
    const int32_t index = OptIndex(L, 2);
    // A parent proxy whose entity is gone is passed over without a report, and the entity keeps
    // the parent it has. Passing its null pointer on would detach the entity instead.
    if (parent->mEntity != nullptr)
        entity->SetParent(parent->mEntity, index);
    return 0;
}

int EntityLuaProxy::AddChild(lua_State* L)
{
    cEntity* entity = Live(L);
    if (entity == nullptr)
        return 0;
    const EntityLuaProxy* child = Lunar<EntityLuaProxy>::Check(L, 1);
    const int32_t index = OptIndex(L, 2);
    if (child->mEntity != nullptr)
        entity->AddChild(child->mEntity, index);
    return 0;
}

// The result is the parent's entry in Ents, the table that PushNewEntity files, and not the bare
// userdata. An entity without a parent returns no values; a parent with no entry in Ents returns
// nil.
int EntityLuaProxy::GetParent(lua_State* L)
{
    const cEntity* entity = Live(L);
    if (entity == nullptr || entity->GetParent() == nullptr)
        return 0;
    lua_getglobal(L, "Ents");
    if (!lua_istable(L, -1))
    {
        lua_pop(L, 1);
        return 0;
    }
    lua_rawgeti(L, -1, lua_Integer(entity->GetParent()->GetGUID()));
    // Drops Ents from below the entry, leaving only the result.
    lua_remove(L, -2);
    return 1;
}

int EntityLuaProxy::MoveToFront(lua_State* L)
{
    if (cEntity* entity = Live(L))
        entity->MoveToFront();
    return 0;
}

int EntityLuaProxy::MoveToBack(lua_State* L)
{
    if (cEntity* entity = Live(L))
        entity->MoveToBack();
    return 0;
}

int EntityLuaProxy::Show(lua_State* L)
{
    if (cEntity* entity = Live(L))
        entity->SetVisible(true);
    return 0;
}

int EntityLuaProxy::Hide(lua_State* L)
{
    if (cEntity* entity = Live(L))
        entity->SetVisible(false);
    return 0;
}

int EntityLuaProxy::IsVisible(lua_State* L)
{
    const cEntity* entity = Live(L);
    if (entity == nullptr)
        return 0;
    // Asks about the hierarchy, not just the flag that Show and Hide set, so a shown entity can
    // still answer false.
    lua_pushboolean(L, entity->IsVisibleInHierarchy() ? 1 : 0);
    return 1;
}

int EntityLuaProxy::RemoveTag(lua_State* L)
{
    cEntity* entity = Live(L);
    if (entity == nullptr)
        return 0;
    // The argument is always taken as text, so the number 123 removes the tag named "123", not the
    // hash 123 that HasTag would look for.
    entity->GetTags().RemoveTag(HashString(luaL_checklstring(L, 1, nullptr)));
    return 0;
}

int EntityLuaProxy::GetDebugString(lua_State* L)
{
    const cEntity* entity = Live(L);
    if (entity == nullptr)
        return 0;
    std::string text;
    {
        // The block ends the builder's life before the Lua push; only the copied text is needed
        // after it.
        StringBuilder builder(255);
        entity->GetDebugString(builder);
        text.assign(builder.GetText(), builder.GetLength());
    }
    lua_pushlstring(L, text.data(), text.size());
    return 1;
}

// Applies the entity's own transform only. For an entity at x = 5 under a parent at x = 100,
// without rotation or scale, the point x = 1 gives 6, which is in the parent's space;
// LocalToWorldSpaceIncParent gives 106.
int EntityLuaProxy::LocalToWorldSpace(lua_State* L)
{
    const cEntity* entity = Live(L);
    if (entity == nullptr)
        return 0;
    const zarn::Vector3 point = CheckPoint(L);
    return PushPoint(L, TransformPoint(entity->GetLocalTransform(), point));
}

int EntityLuaProxy::LocalToWorldSpaceIncParent(lua_State* L)
{
    const cEntity* entity = Live(L);
    if (entity == nullptr)
        return 0;
    zarn::Vector3 point = TransformPoint(entity->GetLocalTransform(), CheckPoint(L));
    // Goes from the nearest parent up to the root, an order that matters: each local transform
    // takes the point from one entity's space into its parent's, so the steps can't be swapped
    // once rotation or scale is involved.
    for (const cEntity* ancestor = entity->GetParent(); ancestor != nullptr; ancestor = ancestor->GetParent())
        point = TransformPoint(ancestor->GetLocalTransform(), point);
    return PushPoint(L, point);
}

// Undoes LocalToWorldSpace, not LocalToWorldSpaceIncParent: the ancestors' transforms play no
// part.
int EntityLuaProxy::WorldToLocalSpace(lua_State* L)
{
    const cEntity* entity = Live(L);
    if (entity == nullptr)
        return 0;
    const zarn::Vector3 point = CheckPoint(L);
    return PushPoint(L, TransformPoint(entity->GetInverseLocalTransform(), point));
}

int EntityLuaProxy::GetWorldAABB(lua_State* L)
{
    const cEntity* entity = Live(L);
    if (entity == nullptr || entity->GetWorldNode() == nullptr)
        return 0;
    // The bounds are read as they stand in the node, without the refresh that GetUIWorldAABB does
    // first. Six numbers go back, the minimum corner's x, y, z and then the maximum's; without a
    // world node there are none.
    const zarn::AABB& box = entity->GetWorldNode()->mWorldBounds;
    PushPoint(L, box.min);
    PushPoint(L, box.max);
    return 6;
}

int EntityLuaProxy::GetUIWorldAABB(lua_State* L)
{
    const cEntity* entity = Live(L);
    if (entity == nullptr || entity->GetUINode() == nullptr)
        return 0;
    SceneGraphNode* node = entity->GetUINode();
    // The UI stage draws without a camera transform of its own.
    node->UpdateBoundsIfDirty(zarn::Matrix4());
    // Read after the refresh, so that a change to the node since the last frame is in the box.
    // Only x and y are returned, minimum corner first.
    const zarn::AABB& box = node->mWorldBounds;
    lua_pushnumber(L, lua_Number(box.min.x));
    lua_pushnumber(L, lua_Number(box.min.y));
    lua_pushnumber(L, lua_Number(box.max.x));
    lua_pushnumber(L, lua_Number(box.max.y));
    return 4;
}

int EntityLuaProxy::FrustumCheck(lua_State* L)
{
    const cEntity* entity = Live(L);
    if (entity == nullptr)
        return 0;
    IEntityHost* host = entity->GetManager() != nullptr ? entity->GetManager()->GetHost() : nullptr;
    cCamera* camera = host != nullptr ? host->GetActiveCamera() : nullptr;
    bool inside = false;
    if (camera != nullptr)
    {
        const zarn::Frustum frustum = camera->GetFrustum();
        const zarn::Vector3& position = entity->GetCachedWorldPosition();
        // The box has the same point as both corners, so this tests the entity's position and not
        // its extent: a large object centred just outside the view gives false even when part of
        // it shows. Without a camera the answer is false as well.
        inside = frustum.IntersectsAABB(zarn::AABB{position, position});
    }
    lua_pushboolean(L, inside ? 1 : 0);
    return 1;
}

int EntityLuaProxy::RayTest(lua_State* L)
{
    const cEntity* entity = Live(L);
    if (entity == nullptr)
        return 0;
    const float x = float(luaL_checknumber(L, 1));
    const float y = float(luaL_checknumber(L, 2));
    zarn::Vector3 hit;
    // Only whether the point hits is returned; the hit position stays here.
    lua_pushboolean(L, entity->HitTest(zarn::Vector2(x, y), hit) ? 1 : 0);
    return 1;
}

int EntityLuaProxy::SetClickable(lua_State* L)
{
    if (cEntity* entity = Live(L))
        entity->SetClickable(LuaCheckBoolean(L, 1));
    return 0;
}

int EntityLuaProxy::SetSelected(lua_State* L)
{
    if (cEntity* entity = Live(L))
        entity->SetSelected(LuaCheckBoolean(L, 1));
    return 0;
}

int EntityLuaProxy::GetHistoryData(lua_State* L)
{
    const cEntity* entity = Live(L);
    if (entity == nullptr)
        return 0;
    return entity->PushHistoryData(L);
}

// Returns one flat run of values: the entity's GUID and visible flag, then the Transform's values,
// then the AnimState's. A missing component adds nothing and leaves no nil in its place, so the
// later values move up and the total count changes.
int EntityLuaProxy::GetAnimStateData(lua_State* L)
{
    const cEntity* entity = Live(L);
    if (entity == nullptr)
        return 0;
    int count = entity->PushHistoryData(L);
    if (const cTransformComponent* transform = entity->GetTransformComponent())
        count += transform->PushHistoryData(L);
    if (const cAnimStateComponent* animState = entity->GetAnimStateComponent())
        count += animState->PushHistoryData(L);
    return count;
}
