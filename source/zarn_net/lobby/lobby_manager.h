#pragma once
// Gets this machine into the lobby of one network game, keeps track of who is in it and who hosts it, keeps a
// hosted lobby's join code registered with the join-code service, and posts every change as a NetEvent to the
// dispatcher: LobbyConnected and LobbyDisconnected, LobbyMemberConnected and LobbyMemberDisconnected, and Error
// for what ends the game. Implementations: a Steam lobby, and the Local game's lobby of one. Main thread only,
// except IsLobbyMember, which the platform's send and receive ask on the network thread too.

#include "zarn_net/common/ip_endpoint.h"
#include "zarn_net/common/lobby_state.h"
#include "zarn_net/common/network_game_settings.h"
#include "zarn_net/util/net_clock.h"

#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <vector>

class FriendsManager;
class LobbyService;
class NetEventDispatcher;
class NetLogger;
class NetworkStorage;
struct NetEvent;

struct BannedListEntry
{
    IPEndpoint endpoint;
    std::string name;
};

class LobbyManager
{
public:
    static constexpr double kKeepAliveSeconds = 60.0;

    // The service must be given. The clock must outlive the manager.
    LobbyManager(std::shared_ptr<NetEventDispatcher> dispatcher, std::shared_ptr<NetLogger> logger,
                 std::shared_ptr<LobbyService> lobbyService, std::weak_ptr<FriendsManager> friends,
                 std::shared_ptr<NetworkStorage> storage, const NetworkGameSettings& settings,
                 const NetClock& clock = SystemNetClock());
    // Cancels every request of the join-code service still waiting for its answer.
    virtual ~LobbyManager();
    LobbyManager(const LobbyManager&) = delete;
    LobbyManager& operator=(const LobbyManager&) = delete;

    // Towards a lobby: JoiningLobby.
    virtual void Start();
    virtual void Leave() = 0;
    // Once a frame.
    virtual void Update();
    virtual IPEndpoint GetLobbyEndpoint() const { return IPEndpoint(); }
    virtual bool IsLobbyEndpoint(const IPEndpoint& endpoint) const;
    // Any thread.
    virtual bool IsLobbyMember(const IPEndpoint& endpoint) const;
    virtual void SetLobbyVariable(const char* key, int32_t value);
    virtual void SetLobbyVariable(const char* key, const char* value);
    virtual std::string GetLobbyVariable(const char* key) const;
    virtual bool HasLobby() const { return false; }
    virtual void ShowInviteDialog() {}
    virtual void KickMember(const IPEndpoint& endpoint);
    // Host only; one shared empty list otherwise.
    virtual const std::vector<BannedListEntry>& GetBannedList() const;
    virtual void RemoveFromBannedList(const IPEndpoint& endpoint);
    virtual void ClearBannedList() {}
    virtual bool IsHost() const = 0;
    virtual LobbyState GetState() const { return LobbyState(mState); }
    virtual std::string GetLobbyName() const { return std::string(); }
    virtual std::string GetJoinCode() const { return std::string(); }
    virtual bool IsLobbyFriendsOnly() const { return false; }
    virtual void MakeLobbyPublic() {}
    virtual void ClearJoinCode() {}

    // The host's player manager, with the free player slots each time it sends its roster: a change sends a
    // keep-alive at the next update.
    void SetPlayerSlotsRemaining(int32_t slots);
    void SetLobbyProgression(int32_t progression);
    const IPEndpoint& GetHostEndpoint() const { return mHost; }
    const std::set<IPEndpoint>& GetMembers() const { return mMembers; }
    const NetworkGameSettings& GetSettings() const { return mSettings; }

protected:
    virtual void OnEnterOffline() {}
    virtual void OnEnterJoiningLobby() {}
    virtual void OnEnterInLobby() {}
    virtual void OnEnterLeaveLobby() {}
    virtual void OnMemberLeft(const IPEndpoint& member) { (void)member; }

    // False when the state does not change. Leaving InLobby unregisters the host's join code, reports every
    // member gone and posts LobbyDisconnected, before the new state's entry work.
    bool SetState(uint32_t state);
    void SetHost(const IPEndpoint& host);
    // Posts who came and who left, in endpoint order.
    void UpdateMembers(const std::set<IPEndpoint>& members);
    void Post(const NetEvent& event);
    NetLogger& Log() const { return *mLogger; }
    const char* GameName() const { return mSettings.gameName.c_str(); }
    LobbyService& Service() const { return *mLobbyService; }
    std::shared_ptr<FriendsManager> Friends() const { return mFriends.lock(); }
    NetworkStorage* Storage() const { return mStorage.get(); }
    const NetClock& Clock() const { return *mClock; }
    // Expires with the manager: the join-code service's answers look at it before they reach the manager.
    std::weak_ptr<bool> Lifetime() const { return mAlive; }

    NetworkGameSettings mSettings;

private:
    std::shared_ptr<NetEventDispatcher> mDispatcher;
    std::shared_ptr<NetLogger> mLogger;
    std::shared_ptr<LobbyService> mLobbyService;
    std::shared_ptr<NetworkStorage> mStorage;
    std::weak_ptr<FriendsManager> mFriends;
    const NetClock* mClock;
    NetTimer mKeepAliveTimer;
    int32_t mPlayerSlotsRemaining = 0;
    int32_t mProgression = 0;
    std::set<IPEndpoint> mMembers;
    IPEndpoint mHost;
    uint32_t mState = LobbyState_Offline;
    std::shared_ptr<bool> mAlive = std::make_shared<bool>(true);
};
