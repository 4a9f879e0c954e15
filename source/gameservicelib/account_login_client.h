#pragma once
// The account manager's gateway to the maker's account service: account requests are checked here and
// answered with an error text (empty when accepted), Steam tickets are requested for the Steam logins, and
// completed requests come back as account events that Update hands to the game's listeners. No transport
// sends the requests yet, so nothing completes unless one queues its results (QueueCompletedRequest).
//
// Main thread only, except QueueCompletedRequest, which a transport may call from its own thread.

#include "platform/steam/steam_callbacks.h"
#include "platform/steam/steam_records.h"
#include "zarn/net_id.h"
#include "zarn/system_event.h"

#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

class cAccountManager;

// The account service's actions, by the numbers its paths are known by.
enum AccountAction : int32_t
{
    AccountAction_CreateAccount = 1,
    AccountAction_Login = 2,
    AccountAction_LoginViaSteam = 3,
    AccountAction_Logout = 4,
    AccountAction_LogoutAll = 5,
    AccountAction_TokenPurpose = 6,
    AccountAction_ChangePassword = 7,
    AccountAction_RecoverPassword = 9,
    AccountAction_RegisterSteamAccount = 10,
    AccountAction_SteamTicketOnly = 11,
    AccountAction_ReportUser = 12,
    AccountAction_GameSessionToken = 13,
    AccountAction_ServerLoginTokenViaSteam = 14,
};

class AccountLoginClient
{
public:
    // Seconds on a clock that only moves forward; tests replace it to stand in for long waits.
    using Clock = double (*)();
    static constexpr double kTokenRefreshSeconds = 1800.0;

    explicit AccountLoginClient(cAccountManager* owner);
    virtual ~AccountLoginClient();
    AccountLoginClient(const AccountLoginClient&) = delete;
    AccountLoginClient& operator=(const AccountLoginClient&) = delete;

    // Hands completed requests to the listeners of the owner's dispatcher, oldest first, and keeps the
    // token alive in a network game.
    virtual void Update();
    virtual std::string Login(const std::string& userName, const std::string& password, const std::string& game,
                              const std::string& hostDescriptor, int32_t tokenExpiry);
    virtual std::string LoginViaSteam(const std::string& game, const std::string& hostDescriptor,
                                      int32_t tokenExpiry) = 0;
    virtual std::string ServerLoginTokenViaSteam(const std::string& game, const std::string& hostDescriptor) = 0;
    virtual std::string RequestSteamTicket() = 0;
    virtual std::string GetAccountURLParameters() const = 0;
    virtual std::string Logout(const std::string& token);
    virtual std::string LogoutAll(const std::string& userName, const std::string& password);
    // The last failing check wins: e-mail format, password length, name.
    virtual std::string CreateAccount(const std::string& displayName, const std::string& password,
                                      const std::string& email);
    virtual std::string ChangePassword();
    // Restarts the token-refresh wait.
    virtual std::string RequestToken(const std::string& token);
    virtual std::string RecoverPassword(const std::string& displayName, const std::string& email);
    virtual std::string GameSessionToken(const std::string& token, const std::string& server);
    virtual bool IsWaitingForResponse() const;
    virtual const char* GetEndpoint(int32_t action) const;

    // A login in flight cannot be cancelled: no request is ever in flight.
    bool CancelLogin();

    // Where a transport delivers a completed request.
    void QueueCompletedRequest(std::unique_ptr<AccountSystemEvent> event);

    const NetID& GetUserNetID() const { return mUserNetID; }
    const std::string& GetGame() const { return mGame; }
    const std::string& GetHostDescriptor() const { return mHostDescriptor; }
    int32_t GetTokenExpiry() const { return mTokenExpiry; }
    bool MustUpgradeClient() const { return mMustUpgradeClient; }
    bool CommunicationSucceeded() const { return mCommunicationSucceeded; }
    int32_t GetRequestState() const { return mRequestState; }

    static void SetClockForTesting(Clock clock);

protected:
    double Now() const;
    void RestartTokenRefresh() { mTokenRefreshStart = Now(); }

    NetID mUserNetID;
    std::string mGame;
    std::string mHostDescriptor;
    int32_t mTokenExpiry = 0;
    cAccountManager* mAccountManager;

private:
    std::mutex mQueueMutex;
    std::deque<std::unique_ptr<AccountSystemEvent>> mCompleted;
    int32_t mRequestState = 0;
    bool mMustUpgradeClient = false;
    bool mCommunicationSucceeded = false;
    double mTokenRefreshStart = 0.0;
};

class SteamAccountLoginClient final : public AccountLoginClient
{
public:
    static constexpr uint32_t kTicketCapacity = 2048;

    // Takes the Steam user's identity when there is one.
    explicit SteamAccountLoginClient(cAccountManager* owner);
    // Cancels a ticket still held.
    ~SteamAccountLoginClient() override;

    std::string LoginViaSteam(const std::string& game, const std::string& hostDescriptor,
                              int32_t tokenExpiry) override;
    std::string ServerLoginTokenViaSteam(const std::string& game, const std::string& hostDescriptor) override;
    std::string RequestSteamTicket() override;
    // "&SteamTicket=", the owner's ticket text, "&SteamID=", the Steam id.
    std::string GetAccountURLParameters() const override;
    bool IsWaitingForResponse() const override;
    const char* GetEndpoint(int32_t action) const override;

    int32_t GetPendingSteamAction() const { return mPendingSteamAction; }
    uint32_t GetTicketHandle() const { return mTicketHandle; }

private:
    void RequestTicket();
    void OnGameServerChangeRequested(steam::GameServerChangeRequested_t* record);
    void OnRichPresenceJoinRequested(steam::GameRichPresenceJoinRequested_t* record);

    steam::Callback<SteamAccountLoginClient, steam::GameServerChangeRequested_t> mServerChangeCallback;
    steam::Callback<SteamAccountLoginClient, steam::GameRichPresenceJoinRequested_t> mJoinRequestCallback;
    std::vector<uint8_t> mTicket;
    uint32_t mTicketHandle = 0;
    uint32_t mTicketLength = 0;
    int32_t mPendingSteamAction = 0;
};
