/*
 * Exposes the game's account manager to Lua scripts. Calls arrive through the sMethods table; a
 * bound method asks Live for its component, reads any arguments, then acts on gAccountManager or
 * on the login client that LoginClient fetches from it. Either may be missing, and the methods
 * that use them then answer with no result, an empty text or false. The methods keep no state of
 * their own: what they report comes from the manager and client at the moment of the call.
 */
#include "game/components/account_manager_lua_proxy.h"

#include "gameservicelib/account_login_client.h"
#include "gameservicelib/account_manager.h"
#include "mureonline/online_service_settings.h"
#include "util/logger.h"

#include <string>

// Scripts call these names, so renaming one breaks its callers. The all-null row marks the end of
// the table; a new method goes above it.
const Lunar<AccountManagerLuaProxy>::RegType AccountManagerLuaProxy::sMethods[] = {
    {"Login", &AccountManagerLuaProxy::Login, nullptr},
    {"Logout", &AccountManagerLuaProxy::Logout, nullptr},
    {"CreateAccount", &AccountManagerLuaProxy::CreateAccount, nullptr},
    {"RecoverPassword", &AccountManagerLuaProxy::RecoverPassword, nullptr},
    {"ValidateToken", &AccountManagerLuaProxy::ValidateToken, nullptr},
    {"GetToken", &AccountManagerLuaProxy::GetToken, nullptr},
    {"GetUsername", &AccountManagerLuaProxy::GetUsername, nullptr},
    {"TokenPurpose", &AccountManagerLuaProxy::TokenPurpose, nullptr},
    {"GetAccountURL", &AccountManagerLuaProxy::GetAccountURL, nullptr},
    {"HasAuthToken", &AccountManagerLuaProxy::HasAuthToken, nullptr},
    {"IsWaitingForResponse", &AccountManagerLuaProxy::IsWaitingForResponse, nullptr},
    {"MustUpgradeClient", &AccountManagerLuaProxy::MustUpgradeClient, nullptr},
    {"IsBanned", &AccountManagerLuaProxy::IsBanned, nullptr},
    {"CommunicationSucceeded", &AccountManagerLuaProxy::CommunicationSucceeded, nullptr},
    {"HasSteamTicket", &AccountManagerLuaProxy::HasSteamTicket, nullptr},
    {"CancelLogin", &AccountManagerLuaProxy::CancelLogin, nullptr},
    {nullptr, nullptr, nullptr},
};

namespace
{

// Taking the length keeps zero bytes inside a Lua string, where building from the pointer alone
// would stop at the first one.
std::string Text(const char* text, size_t length)
{
    return std::string(text, length);
}

// The returned 1 is the number of results for Lua. An empty error is still pushed, so a script can
// tell "" from the missing value it gets when a method returns 0.
int PushError(lua_State* L, const std::string& error)
{
    lua_pushlstring(L, error.data(), error.size());
    return 1;
}

int PushBoolean(lua_State* L, bool value)
{
    lua_pushboolean(L, value ? 1 : 0);
    return 1;
}

// Fetched anew on each call, so no pointer to the client is kept here between script calls.
AccountLoginClient* LoginClient()
{
    return gAccountManager != nullptr ? gAccountManager->GetLoginClient() : nullptr;
}

} // namespace

void AccountManagerLuaProxy::RegisterLuaClass(lua_State* L)
{
    RegisterComponentLuaClass<AccountManagerLuaProxy>(L);
}

std::string AccountManagerLuaProxy::GetAccountURL()
{
    const std::string site = GetOnlineServiceAddress(OnlineService::AccountSite);
    AccountLoginClient* client = LoginClient();
    // A null client also covers a null gAccountManager, so the lines below use the manager without
    // another check.
    if (site.empty() || client == nullptr)
    {
        LogPrintf(LogLevel_Normal, LogChannel_General, "GetAccountURL: no account site is set");
        return std::string();
    }
    const std::string page = site + "/Register/Accounts/?Game=" + cAccountManager::kGameID;
    // The ticket is a credential: the log shows that one was given, never its text.
    const bool hasTicket = !gAccountManager->GetSteamTicket().empty();
    const std::string parameters = client->GetAccountURLParameters();
    std::string logged = parameters;
    if (hasTicket)
    {
        // With "&A=1&SteamTicket=abc&B=2" the key is found at 4 and is 13 long, so begin is 17;
        // the next '&' is at 20 and the 3 characters between become "<hidden>". When the ticket
        // comes last, find gives npos and replace clips the count to the end of the text.
        const std::string ticketKey = "&SteamTicket=";
        const size_t begin = logged.find(ticketKey) + ticketKey.size();
        logged.replace(begin, logged.find('&', begin) - begin, "<hidden>");
    }
    LogPrintf(LogLevel_Normal, LogChannel_General, "GetAccountURL: %s%s", page.c_str(), logged.c_str());
    return page + parameters;
}

int AccountManagerLuaProxy::Login(lua_State* L)
{
    if (Live(L) == nullptr)
        return 0;
    size_t length = 0;
    // A missing or wrongly typed argument raises a Lua error here, even when there is no manager.
    // The std::string is built afterwards, so the error has none to skip over.
    const char* host = luaL_checklstring(L, 1, &length);
    if (gAccountManager == nullptr)
        return 0;
    return PushError(L, gAccountManager->Login(Text(host, length)));
}

int AccountManagerLuaProxy::Logout(lua_State* L)
{
    if (Live(L) != nullptr && gAccountManager != nullptr)
        gAccountManager->Logout(gAccountManager->GetToken());
    return 0;
}

int AccountManagerLuaProxy::CreateAccount(lua_State* L)
{
    if (Live(L) == nullptr)
        return 0;
    size_t nameLength = 0;
    size_t passwordLength = 0;
    size_t emailLength = 0;
    // All three arguments are read before the first std::string is made, for the same reason as in
    // Login. The pointers stay good because the arguments remain on the Lua stack during the call.
    const char* name = luaL_checklstring(L, 1, &nameLength);
    const char* password = luaL_checklstring(L, 2, &passwordLength);
    const char* email = luaL_checklstring(L, 3, &emailLength);
    if (gAccountManager == nullptr)
        return 0;
    return PushError(L, gAccountManager->CreateAccount(Text(name, nameLength), Text(password, passwordLength),
                                                       Text(email, emailLength)));
}

int AccountManagerLuaProxy::RecoverPassword(lua_State* L)
{
    if (Live(L) == nullptr)
        return 0;
    size_t nameLength = 0;
    size_t emailLength = 0;
    const char* name = luaL_checklstring(L, 1, &nameLength);
    const char* email = luaL_checklstring(L, 2, &emailLength);
    if (gAccountManager == nullptr)
        return 0;
    return PushError(L, gAccountManager->RecoverPassword(Text(name, nameLength), Text(email, emailLength)));
}

int AccountManagerLuaProxy::ValidateToken(lua_State* L)
{
    // Nothing validates a token yet: the one result reported is nil, not whatever the stack held.
    if (Live(L) == nullptr)
        return 0;
    lua_pushnil(L);
    return 1;
}

int AccountManagerLuaProxy::GetToken(lua_State* L)
{
    if (Live(L) == nullptr)
        return 0;
    // lua_pushstring copies the text, so the c_str pointer need only last to the end of this
    // statement.
    lua_pushstring(L, gAccountManager != nullptr ? gAccountManager->GetToken().c_str() : "");
    return 1;
}

int AccountManagerLuaProxy::GetUsername(lua_State* L)
{
    if (Live(L) == nullptr)
        return 0;
    lua_pushstring(L, gAccountManager != nullptr ? gAccountManager->GetUsername().c_str() : "");
    return 1;
}

int AccountManagerLuaProxy::TokenPurpose(lua_State* L)
{
    if (Live(L) == nullptr)
        return 0;
    size_t length = 0;
    const char* token = luaL_checklstring(L, 1, &length);
    if (gAccountManager == nullptr)
        return 0;
    // PushError serves here as a plain push of a text with its length; the result is the manager's
    // answer about the token.
    return PushError(L, gAccountManager->TokenPurpose(Text(token, length)));
}

int AccountManagerLuaProxy::GetAccountURL(lua_State* L)
{
    if (Live(L) == nullptr)
        return 0;
    const std::string url = GetAccountURL();
    lua_pushlstring(L, url.data(), url.size());
    return 1;
}

int AccountManagerLuaProxy::HasAuthToken(lua_State* L)
{
    if (Live(L) == nullptr)
        return 0;
    return PushBoolean(L, gAccountManager != nullptr && gAccountManager->HasAuthToken());
}

int AccountManagerLuaProxy::IsWaitingForResponse(lua_State* L)
{
    if (Live(L) == nullptr)
        return 0;
    const AccountLoginClient* client = LoginClient();
    return PushBoolean(L, client != nullptr && client->IsWaitingForResponse());
}

int AccountManagerLuaProxy::MustUpgradeClient(lua_State* L)
{
    if (Live(L) == nullptr)
        return 0;
    const AccountLoginClient* client = LoginClient();
    return PushBoolean(L, client != nullptr && client->MustUpgradeClient());
}

int AccountManagerLuaProxy::IsBanned(lua_State* L)
{
    if (Live(L) == nullptr)
        return 0;
    // This can be true only with a manager, so the message is read below without another null
    // check. Two values go back, the second "" for a player who is not banned.
    const bool banned = gAccountManager != nullptr && gAccountManager->IsBanned();
    lua_pushboolean(L, banned ? 1 : 0);
    lua_pushstring(L, banned ? gAccountManager->GetBanMessage().c_str() : "");
    return 2;
}

int AccountManagerLuaProxy::CommunicationSucceeded(lua_State* L)
{
    if (Live(L) == nullptr)
        return 0;
    const AccountLoginClient* client = LoginClient();
    return PushBoolean(L, client != nullptr && client->CommunicationSucceeded());
}

int AccountManagerLuaProxy::HasSteamTicket(lua_State* L)
{
    if (Live(L) == nullptr)
        return 0;
    return PushBoolean(L, gAccountManager != nullptr && !gAccountManager->GetSteamTicket().empty());
}

int AccountManagerLuaProxy::CancelLogin(lua_State* L)
{
    if (Live(L) == nullptr)
        return 0;
    // False reaches the script both when there is no client and when the client's own CancelLogin
    // returns false.
    AccountLoginClient* client = LoginClient();
    return PushBoolean(L, client != nullptr && client->CancelLogin());
}
