#pragma once
// Internal: the standalone client's world, shared by the flat entry points, the interfaces and the fixture
// reader of this folder.

#include "platform/steam/steam_interfaces.h"

#include <atomic>
#include <chrono>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <vector>

namespace steam::internal
{

struct WorkshopEntry
{
    PublishedFileId_t id = 0;
    AppId_t appId = 0;
    bool subscribed = false;
    bool installed = false;
    bool downloading = false;
    std::string title;
    std::string description;
    int32_t fileSize = 0;
    std::string folder;
    uint64_t sizeOnDisk = 0;
    uint32_t timestamp = 0;
    uint32_t previews = 0;
    uint64_t downloaded = 0;
    uint64_t downloadTotal = 0;
    // The remote-storage view: tags, ban, the file behind its content handle and the details answer.
    std::string tags;
    bool banned = false;
    int32_t detailsResult = 1;
    int32_t votes = 0;
    uint64_t owner = 0;
    std::string fileName;
    UGCHandle_t contentHandle = 0;
    std::vector<uint8_t> archive;
    bool fileDownloaded = false;
};

struct BoardEntry
{
    uint64_t steamId = 0;
    int32_t score = 0;
};

struct Board
{
    SteamLeaderboard_t handle = 0;
    std::string name;
    std::vector<BoardEntry> entries;
};

struct Query
{
    std::vector<PublishedFileId_t> ids;
    bool answered = false;
    std::vector<PublishedFileId_t> results;
};

struct Update
{
    PublishedFileId_t item = 0;
    std::string title;
    std::string description;
    std::string preview;
    std::string content;
    bool submitted = false;
    bool done = false;
};

struct FriendEntry
{
    uint64_t id = 0;
    std::string persona;
    int32_t relationship = k_EFriendRelationshipFriend;
    AppId_t appId = 0;
    uint64_t lobby = 0;
    uint32_t avatarWidth = 0;
    uint32_t avatarHeight = 0;
};

struct GroupEntry
{
    uint64_t id = 0;
    std::string name;
    bool official = false;
};

struct StandaloneClient
{
    bool running = false;
    // Bumped at every Init and Shutdown so the interface accessors ask again.
    uint32_t generation = 0;
    AppId_t appId = 0;
    uint64_t userId = 0;
    std::string persona;
    std::string language;
    std::string beta;
    bool bigPicture = false;
    bool steamDeck = false;
    std::map<std::string, float> stats;
    bool hasTicket = false;
    std::vector<uint8_t> ticket;
    uint32_t lastTicketHandle = 0;
    std::set<uint32_t> activeTickets;

    uint32_t callDelay = 0;
    std::set<std::string> failing;
    std::set<std::string> ioFailing;
    std::set<std::string> unanswered;
    std::map<std::string, int32_t> results;
    bool legalAgreement = false;
    bool loggedOff = false;
    // When a link that lost its broker is next opened again.
    std::chrono::steady_clock::time_point nextLinkReopen{};
    int32_t enumerationPageSize = kEnumeratedFilesPerPage;

    bool restrictAchievements = false;
    std::set<std::string> knownAchievements;
    std::set<std::string> achieved;
    std::vector<std::string> achievedSinceStore;

    std::vector<WorkshopEntry> workshop;
    PublishedFileId_t nextItemId = 900000001;
    std::map<UGCQueryHandle_t, Query> queries;
    UGCQueryHandle_t nextQuery = 1;
    std::map<UGCUpdateHandle_t, Update> updates;
    UGCUpdateHandle_t nextUpdate = 1;

    std::vector<FriendEntry> friends;
    std::vector<GroupEntry> groups;

    std::vector<Board> boards;
    SteamLeaderboard_t nextBoard = 1;
    std::map<SteamLeaderboardEntries_t, std::vector<LeaderboardEntry_t>> downloads;
    SteamLeaderboardEntries_t nextDownload = 1;

    WarningMessageHook_t warningHook = nullptr;
    std::vector<std::pair<int, std::string>> pendingWarnings;
    std::vector<std::string> journal;
    std::string journalPath;
};

StandaloneClient& Client();
// Held by the calls the workshop's unpacking threads make (the interface accessors and UGCRead) and by what
// changes the state they read: the client's reset at Init and Shutdown, new workshop items, a file finishing
// its download, and the journal. Everything else of the client is the main thread's alone.
std::recursive_mutex& SharedLock();
void Journal(const std::string& line);
// What the fixture (or a test) says of a call by its name: refused, answered with another result, never
// answered.
bool Fails(const char* call);
int32_t ResultOf(const char* call);
bool IsUnanswered(const char* call);
// Whether the interfaces that any thread may use (networking messages, friends) are served: set while the
// client runs.
std::atomic<bool>& NetworkingServed();
// Delivers the broker link's callbacks and answers through the callback pump (main thread).
void PostLinkCallbacks();
// Fills the world from the fixture file; false (after a line on stderr) when it cannot be read.
bool LoadFixture(const char* path, StandaloneClient& client);

} // namespace steam::internal
