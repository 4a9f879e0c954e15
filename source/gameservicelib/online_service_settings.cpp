/*
 * Reads one text value from the settings document, answering empty when the settings or the value
 * are missing.
 */
#include "gameservicelib/online_service_settings.h"

#include "systemlib/settings.h"

std::string GetMetricsCollectorEndpoint()
{
    if (gSettings == nullptr)
        return std::string();
    const char* value = gSettings->GetDocument().GetValue("ONLINE", "metrics_collector", nullptr);
    return value != nullptr ? std::string(value) : std::string();
}
