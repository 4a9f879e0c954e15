/*
 * Turns a service into the base address it is reached at. The enum value gives a setting name, the
 * setting gives the address, and trailing slashes are cut before the address is checked. Unset and
 * refused both come back as an empty string, so a caller tests for one thing.
 */
#include "mureonline/online_service_settings.h"

#include "systemlib/settings.h"
#include "util/logger.h"

#include <curl/curl.h>

#include <cstring>

const char* GetOnlineServiceKey(OnlineService service)
{
    switch (service)
    {
    case OnlineService::Login:
        return "login_service";
    case OnlineService::MetricsCollector:
        return "metrics_collector";
    case OnlineService::Feedback:
        return "feedback_service";
    case OnlineService::Lobby:
        return "lobby_service";
    case OnlineService::AccountSite:
        return "account_site";
    }
    return "";
}

bool IsAllowedServiceUrl(const std::string& url)
{
    // libcurl's own parser decides, so the host checked is the host connected to (no "user@host" tricks).
    CURLU* parsed = curl_url();
    if (parsed == nullptr)
        return false;
    bool allowed = false;
    char* scheme = nullptr;
    char* host = nullptr;
    if (curl_url_set(parsed, CURLUPART_URL, url.c_str(), 0) == CURLUE_OK &&
        curl_url_get(parsed, CURLUPART_SCHEME, &scheme, 0) == CURLUE_OK &&
        curl_url_get(parsed, CURLUPART_HOST, &host, 0) == CURLUE_OK)
    {
        allowed = std::strcmp(scheme, "https") == 0 ||
                  (std::strcmp(scheme, "http") == 0 && std::strcmp(host, "127.0.0.1") == 0);
    }
    // Both strings were allocated by curl_url_get; after an early failure they are still null,
    // which curl_free accepts.
    curl_free(scheme);
    curl_free(host);
    curl_url_cleanup(parsed);
    return allowed;
}

std::string GetOnlineServiceAddress(OnlineService service)
{
    if (gSettings == nullptr)
        return std::string();
    const char* key = GetOnlineServiceKey(service);
    const char* value = gSettings->GetDocument().GetValue("ONLINE", key, nullptr);
    std::string address = value != nullptr ? value : "";
    // A value made of slashes alone ends up empty here and counts as unset, without a warning.
    while (!address.empty() && address.back() == '/')
        address.pop_back();
    if (address.empty())
        return address;
    if (!IsAllowedServiceUrl(address))
    {
        LogPrintf(LogLevel_Warning, LogChannel_General,
                  "ONLINE/%s is neither an https address nor one of this machine; the service is not used", key);
        return std::string();
    }
    return address;
}
