#pragma once
// The scripts' "Model" class: Entity.AddModel gives the proxy of the entity's Model component, whose methods
// choose the model file and mesh, the textures and the layer, or build the mesh from vertex lists.

#include "gamelib/model_component.h"
#include "simlib/component_lua_class.h"
#include "simlib/lunar.h"

inline constexpr char kModelLuaName[] = "Model";

class ModelLuaProxy final : public ComponentLuaProxyOf<cModelComponent, kModelLuaName>
{
public:
    static const Lunar<ModelLuaProxy>::RegType sMethods[];

    explicit ModelLuaProxy(cModelComponent* component) : ComponentLuaProxyOf(component) {}

    // Registers the class (no constructor) and the adder "AddModel" of the "Entity" class, which must exist
    // already.
    static void RegisterLuaClass(lua_State* L);

    int SetMesh(lua_State* L);
    int SetModelFile(lua_State* L);
    int SetTexture(lua_State* L);
    int SetTopTexture(lua_State* L);
    int SetLayer(lua_State* L);
    int SetVertexData(lua_State* L);
};
