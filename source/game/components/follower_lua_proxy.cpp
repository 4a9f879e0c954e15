/*
 * Lets scripts drive a follower component: each method finds it with Live, checks the arguments it
 * takes and hands them on. Where Live gives null the script gets no value back and its arguments
 * go unchecked.
 */
#include "game/components/follower_lua_proxy.h"

#include "simlib/lua_args.h"
#include "util/string_hash.h"

#include <cmath>
#include <limits>

namespace
{

uint32_t CheckGUID(lua_State* L, int index)
{
    const lua_Number value = luaL_checknumber(L, index);
    // Written as a negation so that NaN ends here too, along with zero and negatives; 0 means no
    // leader.
    if (!(value > 0.0))
        return 0;
    // Converting a double outside the range of uint32_t is undefined, so 5000000000 becomes
    // 4294967295 instead. Below that the fraction is dropped: 12.7 gives 12 and 0.5 gives 0.
    if (value >= lua_Number(std::numeric_limits<uint32_t>::max()))
        return std::numeric_limits<uint32_t>::max();
    return uint32_t(value);
}

} // namespace

const Lunar<FollowerLuaProxy>::RegType FollowerLuaProxy::sMethods[] = {
    {"FollowSymbol", &FollowerLuaProxy::FollowSymbol, nullptr},
    {"SetOffset", &FollowerLuaProxy::SetOffset, nullptr},
    {"StopFollowing", &FollowerLuaProxy::StopFollowing, nullptr},
    {"IsLeaderHidden", &FollowerLuaProxy::IsLeaderHidden, nullptr},
    {nullptr, nullptr, nullptr},
};

void FollowerLuaProxy::RegisterLuaClass(lua_State* L)
{
    RegisterComponentLuaClass<FollowerLuaProxy>(L);
}

int FollowerLuaProxy::FollowSymbol(lua_State* L)
{
    cFollowerComponent* follower = Live(L);
    if (follower == nullptr)
        return 0;
    const uint32_t guid = CheckGUID(L, 1);
    const char* symbol = luaL_checkstring(L, 2);
    // With a third argument the whole offset is required.
    const zarn::Vector3 offset = lua_gettop(L) >= 3 ? LuaCheckVec3(L, 3) : zarn::Vector3();
    follower->FollowSymbol(guid, HashedString(symbol), offset);
    return 0;
}

int FollowerLuaProxy::SetOffset(lua_State* L)
{
    if (cFollowerComponent* follower = Live(L))
        follower->SetOffset(LuaCheckVec3(L, 1));
    return 0;
}

int FollowerLuaProxy::StopFollowing(lua_State* L)
{
    if (cFollowerComponent* follower = Live(L))
        follower->StopFollowing();
    return 0;
}

int FollowerLuaProxy::IsLeaderHidden(lua_State* L)
{
    const cFollowerComponent* follower = Live(L);
    // No result at all, which a script reads as nil rather than false.
    if (follower == nullptr)
        return 0;
    lua_pushboolean(L, follower->IsLeaderHidden() ? 1 : 0);
    return 1;
}
