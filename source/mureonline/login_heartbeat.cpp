/*
 * Posts the session token to the login service at intervals and masks secrets in text meant for
 * the log. The heartbeat thread calls Action, which goes through SendLoginHeartbeat to the HTTP
 * client, and the answer is only logged. The masking works on raw text instead of parsed JSON, so
 * it also copes with answers that are cut short or malformed.
 */
#include "mureonline/login_heartbeat.h"

#include "mureonline/http_client.h"

#include <nlohmann/json.hpp>

#include <cctype>

namespace
{

constexpr int32_t kTokenPurposeTimeoutSeconds = 120;

bool IsSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

// The end of the JSON string whose opening quote is at start: the index of its closing quote, or the
// text's size when it has none.
size_t StringEnd(const std::string& text, size_t start)
{
    // A backslash skips the character after it, so an escaped quote does not end the string: in
    // "a\"b" with start 0 the scan visits 1, 2, 4 and stops at 5. A backslash at the very end can
    // carry at past the text, hence the bound on return.
    size_t at = start + 1;
    while (at < text.size() && text[at] != '"')
        at += text[at] == '\\' ? 2 : 1;
    return at < text.size() ? at : text.size();
}

// Matches anywhere in the name and in any case, so "AnalyticsJWT" counts too. The cast to unsigned
// char is required, as tolower is undefined for negative values other than EOF.
bool NamesSecret(const std::string& name)
{
    std::string lower;
    for (char c : name)
        lower.push_back(static_cast<char>(std::tolower(static_cast<unsigned char>(c))));
    return lower.find("token") != std::string::npos || lower.find("jwt") != std::string::npos;
}

} // namespace

std::string BuildTokenHeartbeatBody(const std::string& token)
{
    // Dumping the token as a JSON value adds the quotes and escapes.
    const std::string quoted = nlohmann::json(token).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    return "{\r\n  \"Token\" : " + quoted + "\r\n}\r\n";
}

namespace
{

bool NamesJoinSecret(const std::string& name)
{
    std::string lower;
    for (char c : name)
        lower.push_back(static_cast<char>(std::tolower(static_cast<unsigned char>(c))));
    // These names must match whole, so "ErrorCode" stays readable in the log.
    return NamesSecret(name) || lower == "code" || lower == "steamid" || lower == "steamidentity";
}

// Looks for a quoted name, a colon and a quoted value, with white space allowed between them.
// {"Token":"abc"} becomes {"Token":"***"}: the value is overwritten in place, so the length and
// all positions stay the same.
std::string MaskValues(const std::string& text, bool (*isSecret)(const std::string& name))
{
    std::string masked = text;
    size_t at = 0;
    while ((at = masked.find('"', at)) != std::string::npos)
    {
        const size_t nameEnd = StringEnd(masked, at);
        const std::string name = masked.substr(at + 1, nameEnd - at - 1);
        size_t next = nameEnd + 1;
        while (next < masked.size() && IsSpace(masked[next]))
            ++next;
        if (next >= masked.size() || masked[next] != ':')
        {
            // A string without a colon after it is a value, not a name. For an unclosed string
            // this sets at past the end, where find returns npos and the loop stops.
            at = nameEnd + 1;
            continue;
        }
        ++next;
        while (next < masked.size() && IsSpace(masked[next]))
            ++next;
        if (next < masked.size() && masked[next] == '"' && isSecret(name))
        {
            const size_t valueEnd = StringEnd(masked, next);
            for (size_t i = next + 1; i < valueEnd; ++i)
                masked[i] = '*';
            at = valueEnd + 1;
            continue;
        }
        // Going on from the value, not past it, lets names inside nested objects be checked as
        // well.
        at = next;
    }
    return masked;
}

} // namespace

std::string MaskTokens(const std::string& text)
{
    return MaskValues(text, &NamesSecret);
}

std::string MaskJoinSecrets(const std::string& text)
{
    return MaskValues(text, &NamesJoinSecret);
}

MureOnline::LoginHeartBeat::LoginHeartBeat(MureOnline* client)
    : HeartBeatThread("QO-HEARTBEAT-login", kIntervalSeconds), mClient(client)
{
}

MureOnline::LoginHeartBeat::~LoginHeartBeat()
{
    // Stops the thread while this object is still whole, since Action uses mClient.
    Stop();
}

void MureOnline::LoginHeartBeat::Action(float, float)
{
    // The token is fetched anew on each beat, so a later login's token is picked up.
    mClient->SendLoginHeartbeat(mClient->GetToken());
}

void MureOnline::SendLoginHeartbeat(const std::string& token)
{
    if (mLoginServiceUrl.empty())
        return;
    const std::string body = BuildTokenHeartbeatBody(token);
    const std::vector<std::string> headers = {"Content-Length: " + std::to_string(body.size())};
    mRequestClient->SendRequest(&MureOnline::OnTokenPurposeResponse, this, mLoginServiceUrl + "/login/TokenPurpose",
                                body, headers, kTokenPurposeTimeoutSeconds);
}

void MureOnline::OnTokenPurposeResponse(const std::string& response, bool success, int32_t code, void* client)
{
    if (client == nullptr)
        return;
    const std::string masked = MaskTokens(response);
    // success is the transfer's flag; the status code is logged but does not choose the branch.
    if (success)
        static_cast<MureOnline*>(client)->Log("LoginHeartbeat: TokenPurpose Success! Code = %d, Response=%s", code,
                                              masked.c_str());
    else
        static_cast<MureOnline*>(client)->Log("LoginHeartbeat: TokenPurpose ERROR! Code = %d, Response=%s", code,
                                              masked.c_str());
}
