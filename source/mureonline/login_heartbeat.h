#pragma once
// The token heartbeat: every 30 minutes the session token goes to the login service's token-purpose
// endpoint, and the answer is logged with every token in it masked.

#include "mureonline/online_thread.h"

#include <string>

class MureOnline::LoginHeartBeat final : public MureOnline::HeartBeatThread
{
public:
    static constexpr float kIntervalSeconds = 1800.0f;

    explicit LoginHeartBeat(MureOnline* client);
    ~LoginHeartBeat() override;

protected:
    void Action(float elapsedSeconds, float intervalSeconds) override;

private:
    MureOnline* mClient;
};

// The token-purpose body: {CR LF, two spaces, "Token" : "<token>" CR LF } CR LF, the token escaped for
// JSON.
std::string BuildTokenHeartbeatBody(const std::string& token);
// A copy of a service answer in which the string value of every member whose name holds "token" or "jwt"
// (in any case, whatever the spacing around the colon) is replaced by as many '*'.
std::string MaskTokens(const std::string& text);
// The same for an answer of the lobby service, which also masks what would let a reader join the game or find
// its lobby: the members named "Code", "SteamID" and "SteamIdentity".
std::string MaskJoinSecrets(const std::string& text);
