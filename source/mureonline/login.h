#pragma once
// The player's session with the maker's login service. After the platform's own login it posts the
// platform's ticket to the service and keeps the answer (user id, session token, analytics token); a
// developer stub logs in directly; when the service cannot be reached an analytics token cached from an
// earlier run keeps metrics going. The first attempt starts the token heartbeat.

#include "mureonline/mure_online.h"

#include <memory>
#include <mutex>
#include <string>

struct LoginResult
{
    std::string UserID;
    std::string Token;
    std::string AnalyticsJWT;
    bool isDeveloper = false;
    bool isLoggedIn = false;
};

class Login
{
public:
    // Listens for the platform's login and starts it.
    explicit Login(MureOnline* client);
    ~Login();
    Login(const Login&) = delete;
    Login& operator=(const Login&) = delete;

    bool IsLoggedIn() const;
    bool HasAnalyticsJWT() const;
    bool IsDeveloperLogin() const;
    std::string GetUserID() const;
    std::string GetToken() const;
    // The current result's token (even when empty), else the cached one.
    std::string GetAnalyticsJWT() const;
    void SetCachedJWT(const std::string& jwt);
    std::string GetCachedJWT() const;

    // Main thread: sends the platform's ticket to the login service unless already logged in.
    void Start();
    void OnResponse(const std::string& response, bool success, int32_t code);
    void DevLogin(const std::string& userName, const std::string& jwt);

    MureOnline::LoginHeartBeat* GetHeartbeat() const { return mHeartbeat.get(); }

    static void OnPlatformLogin(void* login, const MureOnline::Event& event);
    static void OnLoginResponse(const std::string& response, bool success, int32_t code, void* login);

private:
    // A failed attempt: the cached token stands in for metrics, and the game hears of the failure.
    void Fail(const std::string& error, const std::string& logged);

    MureOnline* mClient;
    std::unique_ptr<MureOnline::LoginHeartBeat> mHeartbeat;
    std::unique_ptr<LoginResult> mResult;
    mutable std::recursive_mutex mLock;
    std::string mCachedJWT;
};

// The JSON body of a login request: the ticket under the platform's key, the game, no e-mail and whether
// a cached token exists, compact with the keys in byte order.
std::string BuildLoginRequestBody(const std::string& ticketKey, const std::string& ticket, const std::string& game,
                                  bool haveCachedJWT);
