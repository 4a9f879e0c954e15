/*
 * Carries Lua calls over to a cUITransformComponent. A binding gets the component from Live, reads
 * its arguments from stack index 1 upwards, makes the call and returns how many values it pushed;
 * when Live gives null it returns no values and leaves the arguments unread, except that the two
 * anchor setters hand the null to a shared helper. Angles are degrees on the script side.
 * GetWorldPosition brings the transform up to date before reading it, while LocalToWorld and
 * WorldToLocal use the matrices as the last update left them.
 */
#include "game/components/ui_transform_lua_proxy.h"

#include "game/components/anchor_lua_args.h"
#include "simlib/lua_args.h"
#include "simlib/sim_log.h"
#include "simlib/simulation.h"
#include "util/logger.h"

#include <cmath>

// Pairs each name a script can call with the member that serves it. The row of nulls ends the
// list, so new rows go above it.
const Lunar<UITransformLuaProxy>::RegType UITransformLuaProxy::sMethods[] = {
    {"SetPosition", &UITransformLuaProxy::SetPosition, nullptr},
    {"GetWorldPosition", &UITransformLuaProxy::GetWorldPosition, nullptr},
    {"GetLocalPosition", &UITransformLuaProxy::GetLocalPosition, nullptr},
    {"GetRotation", &UITransformLuaProxy::GetRotation, nullptr},
    {"SetRotation", &UITransformLuaProxy::SetRotation, nullptr},
    {"GetScale", &UITransformLuaProxy::GetScale, nullptr},
    {"SetScale", &UITransformLuaProxy::SetScale, nullptr},
    {"SetFacing", &UITransformLuaProxy::SetFacing, nullptr},
    {"SetVAnchor", &UITransformLuaProxy::SetVAnchor, nullptr},
    {"SetHAnchor", &UITransformLuaProxy::SetHAnchor, nullptr},
    {"SetScaleMode", &UITransformLuaProxy::SetScaleMode, nullptr},
    {"SetMaxPropUpscale", &UITransformLuaProxy::SetMaxPropUpscale, nullptr},
    {"UpdateTransform", &UITransformLuaProxy::UpdateTransform, nullptr},
    {"SetScissor", &UITransformLuaProxy::SetScissor, nullptr},
    {"ClearScissor", &UITransformLuaProxy::ClearScissor, nullptr},
    {"SetStencilContext", &UITransformLuaProxy::SetStencilContext, nullptr},
    {"SetStencilTest", &UITransformLuaProxy::SetStencilTest, nullptr},
    {"SetStencilWrite", &UITransformLuaProxy::SetStencilWrite, nullptr},
    {"InheritTransform", &UITransformLuaProxy::InheritTransform, nullptr},
    {"LocalToWorld", &UITransformLuaProxy::LocalToWorld, nullptr},
    {"WorldToLocal", &UITransformLuaProxy::WorldToLocal, nullptr},
    {"SetTransform", &UITransformLuaProxy::SetTransform, nullptr},
    {"TransformPoint", &UITransformLuaProxy::TransformPoint, nullptr},
    {nullptr, nullptr, nullptr},
};

namespace
{

constexpr float kRadiansPerDegree = 0.017453292f;

} // namespace

void UITransformLuaProxy::RegisterLuaClass(lua_State* L)
{
    RegisterComponentLuaClass<UITransformLuaProxy>(L);
}

// Only reports: the values are left as they are and the caller carries on. The search ends at the
// first NaN, so a call with several of them still logs one message.
void UITransformLuaProxy::ReportNaN(const float* values, int count, const char* message) const
{
    for (int i = 0; i < count; ++i)
    {
        if (!std::isnan(values[i]))
            continue;
        SimLogText(LogLevel_Error, LogChannel_General, message);
        // Without a simulation there is no script stack to print, and the message stands alone in
        // the log.
        if (mSimulation != nullptr)
            mSimulation->LuaStackTraceToLog();
        return;
    }
}

// Takes x, y and z from arguments 1 to 3; z has no default here, unlike in TransformPoint. The
// braces make the reads run left to right, so the leftmost bad argument is the one complained
// about. The result is the count of pushed values, which the bindings return as it is.
int UITransformLuaProxy::PushMapped(lua_State* L, const zarn::Matrix4& matrix)
{
    const zarn::Vector3 p{LuaCheckFloat(L, 1), LuaCheckFloat(L, 2), LuaCheckFloat(L, 3)};
    const zarn::Vector3 mapped = zarn::Matrix4::TransformPoint(matrix, p);
    return LuaPushVec3(L, mapped);
}

int UITransformLuaProxy::SetPosition(lua_State* L)
{
    cUITransformComponent* transform = Live(L);
    if (transform == nullptr)
        return 0;
    const float p[2] = {LuaCheckFloat(L, 1), LuaCheckFloat(L, 2)};
    ReportNaN(p, 2, "UITransform SetPosition contains NAN! ");
    transform->SetPosition(p[0], p[1]);
    return 0;
}

int UITransformLuaProxy::GetWorldPosition(lua_State* L)
{
    cUITransformComponent* transform = Live(L);
    if (transform == nullptr)
        return 0;
    // The world position is a stored value, so it is recomputed before the read. This makes the
    // getter more than a read: the matrices and the window scissor are rewritten too.
    transform->UpdateTransform();
    const zarn::Vector3 p = transform->GetWorldPosition();
    return LuaPushVec3(L, p);
}

// Gives the stored position without running an update, in contrast to GetWorldPosition.
int UITransformLuaProxy::GetLocalPosition(lua_State* L)
{
    const cUITransformComponent* transform = Live(L);
    if (transform == nullptr)
        return 0;
    const zarn::Vector3& p = transform->GetPosition();
    return LuaPushVec3(L, p);
}

// The component keeps the angle in radians between -pi and pi, so the degrees given here stay
// between -180 and 180. A script that sets 270 therefore cannot read 270 back.
int UITransformLuaProxy::GetRotation(lua_State* L)
{
    const cUITransformComponent* transform = Live(L);
    if (transform == nullptr)
        return 0;
    lua_pushnumber(L, transform->GetRotation() / kRadiansPerDegree);
    return 1;
}

int UITransformLuaProxy::SetRotation(lua_State* L)
{
    cUITransformComponent* transform = Live(L);
    if (transform == nullptr)
        return 0;
    const float degrees = LuaCheckFloat(L, 1);
    ReportNaN(&degrees, 1, "UITransform SetRotation contains NAN! ");
    transform->SetRotation(degrees);
    return 0;
}

int UITransformLuaProxy::GetScale(lua_State* L)
{
    const cUITransformComponent* transform = Live(L);
    if (transform == nullptr)
        return 0;
    lua_pushnumber(L, transform->GetScaleX());
    lua_pushnumber(L, transform->GetScaleY());
    return 2;
}

int UITransformLuaProxy::SetScale(lua_State* L)
{
    cUITransformComponent* transform = Live(L);
    if (transform == nullptr)
        return 0;
    const float s[2] = {LuaCheckFloat(L, 1), LuaCheckFloat(L, 2)};
    ReportNaN(s, 2, "UITransform SetScale contains NAN! ");
    transform->SetScale(s[0], s[1]);
    return 0;
}

int UITransformLuaProxy::SetFacing(lua_State* L)
{
    if (cUITransformComponent* transform = Live(L))
        transform->SetFacing(LuaCheckInt32(L, 1));
    return 0;
}

// The member pointer picks the axis, and the helper shared with the other anchor bindings does the
// rest, including the case of a null transform. Its return value is the binding's result count.
int UITransformLuaProxy::SetVAnchor(lua_State* L)
{
    return SetAnchorFromLua(L, Live(L), &cUITransformComponent::SetVAnchor);
}

int UITransformLuaProxy::SetHAnchor(lua_State* L)
{
    return SetAnchorFromLua(L, Live(L), &cUITransformComponent::SetHAnchor);
}

// The number is passed on without a range check, because the component treats a mode such as 7 as
// none.
int UITransformLuaProxy::SetScaleMode(lua_State* L)
{
    if (cUITransformComponent* transform = Live(L))
        transform->SetScaleMode(LuaCheckInt32(L, 1));
    return 0;
}

int UITransformLuaProxy::SetMaxPropUpscale(lua_State* L)
{
    if (cUITransformComponent* transform = Live(L))
        transform->SetMaxPropUpscale(LuaCheckFloat(L, 1));
    return 0;
}

// Lets a script refresh the stored matrices by hand, for example before LocalToWorld or
// WorldToLocal, which do not update.
int UITransformLuaProxy::UpdateTransform(lua_State* L)
{
    if (cUITransformComponent* transform = Live(L))
        transform->UpdateTransform();
    return 0;
}

int UITransformLuaProxy::SetScissor(lua_State* L)
{
    cUITransformComponent* transform = Live(L);
    if (transform == nullptr)
        return 0;
    // Kept as lua_Number for the integer conversion below. A float holds whole numbers exactly
    // only up to 16777216, so the float copies serve the NaN check alone.
    const lua_Number values[4] = {luaL_checknumber(L, 1), luaL_checknumber(L, 2), luaL_checknumber(L, 3),
                                  luaL_checknumber(L, 4)};
    const float checked[4] = {float(values[0]), float(values[1]), float(values[2]), float(values[3])};
    ReportNaN(checked, 4, "UITransform SetScissor contains NAN! ");
    // The component then keeps the low 16 bits of each integer: a width of 70000 ends up as 70000
    // - 65536 = 4464.
    transform->SetScissor(LuaNumberToInt32(values[0]), LuaNumberToInt32(values[1]), LuaNumberToInt32(values[2]),
                          LuaNumberToInt32(values[3]));
    return 0;
}

int UITransformLuaProxy::ClearScissor(lua_State* L)
{
    if (cUITransformComponent* transform = Live(L))
        transform->ClearScissor();
    return 0;
}

int UITransformLuaProxy::SetStencilContext(lua_State* L)
{
    // Only a real true switches this on. Nil, a missing argument and the number 1 all count as
    // false, whereas lua_toboolean alone would take 1 as true.
    if (cUITransformComponent* transform = Live(L))
        transform->SetStencilContext(lua_isboolean(L, 1) && lua_toboolean(L, 1));
    return 0;
}

int UITransformLuaProxy::SetStencilTest(lua_State* L)
{
    // Same rule as for the stencil context: anything but a boolean true means off.
    if (cUITransformComponent* transform = Live(L))
        transform->SetStencilTest(lua_isboolean(L, 1) && lua_toboolean(L, 1));
    return 0;
}

// Accepts a boolean or an integer. True is the same as 1 and false the same as 0.
int UITransformLuaProxy::SetStencilWrite(lua_State* L)
{
    cUITransformComponent* transform = Live(L);
    if (transform == nullptr)
        return 0;
    int32_t mode = 0;
    if (lua_isboolean(L, 1))
        mode = lua_toboolean(L, 1) ? 1 : 0;
    else
    {
        // A fraction raises "number has no integer representation".
        const lua_Integer n = luaL_checkinteger(L, 1);
        // Compared at full lua_Integer width, before any narrowing, so 4294967297 becomes 0 and
        // does not wrap round to 1. Other numbers, such as -1 or 5, also become 0.
        mode = n == 1 ? 1 : n == 2 ? 2 : 0;
    }
    transform->SetStencilWrite(mode);
    return 0;
}

int UITransformLuaProxy::InheritTransform(lua_State* L)
{
    cUITransformComponent* transform = Live(L);
    if (transform == nullptr)
        return 0;
    const bool inherit = LuaCheckBoolean(L, 1);
    transform->InheritTransform(inherit);
    return 0;
}

// Maps with the stored world matrix. The component's own setters update it, so it already reflects
// a position or scale set just before on this transform.
int UITransformLuaProxy::LocalToWorld(lua_State* L)
{
    const cUITransformComponent* transform = Live(L);
    return transform != nullptr ? PushMapped(L, transform->GetWorldMatrix()) : 0;
}

int UITransformLuaProxy::WorldToLocal(lua_State* L)
{
    const cUITransformComponent* transform = Live(L);
    return transform != nullptr ? PushMapped(L, transform->GetInverseWorldMatrix()) : 0;
}

// Takes nine required numbers: position, scale and rotation, three each. Arguments 1, 2, 4, 5 and
// 9 are used, so (10, 20, 0, 2, 2, 1, 0, 0, 90) places the entity at (10, 20) with scale (2, 2)
// turned by 90 degrees. The NaN report covers the ignored ones as well.
int UITransformLuaProxy::SetTransform(lua_State* L)
{
    cUITransformComponent* transform = Live(L);
    if (transform == nullptr)
        return 0;
    float v[9];
    for (int i = 0; i < 9; ++i)
        v[i] = LuaCheckFloat(L, i + 1);
    ReportNaN(v, 9, "UITransform SetTransform contains NAN! ");
    // Depth, the third scale and the turns about x and y mean nothing in the interface plane.
    transform->SetTransform(v[0], v[1], v[3], v[4], v[8]);
    return 0;
}

// Maps into the parent's space, not the world's as LocalToWorld does, and without dividing by w.
// The resulting w is not given to the script.
int UITransformLuaProxy::TransformPoint(lua_State* L)
{
    const cUITransformComponent* transform = Live(L);
    if (transform == nullptr)
        return 0;
    // A w of 1 makes the matrix's translation count. The depth may be left out and is then 0.
    float p[4] = {LuaCheckFloat(L, 1), LuaCheckFloat(L, 2), LuaOptFloat(L, 3, 0.0f), 1.0f};
    transform->TransformPoint(p);
    lua_pushnumber(L, p[0]);
    lua_pushnumber(L, p[1]);
    lua_pushnumber(L, p[2]);
    return 3;
}
