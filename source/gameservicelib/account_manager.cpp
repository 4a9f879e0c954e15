#include "gameservicelib/account_manager.h"

#include "platform/steam/steam_client.h"
#include "systemlib/settings_registry.h"

#include <cinttypes>
#include <cstdio>
#include <strings.h>

namespace
{

constexpr const char* kDataCollectionSection = "DATA_COLLECTION";

CSimpleIniA* AgreementsIni()
{
    return gSettingsRegistry != nullptr ? gSettingsRegistry->GetAgreementsIni() : nullptr;
}

} // namespace

std::string cAccountManager::GetUserKey()
{
    const uint64_t user = steam::GetUserSteamID();
    if (user == 0)
        return std::string();
    char text[24];
    std::snprintf(text, sizeof(text), "%" PRIu64, user);
    return text;
}

bool cAccountManager::GetDataCollectionSetting() const
{
    const std::string key = GetUserKey();
    if (CSimpleIniA* ini = AgreementsIni())
    {
        const char* value = ini->GetValue(kDataCollectionSection, key.c_str(), "true");
        return value != nullptr && strcasecmp(value, "true") == 0;
    }
    const auto found = mUnsavedDataCollection.find(key);
    return found == mUnsavedDataCollection.end() || found->second;
}

bool cAccountManager::SetDataCollectionSetting(bool enabled)
{
    const std::string key = GetUserKey();
    CSimpleIniA* ini = AgreementsIni();
    if (ini == nullptr)
    {
        mUnsavedDataCollection[key] = enabled;
        return false;
    }
    ini->SetValue(kDataCollectionSection, key.c_str(), enabled ? "true" : "false");
    return gSettingsRegistry->SaveAgreementsIni();
}
