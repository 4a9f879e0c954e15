#pragma once
// Friends' and user groups' platform avatars as textures the interface draws, once per avatar: the RGBA pixels
// the friends service delivers become a texture "generated/steamfriend_<n>.tex" of the game's texture manager,
// and the name is kept per identity for as long as the cache lives (an avatar that changes keeps its first
// texture). Failures are not kept: an identity without an avatar is asked again at every call. Made with the
// network manager; main thread only.

#include "zarn_net/common/ip_endpoint.h"

#include <cstdint>
#include <map>
#include <memory>
#include <string>

class FriendsManager;
class NetLogger;
class TextureManager;

class FriendAvatarCache
{
public:

    FriendAvatarCache(std::shared_ptr<FriendsManager> friends, std::shared_ptr<NetLogger> logger);
    // Releases every texture made.
    ~FriendAvatarCache();
    FriendAvatarCache(const FriendAvatarCache&) = delete;
    FriendAvatarCache& operator=(const FriendAvatarCache&) = delete;

    // The game's texture manager, which must outlive the cache or be taken away first; taking it away (or
    // giving another) releases the textures made in the old one and forgets them.
    void SetTextureManager(TextureManager* textures);

    // The identity's texture name, living as long as the cache; null when no texture can be made (no avatar,
    // no texture manager, a failed texture).
    const char* GetAvatarTexture(const IPEndpoint& identity);

private:
    struct Entry
    {
        std::string name;
        int32_t texture = -1;
    };

    void ReleaseAll();

    std::shared_ptr<FriendsManager> mFriends;
    std::shared_ptr<NetLogger> mLogger;
    TextureManager* mTextures = nullptr;
    uint32_t mNextTextureNumber = 0;
    std::map<IPEndpoint, Entry> mEntries;
};
