/*
 * Keeps the local player's account state and passes account requests to the login client, whose
 * error text goes straight back to the caller. The constructor reads the offline id from the
 * identity provider, then makes the login client with a pointer to this object. Consent is read
 * and written in the agreements document when there is one, otherwise in a map in memory, both
 * under the same user key.
 */
#include "gameservicelib/account_manager.h"

#include "gameservicelib/account_login_client.h"
#include "gameservicelib/identity_provider.h"
#include "networklib/network_manager.h"
#include "systemlib/build_info.h"
#include "systemlib/settings_registry.h"
#include "util/logger.h"
#include "zarn/command_line_options.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <strings.h>

namespace
{

constexpr const char* kRandomWords[] = {
    "Alfa",   "Bravo",   "Charlie", "Delta",  "Echo",    "Foxtrot", "Golf",    "Hotel", "India",
    "Juliet", "Kilo",    "Lima",    "Mike",   "November", "Oscar",  "Papa",    "Quebec", "Romeo",
    "Sierra", "Tango",   "Uniform", "Victor", "Whiskey", "Xray",    "Yankee",  "Zulu",  "Dash",
};
constexpr int kRandomWordCount = int(sizeof(kRandomWords) / sizeof(kRandomWords[0]));

// Asked for anew on each call, so a caller may get null at one time and a document at another.
CSimpleIniA* AgreementsIni()
{
    return gSettingsRegistry != nullptr ? gSettingsRegistry->GetAgreementsIni() : nullptr;
}

} // namespace

cAccountManager::cAccountManager()
{
    gAccountManager = nullptr;
    mIdentityProvider = std::make_unique<SteamIdentityProvider>();
    LogPrintf(LogLevel_Normal, LogChannel_General, "Platform: %u", mIdentityProvider->GetPlatform());
    mOfflineUserID = mIdentityProvider->GetOfflineUserID();
    LogPrintf(LogLevel_Normal, LogChannel_General, "Offline user ID: %s", mOfflineUserID.c_str());
    mLoginClient = std::make_unique<SteamAccountLoginClient>(this);
    // Comes last because the made-up offline id must replace the one read from the provider above.
    ApplyDebugRandomData(BuildInfo::GetBuildFlavor(), gCommandLineOptions.mDebugRandomData);
}

cAccountManager::~cAccountManager()
{
    // The client was given this object, so it goes first; by member order alone the identity
    // provider would be destroyed before it.
    mLoginClient.reset();
    mIdentityProvider.reset();
}

std::string cAccountManager::GetUserKey() const
{
    return mLoginClient != nullptr ? mLoginClient->GetUserNetID().ToString() : std::string();
}

bool cAccountManager::ReadDataCollectionSetting(const CSimpleIniA* agreements, const std::string& userKey)
{
    if (agreements == nullptr)
        return true;
    // A user without an entry gets the default and so counts as consenting. "TRUE" also consents,
    // while "1" or "yes" reads as a refusal.
    const char* value = agreements->GetValue(kDataCollectionSection, userKey.c_str(), "true");
    return value != nullptr && strcasecmp(value, "true") == 0;
}

bool cAccountManager::GetDataCollectionSetting() const
{
    const CSimpleIniA* ini = AgreementsIni();
    if (ini != nullptr)
        return ReadDataCollectionSetting(ini, GetUserKey());
    // Looked at only without a document: a choice kept in the map is not carried over when a
    // document appears later.
    const auto found = mUnsavedDataCollection.find(GetUserKey());
    return found == mUnsavedDataCollection.end() || found->second;
}

bool cAccountManager::SetDataCollectionSetting(bool enabled)
{
    CSimpleIniA* ini = AgreementsIni();
    if (ini == nullptr)
    {
        mUnsavedDataCollection[GetUserKey()] = enabled;
        LogPrintf(LogLevel_Warning, LogChannel_General,
                  "The data collection setting holds for this run only: there is no agreements settings file");
        return false;
    }
    ini->SetValue(kDataCollectionSection, GetUserKey().c_str(), enabled ? "true" : "false");
    return gSettingsRegistry->SaveAgreementsIni();
}

const std::string& cAccountManager::GetUserID() const
{
    if (gNetworkManager != nullptr && gNetworkManager->IsInGame())
        return mLoginResult.userID;
    return mOfflineUserID;
}

std::string cAccountManager::Login(const std::string& hostDescriptor)
{
    mHostDescriptor = hostDescriptor;
    mTokenExpiry = 0;
    return mLoginClient->LoginViaSteam(kGameID, hostDescriptor, 0);
}

std::string cAccountManager::Logout(const std::string& token)
{
    // The client is called before anything is cleared: a caller may pass the reference from
    // GetToken(), and clearing mToken first would empty the argument too.
    const std::string error = mLoginClient->Logout(token);
    mToken.clear();
    mLoginResult = LoginResult();
    return error;
}

std::string cAccountManager::CreateAccount(const std::string& displayName, const std::string& password,
                                           const std::string& email)
{
    // Stored before the client answers, so the name stays even when the request fails.
    mUserName = displayName;
    return mLoginClient->CreateAccount(displayName, password, email);
}

std::string cAccountManager::RecoverPassword(const std::string& displayName, const std::string& email)
{
    return mLoginClient->RecoverPassword(displayName, email);
}

std::string cAccountManager::TokenPurpose(const std::string& token)
{
    return mLoginClient->RequestToken(token);
}

void cAccountManager::Update(float /*dt*/)
{
    if (mLoginClient != nullptr)
        mLoginClient->Update();
}

void cAccountManager::ApplyDebugRandomData(const char* buildFlavor, bool requested)
{
    if (!requested || buildFlavor == nullptr || std::strcmp(buildFlavor, "release") == 0)
        return;
    std::srand(unsigned(std::time(nullptr)));
    char offline[48];
    const int first = std::rand();
    const int second = std::rand();
    std::snprintf(offline, sizeof(offline), "FU_%i%i", first, second);
    mOfflineUserID = offline;
    LogPrintf(LogLevel_Normal, LogChannel_General, "[debug_random_data] Setting mOfflineUserID to: %s", offline);
    std::string name;
    // The remainders run from 0 to 26 and words may repeat; draws of 29, 0 and 26 give
    // "CharlieAlfaDash".
    for (int word = 0; word < 3; ++word)
        name += kRandomWords[std::rand() % kRandomWordCount];
    mUserName = name;
    mLoginResult.userName = name;
    LogPrintf(LogLevel_Normal, LogChannel_General, "[debug_random_data] Setting username to: %s", name.c_str());
    // From here HasAuthToken() answers true without a login. The login result gets the same token,
    // but its userID is left alone, so GetUserID() does not return the made-up id in a network
    // game.
    mToken = "PlaceholderSampleAuthKey";
    mLoginResult.token = mToken;
}
