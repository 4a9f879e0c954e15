/*
 * Runs the login from the platform's ticket to a stored LoginResult and answers questions about
 * it. The constructor registers for the platform's login event, which leads to Start; Start logs
 * in a developer directly or posts the ticket, and the answer returns through OnLoginResponse to
 * OnResponse. That ends either in a full result or in Fail, and both post an Event_Login for the
 * game. mResult and mCachedJWT are shared state under mLock; the getters return copies, so no
 * caller holds a reference into a result that is being replaced.
 */
#include "mureonline/login.h"

#include "mureonline/distribution_platform.h"
#include "mureonline/http_client.h"
#include "mureonline/login_heartbeat.h"
#include "mureonline/online_events.h"

#include <nlohmann/json.hpp>

namespace
{

constexpr int32_t kLoginTimeoutSeconds = 5;
// What of a service's answer goes into the log after "Login Failed: ".
constexpr size_t kMaxLoggedAnswerBytes = 256;

// The answer as the log shows it: its tokens masked, cut to the bound without splitting a UTF-8 character.
std::string LoggedAnswer(const std::string& answer)
{
    std::string text = MaskTokens(answer);
    if (text.size() <= kMaxLoggedAnswerBytes)
        return text;
    // The loop steps back while the first byte to be dropped is a continuation byte (10xxxxxx). If
    // a three-byte character fills bytes 255 to 257, text[256] is a continuation byte, the cut
    // moves to 255, where the lead byte stands, and the whole character is dropped.
    size_t cut = kMaxLoggedAnswerBytes;
    while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80)
        --cut;
    return text.substr(0, cut);
}

// What the log says of an answer that never came whole: the transfer's own error, then whatever arrived.
std::string WithTransferError(const std::string& response)
{
    const std::string& error = HttpClient::GetTransferError();
    // An error "timeout" with "par" received gives "timeout: par"; if either is empty, the other
    // stands alone.
    if (error.empty())
        return response;
    return response.empty() ? error : error + ": " + response;
}

// The member's text; false when it is missing or not a string.
bool ReadText(const nlohmann::json& object, const char* name, std::string& text)
{
    const auto found = object.find(name);
    if (found == object.end() || !found->is_string())
        return false;
    text = found->get<std::string>();
    return true;
}

} // namespace

std::string BuildLoginRequestBody(const std::string& ticketKey, const std::string& ticket, const std::string& game,
                                  bool haveCachedJWT)
{
    // The JSON object sorts its keys, so ticket key "Ticket", game "g" and no cached token give
    // {"Game":"g","NoEmail":true,"Ticket":"t"}. HaveCachedJWT is left out rather than sent as
    // false.
    nlohmann::json body = nlohmann::json::object();
    body[ticketKey] = ticket;
    body["Game"] = game;
    body["NoEmail"] = true;
    if (haveCachedJWT)
        body["HaveCachedJWT"] = true;
    // With the replace handler, bytes that are not valid UTF-8 become the replacement character;
    // the default handler would throw on them.
    return body.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

Login::Login(MureOnline* client) : mClient(client), mHeartbeat(std::make_unique<MureOnline::LoginHeartBeat>(client))
{
    // Registered before the platform's login is started, so that an event coming out of that call
    // already finds its listener.
    mClient->AddListener(MureOnline::EventType_PlatformLogin, &Login::OnPlatformLogin, this);
    if (DistributionPlatform* platform = mClient->GetPlatform())
        platform->Login(mClient);
}

Login::~Login()
{
    // The heartbeat is stopped first, while the members and the client it works with are still
    // there. The listener is then removed with the same three arguments it was added with, since
    // its user pointer is this object.
    mHeartbeat->Stop();
    mClient->RemoveListener(MureOnline::EventType_PlatformLogin, &Login::OnPlatformLogin, this);
}

void Login::OnPlatformLogin(void* login, const MureOnline::Event& event)
{
    if (event.mType == MureOnline::EventType_PlatformLogin)
        static_cast<Login*>(login)->Start();
}

bool Login::IsLoggedIn() const
{
    std::lock_guard<std::recursive_mutex> lock(mLock);
    // A result can exist without a login: Fail stores one that carries only the cached analytics
    // token, so the flag has to be tested as well.
    return mResult != nullptr && mResult->isLoggedIn;
}

bool Login::HasAnalyticsJWT() const
{
    std::lock_guard<std::recursive_mutex> lock(mLock);
    return mResult != nullptr && !mResult->AnalyticsJWT.empty();
}

bool Login::IsDeveloperLogin() const
{
    std::lock_guard<std::recursive_mutex> lock(mLock);
    return mResult != nullptr && mResult->isDeveloper;
}

std::string Login::GetUserID() const
{
    std::lock_guard<std::recursive_mutex> lock(mLock);
    return mResult != nullptr ? mResult->UserID : std::string();
}

std::string Login::GetToken() const
{
    std::lock_guard<std::recursive_mutex> lock(mLock);
    return mResult != nullptr ? mResult->Token : std::string();
}

std::string Login::GetAnalyticsJWT() const
{
    std::lock_guard<std::recursive_mutex> lock(mLock);
    return mResult != nullptr ? mResult->AnalyticsJWT : mCachedJWT;
}

void Login::SetCachedJWT(const std::string& jwt)
{
    std::lock_guard<std::recursive_mutex> lock(mLock);
    mCachedJWT = jwt;
}

std::string Login::GetCachedJWT() const
{
    std::lock_guard<std::recursive_mutex> lock(mLock);
    return mCachedJWT;
}

void Login::Start()
{
    // Makes repeated platform events harmless after a success. After a failure the flag is still
    // false, so another event starts a new attempt.
    if (IsLoggedIn())
        return;
    DistributionPlatform* platform = mClient->GetPlatform();
    if (platform == nullptr)
        return;
    // A developer login returns before the request and the heartbeat further down, so it needs
    // neither an endpoint nor a service address.
    if (platform->HasDeveloperLogin())
    {
        const DistributionPlatform::User* user = platform->GetUser();
        const std::string* jwt = platform->GetAuthTicket();
        DevLogin(user != nullptr ? user->GetName() : std::string(), jwt != nullptr ? *jwt : std::string());
        return;
    }
    const std::string endpoint = platform->GetAccountLoginEndpoint();
    if (endpoint.empty())
    {
        mClient->Log("%s's AccountLoginEndpoint is invalid", platform->GetName().c_str());
        return;
    }
    // Without a ticket the attempt ends with neither a log line nor an Event_Login.
    const std::string* ticket = platform->GetAuthTicket();
    if (ticket == nullptr)
        return;
    if (mClient->GetLoginServiceUrl().empty())
    {
        mClient->Log("No login service address is set (ONLINE/login_service); not logging in");
        return;
    }
    mClient->Log("Attempting to login to %s", endpoint.c_str());
    const std::string body =
        BuildLoginRequestBody(platform->GetTicketKey(), *ticket, mClient->GetGameName(), !GetCachedJWT().empty());
    mClient->GetHttpClient()->SendRequest(&Login::OnLoginResponse, this, mClient->GetLoginServiceUrl() + endpoint, body,
                                          {}, kLoginTimeoutSeconds);
    // Started as soon as the request is handed over, without waiting for the answer.
    mHeartbeat->Start();
}

void Login::OnLoginResponse(const std::string& response, bool success, int32_t code, void* login)
{
    static_cast<Login*>(login)->OnResponse(response, success, code);
}

void Login::Fail(const std::string& error, const std::string& logged)
{
    {
        std::lock_guard<std::recursive_mutex> lock(mLock);
        if (!mCachedJWT.empty())
        {
            auto fallback = std::make_unique<LoginResult>();
            fallback->AnalyticsJWT = mCachedJWT;
            mResult = std::move(fallback);
        }
    }
    // The lock has been released by now, so the event is posted without it; GetCachedJWT takes it
    // again for itself.
    if (!GetCachedJWT().empty())
        mClient->Log("Using cached JWT");
    mClient->Log("Login Failed: %s", LoggedAnswer(logged).c_str());
    // The error goes on to the game, which looks for the service's codes anywhere in it and logs it: it is
    // the whole answer, with the tokens it holds masked as in the line above.
    mClient->PostEvent(new MureOnline::Event_Login(false, MaskTokens(error)));
}

void Login::OnResponse(const std::string& response, bool success, int32_t code)
{
    // An answer that comes after a login has succeeded must not replace the good result or report
    // a failure.
    if (IsLoggedIn())
        return;
    if (!success || code != 200)
    {
        // The game gets the response alone, while the log line also names the transfer error when
        // the transfer itself failed.
        Fail(response, success ? response : WithTransferError(response));
        return;
    }
    // Whatever the body holds, a malformed answer is a failed login: the parser neither throws nor
    // accepts a document that is not an object with the members typed as the service sends them.
    const nlohmann::json answer = nlohmann::json::parse(response, nullptr, false);
    // Text that does not parse gives a discarded value, for which is_object is false. The order of
    // the tests below matters: error is dereferenced only once the answer is known to be an object
    // that has the member.
    const auto error = answer.is_object() ? answer.find("Error") : answer.end();
    if (!answer.is_object() || error == answer.end() || !error->is_boolean())
    {
        Fail(response, response);
        return;
    }
    if (error->get<bool>())
    {
        std::string errorCode;
        if (!ReadText(answer, "ErrorCode", errorCode))
        {
            Fail(response, response);
            return;
        }
        // Here the game gets just the service's error code instead of the whole answer.
        Fail(errorCode, errorCode);
        return;
    }
    auto result = std::make_unique<LoginResult>();
    // The fields are read into a local result, so an answer that lacks one of them is discarded
    // whole and mResult never holds a half-filled login.
    if (!ReadText(answer, "UserID", result->UserID) || !ReadText(answer, "Token", result->Token) ||
        !ReadText(answer, "AnalyticsJWT", result->AnalyticsJWT))
    {
        Fail(response, response);
        return;
    }
    result->isLoggedIn = true;
    {
        std::lock_guard<std::recursive_mutex> lock(mLock);
        // The token is copied to the cache before the move, after which result is null. Both
        // members change under one lock, so a reader never sees the new result beside the old
        // cached token.
        mCachedJWT = result->AnalyticsJWT;
        mResult = std::move(result);
    }
    mClient->PostEvent(new MureOnline::Event_Login(true, std::string()));
    mClient->Log("Login Succeeded");
}

// Replaces the result without contacting the service. "STUB" makes the session token non-empty,
// which callers that test for an empty token depend on. The cached analytics token is not touched.
void Login::DevLogin(const std::string& userName, const std::string& jwt)
{
    {
        std::lock_guard<std::recursive_mutex> lock(mLock);
        auto result = std::make_unique<LoginResult>();
        result->UserID = userName;
        result->Token = "STUB";
        result->AnalyticsJWT = jwt;
        result->isDeveloper = true;
        result->isLoggedIn = true;
        mResult = std::move(result);
    }
    mClient->PostEvent(new MureOnline::Event_Login(true, std::string()));
    mClient->Log("Dev Login as %s", userName.c_str());
}
