#pragma once
// The records the Steam client delivers through the callback pump, and the ones it fills on request. Each
// delivered record carries its callback id; text fields are fixed arrays that the client zero-terminates, but
// readers bound their reads by the array size all the same.

#include <cstdint>

namespace steam
{

using PublishedFileId_t = uint64_t;
using UGCQueryHandle_t = uint64_t;
using UGCUpdateHandle_t = uint64_t;
using SteamLeaderboard_t = uint64_t;
using SteamLeaderboardEntries_t = uint64_t;
using AppId_t = uint32_t;
using UGCHandle_t = uint64_t;

constexpr UGCQueryHandle_t k_UGCQueryHandleInvalid = ~0ull;
constexpr UGCUpdateHandle_t k_UGCUpdateHandleInvalid = ~0ull;
constexpr UGCHandle_t k_UGCHandleInvalid = ~0ull;

// Result codes as the client numbers them.
enum EResult : int32_t
{
    k_EResultOK = 1,
    k_EResultFail = 2,
    k_EResultNoConnection = 3,
    k_EResultInvalidParam = 8,
    k_EResultFileNotFound = 9,
    k_EResultAccessDenied = 15,
    k_EResultTimeout = 16,
    k_EResultLimitExceeded = 25,
    k_EResultIgnored = 41,
};

// Item-state flags of GetItemState.
enum EItemState : uint32_t
{
    k_EItemStateNone = 0,
    k_EItemStateSubscribed = 1,
    k_EItemStateLegacyItem = 2,
    k_EItemStateInstalled = 4,
    k_EItemStateNeedsUpdate = 8,
    k_EItemStateDownloading = 16,
    k_EItemStateDownloadPending = 32,
};

// Item-update status of GetItemUpdateProgress; 0 means no update runs under the handle.
enum EItemUpdateStatus : int32_t
{
    k_EItemUpdateStatusInvalid = 0,
    k_EItemUpdateStatusPreparingConfig = 1,
    k_EItemUpdateStatusPreparingContent = 2,
    k_EItemUpdateStatusUploadingContent = 3,
    k_EItemUpdateStatusUploadingPreviewFile = 4,
    k_EItemUpdateStatusCommittingChanges = 5,
};

constexpr uint32_t kWorkshopTitleCapacity = 129;
constexpr uint32_t kWorkshopDescriptionCapacity = 8000;

struct SteamUGCDetails_t
{
    PublishedFileId_t publishedFileId;
    int32_t result;
    AppId_t creatorAppId;
    AppId_t consumerAppId;
    char title[kWorkshopTitleCapacity];
    char description[kWorkshopDescriptionCapacity];
    uint64_t steamIDOwner;
    int32_t fileSize;
    int32_t previewFileSize;
};

struct LeaderboardEntry_t
{
    uint64_t steamIDUser;
    int32_t globalRank;
    int32_t score;
    int32_t details;
    uint64_t ugc;
};

struct SteamUGCQueryCompleted_t
{
    static constexpr int32_t kCallbackId = 3401;
    UGCQueryHandle_t queryHandle;
    int32_t result;
    uint32_t numResultsReturned;
    uint32_t totalMatchingResults;
    bool cachedData;
    char nextCursor[256];
};

// The remote-storage view of the workshop: subscriptions a page at a time, an item's details and its file.
constexpr int32_t kEnumeratedFilesPerPage = 50;
constexpr uint32_t kPublishedTagsCapacity = 1025;
constexpr uint32_t kFileNameCapacity = 260;
constexpr uint32_t kPublishedUrlCapacity = 256;

struct RemoteStorageEnumerateUserSubscribedFilesResult_t
{
    static constexpr int32_t kCallbackId = 1314;
    int32_t result;
    int32_t resultsReturned;
    int32_t totalResultCount;
    PublishedFileId_t publishedFileId[kEnumeratedFilesPerPage];
    uint32_t timeSubscribed[kEnumeratedFilesPerPage];
};

struct RemoteStorageGetPublishedFileDetailsResult_t
{
    static constexpr int32_t kCallbackId = 1318;
    int32_t result;
    PublishedFileId_t publishedFileId;
    AppId_t creatorAppId;
    AppId_t consumerAppId;
    char title[kWorkshopTitleCapacity];
    char description[kWorkshopDescriptionCapacity];
    UGCHandle_t file;
    UGCHandle_t previewFile;
    uint64_t steamIDOwner;
    uint32_t timeCreated;
    uint32_t timeUpdated;
    uint32_t visibility;
    bool banned;
    char tags[kPublishedTagsCapacity];
    bool tagsTruncated;
    char fileName[kFileNameCapacity];
    int32_t fileSize;
    int32_t previewFileSize;
    char url[kPublishedUrlCapacity];
    int32_t fileType;
    bool acceptedForUse;
};

struct RemoteStorageDownloadUGCResult_t
{
    static constexpr int32_t kCallbackId = 1317;
    int32_t result;
    UGCHandle_t file;
    AppId_t appId;
    int32_t sizeInBytes;
    char fileName[kFileNameCapacity];
    uint64_t steamIDOwner;
};

struct CreateItemResult_t
{
    static constexpr int32_t kCallbackId = 3403;
    int32_t result;
    PublishedFileId_t publishedFileId;
    bool userNeedsToAcceptWorkshopLegalAgreement;
};

struct SubmitItemUpdateResult_t
{
    static constexpr int32_t kCallbackId = 3404;
    int32_t result;
    bool userNeedsToAcceptWorkshopLegalAgreement;
    PublishedFileId_t publishedFileId;
};

struct ItemInstalled_t
{
    static constexpr int32_t kCallbackId = 3405;
    AppId_t appId;
    PublishedFileId_t publishedFileId;
};

struct DownloadItemResult_t
{
    static constexpr int32_t kCallbackId = 3406;
    AppId_t appId;
    PublishedFileId_t publishedFileId;
    int32_t result;
};

struct DeleteItemResult_t
{
    static constexpr int32_t kCallbackId = 3417;
    int32_t result;
    PublishedFileId_t publishedFileId;
};

struct RemoteStorageSubscribePublishedFileResult_t
{
    static constexpr int32_t kCallbackId = 1313;
    int32_t result;
    PublishedFileId_t publishedFileId;
};

struct RemoteStorageUnsubscribePublishedFileResult_t
{
    static constexpr int32_t kCallbackId = 1315;
    int32_t result;
    PublishedFileId_t publishedFileId;
};

struct RemoteStoragePublishedFileSubscribed_t
{
    static constexpr int32_t kCallbackId = 1321;
    PublishedFileId_t publishedFileId;
    AppId_t appId;
};

struct RemoteStoragePublishedFileUnsubscribed_t
{
    static constexpr int32_t kCallbackId = 1322;
    PublishedFileId_t publishedFileId;
    AppId_t appId;
};

// A friend asks this client to move to another game server; the server's address and password.
struct GameServerChangeRequested_t
{
    static constexpr int32_t kCallbackId = 332;
    char server[64];
    char password[64];
};

// A friend invites this client through rich presence: who asks, and the connect text.
struct GameRichPresenceJoinRequested_t
{
    static constexpr int32_t kCallbackId = 337;
    uint64_t steamIDFriend;
    char connect[256];
};

struct UserAchievementStored_t
{
    static constexpr int32_t kCallbackId = 1103;
    uint64_t gameId;
    bool groupAchievement;
    char achievementName[128];
    uint32_t curProgress;
    uint32_t maxProgress;
};

struct LeaderboardFindResult_t
{
    static constexpr int32_t kCallbackId = 1104;
    SteamLeaderboard_t leaderboard;
    uint8_t leaderboardFound;
};

struct LeaderboardScoresDownloaded_t
{
    static constexpr int32_t kCallbackId = 1105;
    SteamLeaderboard_t leaderboard;
    SteamLeaderboardEntries_t entries;
    int32_t entryCount;
};

struct LeaderboardScoreUploaded_t
{
    static constexpr int32_t kCallbackId = 1106;
    uint8_t success;
    SteamLeaderboard_t leaderboard;
    int32_t score;
    uint8_t scoreChanged;
    int32_t globalRankNew;
    int32_t globalRankPrevious;
};

// ---- friends, groups and lobbies

// How the user relates to another user.
enum EFriendRelationship : int32_t
{
    k_EFriendRelationshipNone = 0,
    k_EFriendRelationshipBlocked = 1,
    k_EFriendRelationshipRequestRecipient = 2,
    k_EFriendRelationshipFriend = 3,
    k_EFriendRelationshipRequestInitiator = 4,
    k_EFriendRelationshipIgnored = 5,
    k_EFriendRelationshipIgnoredFriend = 6,
};

// Which users GetFriendCount and GetFriendByIndex list: the flag of each relationship.
enum EFriendFlags : int32_t
{
    k_EFriendFlagBlocked = 0x08,
    k_EFriendFlagFriendshipRequested = 0x80,
    k_EFriendFlagImmediate = 0x04,
    k_EFriendFlagRequestingFriendship = 0x100,
    k_EFriendFlagIgnored = 0x200,
    k_EFriendFlagIgnoredFriend = 0x400,
    k_EFriendFlagAll = 0xFFFF,
};

// What a friend plays: the game's id (its application id in the low 24 bits), its server and its lobby.
struct FriendGameInfo_t
{
    uint64_t gameID;
    uint32_t gameIP;
    uint16_t gamePort;
    uint16_t queryPort;
    uint64_t steamIDLobby;
};

enum ELobbyType : int32_t
{
    k_ELobbyTypePrivate = 0,
    k_ELobbyTypeFriendsOnly = 1,
    k_ELobbyTypePublic = 2,
    k_ELobbyTypeInvisible = 3,
};

// The kind of a lobby chat entry; lobby members' messages are all ordinary chat messages.
enum EChatEntryType : int32_t
{
    k_EChatEntryTypeChatMsg = 1,
};

// A lobby chat member state change: entered or left.
enum EChatMemberStateChange : uint32_t
{
    k_EChatMemberStateChangeEntered = 1,
    k_EChatMemberStateChangeLeft = 2,
};

// ---- networking: identities, addresses, lobbies and peer-to-peer sessions

// What a networking identity names. The numbers are the client's own; 0 is the empty identity.
enum ESteamNetworkingIdentityType : int32_t
{
    k_ESteamNetworkingIdentityType_Invalid = 0,
    k_ESteamNetworkingIdentityType_IPAddress = 1,
    k_ESteamNetworkingIdentityType_GenericString = 2,
    k_ESteamNetworkingIdentityType_GenericBytes = 3,
    k_ESteamNetworkingIdentityType_SteamID = 16,
    k_ESteamNetworkingIdentityType_XboxPairwiseID = 17,
    k_ESteamNetworkingIdentityType_SonyPSN = 18,
    k_ESteamNetworkingIdentityType_GoogleStadia = 19,
};

// An IPv6 address (IPv4 as ::ffff:a.b.c.d) and a port, both in network order as the bytes stand, the port
// in the machine's order.
struct SteamNetworkingIPAddr
{
    uint8_t ipv6[16];
    uint16_t port;
};
static_assert(sizeof(SteamNetworkingIPAddr) == 18);

// Whom a peer-to-peer message comes from or goes to: a kind, the count of meaningful address bytes and the
// address. Bytes past the count carry no meaning.
struct SteamNetworkingIdentity
{
    static constexpr int32_t kAddressCapacity = 128;
    int32_t type;
    int32_t size;
    uint8_t address[kAddressCapacity];
};
static_assert(sizeof(SteamNetworkingIdentity) == 136);

// Texts of identities and addresses, terminator included, at most this long.
constexpr uint32_t kIdentityTextCapacity = 128;
constexpr uint32_t kIPAddrTextCapacity = 48;
// The longest texts and byte strings an identity can hold so that its text still fits.
constexpr int32_t kMaxGenericStringLength = 123;
constexpr int32_t kMaxXboxPairwiseIDLength = 118;
constexpr int32_t kMaxGenericBytesLength = 61;

struct PersonaStateChange_t
{
    static constexpr int32_t kCallbackId = 304;
    uint64_t steamID;
    int32_t changeFlags;
};

// A friend's invitation accepted from the overlay: the lobby to join and the friend who sent it.
struct GameLobbyJoinRequested_t
{
    static constexpr int32_t kCallbackId = 333;
    uint64_t steamIDLobby;
    uint64_t steamIDFriend;
};

struct LobbyEnter_t
{
    static constexpr int32_t kCallbackId = 504;
    uint64_t steamIDLobby;
    uint32_t chatPermissions;
    bool locked;
    // 1 success, 4 full, other values refusals.
    uint32_t chatRoomEnterResponse;
};

// The lobby's data changed (member is the lobby itself) or a member's did.
struct LobbyDataUpdate_t
{
    static constexpr int32_t kCallbackId = 505;
    uint64_t steamIDLobby;
    uint64_t steamIDMember;
    uint8_t success;
};

struct LobbyChatUpdate_t
{
    static constexpr int32_t kCallbackId = 506;
    uint64_t steamIDLobby;
    uint64_t steamIDUserChanged;
    uint64_t steamIDMakingChange;
    uint32_t chatMemberStateChange;
};

// A chat entry arrived; GetLobbyChatEntry reads it by its id.
struct LobbyChatMsg_t
{
    static constexpr int32_t kCallbackId = 507;
    uint64_t steamIDLobby;
    uint64_t steamIDUser;
    uint8_t chatEntryType;
    uint32_t chatID;
};

struct LobbyKicked_t
{
    static constexpr int32_t kCallbackId = 512;
    uint64_t steamIDLobby;
    uint64_t steamIDAdmin;
    uint8_t kickedDueToDisconnect;
};

// The answer of a lobby search: how many lobbies matched, each then read by index.
struct LobbyMatchList_t
{
    static constexpr int32_t kCallbackId = 510;
    uint32_t lobbiesMatching;
};

struct LobbyCreated_t
{
    static constexpr int32_t kCallbackId = 513;
    int32_t result;
    uint64_t steamIDLobby;
};

// A peer sent the first message of a session; it is answered by accepting the session.
struct SteamNetworkingMessagesSessionRequest_t
{
    static constexpr int32_t kCallbackId = 1251;
    SteamNetworkingIdentity identityRemote;
};

// A session with a peer failed; the peer and the reason code.
struct SteamNetworkingMessagesSessionFailed_t
{
    static constexpr int32_t kCallbackId = 1252;
    SteamNetworkingIdentity identityRemote;
    int32_t endReason;
};

// Why a session failed: the peer is not known to the matchmaking service, or it left.
enum ESessionEndReason : int32_t
{
    k_ESessionEndPeerUnknown = 1,
    k_ESessionEndPeerLeft = 2,
};

// How a message is sent: unreliable by default, or reliable; a broken session restarts by itself.
constexpr int32_t k_nSteamNetworkingSend_Unreliable = 0;
constexpr int32_t k_nSteamNetworkingSend_Reliable = 8;
constexpr int32_t k_nSteamNetworkingSend_AutoRestartBrokenSession = 32;

// One received message: its bytes, whom it came from and the channel it came on. The receiver owns it until
// Release, which frees it with its bytes.
struct SteamNetworkingMessage_t
{
    void* data;
    uint32_t size;
    SteamNetworkingIdentity identityPeer;
    int32_t channel;

    void Release();
};

} // namespace steam
