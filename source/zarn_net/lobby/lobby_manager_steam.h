#pragma once
// The lobby of every network game but a Local one: a Steam matchmaking lobby. It checks that the user is
// logged on, then creates a lobby (PlayWithFriends, PlayWithJoinCode) or joins one (Invite; InviteWithJoinCode
// after the join-code service resolved the code), publishes and checks the lobby data ("name", "version",
// "host"), re-reads the members when they change, registers a join code for a PlayWithJoinCode lobby and leaves
// the lobby again. The host removes a member by a kick message in the lobby chat and bans it; the banned list
// outlives the game in the store. Main thread only, but for IsLobbyMember.

#include "platform/steam/steam_callbacks.h"
#include "platform/steam/steam_records.h"
#include "zarn_net/lobby/lobby_manager.h"

#include <atomic>
#include <set>
#include <cstdint>
#include <string>
#include <vector>

enum class JoinCodeResult : int32_t;

enum LobbyInternalState : int32_t
{
    LobbyInternalState_Idle = 0,
    LobbyInternalState_CheckAvailability = 1,
    LobbyInternalState_ResolveJoinCode = 2,
    LobbyInternalState_JoinLobby = 4,
    LobbyInternalState_CreateLobby = 5,
    LobbyInternalState_RequestJoinCode = 6,
    LobbyInternalState_LeaveLobby = 8,
};

class LobbyManager_Steam final : public LobbyManager
{
public:
    static constexpr size_t kMaxBannedEntries = 200;
    static constexpr double kLoggedOffSeconds = 5.0;
    // After a kick, the members are read again this much later, and whoever stayed is kicked again.
    static constexpr double kKickAgainSeconds = 1.0;

    LobbyManager_Steam(std::shared_ptr<NetEventDispatcher> dispatcher, std::shared_ptr<NetLogger> logger,
                       std::shared_ptr<LobbyService> lobbyService, std::weak_ptr<FriendsManager> friends,
                       std::shared_ptr<NetworkStorage> storage, const NetworkGameSettings& settings,
                       const NetClock& clock = SystemNetClock());
    // Leaves a lobby it still has.
    ~LobbyManager_Steam() override;

    void Leave() override;
    void Update() override;
    IPEndpoint GetLobbyEndpoint() const override;
    bool IsLobbyEndpoint(const IPEndpoint& endpoint) const override;
    bool IsLobbyMember(const IPEndpoint& endpoint) const override;
    void SetLobbyVariable(const char* key, int32_t value) override;
    void SetLobbyVariable(const char* key, const char* value) override;
    std::string GetLobbyVariable(const char* key) const override;
    bool HasLobby() const override;
    void ShowInviteDialog() override;
    void KickMember(const IPEndpoint& endpoint) override;
    const std::vector<BannedListEntry>& GetBannedList() const override;
    void RemoveFromBannedList(const IPEndpoint& endpoint) override;
    void ClearBannedList() override;
    bool IsHost() const override;
    std::string GetLobbyName() const override { return mLobbyName; }
    std::string GetJoinCode() const override { return mSettings.joinCode; }
    bool IsLobbyFriendsOnly() const override;
    void MakeLobbyPublic() override;
    void ClearJoinCode() override { mSettings.joinCode.clear(); }

    int32_t GetInternalState() const { return mInternalState; }

    // "host" lobby data: lower-case hexadecimal digits without prefix; 0 (no valid Steam ID) for anything else.
    static uint64_t ParseHostText(const std::string& text);

protected:
    void OnEnterOffline() override;
    void OnEnterJoiningLobby() override;
    void OnEnterInLobby() override { mMembersDirty = true; }
    void OnEnterLeaveLobby() override;

private:
    bool Expects(const char* handler, uint32_t state, int32_t internalState);
    void OnCheckAvailabilityResult(int32_t code);
    void StartLobbyProcess();
    void Fail(int32_t error);
    void CreateLobby();
    void JoinLobby(uint64_t lobby);
    void PublishLobbyData();
    void OnJoinCodeAnswer(JoinCodeResult result, const IPEndpoint& lobby, const std::string& code);
    void OnResolveAnswer(JoinCodeResult result, const IPEndpoint& lobby, const std::string& code);
    void OnLobbyCreated(steam::LobbyCreated_t* created, bool ioFailure);
    void OnLobbyJoined(steam::LobbyEnter_t* entered, bool ioFailure);
    void OnLobbyDataUpdate(steam::LobbyDataUpdate_t* update);
    void OnLobbyChatUpdate(steam::LobbyChatUpdate_t* update);
    void OnLobbyChatMsg(steam::LobbyChatMsg_t* message);
    void OnLobbyKicked(steam::LobbyKicked_t* kicked);
    void OnPersonaStateChange(steam::PersonaStateChange_t* change);
    void OnJoinRequested(steam::GameLobbyJoinRequested_t* request);
    // Reads "host" and checks that it is in the lobby: false (after the error) when it is a valid Steam ID
    // that is not.
    bool TakeHost();
    void ReadMembers();
    bool IsBanned(const IPEndpoint& endpoint) const;
    void Unindex(const IPEndpoint& endpoint);
    void LoadBannedList();
    void SaveBannedList();
    uint64_t OwnSteamID() const;

    std::atomic<uint64_t> mLobby{0};
    std::string mLobbyName;
    bool mFriendsOnly = false;
    bool mMembersDirty = false;
    std::vector<BannedListEntry> mBannedList;
    // The endpoints of the banned list, for the look-ups of every member read; a loaded list may hold one twice.
    std::multiset<IPEndpoint> mBannedIndex;
    int32_t mInternalState = LobbyInternalState_Idle;
    std::vector<uint8_t> mKickMessage;
    std::vector<uint8_t> mBannedListBytes;
    NetTimer mLoggedOnTimer;
    NetTimer mKickAgainTimer;
    bool mKickAgainPending = false;

    steam::Callback<LobbyManager_Steam, steam::PersonaStateChange_t> mPersonaStateChange;
    steam::Callback<LobbyManager_Steam, steam::LobbyDataUpdate_t> mLobbyDataUpdate;
    steam::Callback<LobbyManager_Steam, steam::LobbyChatUpdate_t> mLobbyChatUpdate;
    steam::Callback<LobbyManager_Steam, steam::LobbyChatMsg_t> mLobbyChatMsg;
    steam::Callback<LobbyManager_Steam, steam::LobbyKicked_t> mLobbyKicked;
    steam::Callback<LobbyManager_Steam, steam::GameLobbyJoinRequested_t> mJoinRequested;
    steam::CallResult<LobbyManager_Steam, steam::LobbyCreated_t> mLobbyCreatedResult;
    steam::CallResult<LobbyManager_Steam, steam::LobbyEnter_t> mLobbyEnterResult;
};

namespace zarn
{
std::shared_ptr<LobbyManager> CreateLobbyManager_Steam(std::shared_ptr<NetEventDispatcher> dispatcher,
                                                       std::shared_ptr<NetLogger> logger,
                                                       std::shared_ptr<LobbyService> lobbyService,
                                                       std::weak_ptr<FriendsManager> friends,
                                                       std::shared_ptr<NetworkStorage> storage,
                                                       const NetworkGameSettings& settings,
                                                       const NetClock& clock = SystemNetClock());
} // namespace zarn
