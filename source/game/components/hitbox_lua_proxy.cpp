/*
 * Exposes a hit box component to Lua through a table that maps script names to methods, each
 * reading its arguments from the Lua stack and pushing its answer. Every script method first
 * resolves the component through Live or Controlled and gives the script no value when that yields
 * null. The flag and group setters go through Controlled, while shape changes and searches need
 * only Live. A search fills a shared list that PushResults turns into a Lua array, and the two
 * history getters build arrays of number rows from lists of their own.
 */
#include "game/components/hitbox_lua_proxy.h"

#include "simlib/entity.h"
#include "simlib/lua_args.h"

#include <algorithm>
#include <vector>

namespace
{

// The query results and records of the call in progress. Kept between calls (main thread only): a Lua error
// raised while the answer is built must not skip the destructor of a local vector.
std::vector<HitBoxResult> sResults;
// Both record lists are cleared when a getter starts, so records left behind by a raised error
// cannot reach the next answer.
std::vector<HitCircleRecord> sCircles;
std::vector<HitRectRecord> sRects;
// A starting capacity, not a limit: a search may append more. Since clear keeps the capacity,
// later searches reserve without allocating.
constexpr size_t kReservedResults = 10;

} // namespace

// The row of nulls ends the table, so a new method goes above it.
const Lunar<HitBoxLuaProxy>::RegType HitBoxLuaProxy::sMethods[] = {
    {"GetSize", &HitBoxLuaProxy::GetSize, nullptr},
    {"GetDepth", &HitBoxLuaProxy::GetDepth, nullptr},
    {"SetEnabled", &HitBoxLuaProxy::SetEnabled, nullptr},
    {"IsEnabled", &HitBoxLuaProxy::IsEnabled, nullptr},
    {"SetInvincible", &HitBoxLuaProxy::SetInvincible, nullptr},
    {"IsInvincible", &HitBoxLuaProxy::IsInvincible, nullptr},
    {"SetHitGroup", &HitBoxLuaProxy::SetHitGroup, nullptr},
    {"GetHitGroup", &HitBoxLuaProxy::GetHitGroup, nullptr},
    {"SetHitFlags", &HitBoxLuaProxy::SetHitFlags, nullptr},
    {"GetHitFlags", &HitBoxLuaProxy::GetHitFlags, nullptr},
    {"UsePhysicsShape", &HitBoxLuaProxy::UsePhysicsShape, nullptr},
    {"SetNonPhysicsRect", &HitBoxLuaProxy::SetNonPhysicsRect, nullptr},
    {"SetNonPhysicsSquare", &HitBoxLuaProxy::SetNonPhysicsSquare, nullptr},
    {"SetNonPhysicsCircle", &HitBoxLuaProxy::SetNonPhysicsCircle, nullptr},
    {"FindHitBoxesInRect", &HitBoxLuaProxy::FindHitBoxesInRect, nullptr},
    {"FindHitBoxesInCircle", &HitBoxLuaProxy::FindHitBoxesInCircle, nullptr},
    {"GetHitRects", &HitBoxLuaProxy::GetHitRects, nullptr},
    {"GetHitCircles", &HitBoxLuaProxy::GetHitCircles, nullptr},
    {nullptr, nullptr, nullptr},
};

void HitBoxLuaProxy::RegisterLuaClass(lua_State* L)
{
    RegisterComponentLuaClass<HitBoxLuaProxy>(L);
}

// Null stands for both a component that is gone and one that may not be changed here. The first
// operand guards the GetEntity call, so the order of the two tests matters.
cHitBoxComponent* HitBoxLuaProxy::Controlled(lua_State* L) const
{
    cHitBoxComponent* hitBox = Live(L);
    return hitBox != nullptr && hitBox->GetEntity()->IsLocalOrMinimal() ? hitBox : nullptr;
}

// A return of 0 means that no value was pushed, so a script can tell a component that is gone
// (nil) from a size of 0.
int HitBoxLuaProxy::GetSize(lua_State* L)
{
    const cHitBoxComponent* hitBox = Live(L);
    if (hitBox == nullptr)
        return 0;
    lua_pushnumber(L, hitBox->GetSize());
    return 1;
}

int HitBoxLuaProxy::GetDepth(lua_State* L)
{
    const cHitBoxComponent* hitBox = Live(L);
    if (hitBox == nullptr)
        return 0;
    lua_pushnumber(L, hitBox->GetDepth());
    return 1;
}

int HitBoxLuaProxy::SetEnabled(lua_State* L)
{
    // The argument is read only after the component has passed, so a refused call does not check
    // it.
    if (cHitBoxComponent* hitBox = Controlled(L))
        hitBox->SetEnabled(LuaCheckBoolean(L, 1));
    return 0;
}

int HitBoxLuaProxy::IsEnabled(lua_State* L)
{
    const cHitBoxComponent* hitBox = Live(L);
    if (hitBox == nullptr)
        return 0;
    lua_pushboolean(L, hitBox->IsEnabled() ? 1 : 0);
    return 1;
}

int HitBoxLuaProxy::SetInvincible(lua_State* L)
{
    if (cHitBoxComponent* hitBox = Controlled(L))
        hitBox->SetInvincible(LuaCheckBoolean(L, 1));
    return 0;
}

int HitBoxLuaProxy::IsInvincible(lua_State* L)
{
    const cHitBoxComponent* hitBox = Live(L);
    if (hitBox == nullptr)
        return 0;
    lua_pushboolean(L, hitBox->IsInvincible() ? 1 : 0);
    return 1;
}

int HitBoxLuaProxy::SetHitGroup(lua_State* L)
{
    if (cHitBoxComponent* hitBox = Controlled(L))
    {
        LuaArgs args(L);
        // The component keeps the low 8 bits: 256 is stored as 0 and -1 as 255, so GetHitGroup can
        // return another number than the script set.
        hitBox->SetHitGroup(uint32_t(args.NextInt()));
    }
    return 0;
}

int HitBoxLuaProxy::GetHitGroup(lua_State* L)
{
    const cHitBoxComponent* hitBox = Live(L);
    if (hitBox == nullptr)
        return 0;
    lua_pushnumber(L, hitBox->GetHitGroup());
    return 1;
}

int HitBoxLuaProxy::SetHitFlags(lua_State* L)
{
    if (cHitBoxComponent* hitBox = Controlled(L))
    {
        LuaArgs args(L);
        // Cut to 8 bits like the group: 0x1FF is stored as 0xFF, and flags above bit 7 are lost.
        hitBox->SetHitFlags(uint32_t(args.NextInt()));
    }
    return 0;
}

int HitBoxLuaProxy::GetHitFlags(lua_State* L)
{
    const cHitBoxComponent* hitBox = Live(L);
    if (hitBox == nullptr)
        return 0;
    lua_pushnumber(L, hitBox->GetHitFlags());
    return 1;
}

int HitBoxLuaProxy::UsePhysicsShape(lua_State* L)
{
    // Only the shape changes. The size set earlier stays stored in the component and is replaced
    // by the next SetNonPhysics call.
    if (cHitBoxComponent* hitBox = Live(L))
        hitBox->UsePhysicsShape();
    return 0;
}

// Shared by the three SetNonPhysics methods, which differ only in the shape they pass. Each takes
// a single number from the script, the rectangle included.
int HitBoxLuaProxy::SetShape(lua_State* L, int32_t shape)
{
    if (cHitBoxComponent* hitBox = Live(L))
        hitBox->SetShape(shape, LuaCheckFloat(L, 1));
    return 0;
}

int HitBoxLuaProxy::SetNonPhysicsRect(lua_State* L)
{
    return SetShape(L, cHitBoxComponent::kRectangle);
}

int HitBoxLuaProxy::SetNonPhysicsSquare(lua_State* L)
{
    return SetShape(L, cHitBoxComponent::kSquare);
}

int HitBoxLuaProxy::SetNonPhysicsCircle(lua_State* L)
{
    return SetShape(L, cHitBoxComponent::kCircle);
}

int HitBoxLuaProxy::PushResults(lua_State* L)
{
    if (sResults.empty())
        return 0;
    lua_createtable(L, int(sResults.size()), 0);
    // Kept as an absolute index, because the pushes below would shift a relative one.
    const int results = lua_gettop(L);
    lua_getglobal(L, "Ents");
    const int ents = lua_gettop(L);
    // A raw read needs a table. If the global is anything else, each slot is set to nil and the
    // script gets an empty table.
    const bool haveEnts = lua_istable(L, ents);
    for (size_t i = 0; i < sResults.size(); ++i)
    {
        // Raw reads: no script runs while the results are walked.
        if (haveEnts)
            lua_rawgeti(L, ents, lua_Integer(sResults[i].entity->GetGUID()));
        else
            lua_pushnil(L);
        // Lua arrays start at 1. An entity without an "Ents" entry leaves a hole: if the second of
        // three has none, slots 1 and 3 are filled and slot 2 is nil.
        lua_rawseti(L, results, lua_Integer(i + 1));
    }
    // Drops the "Ents" value so that the result table is on top, as the one value returned.
    lua_settop(L, results);
    sResults.clear();
    return 1;
}

int HitBoxLuaProxy::FindHitBoxesInRect(lua_State* L)
{
    cHitBoxComponent* hitBox = Live(L);
    if (hitBox == nullptr)
        return 0;
    const float x1 = LuaCheckFloat(L, 1);
    const float z1 = LuaCheckFloat(L, 2);
    const float x2 = LuaCheckFloat(L, 3);
    const float z2 = LuaCheckFloat(L, 4);
    const float maxSize = LuaCheckFloat(L, 5);
    // The component appends to the list, so without this clear the hits of a call that ended in an
    // error would join this answer.
    sResults.clear();
    sResults.reserve(kReservedResults);
    // Scripts may give any two opposite corners: (5, 2) and (1, 8) become the minimum (1, 2) and
    // the maximum (5, 8).
    hitBox->FindHitBoxesInRect(std::min(x1, x2), std::min(z1, z2), std::max(x1, x2), std::max(z1, z2), maxSize,
                               sResults);
    return PushResults(L);
}

// Can share the result list with the rectangle search because each call fills, converts and
// empties it before returning to the script.
int HitBoxLuaProxy::FindHitBoxesInCircle(lua_State* L)
{
    cHitBoxComponent* hitBox = Live(L);
    if (hitBox == nullptr)
        return 0;
    const float x = LuaCheckFloat(L, 1);
    const float z = LuaCheckFloat(L, 2);
    const float radius = LuaCheckFloat(L, 3);
    const float maxSize = LuaCheckFloat(L, 4);
    sResults.clear();
    sResults.reserve(kReservedResults);
    hitBox->FindHitBoxesInCircle(x, z, radius, maxSize, sResults);
    return PushResults(L);
}

// With no records the script gets an empty table, unlike the searches, which give nothing. The
// tick of a record is not passed on.
int HitBoxLuaProxy::GetHitRects(lua_State* L)
{
    cHitBoxComponent* hitBox = Live(L);
    if (hitBox == nullptr)
        return 0;
    sRects.clear();
    hitBox->TakeHitRects(sRects);
    lua_createtable(L, int(sRects.size()), 0);
    for (size_t i = 0; i < sRects.size(); ++i)
    {
        const HitRectRecord& r = sRects[i];
        lua_createtable(L, 4, 0);
        const float values[4] = {r.minX, r.minZ, r.maxX, r.maxZ};
        for (int k = 0; k < 4; ++k)
        {
            lua_pushnumber(L, values[k]);
            // The number is on top and its row just below, hence -2; the store pops the number, so
            // the row is on top again for the next one.
            lua_rawseti(L, -2, k + 1);
        }
        lua_rawseti(L, -2, lua_Integer(i + 1));
    }
    return 1;
}

int HitBoxLuaProxy::GetHitCircles(lua_State* L)
{
    cHitBoxComponent* hitBox = Live(L);
    if (hitBox == nullptr)
        return 0;
    sCircles.clear();
    hitBox->TakeHitCircles(sCircles);
    lua_createtable(L, int(sCircles.size()), 0);
    for (size_t i = 0; i < sCircles.size(); ++i)
    {
        const HitCircleRecord& c = sCircles[i];
        lua_createtable(L, 3, 0);
        // The order scripts see: a circle around (3, 4) with radius 2 becomes {3, 4, 2}.
        const float values[3] = {c.x, c.z, c.radius};
        for (int k = 0; k < 3; ++k)
        {
            lua_pushnumber(L, values[k]);
            lua_rawseti(L, -2, k + 1);
        }
        lua_rawseti(L, -2, lua_Integer(i + 1));
    }
    return 1;
}
