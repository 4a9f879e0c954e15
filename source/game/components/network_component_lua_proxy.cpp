#include "game/components/network_component_lua_proxy.h"

#include "gameservicelib/account_manager.h"
#include "platform/steam/steam_client.h"
#include "simlib/lua_args.h"

const Lunar<NetworkComponentLuaProxy>::RegType NetworkComponentLuaProxy::sMethods[] = {
    {"GetClientName", &NetworkComponentLuaProxy::GetClientName, nullptr},
    {"GetUserID", &NetworkComponentLuaProxy::GetUserID, nullptr},
    {"IsServerAdmin", &NetworkComponentLuaProxy::IsServerAdmin, nullptr},
    {"IsLocal", &NetworkComponentLuaProxy::IsLocal, nullptr},
    {"IsNetworked", &NetworkComponentLuaProxy::IsNetworked, nullptr},
    {"IsMinimal", &NetworkComponentLuaProxy::IsMinimal, nullptr},
    {"GetEntityID", &NetworkComponentLuaProxy::GetEntityID, nullptr},
    {"GetPlayerID", &NetworkComponentLuaProxy::GetPlayerID, nullptr},
    {"GetLuaStateSize", &NetworkComponentLuaProxy::GetLuaStateSize, nullptr},
    {"GetDeserializeCounter", &NetworkComponentLuaProxy::GetDeserializeCounter, nullptr},
    {"SetTypeHostAuth", &NetworkComponentLuaProxy::SetTypeHostAuth, nullptr},
    {"SetTypeClientAuth", &NetworkComponentLuaProxy::SetTypeClientAuth, nullptr},
    {"SetTypeSharedHostSpawn", &NetworkComponentLuaProxy::SetTypeSharedHostSpawn, nullptr},
    {"SetTypeSharedAnySpawn", &NetworkComponentLuaProxy::SetTypeSharedAnySpawn, nullptr},
    {"SetMinimalNetworking", &NetworkComponentLuaProxy::SetMinimalNetworking, nullptr},
    {"FlushAllHistory", &NetworkComponentLuaProxy::FlushAllHistory, nullptr},
    {"SetSerializeHistory", &NetworkComponentLuaProxy::SetSerializeHistory, nullptr},
    {nullptr, nullptr, nullptr},
};

void RegisterNetworkComponentLua(lua_State* L)
{
    RegisterComponentLuaClass<NetworkComponentLuaProxy>(L);
}

int NetworkComponentLuaProxy::Call(lua_State* L, void (cNetworkComponent::*operation)())
{
    if (cNetworkComponent* network = Live(L))
        (network->*operation)();
    return 0;
}

int NetworkComponentLuaProxy::GetClientName(lua_State* L)
{
    if (Live(L) == nullptr)
        return 0;
    const char* persona = steam::GetPersonaName();
    lua_pushstring(L, persona != nullptr ? persona : "Unknown");
    return 1;
}

int NetworkComponentLuaProxy::GetUserID(lua_State* L)
{
    if (Live(L) == nullptr)
        return 0;
    if (gAccountManager == nullptr)
        lua_pushstring(L, "");
    else
        lua_pushstring(L, gAccountManager->GetUserID().c_str());
    return 1;
}

int NetworkComponentLuaProxy::IsServerAdmin(lua_State* L)
{
    lua_pushboolean(L, 1);
    return 1;
}

int NetworkComponentLuaProxy::IsLocal(lua_State* L)
{
    const cNetworkComponent* network = Live(L);
    if (network == nullptr)
        return 0;
    lua_pushboolean(L, network->IsLocal() ? 1 : 0);
    return 1;
}

int NetworkComponentLuaProxy::IsNetworked(lua_State* L)
{
    const cNetworkComponent* network = Live(L);
    if (network == nullptr)
        return 0;
    lua_pushboolean(L, network->IsNetworked() ? 1 : 0);
    return 1;
}

int NetworkComponentLuaProxy::IsMinimal(lua_State* L)
{
    const cNetworkComponent* network = Live(L);
    if (network == nullptr)
        return 0;
    lua_pushboolean(L, network->IsMinimal() ? 1 : 0);
    return 1;
}

int NetworkComponentLuaProxy::GetEntityID(lua_State* L)
{
    const cNetworkComponent* network = Live(L);
    if (network == nullptr)
        return 0;
    lua_pushinteger(L, lua_Integer(network->GetEntityID().Value()));
    return 1;
}

int NetworkComponentLuaProxy::GetPlayerID(lua_State* L)
{
    const cNetworkComponent* network = Live(L);
    if (network == nullptr)
        return 0;
    lua_pushinteger(L, lua_Integer(network->GetPlayerID()));
    return 1;
}

int NetworkComponentLuaProxy::GetLuaStateSize(lua_State* L)
{
    const cNetworkComponent* network = Live(L);
    if (network == nullptr)
        return 0;
    lua_pushinteger(L, lua_Integer(network->GetLuaState().size()));
    return 1;
}

int NetworkComponentLuaProxy::GetDeserializeCounter(lua_State* L)
{
    const cNetworkComponent* network = Live(L);
    if (network == nullptr)
        return 0;
    lua_pushinteger(L, lua_Integer(network->GetDeserializeCount()));
    return 1;
}

int NetworkComponentLuaProxy::SetTypeHostAuth(lua_State* L)
{
    return Call(L, &cNetworkComponent::SetTypeHostAuth);
}

int NetworkComponentLuaProxy::SetTypeClientAuth(lua_State* L)
{
    return Call(L, &cNetworkComponent::SetTypeClientAuth);
}

int NetworkComponentLuaProxy::SetTypeSharedHostSpawn(lua_State* L)
{
    return Call(L, &cNetworkComponent::SetTypeSharedHostSpawn);
}

int NetworkComponentLuaProxy::SetTypeSharedAnySpawn(lua_State* L)
{
    return Call(L, &cNetworkComponent::SetTypeSharedAnySpawn);
}

int NetworkComponentLuaProxy::SetMinimalNetworking(lua_State* L)
{
    return Call(L, &cNetworkComponent::SetMinimalNetworking);
}

int NetworkComponentLuaProxy::FlushAllHistory(lua_State* L)
{
    return Call(L, &cNetworkComponent::FlushAllHistory);
}

int NetworkComponentLuaProxy::SetSerializeHistory(lua_State* L)
{
    cNetworkComponent* network = Live(L);
    if (network == nullptr)
        return 0;
    network->SetSerializeHistory(LuaCheckBoolean(L, 1));
    return 0;
}
