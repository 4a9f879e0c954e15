/*
 * Checks account requests and answers each with a text, empty for success, and passes completed
 * requests from a locked queue to the dispatcher. Update drives the base class: it empties the
 * queue, then looks at the token-refresh wait. The Steam class adds an auth ticket and a pending
 * action; while that action is non-zero, both Steam logins refuse to start and
 * IsWaitingForResponse is true.
 */
#include "gameservicelib/account_login_client.h"

#include "gameservicelib/account_manager.h"
#include "networklib/network_manager.h"
#include "platform/steam/steam_client.h"
#include "util/logger.h"
#include "zarn/system_event_dispatcher.h"

#include <chrono>
#include <cinttypes>
#include <cstdio>

// Steam hands these records to the callbacks by pointer, so a layout of another size would misread
// them; the build stops instead.
static_assert(sizeof(steam::GameServerChangeRequested_t) == 128);
static_assert(sizeof(steam::GameRichPresenceJoinRequested_t) == 264);

namespace
{

constexpr const char* kMissingField = "Missing Field";
constexpr const char* kConflictingSteamState = "Conflicting Steam State";
constexpr size_t kMinimumPasswordBytes = 8;

double SteadySeconds()
{
    // The steady clock ignores changes to the system time, which could otherwise cut the refresh
    // wait short or stretch it.
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// One clock serves all clients, and each stores its start time from it. Swapping in a clock with
// another base while a client lives shifts the elapsed time that client sees.
AccountLoginClient::Clock sClock = &SteadySeconds;

bool InNetworkGame()
{
    return gNetworkManager != nullptr && gNetworkManager->IsInGame();
}

} // namespace

AccountLoginClient::AccountLoginClient(cAccountManager* owner) : mAccountManager(owner)
{
    // Counts the wait from construction. Left at 0.0, the start could already lie more than
    // kTokenRefreshSeconds behind the steady clock at the first Update.
    RestartTokenRefresh();
}

AccountLoginClient::~AccountLoginClient() = default;

void AccountLoginClient::SetClockForTesting(Clock clock)
{
    sClock = clock != nullptr ? clock : &SteadySeconds;
}

double AccountLoginClient::Now() const
{
    return sClock();
}

void AccountLoginClient::QueueCompletedRequest(std::unique_ptr<AccountSystemEvent> event)
{
    // Null is dropped here because Update dereferences each queued entry unchecked.
    if (event == nullptr)
        return;
    std::lock_guard<std::mutex> lock(mQueueMutex);
    mCompleted.push_back(std::move(event));
}

void AccountLoginClient::Update()
{
    // Taken out under the lock and handed on after it: a listener may reach back into the client.
    std::deque<std::unique_ptr<AccountSystemEvent>> completed;
    {
        std::lock_guard<std::mutex> lock(mQueueMutex);
        // The swap leaves the member queue empty, so an event queued by a listener during the
        // dispatch below waits for the next Update.
        completed.swap(mCompleted);
    }
    SystemEventDispatcher* dispatcher = mAccountManager != nullptr ? mAccountManager->GetSystemEventDispatcher() : nullptr;
    for (const std::unique_ptr<AccountSystemEvent>& event : completed)
    {
        // With no owner or no dispatcher the events are destroyed undelivered when the local queue
        // goes out of scope.
        if (dispatcher != nullptr)
            dispatcher->Dispatch(*event);
    }

    // The comparison is strict: with a start of 100, a reading of 1900 does nothing and 1900.5
    // triggers. Both branches restart the wait, so the token and the network game are looked at
    // about once per period, not on each Update after the first expiry.
    if (Now() - mTokenRefreshStart > kTokenRefreshSeconds)
    {
        const std::string token = mAccountManager != nullptr ? mAccountManager->GetToken() : std::string();
        if (!token.empty() && InNetworkGame())
            RequestToken(token);
        else
            RestartTokenRefresh();
    }
}

std::string AccountLoginClient::Login(const std::string& userName, const std::string& password,
                                      const std::string& game, const std::string& hostDescriptor,
                                      int32_t /*tokenExpiry*/)
{
    if (userName.empty() || password.empty() || game.empty() || hostDescriptor.empty())
        return kMissingField;
    return std::string();
}

std::string AccountLoginClient::Logout(const std::string& token)
{
    return token.empty() ? kMissingField : std::string();
}

std::string AccountLoginClient::LogoutAll(const std::string& userName, const std::string& password)
{
    return userName.empty() || password.empty() ? kMissingField : std::string();
}

std::string AccountLoginClient::CreateAccount(const std::string& displayName, const std::string& password,
                                              const std::string& email)
{
    // Each check overwrites the text of the one before: the e-mail "bob" with a five-byte password
    // and a non-empty name gives the password message, and an empty name replaces that too.
    std::string error;
    if (email.find_first_of(".@") == std::string::npos)
        error = "Invalid Email Format";
    if (password.size() < kMinimumPasswordBytes)
        error = "Password too short, must be at least 8 characters";
    if (displayName.empty())
        error = "Username too short";
    return error;
}

std::string AccountLoginClient::ChangePassword()
{
    return "Unimplemented";
}

std::string AccountLoginClient::RequestToken(const std::string& /*token*/)
{
    // Update relies on this restart; without it the expired wait would call here again on each
    // Update.
    RestartTokenRefresh();
    return std::string();
}

std::string AccountLoginClient::RecoverPassword(const std::string& /*displayName*/, const std::string& /*email*/)
{
    return std::string();
}

std::string AccountLoginClient::GameSessionToken(const std::string& /*token*/, const std::string& /*server*/)
{
    return std::string();
}

bool AccountLoginClient::IsWaitingForResponse() const
{
    return false;
}

const char* AccountLoginClient::GetEndpoint(int32_t action) const
{
    switch (action)
    {
    case AccountAction_CreateAccount:
        return "/login/CreateAccount";
    case AccountAction_Login:
        return "/login/Login";
    case AccountAction_Logout:
        return "/login/Logout";
    case AccountAction_LogoutAll:
        return "/login/LogoutAll";
    case AccountAction_TokenPurpose:
        return "/login/TokenPurpose";
    case AccountAction_ChangePassword:
        return "/login/ChangePassword";
    case AccountAction_RecoverPassword:
        return "/login/RecoverPassword";
    case AccountAction_ReportUser:
        return "/login/ReportUser";
    case AccountAction_GameSessionToken:
        return "/login/GameSessionToken";
    // Also reached by the Steam actions when the derived class does not answer them first;
    // AccountAction_SteamTicketOnly has no path in either class and ends here.
    default:
        return "/None";
    }
}

bool AccountLoginClient::CancelLogin()
{
    // Only a request in flight (states 2, 3 and 6) can be cancelled, and none ever is.
    return false;
}

// The ticket buffer gets its full size up front, so mTicket.size() is the capacity given to Steam,
// while mTicketLength holds the length reported back.
SteamAccountLoginClient::SteamAccountLoginClient(cAccountManager* owner)
    : AccountLoginClient(owner), mTicket(kTicketCapacity)
{
    mServerChangeCallback.Register(this, &SteamAccountLoginClient::OnGameServerChangeRequested);
    mJoinRequestCallback.Register(this, &SteamAccountLoginClient::OnRichPresenceJoinRequested);
    const uint64_t user = steam::GetUserSteamID();
    // An id of zero is treated as no Steam user, and mUserNetID then keeps its default value.
    if (user != 0)
        mUserNetID = NetID::FromSteamID(user);
}

SteamAccountLoginClient::~SteamAccountLoginClient()
{
    // The ticket is cancelled only while there is a Steam user; otherwise the handle is just
    // forgotten.
    if (steam::GetUserSteamID() != 0 && mTicketHandle != 0)
    {
        steam::CancelAuthTicket(mTicketHandle);
        LogPrintf(LogLevel_Normal, LogChannel_General, "[Steam] Auth ticket cancelled");
    }
    mTicketHandle = 0;
}

void SteamAccountLoginClient::RequestTicket()
{
    // A ticket stays valid with the service until it is cancelled: one held is given back before the next.
    if (mTicketHandle != 0)
        steam::CancelAuthTicket(mTicketHandle);
    // Cleared first so that the length of the previous ticket cannot outlive a call that writes
    // none.
    mTicketLength = 0;
    mTicketHandle = steam::GetAuthSessionTicket(mTicket.data(), int32_t(mTicket.size()), &mTicketLength);
    LogPrintf(LogLevel_Normal, LogChannel_General, "[Steam] Auth Session Ticket requested...");
}

std::string SteamAccountLoginClient::LoginViaSteam(const std::string& game, const std::string& hostDescriptor,
                                                   int32_t tokenExpiry)
{
    // The order of the checks decides the answer: a pending action is reported before anything
    // else, and a missing Steam user before missing fields.
    if (mPendingSteamAction != 0)
    {
        LogPrintf(LogLevel_Normal, LogChannel_General, "SteamLogin - Conflicting with existing pending steam action %i",
                  mPendingSteamAction);
        return kConflictingSteamState;
    }
    const std::string token = mAccountManager != nullptr ? mAccountManager->GetToken() : std::string();
    // An owner that already has a token needs no ticket. This path returns success before the
    // fields are checked or stored, so an empty game is accepted here and GetGame keeps its
    // earlier value.
    if (!token.empty())
    {
        RequestToken(token);
        return std::string();
    }
    if (steam::GetUserSteamID() == 0)
    {
        LogPrintf(LogLevel_Normal, LogChannel_General, "RegisterSteamAccount - Invalid SteamUser()");
        return "Invalid SteamUser";
    }
    if (game.empty() || hostDescriptor.empty())
        return kMissingField;
    mGame = game;
    mHostDescriptor = hostDescriptor;
    mTokenExpiry = tokenExpiry;
    mPendingSteamAction = AccountAction_LoginViaSteam;
    RequestTicket();
    return std::string();
}

// Starts the same ticket request as LoginViaSteam but does not consult the owner's token, and
// mTokenExpiry keeps whatever an earlier login stored.
std::string SteamAccountLoginClient::ServerLoginTokenViaSteam(const std::string& game,
                                                              const std::string& hostDescriptor)
{
    if (mPendingSteamAction != 0)
    {
        LogPrintf(LogLevel_Normal, LogChannel_General, "SteamLogin - Conflicting with existing pending steam action %i",
                  mPendingSteamAction);
        return kConflictingSteamState;
    }
    if (game.empty() || hostDescriptor.empty())
        return kMissingField;
    mGame = game;
    mHostDescriptor = hostDescriptor;
    mPendingSteamAction = AccountAction_ServerLoginTokenViaSteam;
    RequestTicket();
    return std::string();
}

std::string SteamAccountLoginClient::RequestSteamTicket()
{
    // With no Steam user nothing is requested and no action becomes pending, yet the answer is the
    // same empty text.
    if (steam::GetUserSteamID() != 0)
    {
        mPendingSteamAction = AccountAction_SteamTicketOnly;
        RequestTicket();
    }
    return std::string();
}

std::string SteamAccountLoginClient::GetAccountURLParameters() const
{
    // The largest 64-bit id has 20 digits, so 24 bytes hold it with its terminator.
    char steamId[24];
    std::snprintf(steamId, sizeof(steamId), "%" PRIu64, steam::GetUserSteamID());
    const std::string ticket = mAccountManager != nullptr ? mAccountManager->GetSteamTicket() : std::string();
    // The leading "&" means the text is to follow other parameters. With no owner the ticket value
    // is empty but both names are still present.
    return "&SteamTicket=" + ticket + "&SteamID=" + steamId;
}

bool SteamAccountLoginClient::IsWaitingForResponse() const
{
    return AccountLoginClient::IsWaitingForResponse() || mPendingSteamAction != 0;
}

const char* SteamAccountLoginClient::GetEndpoint(int32_t action) const
{
    switch (action)
    {
    case AccountAction_LoginViaSteam:
        return "/login/LoginViaSteam";
    case AccountAction_RegisterSteamAccount:
        return "/login/RegisterSteamAccount";
    case AccountAction_ServerLoginTokenViaSteam:
        return "/login/ServerLoginTokenViaSteam";
    default:
        // Actions shared with the base fall through to it: AccountAction_Login gives
        // "/login/Login".
        return AccountLoginClient::GetEndpoint(action);
    }
}

void SteamAccountLoginClient::OnGameServerChangeRequested(steam::GameServerChangeRequested_t*)
{
    LogPrintf(LogLevel_Normal, LogChannel_General, "OnDirectJoinRequested - Failed");
}

void SteamAccountLoginClient::OnRichPresenceJoinRequested(steam::GameRichPresenceJoinRequested_t*)
{
    LogPrintf(LogLevel_Normal, LogChannel_General, "OnRichPresenceJoinRequested - Failed");
}
