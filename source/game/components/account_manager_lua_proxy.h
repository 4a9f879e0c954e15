#pragma once
// The scripts' "AccountManager" class: Entity.AddAccountManager gives the proxy of the entity's
// AccountManager component, whose methods act on the game's account manager and its login client. Requests
// answer an error text, empty when the request was taken.

#include "game/components/account_manager_component.h"
#include "simlib/component_lua_class.h"
#include "simlib/lunar.h"

inline constexpr char kAccountManagerLuaName[] = "AccountManager";

class AccountManagerLuaProxy final : public ComponentLuaProxyOf<cAccountManagerComponent, kAccountManagerLuaName>
{
public:
    static const Lunar<AccountManagerLuaProxy>::RegType sMethods[];

    explicit AccountManagerLuaProxy(cAccountManagerComponent* component) : ComponentLuaProxyOf(component) {}

    // Registers the class (no constructor) and the adder "AddAccountManager" of the "Entity" class.
    static void RegisterLuaClass(lua_State* L);

    // The account site's registration page for this player; the address is the "ONLINE" setting
    // "account_site". Empty without one.
    static std::string GetAccountURL();

    int Login(lua_State* L);
    int Logout(lua_State* L);
    int CreateAccount(lua_State* L);
    int RecoverPassword(lua_State* L);
    int ValidateToken(lua_State* L);
    int GetToken(lua_State* L);
    int GetUsername(lua_State* L);
    int TokenPurpose(lua_State* L);
    int GetAccountURL(lua_State* L);
    int HasAuthToken(lua_State* L);
    int IsWaitingForResponse(lua_State* L);
    int MustUpgradeClient(lua_State* L);
    int IsBanned(lua_State* L);
    int CommunicationSucceeded(lua_State* L);
    int HasSteamTicket(lua_State* L);
    int CancelLogin(lua_State* L);
};
