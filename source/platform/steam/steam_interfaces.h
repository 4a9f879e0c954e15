#pragma once
// The Steam client's interfaces as the game calls them. Each accessor asks the client once for its interface
// by version string and keeps the pointer until the client shuts down; every accessor is null while the
// client is not running. Asynchronous calls return a call handle (k_uAPICallInvalid when refused) whose
// answer arrives through the callback pump (steam_callbacks.h). Main thread only.

#include "platform/steam/steam_callbacks.h"
#include "platform/steam/steam_records.h"

#include <cstdint>

namespace steam
{

using WarningMessageHook_t = void (*)(int severity, const char* message);

// Asks the running client for an interface by version string; null for versions this client does not serve.
void* GetInterface(const char* version);
// The same for the game-server side of the client, which this build never runs: always null.
void* GetGameServerInterface(const char* version);

class ISteamClient
{
public:
    // The hook receives the client's warnings, on the main thread inside RunCallbacks.
    void SetWarningMessageHook(WarningMessageHook_t hook);
};

class ISteamUser
{
public:
    uint64_t GetSteamID();
    // Whether the user is connected to the Steam servers.
    bool BLoggedOn();
};

class ISteamUtils
{
public:
    AppId_t GetAppID();
    // An image of the client (an avatar) by its handle: its size, and its pixels as RGBA rows, top first, into a
    // buffer of exactly width x height x 4 bytes. False for an unknown handle or another buffer size.
    bool GetImageSize(int32_t image, uint32_t* width, uint32_t* height);
    bool GetImageRGBA(int32_t image, uint8_t* pixels, int32_t size);
};

class ISteamFriends
{
public:
    // Mode "" or null is the default overlay mode.
    void ActivateGameOverlayToWebPage(const char* url, int32_t mode = 0);
    // The signed-in user's persona name.
    const char* GetPersonaName();
    // A friend's persona as the user's friends list has it, else the persona a user signed in with as the
    // matchmaking service names it; "" for a user neither knows. The text stays valid until the client shuts
    // down.
    const char* GetFriendPersonaName(uint64_t steamId);

    // The users of the friends list whose relationship has one of the flags (EFriendFlags), in list order.
    int32_t GetFriendCount(int32_t flags);
    // 0 for an index outside them.
    uint64_t GetFriendByIndex(int32_t index, int32_t flags);
    int32_t GetFriendRelationship(uint64_t steamId);
    // False when the user plays nothing (or is no friend).
    bool GetFriendGamePlayed(uint64_t steamId, FriendGameInfo_t* game);
    // The user's groups (clans), in list order.
    int32_t GetClanCount();
    uint64_t GetClanByIndex(int32_t index);
    // "" for a group the user is not in.
    const char* GetClanName(uint64_t clan);
    bool IsClanOfficialGameGroup(uint64_t clan);
    // A handle for the utilities' image calls; 0 when the user has no avatar.
    int32_t GetMediumFriendAvatar(uint64_t steamId);
    void ActivateGameOverlayInviteDialog(uint64_t lobby);
    // Whether the user is a member of the lobby, as the matchmaking service reports it. Unlike the rest of this
    // interface, any thread may ask.
    bool IsUserInSource(uint64_t steamId, uint64_t source);
};

class ISteamApps
{
public:
    bool GetCurrentBetaName(char* name, int32_t size);
};

enum ELeaderboardSortMethod : int32_t
{
    k_ELeaderboardSortMethodAscending = 1,
    k_ELeaderboardSortMethodDescending = 2,
};
enum ELeaderboardDisplayType : int32_t
{
    k_ELeaderboardDisplayTypeNumeric = 1,
};
enum ELeaderboardUploadScoreMethod : int32_t
{
    k_ELeaderboardUploadScoreMethodKeepBest = 1,
    k_ELeaderboardUploadScoreMethodForceUpdate = 2,
};
enum ELeaderboardDataRequest : int32_t
{
    k_ELeaderboardDataRequestGlobal = 0,
    k_ELeaderboardDataRequestGlobalAroundUser = 1,
    k_ELeaderboardDataRequestFriends = 2,
};

class ISteamUserStats
{
public:
    bool RequestCurrentStats();
    bool SetAchievement(const char* name);
    bool GetAchievement(const char* name, bool* achieved);
    // Confirms each achievement set since the last store with a UserAchievementStored_t.
    bool StoreStats();
    bool SetStat(const char* name, float value);
    bool GetStat(const char* name, float* value);

    SteamAPICall_t FindOrCreateLeaderboard(const char* name, ELeaderboardSortMethod sort,
                                           ELeaderboardDisplayType display);
    SteamAPICall_t UploadLeaderboardScore(SteamLeaderboard_t leaderboard, ELeaderboardUploadScoreMethod method,
                                          int32_t score, const int32_t* details, int32_t detailCount);
    SteamAPICall_t DownloadLeaderboardEntries(SteamLeaderboard_t leaderboard, ELeaderboardDataRequest request,
                                              int32_t rangeStart, int32_t rangeEnd);
    // False for an unknown entries handle or an index outside the downloaded entries.
    bool GetDownloadedLeaderboardEntry(SteamLeaderboardEntries_t entries, int32_t index, LeaderboardEntry_t* entry,
                                       int32_t* details, int32_t detailsMax);
};

enum EWorkshopFileType : int32_t
{
    k_EWorkshopFileTypeCommunity = 0,
};

enum EUGCQuery : int32_t
{
    k_EUGCQuery_RankedByVote = 0,
};
enum EUGCMatchingUGCType : int32_t
{
    k_EUGCMatchingUGCType_Items = 0,
    k_EUGCMatchingUGCType_ItemsReadyToUse = 2,
};
enum EUGCReadAction : int32_t
{
    k_EUGCRead_ContinueReadingUntilFinished = 0,
};

class ISteamRemoteStorage
{
public:
    // The user's subscriptions from the start index, at most kEnumeratedFilesPerPage a page.
    SteamAPICall_t EnumerateUserSubscribedFiles(uint32_t startIndex);
    SteamAPICall_t GetPublishedFileDetails(PublishedFileId_t item, uint32_t maxSecondsOld);
    // Fetches an item's file; once answered, UGCRead reads it.
    SteamAPICall_t UGCDownload(UGCHandle_t content, uint32_t priority);
    // Copies at most size bytes of a downloaded file from the offset; the count copied (0 for a file that
    // was not downloaded, a negative size or an offset past its end).
    int32_t UGCRead(UGCHandle_t content, void* data, int32_t size, uint32_t offset, EUGCReadAction action);
    SteamAPICall_t SubscribePublishedFile(PublishedFileId_t item);
};

class ISteamUGC
{
public:
    uint32_t GetNumSubscribedItems();
    // Fills at most maxEntries ids; returns how many it wrote.
    uint32_t GetSubscribedItems(PublishedFileId_t* ids, uint32_t maxEntries);
    UGCQueryHandle_t CreateQueryUGCDetailsRequest(const PublishedFileId_t* ids, uint32_t count);
    // Every item of the consumer application, in the query's order, a page (from 1) of 50 at a time.
    UGCQueryHandle_t CreateQueryAllUGCRequest(EUGCQuery query, EUGCMatchingUGCType matching, AppId_t creatorApp,
                                              AppId_t consumerApp, uint32_t page);
    SteamAPICall_t SendQueryUGCRequest(UGCQueryHandle_t query);
    // False for an unknown or unanswered query or an index outside its results.
    bool GetQueryUGCResult(UGCQueryHandle_t query, uint32_t index, SteamUGCDetails_t* details);
    uint32_t GetQueryUGCNumAdditionalPreviews(UGCQueryHandle_t query, uint32_t index);
    bool ReleaseQueryUGCRequest(UGCQueryHandle_t query);

    SteamAPICall_t CreateItem(AppId_t consumerApp, EWorkshopFileType type);
    UGCUpdateHandle_t StartItemUpdate(AppId_t consumerApp, PublishedFileId_t item);
    bool SetItemTitle(UGCUpdateHandle_t update, const char* title);
    bool SetItemDescription(UGCUpdateHandle_t update, const char* description);
    bool SetItemPreview(UGCUpdateHandle_t update, const char* previewFile);
    bool SetItemContent(UGCUpdateHandle_t update, const char* contentFolder);
    SteamAPICall_t SubmitItemUpdate(UGCUpdateHandle_t update, const char* changeNote);
    EItemUpdateStatus GetItemUpdateProgress(UGCUpdateHandle_t update, uint64_t* bytesProcessed,
                                            uint64_t* bytesTotal);

    uint32_t GetItemState(PublishedFileId_t item);
    bool GetItemDownloadInfo(PublishedFileId_t item, uint64_t* bytesDownloaded, uint64_t* bytesTotal);
    // Copies the folder cut to folderSize - 1 bytes, always zero-terminated.
    bool GetItemInstallInfo(PublishedFileId_t item, uint64_t* sizeOnDisk, char* folder, uint32_t folderSize,
                            uint32_t* timeStamp);
    bool DownloadItem(PublishedFileId_t item, bool highPriority);
    SteamAPICall_t SubscribeItem(PublishedFileId_t item);
    SteamAPICall_t UnsubscribeItem(PublishedFileId_t item);
    SteamAPICall_t DeleteItem(PublishedFileId_t item);
};

// Identities and addresses as text. The text forms are this client's own: "steamid:<decimal>",
// "ip:<address>:<port>" (an IPv6 address in brackets), "str:<text>", "gen:<hexadecimal bytes>",
// "xboxpwid:<text>", "psn:<decimal>", "stadia:<decimal>" and "invalid" for the empty identity. Every text
// an identity is written as parses back to an equal identity, and none is longer than 127 characters.
// These touch no client state and may be called from any thread.
class ISteamNetworkingUtils
{
public:
    // Writes the identity's text, cut to fit and always terminated; nothing for a null or empty buffer.
    void SteamNetworkingIdentity_ToString(const SteamNetworkingIdentity& identity, char* buffer, uint32_t size);
    // False, with the identity emptied, for a null text or one that names no identity.
    bool SteamNetworkingIdentity_ParseString(SteamNetworkingIdentity* identity, const char* text);
    // "a.b.c.d" or "[v6]", with ":port" when asked for; cut to fit and always terminated.
    void SteamNetworkingIPAddr_ToString(const SteamNetworkingIPAddr& address, char* buffer, uint32_t size,
                                        bool withPort);
    // Whether the relay network's ping data is younger than the age; this client has no relays and its
    // data is always current.
    bool CheckPingDataUpToDate(float maxAgeSeconds);
};

// Lobbies on the matchmaking service (the broker of ZARN_STEAM_BROKER). A lobby's data is written by its
// owner only; a chat message reaches every member stamped with the member who sent it; the answers and changes
// come through the callback pump: LobbyCreated_t and LobbyEnter_t answer their calls, LobbyDataUpdate_t,
// LobbyChatUpdate_t (a member entered or left) and LobbyChatMsg_t follow the lobbies the user is in, and
// GameLobbyJoinRequested_t carries another user's invitation. A client without a broker creates and joins
// nothing. Fixture "fail", "results" and "unanswered" entries of "CreateLobby", "JoinLobby", "SetLobbyData" and
// "SendLobbyChatMsg" refuse or answer in their place ("results" of "JoinLobby" is the enter response).
class ISteamMatchmaking
{
public:
    SteamAPICall_t CreateLobby(ELobbyType type, int32_t maxMembers);
    SteamAPICall_t JoinLobby(uint64_t lobby);
    // Answered by LobbyMatchList_t: the joinable public and friends' lobbies with room, other than the user's.
    SteamAPICall_t RequestLobbyList();
    // A lobby of the last answer; 0 outside it.
    uint64_t GetLobbyByIndex(int32_t index);
    void LeaveLobby(uint64_t lobby);
    bool InviteUserToLobby(uint64_t lobby, uint64_t invitee);
    // The value, "" when the lobby holds none; valid until the next call.
    const char* GetLobbyData(uint64_t lobby, const char* key);
    // Owner only; keys of at most 255 bytes, values of at most 8192.
    bool SetLobbyData(uint64_t lobby, const char* key, const char* value);
    bool RequestLobbyData(uint64_t lobby);
    int32_t GetNumLobbyMembers(uint64_t lobby);
    uint64_t GetLobbyMemberByIndex(uint64_t lobby, int32_t index);
    uint64_t GetLobbyOwner(uint64_t lobby);
    bool SetLobbyType(uint64_t lobby, ELobbyType type);
    bool SetLobbyJoinable(uint64_t lobby, bool joinable);
    // At most 4096 bytes.
    bool SendLobbyChatMsg(uint64_t lobby, const void* body, int32_t size);
    // Copies at most size bytes of a chat entry the user received; the count, 0 for an unknown entry.
    int32_t GetLobbyChatEntry(uint64_t lobby, int32_t chatId, uint64_t* sender, void* data, int32_t size,
                              EChatEntryType* type);
};

// Datagrams to and from other users of the matchmaking service (the broker of ZARN_STEAM_BROKER, see
// steam_standalone.h), each of up to 4096 bytes on a numbered channel. The sender of a received message is
// the user the service files for the address it came from, never anything the message says. A user's first
// message opens a session: a SteamNetworkingMessagesSessionRequest_t is delivered and the user's messages are
// held until AcceptSessionWithUser; sending to a user accepts the session with them. Messages are datagrams:
// they may be lost, also when sent with the reliable flag. A client without a broker has no other users.
// Unlike the other interfaces, any thread may call this one while the client runs.
class ISteamNetworkingMessages
{
public:
    // k_EResultOK when the message left, or when the receiver is unknown to the service (the session then
    // fails with a SteamNetworkingMessagesSessionFailed_t); k_EResultLimitExceeded when no more can leave now;
    // k_EResultInvalidParam for an identity that is no Steam ID, a negative channel or more than 4096 bytes;
    // k_EResultNoConnection without a broker. A result injected for "SendMessageToUser" replaces them all.
    int32_t SendMessageToUser(const SteamNetworkingIdentity& identity, const void* data, uint32_t size,
                              int32_t sendFlags, int32_t remoteChannel);
    // Up to max messages of the channel, oldest first, each to be released by the caller; the count.
    int32_t ReceiveMessagesOnChannel(int32_t channel, SteamNetworkingMessage_t** messages, int32_t max);
    // False when the user has opened no session.
    bool AcceptSessionWithUser(const SteamNetworkingIdentity& identity);
    bool CloseSessionWithUser(const SteamNetworkingIdentity& identity);
};

ISteamClient* SteamClient();
ISteamUser* SteamUser();
ISteamUtils* SteamUtils();
ISteamFriends* SteamFriends();
ISteamUserStats* SteamUserStats();
ISteamUGC* SteamUGC();
ISteamRemoteStorage* SteamRemoteStorage();
ISteamApps* SteamApps();
ISteamMatchmaking* SteamMatchmaking();
// Asks the client at every call, as the networking utilities do, so the network thread may use it.
ISteamNetworkingMessages* SteamNetworkingMessages();
// Falls back to the game-server side when the user side serves none. Asks the client at every call, with no
// cache, so the network thread may use it while the client runs.
ISteamNetworkingUtils* SteamNetworkingUtils();

} // namespace steam
