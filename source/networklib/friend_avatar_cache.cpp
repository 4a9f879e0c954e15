/*
 * Turns avatar pixels into textures on first request and answers later requests from a map by
 * identity. A request asks the friends service for the sizes, checks them, fetches the pixels and
 * hands them to the texture manager; only a full success is stored. The stored handles belong to
 * the current texture manager, so they are released before it is exchanged and at destruction.
 */
#include "networklib/friend_avatar_cache.h"

#include "networklib/format_to_buffer.h"
#include "renderlib/texture_manager.h"
#include "zarn_net/common/net_logger.h"
#include "zarn_net/friends/friends_manager.h"

#include <limits>
#include <vector>

namespace
{

// What a texture can take: its sides and byte count are 32-bit signed.
constexpr uint32_t kMaxAvatarSide = 4096;

} // namespace

FriendAvatarCache::FriendAvatarCache(std::shared_ptr<FriendsManager> friends, std::shared_ptr<NetLogger> logger)
    : mFriends(std::move(friends)), mLogger(std::move(logger))
{
}

FriendAvatarCache::~FriendAvatarCache() { ReleaseAll(); }

void FriendAvatarCache::SetTextureManager(TextureManager* textures)
{
    if (textures == mTextures)
        return;
    // Must come before the assignment, because the handles can only be given back to the manager
    // that made them.
    ReleaseAll();
    mTextures = textures;
}

void FriendAvatarCache::ReleaseAll()
{
    if (mTextures != nullptr)
        for (auto& [identity, entry] : mEntries)
            mTextures->Release(entry.texture);
    mEntries.clear();
}

const char* FriendAvatarCache::GetAvatarTexture(const IPEndpoint& identity)
{
    // Map entries do not move when others are added, so the returned pointer holds until
    // ReleaseAll clears the map.
    if (auto found = mEntries.find(identity); found != mEntries.end())
        return found->second.name.c_str();
    if (mFriends == nullptr)
        return nullptr;
    uint32_t width = 0;
    uint32_t height = 0;
    uint32_t bytesPerPixel = 0;
    uint32_t size = 0;
    // The null buffer makes this first call a question about the sizes; the pixels come with the
    // second.
    if (!mFriends->GetAvatar(identity, width, height, bytesPerPixel, size, nullptr))
        return nullptr;
    // The platform's sizes are taken only when they describe the RGBA picture the texture is made of.
    if (width == 0 || height == 0 || width > kMaxAvatarSide || height > kMaxAvatarSide || bytesPerPixel != 4 ||
        size != width * height * 4)
    {
        mLogger->Log("[FriendAvatarCache] Ignoring an avatar of %ux%u, %u bytes a pixel, %u bytes.", width, height,
                     bytesPerPixel, size);
        return nullptr;
    }
    // The limits above allow at most 4096 * 4096 * 4 = 67108864 bytes, so neither the product nor
    // the later int32_t casts overflow.
    std::vector<uint8_t> pixels(size, 0);
    // The size is passed by reference and may come back different, so it is compared again with
    // the buffer that was allocated for it.
    if (!mFriends->GetAvatar(identity, width, height, bytesPerPixel, size, pixels.data()) ||
        size != pixels.size())
        return nullptr;
    if (mTextures == nullptr)
        return nullptr;
    char name[kFormatBufferSize];
    // The number makes each texture name distinct: the first is generated/steamfriend_0.tex, the
    // next generated/steamfriend_1.tex.
    FormatToBuffer256(name, "generated/steamfriend_%d.tex", int(mNextTextureNumber));
    // A failed texture uses up its number too.
    ++mNextTextureNumber;
    const ResourceHandle texture = mTextures->AddFromMemory(name, int32_t(width), int32_t(height), 1, false,
                                                            TextureFormat::RGBA8, TextureUsage::Default,
                                                            pixels.data(), int32_t(pixels.size()));
    if (texture == INVALID_RESOURCE_HANDLE)
        return nullptr;
    Entry& entry = mEntries[identity];
    entry.name = name;
    entry.texture = texture;
    return entry.name.c_str();
}
