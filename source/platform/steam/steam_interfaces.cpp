#include "platform/steam/steam_interfaces.h"

#include "platform/steam/broker_link.h"
#include "platform/steam/standalone_state.h"
#include "platform/steam/steam_client.h"
#include "platform/steam/steam_standalone.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <sys/stat.h>

namespace steam::internal
{

StandaloneClient& Client()
{
    static StandaloneClient sClient;
    return sClient;
}

std::recursive_mutex& SharedLock()
{
    static std::recursive_mutex sLock;
    return sLock;
}

bool Fails(const char* call)
{
    return Client().failing.count(call) != 0;
}

int32_t ResultOf(const char* call)
{
    const auto found = Client().results.find(call);
    return found != Client().results.end() ? found->second : k_EResultOK;
}

bool IsUnanswered(const char* call)
{
    return Client().unanswered.count(call) != 0;
}

std::atomic<bool>& NetworkingServed()
{
    static std::atomic<bool> sServed{false};
    return sServed;
}

void Journal(const std::string& line)
{
    std::lock_guard<std::recursive_mutex> lock(SharedLock());
    StandaloneClient& client = Client();
    client.journal.push_back(line);
    if (client.journalPath.empty())
        return;
    if (FILE* file = std::fopen(client.journalPath.c_str(), "a"))
    {
        std::fprintf(file, "%s\n", line.c_str());
        std::fclose(file);
    }
}

} // namespace steam::internal

namespace
{

using namespace steam;
using steam::internal::Board;
using steam::internal::Client;
using steam::internal::Fails;
using steam::internal::Journal;
using steam::internal::ResultOf;
using steam::internal::SharedLock;
using steam::internal::StandaloneClient;
using steam::internal::WorkshopEntry;

// Posts the answer to a call as the fixture says: never, with the input/output failure flag, or normally.
template <typename Record>
SteamAPICall_t Answer(const char* call, const Record& record, std::function<void(Record&)> apply = {})
{
    const SteamAPICall_t handle = NewCallHandle();
    const StandaloneClient& client = Client();
    if (client.unanswered.count(call) != 0)
        return handle;
    std::function<void(void*)> applyBytes;
    if (apply)
        applyBytes = [apply](void* bytes) {
            Record filled;
            std::memcpy(&filled, bytes, sizeof(filled));
            apply(filled);
            std::memcpy(bytes, &filled, sizeof(filled));
        };
    PostCallResult(handle, &record, sizeof(record), client.ioFailing.count(call) != 0, client.callDelay,
                   std::move(applyBytes));
    return handle;
}

WorkshopEntry* FindItem(PublishedFileId_t id)
{
    for (WorkshopEntry& entry : Client().workshop)
        if (entry.id == id)
            return &entry;
    return nullptr;
}

Board* FindBoard(SteamLeaderboard_t handle)
{
    for (Board& board : Client().boards)
        if (board.handle == handle)
            return &board;
    return nullptr;
}

void CopyText(char* target, size_t capacity, const std::string& text)
{
    const size_t length = std::min(text.size(), capacity - 1);
    std::memcpy(target, text.data(), length);
    target[length] = '\0';
}

bool IsFile(const char* path)
{
    struct stat info;
    return path != nullptr && stat(path, &info) == 0 && S_ISREG(info.st_mode);
}

bool IsFolder(const char* path)
{
    struct stat info;
    return path != nullptr && stat(path, &info) == 0 && S_ISDIR(info.st_mode);
}

internal::Update* FindUpdate(UGCUpdateHandle_t handle)
{
    auto& updates = Client().updates;
    const auto found = updates.find(handle);
    return found != updates.end() ? &found->second : nullptr;
}

ISteamClient sClientInterface;
ISteamUser sUserInterface;
ISteamUtils sUtilsInterface;
ISteamFriends sFriendsInterface;
ISteamUserStats sUserStatsInterface;
ISteamUGC sUGCInterface;
ISteamApps sAppsInterface;
ISteamRemoteStorage sRemoteStorageInterface;
ISteamMatchmaking sMatchmakingInterface;
ISteamNetworkingMessages sNetworkingMessagesInterface;
ISteamNetworkingUtils sNetworkingUtilsInterface;

template <typename Interface> Interface* Accessor(const char* version)
{
    std::lock_guard<std::recursive_mutex> lock(SharedLock());
    static Interface* sCached = nullptr;
    static uint32_t sGeneration = 0;
    if (sGeneration != Client().generation)
    {
        sCached = static_cast<Interface*>(GetInterface(version));
        sGeneration = Client().generation;
    }
    return sCached;
}

} // namespace

namespace steam
{

void* GetInterface(const char* version)
{
    if (!Client().running || version == nullptr)
        return nullptr;
    const struct
    {
        const char* version;
        void* object;
    } served[] = {
        {"SteamClient020", &sClientInterface},
        {"SteamUser021", &sUserInterface},
        {"SteamUtils010", &sUtilsInterface},
        {"SteamFriends017", &sFriendsInterface},
        {"STEAMUSERSTATS_INTERFACE_VERSION012", &sUserStatsInterface},
        {"STEAMUGC_INTERFACE_VERSION016", &sUGCInterface},
        {"STEAMAPPS_INTERFACE_VERSION008", &sAppsInterface},
        {"STEAMREMOTESTORAGE_INTERFACE_VERSION016", &sRemoteStorageInterface},
        {"SteamMatchMaking009", &sMatchmakingInterface},
        {"SteamNetworkingMessages002", &sNetworkingMessagesInterface},
        {"SteamNetworkingUtils004", &sNetworkingUtilsInterface},
    };
    for (const auto& entry : served)
        if (std::strcmp(entry.version, version) == 0)
            return entry.object;
    return nullptr;
}

void* GetGameServerInterface(const char* /*version*/)
{
    return nullptr;
}

ISteamClient* SteamClient()
{
    return Accessor<ISteamClient>("SteamClient020");
}
ISteamUser* SteamUser()
{
    // A client without a valid user serves no user interface.
    ISteamUser* user = Accessor<ISteamUser>("SteamUser021");
    return user != nullptr && Client().userId != 0 ? user : nullptr;
}
ISteamUtils* SteamUtils()
{
    return Accessor<ISteamUtils>("SteamUtils010");
}
ISteamFriends* SteamFriends()
{
    // Lobby membership is asked from the network thread too.
    return internal::NetworkingServed().load() ? &sFriendsInterface : nullptr;
}
ISteamUserStats* SteamUserStats()
{
    return Accessor<ISteamUserStats>("STEAMUSERSTATS_INTERFACE_VERSION012");
}
ISteamUGC* SteamUGC()
{
    return Accessor<ISteamUGC>("STEAMUGC_INTERFACE_VERSION016");
}
ISteamRemoteStorage* SteamRemoteStorage()
{
    // Remote storage belongs to the signed-in user, as the user interface does.
    ISteamRemoteStorage* storage = Accessor<ISteamRemoteStorage>("STEAMREMOTESTORAGE_INTERFACE_VERSION016");
    return storage != nullptr && Client().userId != 0 ? storage : nullptr;
}
ISteamApps* SteamApps()
{
    return Accessor<ISteamApps>("STEAMAPPS_INTERFACE_VERSION008");
}
ISteamMatchmaking* SteamMatchmaking()
{
    return Accessor<ISteamMatchmaking>("SteamMatchMaking009");
}
ISteamNetworkingMessages* SteamNetworkingMessages()
{
    return internal::NetworkingServed().load() ? &sNetworkingMessagesInterface : nullptr;
}
ISteamNetworkingUtils* SteamNetworkingUtils()
{
    constexpr const char* kVersion = "SteamNetworkingUtils004";
    void* utils = GetInterface(kVersion);
    if (utils == nullptr)
        utils = GetGameServerInterface(kVersion);
    return static_cast<ISteamNetworkingUtils*>(utils);
}

void ISteamClient::SetWarningMessageHook(WarningMessageHook_t hook)
{
    Client().warningHook = hook;
}

uint64_t ISteamUser::GetSteamID()
{
    return Client().userId;
}

bool ISteamUser::BLoggedOn()
{
    if (Client().loggedOff)
        return false;
    // Without a broker the user plays alone and stays signed in; a broker lost on the way signs the user out.
    const std::shared_ptr<internal::BrokerLink> link = internal::NetworkLink();
    return link == nullptr || link->IsConnected();
}

AppId_t ISteamUtils::GetAppID()
{
    return Client().appId;
}

void ISteamFriends::ActivateGameOverlayToWebPage(const char* url, int32_t /*mode*/)
{
    Journal(std::string("overlay ") + (url != nullptr ? url : ""));
}

bool ISteamApps::GetCurrentBetaName(char* name, int32_t size)
{
    return size > 0 && steam::GetCurrentBetaName(name, size_t(size));
}

// ---- user statistics, achievements, leaderboards

bool ISteamUserStats::RequestCurrentStats()
{
    return !Fails("RequestCurrentStats");
}

bool ISteamUserStats::SetAchievement(const char* name)
{
    StandaloneClient& client = Client();
    if (name == nullptr || name[0] == '\0' || Fails("SetAchievement"))
        return false;
    if (client.restrictAchievements && client.knownAchievements.count(name) == 0)
        return false;
    if (client.achieved.insert(name).second)
        client.achievedSinceStore.push_back(name);
    return true;
}

bool ISteamUserStats::GetAchievement(const char* name, bool* achieved)
{
    if (name == nullptr || achieved == nullptr)
        return false;
    const StandaloneClient& client = Client();
    if (client.restrictAchievements && client.knownAchievements.count(name) == 0)
        return false;
    *achieved = client.achieved.count(name) != 0;
    return true;
}

bool ISteamUserStats::StoreStats()
{
    StandaloneClient& client = Client();
    if (Fails("StoreStats"))
        return false;
    std::string line = "stats_stored";
    for (const auto& [name, value] : client.stats)
    {
        char text[64];
        std::snprintf(text, sizeof(text), "=%g", double(value));
        line += " " + name + text;
    }
    Journal(line);
    for (const std::string& name : client.achievedSinceStore)
    {
        Journal("achievement_stored " + name);
        UserAchievementStored_t record{};
        record.gameId = client.appId;
        CopyText(record.achievementName, sizeof(record.achievementName), name);
        PostCallbackRecord(record, client.callDelay);
    }
    client.achievedSinceStore.clear();
    return true;
}

bool ISteamUserStats::SetStat(const char* name, float value)
{
    if (name == nullptr || name[0] == '\0')
        return false;
    Client().stats[name] = value;
    return true;
}

bool ISteamUserStats::GetStat(const char* name, float* value)
{
    if (name == nullptr || value == nullptr)
        return false;
    const auto& stats = Client().stats;
    const auto found = stats.find(name);
    if (found == stats.end())
        return false;
    *value = found->second;
    return true;
}

SteamAPICall_t ISteamUserStats::FindOrCreateLeaderboard(const char* name, ELeaderboardSortMethod /*sort*/,
                                                        ELeaderboardDisplayType /*display*/)
{
    // The client refuses names longer than its 128-byte field.
    if (name == nullptr || name[0] == '\0' || std::strlen(name) > 127 || Fails("FindOrCreateLeaderboard"))
        return k_uAPICallInvalid;
    const std::string boardName = name;
    LeaderboardFindResult_t record{};
    return Answer<LeaderboardFindResult_t>("FindOrCreateLeaderboard", record, [boardName](auto& answer) {
        StandaloneClient& client = Client();
        Board* board = nullptr;
        for (Board& known : client.boards)
            if (known.name == boardName)
                board = &known;
        if (board == nullptr)
        {
            if (ResultOf("FindOrCreateLeaderboard") != k_EResultOK)
                return;
            client.boards.push_back(Board{client.nextBoard++, boardName, {}});
            board = &client.boards.back();
            Journal("leaderboard_created " + boardName);
        }
        answer.leaderboard = board->handle;
        answer.leaderboardFound = 1;
    });
}

SteamAPICall_t ISteamUserStats::UploadLeaderboardScore(SteamLeaderboard_t leaderboard,
                                                       ELeaderboardUploadScoreMethod method, int32_t score,
                                                       const int32_t* /*details*/, int32_t detailCount)
{
    if (FindBoard(leaderboard) == nullptr || detailCount < 0 || detailCount > 64 || Fails("UploadLeaderboardScore"))
        return k_uAPICallInvalid;
    LeaderboardScoreUploaded_t record{};
    record.leaderboard = leaderboard;
    record.score = score;
    return Answer<LeaderboardScoreUploaded_t>(
        "UploadLeaderboardScore", record, [leaderboard, method, score](auto& answer) {
            Board* board = FindBoard(leaderboard);
            if (board == nullptr || ResultOf("UploadLeaderboardScore") != k_EResultOK)
                return;
            const uint64_t user = Client().userId;
            auto own = std::find_if(board->entries.begin(), board->entries.end(),
                                    [&](const auto& entry) { return entry.steamId == user; });
            if (own == board->entries.end())
            {
                board->entries.push_back({user, score});
                answer.scoreChanged = 1;
            }
            else if (method == k_ELeaderboardUploadScoreMethodForceUpdate || score > own->score)
            {
                answer.scoreChanged = own->score != score;
                own->score = score;
            }
            int32_t best = score;
            for (const auto& entry : board->entries)
                if (entry.steamId == user)
                    best = entry.score;
            answer.success = 1;
            Journal("score_uploaded " + board->name + " " + std::to_string(score) + " best=" + std::to_string(best));
        });
}

SteamAPICall_t ISteamUserStats::DownloadLeaderboardEntries(SteamLeaderboard_t leaderboard,
                                                           ELeaderboardDataRequest /*request*/,
                                                           int32_t /*rangeStart*/, int32_t /*rangeEnd*/)
{
    if (FindBoard(leaderboard) == nullptr || Fails("DownloadLeaderboardEntries"))
        return k_uAPICallInvalid;
    LeaderboardScoresDownloaded_t record{};
    record.leaderboard = leaderboard;
    // A friends request ignores the range: the standalone user's friends are the fixture's entries.
    return Answer<LeaderboardScoresDownloaded_t>("DownloadLeaderboardEntries", record, [leaderboard](auto& answer) {
        Board* board = FindBoard(leaderboard);
        if (board == nullptr)
            return;
        std::vector<internal::BoardEntry> sorted = board->entries;
        std::stable_sort(sorted.begin(), sorted.end(), [](const auto& a, const auto& b) { return a.score > b.score; });
        std::vector<LeaderboardEntry_t> entries;
        for (size_t i = 0; i < sorted.size(); ++i)
            entries.push_back(LeaderboardEntry_t{sorted[i].steamId, int32_t(i + 1), sorted[i].score, 0, 0});
        StandaloneClient& client = Client();
        answer.entries = client.nextDownload++;
        answer.entryCount = int32_t(entries.size());
        client.downloads[answer.entries] = std::move(entries);
    });
}

bool ISteamUserStats::GetDownloadedLeaderboardEntry(SteamLeaderboardEntries_t entries, int32_t index,
                                                    LeaderboardEntry_t* entry, int32_t* /*details*/,
                                                    int32_t /*detailsMax*/)
{
    const auto& downloads = Client().downloads;
    const auto found = downloads.find(entries);
    if (entry == nullptr || found == downloads.end() || index < 0 || size_t(index) >= found->second.size())
        return false;
    *entry = found->second[size_t(index)];
    return true;
}

// ---- workshop

uint32_t ISteamUGC::GetNumSubscribedItems()
{
    return uint32_t(std::count_if(Client().workshop.begin(), Client().workshop.end(),
                                  [](const WorkshopEntry& entry) { return entry.subscribed; }));
}

uint32_t ISteamUGC::GetSubscribedItems(PublishedFileId_t* ids, uint32_t maxEntries)
{
    uint32_t written = 0;
    for (const WorkshopEntry& entry : Client().workshop)
        if (entry.subscribed && ids != nullptr && written < maxEntries)
            ids[written++] = entry.id;
    return written;
}

UGCQueryHandle_t ISteamUGC::CreateQueryUGCDetailsRequest(const PublishedFileId_t* ids, uint32_t count)
{
    // The client takes at most 50 ids a page.
    if (ids == nullptr || count == 0 || count > 50 || Fails("CreateQueryUGCDetailsRequest"))
        return k_UGCQueryHandleInvalid;
    StandaloneClient& client = Client();
    const UGCQueryHandle_t handle = client.nextQuery++;
    client.queries[handle].ids.assign(ids, ids + count);
    return handle;
}

UGCQueryHandle_t ISteamUGC::CreateQueryAllUGCRequest(EUGCQuery /*query*/, EUGCMatchingUGCType /*matching*/,
                                                     AppId_t /*creatorApp*/, AppId_t consumerApp, uint32_t page)
{
    if (page == 0 || Fails("CreateQueryAllUGCRequest"))
        return k_UGCQueryHandleInvalid;
    std::vector<const WorkshopEntry*> ranked;
    for (const WorkshopEntry& entry : Client().workshop)
        if (entry.appId == consumerApp)
            ranked.push_back(&entry);
    std::stable_sort(ranked.begin(), ranked.end(),
                     [](const WorkshopEntry* a, const WorkshopEntry* b) { return a->votes > b->votes; });
    StandaloneClient& client = Client();
    const UGCQueryHandle_t handle = client.nextQuery++;
    std::vector<PublishedFileId_t>& ids = client.queries[handle].ids;
    const size_t first = size_t(page - 1) * 50;
    for (size_t i = first; i < ranked.size() && i < first + 50; ++i)
        ids.push_back(ranked[i]->id);
    return handle;
}

SteamAPICall_t ISteamUGC::SendQueryUGCRequest(UGCQueryHandle_t query)
{
    if (Client().queries.count(query) == 0 || Fails("SendQueryUGCRequest"))
        return k_uAPICallInvalid;
    SteamUGCQueryCompleted_t record{};
    record.queryHandle = query;
    record.result = ResultOf("SendQueryUGCRequest");
    return Answer<SteamUGCQueryCompleted_t>("SendQueryUGCRequest", record, [query](auto& answer) {
        auto& queries = Client().queries;
        const auto found = queries.find(query);
        if (found == queries.end())
            return;
        found->second.answered = true;
        found->second.results.clear();
        for (PublishedFileId_t id : found->second.ids)
            if (FindItem(id) != nullptr)
                found->second.results.push_back(id);
        answer.numResultsReturned = uint32_t(found->second.results.size());
        answer.totalMatchingResults = answer.numResultsReturned;
    });
}

bool ISteamUGC::GetQueryUGCResult(UGCQueryHandle_t query, uint32_t index, SteamUGCDetails_t* details)
{
    const auto& queries = Client().queries;
    const auto found = queries.find(query);
    if (details == nullptr || found == queries.end() || !found->second.answered ||
        index >= found->second.results.size())
        return false;
    const WorkshopEntry* item = FindItem(found->second.results[index]);
    if (item == nullptr)
        return false;
    *details = SteamUGCDetails_t{};
    details->publishedFileId = item->id;
    details->result = k_EResultOK;
    details->creatorAppId = item->appId;
    details->consumerAppId = item->appId;
    CopyText(details->title, sizeof(details->title), item->title);
    CopyText(details->description, sizeof(details->description), item->description);
    details->fileSize = item->fileSize;
    return true;
}

uint32_t ISteamUGC::GetQueryUGCNumAdditionalPreviews(UGCQueryHandle_t query, uint32_t index)
{
    const auto& queries = Client().queries;
    const auto found = queries.find(query);
    if (found == queries.end() || !found->second.answered || index >= found->second.results.size())
        return 0;
    const WorkshopEntry* item = FindItem(found->second.results[index]);
    return item != nullptr ? item->previews : 0;
}

bool ISteamUGC::ReleaseQueryUGCRequest(UGCQueryHandle_t query)
{
    return Client().queries.erase(query) != 0;
}

SteamAPICall_t ISteamUGC::CreateItem(AppId_t consumerApp, EWorkshopFileType /*type*/)
{
    if (consumerApp != Client().appId || Fails("CreateItem"))
        return k_uAPICallInvalid;
    CreateItemResult_t record{};
    record.result = ResultOf("CreateItem");
    record.userNeedsToAcceptWorkshopLegalAgreement = Client().legalAgreement;
    return Answer<CreateItemResult_t>("CreateItem", record, [consumerApp](auto& answer) {
        if (answer.result != k_EResultOK)
            return;
        std::lock_guard<std::recursive_mutex> lock(SharedLock());
        StandaloneClient& client = Client();
        WorkshopEntry entry;
        entry.id = client.nextItemId++;
        entry.appId = consumerApp;
        client.workshop.push_back(entry);
        answer.publishedFileId = entry.id;
    });
}

UGCUpdateHandle_t ISteamUGC::StartItemUpdate(AppId_t consumerApp, PublishedFileId_t item)
{
    if (consumerApp != Client().appId || FindItem(item) == nullptr || Fails("StartItemUpdate"))
        return k_UGCUpdateHandleInvalid;
    StandaloneClient& client = Client();
    const UGCUpdateHandle_t handle = client.nextUpdate++;
    client.updates[handle].item = item;
    return handle;
}

bool ISteamUGC::SetItemTitle(UGCUpdateHandle_t update, const char* title)
{
    internal::Update* pending = FindUpdate(update);
    if (pending == nullptr || pending->submitted || title == nullptr || std::strlen(title) > 128 ||
        Fails("SetItemTitle"))
        return false;
    pending->title = title;
    return true;
}

bool ISteamUGC::SetItemDescription(UGCUpdateHandle_t update, const char* description)
{
    internal::Update* pending = FindUpdate(update);
    if (pending == nullptr || pending->submitted || description == nullptr || std::strlen(description) > 7999 ||
        Fails("SetItemDescription"))
        return false;
    pending->description = description;
    return true;
}

bool ISteamUGC::SetItemPreview(UGCUpdateHandle_t update, const char* previewFile)
{
    internal::Update* pending = FindUpdate(update);
    if (pending == nullptr || pending->submitted || !IsFile(previewFile) || Fails("SetItemPreview"))
        return false;
    pending->preview = previewFile;
    return true;
}

bool ISteamUGC::SetItemContent(UGCUpdateHandle_t update, const char* contentFolder)
{
    internal::Update* pending = FindUpdate(update);
    if (pending == nullptr || pending->submitted || !IsFolder(contentFolder) || Fails("SetItemContent"))
        return false;
    pending->content = contentFolder;
    return true;
}

SteamAPICall_t ISteamUGC::SubmitItemUpdate(UGCUpdateHandle_t update, const char* /*changeNote*/)
{
    internal::Update* pending = FindUpdate(update);
    if (pending == nullptr || pending->submitted || Fails("SubmitItemUpdate"))
        return k_uAPICallInvalid;
    pending->submitted = true;
    SubmitItemUpdateResult_t record{};
    record.result = ResultOf("SubmitItemUpdate");
    record.publishedFileId = pending->item;
    return Answer<SubmitItemUpdateResult_t>("SubmitItemUpdate", record, [update](auto& answer) {
        internal::Update* done = FindUpdate(update);
        if (done == nullptr)
            return;
        done->done = true;
        WorkshopEntry* item = FindItem(done->item);
        if (answer.result != k_EResultOK || item == nullptr)
            return;
        if (!done->title.empty())
            item->title = done->title;
        if (!done->description.empty())
            item->description = done->description;
        Journal("workshop_submitted " + std::to_string(done->item) + " title=" + std::to_string(done->title.size()) +
                " description=" + std::to_string(done->description.size()) + " preview=" + done->preview +
                " content=" + done->content);
    });
}

EItemUpdateStatus ISteamUGC::GetItemUpdateProgress(UGCUpdateHandle_t update, uint64_t* bytesProcessed,
                                                   uint64_t* bytesTotal)
{
    const internal::Update* pending = FindUpdate(update);
    uint64_t processed = 0;
    uint64_t total = 0;
    EItemUpdateStatus status = k_EItemUpdateStatusInvalid;
    if (pending != nullptr && !pending->done)
    {
        status = pending->submitted ? k_EItemUpdateStatusUploadingContent : k_EItemUpdateStatusPreparingConfig;
        total = pending->submitted ? 100 : 0;
        processed = pending->submitted ? 50 : 0;
    }
    if (bytesProcessed != nullptr)
        *bytesProcessed = processed;
    if (bytesTotal != nullptr)
        *bytesTotal = total;
    return status;
}

uint32_t ISteamUGC::GetItemState(PublishedFileId_t item)
{
    const WorkshopEntry* entry = FindItem(item);
    if (entry == nullptr)
        return k_EItemStateNone;
    uint32_t state = k_EItemStateNone;
    if (entry->subscribed)
        state |= k_EItemStateSubscribed;
    if (entry->installed)
        state |= k_EItemStateInstalled;
    if (entry->downloading)
        state |= k_EItemStateDownloading;
    return state;
}

bool ISteamUGC::GetItemDownloadInfo(PublishedFileId_t item, uint64_t* bytesDownloaded, uint64_t* bytesTotal)
{
    const WorkshopEntry* entry = FindItem(item);
    if (entry == nullptr || !entry->downloading || bytesDownloaded == nullptr || bytesTotal == nullptr)
        return false;
    *bytesDownloaded = entry->downloaded;
    *bytesTotal = entry->downloadTotal;
    return true;
}

bool ISteamUGC::GetItemInstallInfo(PublishedFileId_t item, uint64_t* sizeOnDisk, char* folder, uint32_t folderSize,
                                   uint32_t* timeStamp)
{
    const WorkshopEntry* entry = FindItem(item);
    if (entry == nullptr || !entry->installed || folder == nullptr || folderSize == 0)
        return false;
    if (sizeOnDisk != nullptr)
        *sizeOnDisk = entry->sizeOnDisk;
    if (timeStamp != nullptr)
        *timeStamp = entry->timestamp;
    CopyText(folder, folderSize, entry->folder);
    return true;
}

bool ISteamUGC::DownloadItem(PublishedFileId_t item, bool /*highPriority*/)
{
    WorkshopEntry* entry = FindItem(item);
    if (entry == nullptr || Fails("DownloadItem"))
        return false;
    entry->downloading = true;
    StandaloneClient& client = Client();
    DownloadItemResult_t result{};
    result.appId = entry->appId;
    result.publishedFileId = item;
    result.result = ResultOf("DownloadItem");
    if (result.result == k_EResultOK)
    {
        ItemInstalled_t installed{};
        installed.appId = entry->appId;
        installed.publishedFileId = item;
        // The download finishes when its answer is due: mark the item installed just before.
        PostCallResult(NewCallHandle(), nullptr, 0, false, client.callDelay, [item](void*) {
            if (WorkshopEntry* done = FindItem(item))
            {
                done->downloading = false;
                done->installed = true;
                done->downloaded = done->downloadTotal;
            }
        });
        PostCallbackRecord(installed, client.callDelay);
    }
    PostCallbackRecord(result, client.callDelay);
    return true;
}

SteamAPICall_t ISteamUGC::SubscribeItem(PublishedFileId_t item)
{
    WorkshopEntry* entry = FindItem(item);
    if (entry == nullptr || Fails("SubscribeItem"))
        return k_uAPICallInvalid;
    entry->subscribed = true;
    RemoteStoragePublishedFileSubscribed_t notice{item, entry->appId};
    PostCallbackRecord(notice, Client().callDelay);
    RemoteStorageSubscribePublishedFileResult_t record{ResultOf("SubscribeItem"), item};
    return Answer("SubscribeItem", record);
}

SteamAPICall_t ISteamUGC::UnsubscribeItem(PublishedFileId_t item)
{
    WorkshopEntry* entry = FindItem(item);
    if (entry == nullptr || Fails("UnsubscribeItem"))
        return k_uAPICallInvalid;
    entry->subscribed = false;
    RemoteStoragePublishedFileUnsubscribed_t notice{item, entry->appId};
    PostCallbackRecord(notice, Client().callDelay);
    RemoteStorageUnsubscribePublishedFileResult_t record{ResultOf("UnsubscribeItem"), item};
    return Answer("UnsubscribeItem", record);
}

SteamAPICall_t ISteamUGC::DeleteItem(PublishedFileId_t item)
{
    if (Fails("DeleteItem"))
        return k_uAPICallInvalid;
    DeleteItemResult_t record{};
    record.publishedFileId = item;
    record.result = FindItem(item) != nullptr ? ResultOf("DeleteItem") : k_EResultFileNotFound;
    return Answer<DeleteItemResult_t>("DeleteItem", record, [item](auto& answer) {
        if (answer.result != k_EResultOK)
            return;
        auto& workshop = Client().workshop;
        workshop.erase(std::remove_if(workshop.begin(), workshop.end(),
                                      [item](const WorkshopEntry& entry) { return entry.id == item; }),
                       workshop.end());
    });
}

// ---- remote storage

namespace
{

WorkshopEntry* FindItemByContent(UGCHandle_t content)
{
    for (WorkshopEntry& entry : Client().workshop)
        if (entry.contentHandle == content)
            return &entry;
    return nullptr;
}

} // namespace

SteamAPICall_t ISteamRemoteStorage::EnumerateUserSubscribedFiles(uint32_t startIndex)
{
    if (Fails("EnumerateUserSubscribedFiles"))
        return k_uAPICallInvalid;
    Journal("enumerated " + std::to_string(startIndex));
    RemoteStorageEnumerateUserSubscribedFilesResult_t record{};
    record.result = ResultOf("EnumerateUserSubscribedFiles");
    std::vector<PublishedFileId_t> subscribed;
    for (const WorkshopEntry& entry : Client().workshop)
        if (entry.subscribed)
            subscribed.push_back(entry.id);
    record.totalResultCount = int32_t(subscribed.size());
    for (size_t i = startIndex; i < subscribed.size() && record.resultsReturned < Client().enumerationPageSize; ++i)
        record.publishedFileId[record.resultsReturned++] = subscribed[i];
    return Answer("EnumerateUserSubscribedFiles", record);
}

SteamAPICall_t ISteamRemoteStorage::GetPublishedFileDetails(PublishedFileId_t item, uint32_t /*maxSecondsOld*/)
{
    if (Fails("GetPublishedFileDetails"))
        return k_uAPICallInvalid;
    RemoteStorageGetPublishedFileDetailsResult_t record{};
    record.publishedFileId = item;
    const WorkshopEntry* entry = FindItem(item);
    if (entry == nullptr)
        record.result = k_EResultFileNotFound;
    else
    {
        record.result = entry->detailsResult != k_EResultOK ? entry->detailsResult : ResultOf("GetPublishedFileDetails");
        record.creatorAppId = entry->appId;
        record.consumerAppId = entry->appId;
        CopyText(record.title, sizeof(record.title), entry->title);
        CopyText(record.description, sizeof(record.description), entry->description);
        record.file = entry->contentHandle;
        record.steamIDOwner = entry->owner;
        record.timeCreated = entry->timestamp;
        record.timeUpdated = entry->timestamp;
        record.banned = entry->banned;
        CopyText(record.tags, sizeof(record.tags), entry->tags);
        record.tagsTruncated = entry->tags.size() >= sizeof(record.tags);
        CopyText(record.fileName, sizeof(record.fileName), entry->fileName);
        record.fileSize = entry->fileSize;
        record.acceptedForUse = true;
    }
    return Answer("GetPublishedFileDetails", record);
}

SteamAPICall_t ISteamRemoteStorage::UGCDownload(UGCHandle_t content, uint32_t /*priority*/)
{
    if (Fails("UGCDownload"))
        return k_uAPICallInvalid;
    RemoteStorageDownloadUGCResult_t record{};
    record.file = content;
    const WorkshopEntry* entry = FindItemByContent(content);
    if (entry == nullptr)
        record.result = k_EResultFileNotFound;
    else
    {
        record.result = ResultOf("UGCDownload");
        record.appId = entry->appId;
        record.sizeInBytes = int32_t(entry->archive.size());
        CopyText(record.fileName, sizeof(record.fileName), entry->fileName);
        record.steamIDOwner = entry->owner;
    }
    return Answer<RemoteStorageDownloadUGCResult_t>("UGCDownload", record,
                                                    [content](auto& answer)
                                                    {
                                                        std::lock_guard<std::recursive_mutex> lock(SharedLock());
                                                        if (WorkshopEntry* done = FindItemByContent(content);
                                                            done != nullptr && answer.result == k_EResultOK)
                                                            done->fileDownloaded = true;
                                                    });
}

int32_t ISteamRemoteStorage::UGCRead(UGCHandle_t content, void* data, int32_t size, uint32_t offset,
                                     EUGCReadAction /*action*/)
{
    std::lock_guard<std::recursive_mutex> lock(SharedLock());
    const WorkshopEntry* entry = FindItemByContent(content);
    if (entry == nullptr || !entry->fileDownloaded || data == nullptr || size < 0 || offset > entry->archive.size() ||
        Fails("UGCRead"))
        return 0;
    const size_t count = std::min(size_t(size), entry->archive.size() - offset);
    std::memcpy(data, entry->archive.data() + offset, count);
    Journal("read " + std::to_string(entry->id) + " " + std::to_string(count));
    return int32_t(count);
}

SteamAPICall_t ISteamRemoteStorage::SubscribePublishedFile(PublishedFileId_t item)
{
    WorkshopEntry* entry = FindItem(item);
    if (entry == nullptr || Fails("SubscribePublishedFile"))
        return k_uAPICallInvalid;
    entry->subscribed = true;
    Journal("subscribed " + std::to_string(item));
    RemoteStorageSubscribePublishedFileResult_t record{ResultOf("SubscribePublishedFile"), item};
    return Answer("SubscribePublishedFile", record);
}

} // namespace steam

namespace steam::standalone
{

std::vector<std::string> Journal()
{
    std::lock_guard<std::recursive_mutex> lock(SharedLock());
    return Client().journal;
}

void ClearJournal()
{
    std::lock_guard<std::recursive_mutex> lock(SharedLock());
    Client().journal.clear();
}

void RaiseWarning(int severity, const char* message)
{
    if (Client().running)
        Client().pendingWarnings.emplace_back(severity, message != nullptr ? message : "");
}

void SetResult(const char* call, int32_t result)
{
    if (call == nullptr)
        return;
    if (result == k_EResultOK)
        Client().results.erase(call);
    else
        Client().results[call] = result;
    if (std::strcmp(call, "SendMessageToUser") == 0)
        if (const std::shared_ptr<internal::BrokerLink> link = internal::NetworkLink())
            link->SetSendResult(result);
}

void SetFails(const char* call, bool fails)
{
    if (call == nullptr)
        return;
    if (fails)
        Client().failing.insert(call);
    else
        Client().failing.erase(call);
}

void SetLoggedOn(bool loggedOn)
{
    Client().loggedOff = !loggedOn;
}

bool SetItemTags(PublishedFileId_t item, const char* tags)
{
    WorkshopEntry* entry = FindItem(item);
    if (entry == nullptr)
        return false;
    entry->tags = tags != nullptr ? tags : "";
    return true;
}

bool GetItemText(PublishedFileId_t item, std::string* title, std::string* description)
{
    const WorkshopEntry* entry = FindItem(item);
    if (entry == nullptr)
        return false;
    if (title != nullptr)
        *title = entry->title;
    if (description != nullptr)
        *description = entry->description;
    return true;
}

} // namespace steam::standalone
