#pragma once
// What the game and the lobby ask of the user's Steam friends, groups and persona names. One for the
// program's run, made by the network game manager; the lobby manager holds it weakly. Main thread only.

#include "zarn_net/common/ip_endpoint.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class NetLogger;

struct FriendInGame
{
    IPEndpoint friendEndpoint;
    // Empty when the friend is in no lobby.
    IPEndpoint lobby;
};

class FriendsManager
{
public:
    explicit FriendsManager(std::shared_ptr<NetLogger> logger) : mLogger(std::move(logger)) {}
    virtual ~FriendsManager() = default;
    FriendsManager(const FriendsManager&) = delete;
    FriendsManager& operator=(const FriendsManager&) = delete;

    virtual bool IsLoggedOn() = 0;
    virtual std::string GetLocalPersonaName() = 0;
    virtual bool IsFriend(const IPEndpoint& endpoint) = 0;
    virtual void GetFriendsInGame(std::vector<FriendInGame>& out) = 0;
    // Empty for an endpoint that is not a Steam ID.
    virtual std::string GetEndpointPersonaName(const IPEndpoint& endpoint) = 0;
    // Width, height, 4 bytes a pixel and their size; the RGBA pixels too when a buffer (of that size) is given.
    // False while there is no avatar (none, or not delivered yet).
    virtual bool GetAvatar(const IPEndpoint& endpoint, uint32_t& width, uint32_t& height, uint32_t& bytesPerPixel,
                           uint32_t& size, uint8_t* pixels)
    {
        (void)endpoint, (void)width, (void)height, (void)bytesPerPixel, (void)size, (void)pixels;
        return false;
    }
    virtual void GetGroups(std::vector<IPEndpoint>& out) { (void)out; }
    virtual std::string GetGroupName(const IPEndpoint& endpoint) = 0;
    virtual bool IsFriendsLobby(const IPEndpoint& lobby) = 0;
    virtual bool IsInGroup(const IPEndpoint& group) = 0;
    // The cached friends in game and groups are read afresh at their next use.
    virtual void Invalidate() = 0;

protected:
    const std::shared_ptr<NetLogger>& Logger() const { return mLogger; }

private:
    std::shared_ptr<NetLogger> mLogger;
};

namespace zarn
{
std::shared_ptr<FriendsManager> CreateFriendsManager_Steam(std::shared_ptr<NetLogger> logger);
} // namespace zarn
