// The game's side of the online services: the agreements file it reads at construction and writes on every
// change, the store platform and the online client it makes from the player's consent, and the login
// results it takes every frame, retrying failed logins with a growing delay.

#include "gamelib/game.h"

#include "gamelib/agreements_document.h"
#include "gameservicelib/account_manager.h"
#include "gameservicelib/protected_token.h"
#include "mureonline/http_client.h"
#include "mureonline/mure_online.h"
#include "mureonline/online_events.h"
#include "mureonline/online_service_settings.h"
#include "mureonline/steam_distribution_platform.h"
#include "mureonline/stub_distribution_platform.h"
#include "mureonline/system_info.h"
#include "networklib/network_manager.h"
#include "systemlib/build_info.h"
#include "systemlib/ini_text.h"
#include "systemlib/persistent_storage.h"
#include "systemlib/profiler.h"
#include "systemlib/standard_paths.h"
#include "util/logger.h"
#include "platform/steam/steam_client.h"
#include "zarn/launch_options.h"
#include "zarn/net_id.h"
#include "zarn/system_event_dispatcher.h"
#include "zarn_sys/file_system.h"
#include "zarn_sys/stream.h"

#include <algorithm>
#include <cstdio>
#include <vector>

namespace
{

// Larger than any agreements file this program writes; a bigger one is not ours to rewrite.
constexpr int64_t kMaxAgreementsBytes = 1 << 20;
constexpr const char* kDevTokenPath = "../data_dev/metrics_dev_jwt.txt";
constexpr const char* kTokenKeyPath = "AGREEMENTS:login_token.key";

// The text is passed as an argument and not as the format, so a percent sign in it is printed as
// it is.
void OnlineLog(const char* text)
{
    LogPrintf(LogLevel_Normal, LogChannel_RawText, "%s\n", text);
}

// The key lives beside the agreements file, private to the user.
TokenProtector MakeTokenProtector()
{
    std::string keyPath;
    if (!zarn::GetFullPath(kTokenKeyPath, keyPath))
        keyPath.clear();
    return TokenProtector(keyPath);
}

// A version of -1 marks a development build; InitializeOnline reads the developer's token file in
// no other build.
bool IsDevelopmentBuild()
{
    return BuildInfo::GetAppVersion() == -1;
}

// The developer's token file, read from the working folder, without the blank lines and spaces an editor
// leaves around it; false when there is no such file.
bool ReadDevToken(std::string& token)
{
    // Emptied first, so the caller never keeps an older token when the file is missing.
    token.clear();
    std::FILE* file = std::fopen(kDevTokenPath, "rb");
    if (file == nullptr)
        return false;
    char buffer[4096];
    size_t got = 0;
    while ((got = std::fread(buffer, 1, sizeof(buffer), file)) > 0)
        token.append(buffer, got);
    std::fclose(file);
    const char* blanks = " \t\r\n\v\f";
    // For "\n abc \r\n" the first kept position is 2 and the last is 4, so 4 - 2 + 1 = 3
    // characters remain, "abc". A file of blanks alone gives an empty token and still counts as
    // found.
    const size_t first = token.find_first_not_of(blanks);
    token =
        first == std::string::npos ? std::string() : token.substr(first, token.find_last_not_of(blanks) - first + 1);
    return true;
}

} // namespace

// Fills the agreements document from disk. A missing file is the normal first run and leaves the
// damaged flag alone; a file that exists but cannot be opened, read whole or parsed sets it, and
// from then on SaveAgreements refuses to write.
void cGame::ReadAgreements()
{
    if (!zarn::FileExists(agreements::kPath))
        return;
    zarn::StreamPtr stream = zarn::OpenReadStream(agreements::kPath, true);
    // A stream that did not open gets the length -1, which fails the range test below and so ends
    // in the damaged case without a branch of its own.
    const int64_t length = stream != nullptr ? stream->GetLength() : -1;
    std::string text;
    bool readWhole = length >= 0 && length <= kMaxAgreementsBytes;
    if (readWhole && length > 0)
    {
        text.resize(static_cast<size_t>(length));
        int64_t done = 0;
        while (done < length)
        {
            // One read may return fewer bytes than asked for, so the loop goes on from where the
            // last one ended. Zero or a negative result stops it, and done then falls short of
            // length, which marks the file as not read whole.
            const int64_t got = stream->Read(text.data() + done, static_cast<uint64_t>(length - done));
            if (got <= 0)
                break;
            done += got;
        }
        readWhole = done == length;
    }
    stream.reset();
    // The order of the tests matters: the text is parsed only after it was read completely and
    // found well formed.
    if (readWhole && IsWellFormedIniText(text.data(), text.size()) &&
        mAgreementsIni.LoadData(text.data(), text.size()) >= 0)
        return;
    // Drops whatever a failed load may have put in the document, so that no half-read consent or
    // token is used in this run.
    mAgreementsIni.Reset();
    mAgreementsDamaged = true;
    LogPrintf(LogLevel_Normal, LogChannel_General, "Unable to load agreements ini,\n");
}

// Writes the whole document, not single values, so changes made earlier in memory go out with the
// next successful save. True means the file was written.
bool cGame::SaveAgreements()
{
    if (mAgreementsDamaged)
    {
        // What this run could not read would be lost with the rewrite.
        LogPrintf(LogLevel_Warning, LogChannel_General, "Agreements file '%s' was not readable; it is left unchanged",
                  agreements::kPath);
        return false;
    }
    std::string text;
    if (mAgreementsIni.Save(text, false) < 0)
        return false;
    return PersistentStorage::WriteFileViaTemp(agreements::kPath, text.data(), static_cast<uint32_t>(text.size()),
                                               nullptr, 0, 0);
}

// The member and the document take the new value even when the file cannot be written; the choice
// then holds for this run only.
void cGame::SetOnlineEnabled(bool enabled)
{
    mOnlineEnabled = enabled;
    mAgreementsIni.SetValue(agreements::kConsentSection, agreements::kConsentKey, enabled ? "true" : "false");
    SaveAgreements();
}

// Gives the login token in the clear, or an empty string when there is none to use. It may also
// change the document, by sealing a clear token or deleting one that does not open, but it does
// not save; the caller's next save makes that lasting.
std::string cGame::ReadCachedToken()
{
    const char* stored = mAgreementsIni.GetValue(agreements::kMetricsSection, agreements::kCachedTokenKey, "");
    const std::string value = stored != nullptr ? stored : "";
    if (value.empty())
        return value;
    // If sealing fails, StoreCachedToken deletes the entry, yet the clear value is still returned
    // and serves this run.
    if (!TokenProtector::IsSealed(value))
    {
        // Written in the clear by an earlier build: used, and sealed in the document from now on.
        StoreCachedToken(value);
        return value;
    }
    std::string token;
    if (MakeTokenProtector().Open(value, token))
        return token;
    LogPrintf(LogLevel_Warning, LogChannel_General,
              "The cached login token cannot be opened with this user's key; it is dropped");
    mAgreementsIni.Delete(agreements::kMetricsSection, agreements::kCachedTokenKey, true);
    return std::string();
}

// Changes the document in memory only, so a caller that wants the token on disk must call
// SaveAgreements afterwards. An empty token removes the entry.
void cGame::StoreCachedToken(const std::string& token)
{
    std::string sealed;
    if (!token.empty() && MakeTokenProtector().Seal(token, sealed))
    {
        mAgreementsIni.SetValue(agreements::kMetricsSection, agreements::kCachedTokenKey, sealed.c_str());
        return;
    }
    if (!token.empty())
        LogPrintf(LogLevel_Warning, LogChannel_General, "The login token is not cached: it cannot be stored protected");
    // Reached for an empty token and for one that could not be sealed. Deleting in both cases
    // keeps an older token from outliving the one that should have replaced it.
    mAgreementsIni.Delete(agreements::kMetricsSection, agreements::kCachedTokenKey, true);
}

// Builds the platform and then the online client on top of it, once per game object: both pointers
// must still be null. ReadAgreements has to come first, since consent and the cached token are
// taken from the document.
void cGame::InitializeOnline()
{
    if (!ZARN_ASSERT(mMureOnline == nullptr) || !ZARN_ASSERT(mDistributionPlatform == nullptr))
        return;

    // Read before SetOnlineEnabled is called below, because the save in there also writes out a
    // token that was just sealed or dropped.
    const std::string cachedToken = ReadCachedToken();
    const char* consentText = mAgreementsIni.GetValue(agreements::kConsentSection, agreements::kConsentKey, nullptr);
    // A fresh install has no file and runs online; a file this run could not read gives no consent.
    const bool consent = consentText != nullptr ? agreements::ReadConsent(consentText) == agreements::Consent::Given
                                                : !mAgreementsDamaged;
    // The player's own choice, kept under their platform id, may say no where the game-wide one says yes:
    // metrics then stay off for the run.
    const bool userConsent = cAccountManager::ReadDataCollectionSetting(
        &mAgreementsIni, NetID::FromSteamID(steam::GetUserSteamID()).ToString());

    const char* store = "Dev";
    if (zarn::HasLaunchOption("disableonline") || !consent)
    {
        SetOnlineEnabled(false);
        LogPrintf(LogLevel_Normal, LogChannel_General, "MureOnline disabled\n");
    }
    else
    {
        SetOnlineEnabled(true);
        mDistributionPlatform = new SteamDistributionPlatform();
        store = "Steam";
    }

    // Reached with no platform when online play is off. The stub takes its place, so the client is
    // created either way and the later code can rely on it.
    if (mDistributionPlatform == nullptr)
    {
        LogPrintf(LogLevel_Normal, LogChannel_General, "Creating StubDistributionPlatform\n");
        std::string devToken;
        if (IsDevelopmentBuild() && ReadDevToken(devToken))
            mDistributionPlatform = new StubDistributionPlatform(StandardPaths::GetComputerName(), devToken);
        else
            mDistributionPlatform = new StubDistributionPlatform();
        store = "Dev";
    }

    {
        const SystemInfo systemInfo;
        mMureOnline = new MureOnline(BuildInfo::GetProductName(), BuildInfo::GetAppVersion(),
                                     systemInfo.GetOperatingSystem().c_str(), store, "release", mDistributionPlatform,
                                     &OnlineLog);
        if (gNetworkManager != nullptr)
            gNetworkManager->SetOnlineClient(mMureOnline);
    }

    // Only an enabled client gets the login listener, which stores the new token. The object is
    // handed over as a plain pointer, so it must outlive the registration.
    if (mOnlineEnabled)
    {
        LogPrintf(LogLevel_Normal, LogChannel_General, "Registering MureOnline Login event\n");
        mMureOnline->AddListener(MureOnline::EventType_Login, &cGame::OnMureOnlineLoginThunk, this);
    }

    if (mMureOnline != nullptr)
    {
        std::string systemJson;
        {
            ZARN_PROFILE_SCOPE("SYS INFO");
            systemJson = SystemInfo().ToJson();
        }
        // Metrics need both the game-wide choice and the player's own. With the first given and
        // the second refused, the client still logs in through its platform's listener but no
        // metrics are created.
        if (mOnlineEnabled && userConsent)
        {
            ZARN_PROFILE_SCOPE("ENABLE_METRICS");
            mMureOnline->SetCachedJWT(cachedToken);
            const std::string collector = GetOnlineServiceAddress(OnlineService::MetricsCollector);
            // An empty collector address stays empty; appending the path to it would give
            // "/write", which names no host.
            mMureOnline->CreateMetrics(collector.empty() ? std::string() : collector + "/write");
            mMureOnline->SendSystemInfo(systemJson);
        }
    }
    LogPrintf(LogLevel_Normal, LogChannel_General, "MureOnline Init done.\n");
}

// Bridges the client's plain function pointer to the member function. The type is tested before
// the cast, since only a login event may be treated as Event_Login.
void cGame::OnMureOnlineLoginThunk(void* game, const MureOnline::Event& event)
{
    if (game != nullptr && event.mType == MureOnline::EventType_Login)
        static_cast<cGame*>(game)->OnMureOnlineLogin(static_cast<const MureOnline::Event_Login&>(event));
}

// Keeps the token of a successful login for the next run: sealed into the document first, then
// saved, as storing alone does not touch the file. A failed login leaves the cached token as it
// was.
void cGame::OnMureOnlineLogin(const MureOnline::Event_Login& event)
{
    if (!event.mSuccess || mMureOnline == nullptr)
        return;
    StoreCachedToken(mMureOnline->GetAnalyticsJWT());
    SaveAgreements();
}

// Runs once per frame and needs InitializeOnline to have made the client, which is used here
// without a null test. Events are handled first, then finished HTTP requests, and the retry
// countdown comes last. The events handed out by Update belong to this method, which deletes each
// after handling it.
void cGame::UpdateOnline(float dt)
{
    std::vector<MureOnline::Event*> events;
    mMureOnline->Update(events);
    for (MureOnline::Event* posted : events)
    {
        if (posted->mType == MureOnline::EventType_Login)
        {
            const auto* event = static_cast<const MureOnline::Event_Login*>(posted);
            if (event->mSuccess)
            {
                // A success puts the delay back to its first value, so a later failure starts with
                // a short wait again.
                mLoginRetryDelay = kFirstLoginRetryDelay;
                LogPrintf(LogLevel_Normal, LogChannel_General, "Login complete.\n");
                const std::string userID = mMureOnline->IsLoggedIn() ? mMureOnline->GetUserID() : "ANONYMOUS";
                if (mSystemEventDispatcher != nullptr)
                    mSystemEventDispatcher->Dispatch(LoginSystemEvent(userID, true));
            }
            else
            {
                // Stays null for an ordinary failure. The two errors given a message concern
                // credentials supplied at startup, which another attempt would only send again.
                const char* message = nullptr;
                if (event->mError.find("E_INVALID_AUTH_TICKET") != std::string::npos)
                    message = "[MUREONLINE] (Game): Epic Login failed, invalid auth ticket was provided on startup.\n";
                else if (event->mError.find("E_INVALID_ID_TOKEN") != std::string::npos)
                    message = "[MUREONLINE] (Game): Epic Login failed, invalid id token was provided on startup.\n";
                if (message != nullptr)
                {
                    LogPrintf(LogLevel_Normal, LogChannel_General, "%s", message);
                    LogPrintf(LogLevel_Normal, LogChannel_General, "%s\n", event->mError.c_str());
                    if (mMureOnline->HasAnalyticsJWT())
                        LogPrintf(LogLevel_Normal, LogChannel_General,
                                  "[MUREONLINE] (Game): Cached JWT is available, metrics can "
                                  "still be sent if enabled.\n");
                    else
                    {
                        LogPrintf(LogLevel_Normal, LogChannel_General,
                                  "[MUREONLINE] (Game): No cached JWT, so disabling metrics for this session.\n");
                        mMureOnline->DestroyMetrics();
                    }
                    // Zero means that no retry is pending, so the countdown below does nothing
                    // after a refused credential.
                    mLoginRetryTimer = 0.0f;
                }
                else
                {
                    // The current delay is used first and doubled afterwards: a first delay of d
                    // gives waits of d, 2d, 4d and so on, up to the maximum.
                    mLoginRetryTimer = mLoginRetryDelay;
                    mLoginRetryDelay = std::min(2.0f * mLoginRetryDelay, kMaxLoginRetryDelay);
                }
            }
        }
        delete posted;
    }
    mMureOnline->GetHttpClient()->DispatchCompleted();

    if (mLoginRetryTimer > 0.0f)
    {
        // With 2.0 seconds left and frames of 0.5, three frames bring the timer to 0.5 and the
        // fourth starts the login. The timer is cleared before the call, so one failure leads to
        // one new attempt.
        if (dt >= mLoginRetryTimer)
        {
            mLoginRetryTimer = 0.0f;
            mMureOnline->EnsureLoggedIn();
        }
        else
            mLoginRetryTimer -= dt;
    }
}
