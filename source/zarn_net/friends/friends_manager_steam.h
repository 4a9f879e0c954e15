#pragma once
// The friends manager over the Steam client. The friends in game and the groups are read from Steam once and
// kept until Invalidate; GetFriendsInGame always asks afresh.

#include "zarn_net/friends/friends_manager.h"

class FriendsManager_Steam final : public FriendsManager
{
public:
    // The friends the lists take: immediate and ignored friends.
    static constexpr int32_t kFriendFlags = 0x404;

    using FriendsManager::FriendsManager;

    bool IsLoggedOn() override;
    std::string GetLocalPersonaName() override;
    bool IsFriend(const IPEndpoint& endpoint) override;
    void GetFriendsInGame(std::vector<FriendInGame>& out) override;
    std::string GetEndpointPersonaName(const IPEndpoint& endpoint) override;
    bool GetAvatar(const IPEndpoint& endpoint, uint32_t& width, uint32_t& height, uint32_t& bytesPerPixel,
                   uint32_t& size, uint8_t* pixels) override;
    void GetGroups(std::vector<IPEndpoint>& out) override;
    std::string GetGroupName(const IPEndpoint& endpoint) override;
    bool IsFriendsLobby(const IPEndpoint& lobby) override;
    bool IsInGroup(const IPEndpoint& group) override;
    void Invalidate() override { mDirty = true; }

private:
    void Refresh();
    // The friends playing this game; a friend's lobby kept when it is a lobby (cached) or any valid ID.
    void ReadFriendsInGame(std::vector<FriendInGame>& out, bool lobbiesOnly);

    std::vector<FriendInGame> mFriendsInGame;
    std::vector<IPEndpoint> mGroups;
    bool mDirty = true;
};
