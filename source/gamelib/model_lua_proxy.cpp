#include "gamelib/model_lua_proxy.h"

#include "gamelib/model_node.h"
#include "simlib/lua_args.h"
#include "util/logger.h"
#include "util/string_hash.h"

#include <vector>

namespace
{

// The numbers of the table at the index as positions or normals (every three) or uvs (every two); none when
// the argument is no table. A count that is no whole number of them is reported with the assertion and
// refused: the last one would be read past the list.
float NumberAt(lua_State* L, int index, lua_Integer i)
{
    lua_rawgeti(L, index, i);
    const float value = float(lua_tonumber(L, -1));
    lua_pop(L, 1);
    return value;
}

bool ReadTriples(lua_State* L, int index, std::vector<zarn::Vector3>& out)
{
    if (!lua_istable(L, index))
        return true;
    const lua_Integer num = lua_Integer(lua_rawlen(L, index));
    if (!ZARN_ASSERT(num % 3 == 0))
        return false;
    out.reserve(size_t(num / 3));
    for (lua_Integer i = 1; i <= num; i += 3)
        out.emplace_back(NumberAt(L, index, i), NumberAt(L, index, i + 1), NumberAt(L, index, i + 2));
    return true;
}

bool ReadPairs(lua_State* L, int index, std::vector<zarn::Vector2>& out)
{
    if (!lua_istable(L, index))
        return true;
    const lua_Integer num = lua_Integer(lua_rawlen(L, index));
    if (!ZARN_ASSERT(num % 2 == 0))
        return false;
    out.reserve(size_t(num / 2));
    for (lua_Integer i = 1; i <= num; i += 2)
        out.emplace_back(NumberAt(L, index, i), NumberAt(L, index, i + 1));
    return true;
}

HashedString RegisteredName(const char* text)
{
    HashedString name;
    name.SetRegistered(text);
    return name;
}

} // namespace

const Lunar<ModelLuaProxy>::RegType ModelLuaProxy::sMethods[] = {
    {"SetMesh", &ModelLuaProxy::SetMesh, nullptr},
    {"SetModelFile", &ModelLuaProxy::SetModelFile, nullptr},
    {"SetTexture", &ModelLuaProxy::SetTexture, nullptr},
    {"SetTopTexture", &ModelLuaProxy::SetTopTexture, nullptr},
    {"SetLayer", &ModelLuaProxy::SetLayer, nullptr},
    {"SetVertexData", &ModelLuaProxy::SetVertexData, nullptr},
    {nullptr, nullptr, nullptr},
};

void ModelLuaProxy::RegisterLuaClass(lua_State* L)
{
    RegisterComponentLuaClass<ModelLuaProxy>(L);
}

int ModelLuaProxy::SetMesh(lua_State* L)
{
    if (cModelComponent* model = Live(L))
        model->SetMesh(RegisteredName(luaL_checkstring(L, 1)));
    return 0;
}

int ModelLuaProxy::SetModelFile(lua_State* L)
{
    if (cModelComponent* model = Live(L))
        model->SetModelFile(RegisteredName(luaL_checkstring(L, 1)));
    return 0;
}

int ModelLuaProxy::SetTexture(lua_State* L)
{
    cModelComponent* model = Live(L);
    if (model == nullptr)
        return 0;
    const char* file = luaL_checkstring(L, 1);
    const char* region = lua_isstring(L, 2) ? lua_tostring(L, 2) : nullptr;
    switch (model->SetTexture(file, region))
    {
    case ModelNode::kInvalidTextureFile:
        return luaL_error(L, "Invalid texture file passed to ModelNode::SetTexture!");
    case ModelNode::kInvalidRegion:
        return luaL_error(L, "Invalid region passed to ModelNode::SetTexture!");
    default:
        return 0;
    }
}

int ModelLuaProxy::SetTopTexture(lua_State* L)
{
    cModelComponent* model = Live(L);
    if (model == nullptr)
        return 0;
    if (model->SetTopTexture(luaL_checkstring(L, 1)) == ModelNode::kInvalidTextureFile)
        return luaL_error(L, "Invalid texture file passed to ModelNode::SetTopTexture!");
    return 0;
}

int ModelLuaProxy::SetLayer(lua_State* L)
{
    if (cModelComponent* model = Live(L))
        model->SetLayer(LuaCheckInt32(L, 1));
    return 0;
}

int ModelLuaProxy::SetVertexData(lua_State* L)
{
    cModelComponent* model = Live(L);
    if (model == nullptr)
        return 0;
    // Nothing here raises a Lua error, so the lists may live in this frame.
    std::vector<zarn::Vector3> vertices;
    std::vector<zarn::Vector3> normals;
    std::vector<zarn::Vector2> uvs;
    if (!ReadTriples(L, 1, vertices) || !ReadTriples(L, 2, normals) || !ReadPairs(L, 3, uvs))
        return 0;
    if (!ZARN_ASSERT(vertices.size() == normals.size()) || !ZARN_ASSERT(vertices.size() == uvs.size()))
        return 0;
    model->SetVertexData(vertices, normals, uvs);
    return 0;
}
