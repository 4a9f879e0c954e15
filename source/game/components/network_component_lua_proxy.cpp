/*
 * Binds the script method names of the "Network" class to the component. Questions go through
 * Answer, which pushes one value, and argument-free operations through Call, which pushes none;
 * SetSerializeHistory does the same steps by hand because it takes an argument. Each of these
 * paths asks Live for the component at the moment of the call, so a proxy that a script has kept
 * past its component ends there. The rules about when an operation is allowed are left to the
 * component: nothing here checks them or tells the script that one was refused.
 */
#include "game/components/network_component_lua_proxy.h"

#include "gameservicelib/account_manager.h"
#include "platform/steam/steam_client.h"
#include "simlib/lua_args.h"

// The all-null row ends the table, so new methods go above it. The strings are what scripts call;
// GetDeserializeCounter, for one, reads the component's GetDeserializeCount, so the names on the
// two sides need not match.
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

// The member pointer lets one body serve every operation that takes and returns nothing. The 0 is
// the count of Lua results, and it is the same whether the operation ran or the proxy was stale.
int NetworkComponentLuaProxy::Call(lua_State* L, void (cNetworkComponent::*operation)())
{
    if (cNetworkComponent* network = Live(L))
        (network->*operation)();
    return 0;
}

int NetworkComponentLuaProxy::GetClientName(lua_State* L)
{
    // The component is only asked for to catch a stale proxy. The name comes from Steam and not
    // from the entity, so each live proxy on this machine gives the same answer.
    return Answer(L,
                  [L](const cNetworkComponent&)
                  {
                      const char* persona = steam::GetPersonaName();
                      lua_pushstring(L, persona != nullptr ? persona : "Unknown");
                  });
}

int NetworkComponentLuaProxy::GetUserID(lua_State* L)
{
    // Lua copies the string during the push, so c_str() need not outlive this statement. Without
    // an account manager a string is still pushed, which keeps Answer's count of one result true.
    return Answer(L, [L](const cNetworkComponent&)
                  { lua_pushstring(L, gAccountManager != nullptr ? gAccountManager->GetUserID().c_str() : ""); });
}

int NetworkComponentLuaProxy::IsServerAdmin(lua_State* L)
{
    lua_pushboolean(L, 1);
    return 1;
}

int NetworkComponentLuaProxy::IsLocal(lua_State* L)
{
    return Answer(L, [L](const cNetworkComponent& n) { lua_pushboolean(L, n.IsLocal() ? 1 : 0); });
}

int NetworkComponentLuaProxy::IsNetworked(lua_State* L)
{
    return Answer(L, [L](const cNetworkComponent& n) { lua_pushboolean(L, n.IsNetworked() ? 1 : 0); });
}

int NetworkComponentLuaProxy::IsMinimal(lua_State* L)
{
    return Answer(L, [L](const cNetworkComponent& n) { lua_pushboolean(L, n.IsMinimal() ? 1 : 0); });
}

int NetworkComponentLuaProxy::GetEntityID(lua_State* L)
{
    return Answer(L, [L](const cNetworkComponent& n) { lua_pushinteger(L, lua_Integer(n.GetEntityID().Value())); });
}

int NetworkComponentLuaProxy::GetPlayerID(lua_State* L)
{
    // Until a player is set this is InvalidPlayerID as a number, not nil, so scripts have to
    // compare it instead of testing for truth.
    return Answer(L, [L](const cNetworkComponent& n) { lua_pushinteger(L, lua_Integer(n.GetPlayerID())); });
}

int NetworkComponentLuaProxy::GetLuaStateSize(lua_State* L)
{
    return Answer(L, [L](const cNetworkComponent& n) { lua_pushinteger(L, lua_Integer(n.GetLuaState().size())); });
}

int NetworkComponentLuaProxy::GetDeserializeCounter(lua_State* L)
{
    return Answer(L, [L](const cNetworkComponent& n) { lua_pushinteger(L, lua_Integer(n.GetDeserializeCount())); });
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
    // The script's first argument is at index 1, the proxy itself not being counted. It is read
    // only after the stale check.
    network->SetSerializeHistory(LuaCheckBoolean(L, 1));
    return 0;
}
