#pragma once
// The scripts' "UITransform" class: Entity.AddUITransform gives the proxy of the entity's UITransform, whose
// methods place, anchor, scale, rotate and clip an interface entity. A number that is not a number is reported
// with the script's stack and then applied, as scripts have always seen it.

#include "game/components/ui_transform_component.h"
#include "simlib/component_lua_class.h"
#include "simlib/lunar.h"

inline constexpr char kUITransformLuaName[] = "UITransform";

class UITransformLuaProxy final : public ComponentLuaProxyOf<cUITransformComponent, kUITransformLuaName>
{
public:
    static const Lunar<UITransformLuaProxy>::RegType sMethods[];

    explicit UITransformLuaProxy(cUITransformComponent* component) : ComponentLuaProxyOf(component) {}

    // Registers the class (no constructor) and the adder "AddUITransform" of the "Entity" class.
    static void RegisterLuaClass(lua_State* L);

    int SetPosition(lua_State* L);
    int GetWorldPosition(lua_State* L);
    int GetLocalPosition(lua_State* L);
    int GetRotation(lua_State* L);
    int SetRotation(lua_State* L);
    int GetScale(lua_State* L);
    int SetScale(lua_State* L);
    int SetFacing(lua_State* L);
    int SetVAnchor(lua_State* L);
    int SetHAnchor(lua_State* L);
    int SetScaleMode(lua_State* L);
    int SetMaxPropUpscale(lua_State* L);
    int UpdateTransform(lua_State* L);
    int SetScissor(lua_State* L);
    int ClearScissor(lua_State* L);
    int SetStencilContext(lua_State* L);
    int SetStencilTest(lua_State* L);
    int SetStencilWrite(lua_State* L);
    int InheritTransform(lua_State* L);
    int LocalToWorld(lua_State* L);
    int WorldToLocal(lua_State* L);
    int SetTransform(lua_State* L);
    int TransformPoint(lua_State* L);

private:
    // Logs the message with the script's stack when a value is NaN.
    void ReportNaN(const float* values, int count, const char* message) const;
    // Pushes the point mapped by the matrix, divided by w.
    static int PushMapped(lua_State* L, const zarn::Matrix4& matrix);
};
