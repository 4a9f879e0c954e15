#pragma once
// The client of the maker's lobby service: a hosted Steam lobby gets a five-character join code, a code
// resolves back to its host, a host renews its code and advertises its free slots, the games of the player's
// Steam groups are listed, and a code is forgotten when its host stops. JSON over the online client's HTTP
// worker to the "ONLINE"/"lobby_service" address; every answer comes back through the callback given with its
// request, on the main thread. A request is refused (its callback destroyed, never called) while one of its
// kind is pending, without the online client, its HTTP worker or a login token.

#include "zarn_net/common/ip_endpoint.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class MureOnline;
class NetLogger;

enum class JoinCodeResult : int32_t
{
    Success = 0,
    MissingField = 1,
    InvalidTokenType = 2,
    InvalidSteamID = 3,
    NotFound = 4,
    InvalidIdentity = 5,
    RequestFailed = 6,
    LobbyFull = 7,
};

struct GroupGame
{
    IPEndpoint platformId;
    int32_t playerSlotsRemaining = 0;
    std::string lobbyName;
    std::vector<std::string> steamGroupIds;
    IPEndpoint hostIdentity;
    int32_t progression = 0;
    std::string region;
};

class LobbyService
{
public:
    using JoinCodeCallback = std::function<void(JoinCodeResult result, const IPEndpoint& host, const std::string& code)>;
    using GroupGamesCallback =
        std::function<void(JoinCodeResult result, const std::string& playerRegion, const std::vector<GroupGame>& games)>;
    using KeepAliveCallback = std::function<void(JoinCodeResult result)>;

    // Group ids a request carries at most, and lobbies an answer may list.
    static constexpr size_t kMaxGroupIds = 50;
    static constexpr size_t kMaxListedLobbies = 2500;

    explicit LobbyService(std::shared_ptr<NetLogger> logger);
    virtual ~LobbyService();
    LobbyService(const LobbyService&) = delete;
    LobbyService& operator=(const LobbyService&) = delete;

    void SetOnlineClient(MureOnline* online) { mOnline = online; }

    virtual void RequestJoinCode(const IPEndpoint& host, const std::string& lobbyName, uint32_t playerSlotsRemaining,
                                 int32_t progression, uint32_t groupPrefix, const std::vector<std::string>& steamGroupIds,
                                 JoinCodeCallback callback);
    virtual void RequestResolveJoinCode(const std::string& code, JoinCodeCallback callback);
    virtual void RequestUserGroupGames(const std::vector<std::string>& steamGroupIds, int32_t progression,
                                       uint32_t groupPrefix, GroupGamesCallback callback);
    virtual void SendKeepAlive(const std::string& code, uint32_t playerSlotsRemaining, int32_t progression,
                               KeepAliveCallback callback);
    // Forgets the pending callbacks without calling them; their answers are dropped when they come.
    virtual void CancelRequests();
    virtual void Unregister(const std::string& code);

private:
    // The answers as the HTTP worker hands them over.
    void OnJoinCodeAnswer(const std::string& response, bool success, int32_t status);
    void OnResolveAnswer(const std::string& response, bool success, int32_t status);
    void OnGroupGamesAnswer(const std::string& response, bool success, int32_t status);
    void OnKeepAliveAnswer(const std::string& response, bool success, int32_t status);

    enum Slot : uint32_t
    {
        Slot_Create,
        Slot_Resolve,
        Slot_GroupGames,
        Slot_KeepAlive,
        Slot_Count,
    };
    static void OnAnswer(const std::string& response, bool success, int32_t status, void* userData);

    bool CanSend() const;
    // Sends for a slot, or for none (an answer nobody waits for) with Slot_Count.
    void Send(Slot slot, const char* path, const std::string& body, int32_t timeoutSeconds);

    std::shared_ptr<NetLogger> mLogger;
    MureOnline* mOnline = nullptr;
    IPEndpoint mCreateEndpoint;
    JoinCodeCallback mCreateCallback;
    std::string mResolveCode;
    JoinCodeCallback mResolveCallback;
    GroupGamesCallback mGroupGamesCallback;
    KeepAliveCallback mKeepAliveCallback;
    int32_t mLastProgression = 123456;
    // The HTTP worker may drop a request without answering it (when it stops), so a request carries no object
    // of ours, only a number: this service's id and the request's serial. An answer finds the service by its
    // id only while it lives, and a slot only while it still waits for that serial (0: waits for nothing).
    uint32_t mId = 0;
    uint32_t mLastSerial = 0;
    uint32_t mWaitingSerials[Slot_Count] = {};
};
