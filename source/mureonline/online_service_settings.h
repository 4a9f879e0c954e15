#pragma once
// Where the maker's online services live: the "ONLINE" section of the machine settings, so that a test or
// a staging build points the client at its own server. Addresses are https; plain http is accepted only
// for this machine (127.0.0.1), where the tests' server runs. Main thread (the settings are).

#include <string>

enum class OnlineService
{
    Login,            // "login_service"
    MetricsCollector, // "metrics_collector"
    Feedback,         // "feedback_service"
    Lobby,            // "lobby_service"
    AccountSite,      // "account_site"
};

// The setting's name in the "ONLINE" section.
const char* GetOnlineServiceKey(OnlineService service);
// The base address without a trailing '/'; empty when unset, or when it is refused (logged) for not being
// an https address or an http address of 127.0.0.1.
std::string GetOnlineServiceAddress(OnlineService service);
// https with any host, or http with the host 127.0.0.1.
bool IsAllowedServiceUrl(const std::string& url);
