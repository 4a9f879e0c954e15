// Friends' avatars as textures of the renderer's texture manager over the recording GPU layer: one texture an
// identity, numbered from 0, a failed texture using up its number, none without a texture manager or avatar,
// and the textures released with the cache.

#include "networklib/friend_avatar_cache.h"
#include "renderlib/tests/renderer_fixture.h"
#include "renderlib/texture_manager.h"
#include "support/engine_fixture.h"
#include "support/recording_net_logger.h"
#include "util/string_hash.h"
#include "zarn_net/friends/friends_manager.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

namespace
{

// A friends service whose avatars are the pictures the test gave, each asked for counted.
class AvatarFriends final : public FriendsManager
{
public:
    AvatarFriends() : FriendsManager(nullptr) {}

    bool IsLoggedOn() override { return true; }
    std::string GetLocalPersonaName() override { return "me"; }
    bool IsFriend(const IPEndpoint&) override { return true; }
    void GetFriendsInGame(std::vector<FriendInGame>& out) override { out.clear(); }
    std::string GetEndpointPersonaName(const IPEndpoint&) override { return std::string(); }
    std::string GetGroupName(const IPEndpoint&) override { return std::string(); }
    bool IsFriendsLobby(const IPEndpoint&) override { return false; }
    bool IsInGroup(const IPEndpoint&) override { return false; }
    void Invalidate() override {}
    bool GetAvatar(const IPEndpoint& endpoint, uint32_t& width, uint32_t& height, uint32_t& bytesPerPixel,
                   uint32_t& size, uint8_t* pixels) override
    {
        // Counted before the lookup, so an identity without an avatar is counted too; the count of
        // 2 for identity 4 rests on this.
        ++asked[endpoint.GetSteamID()];
        auto found = avatars.find(endpoint.GetSteamID());
        if (found == avatars.end())
            return false;
        width = found->second.width;
        height = found->second.height;
        bytesPerPixel = 4;
        // The stored size is passed on rather than worked out from width and height, which lets a
        // test hand out a size that contradicts the dimensions.
        size = found->second.size;
        // A null buffer asks for the dimensions and size alone. Otherwise the buffer must hold
        // size bytes, which get the pattern 0, 1, 2 and so on, wrapping after 255.
        if (pixels != nullptr)
            for (uint32_t i = 0; i < size; ++i)
                pixels[i] = uint8_t(i);
        return true;
    }

    struct Avatar
    {
        uint32_t width;
        uint32_t height;
        uint32_t size;
    };
    // Keyed by Steam ID; an identity without an entry has no avatar.
    std::map<uint64_t, Avatar> avatars;
    // Calls of GetAvatar per Steam ID, failed ones included.
    std::map<uint64_t, int> asked;
};

// Gives each test a running renderer and three avatars: identities 1 and 2 are well formed, 3 has
// a wrong size, and 4 is left out so that GetAvatar fails for it.
class FriendAvatarCacheTest : public EngineTest
{
protected:
    void SetUp() override
    {
        EngineTest::SetUp();
        mRenderer.InitializeOffMainThread();
        mTextures = mRenderer.GetTextureManager();
        // A fatal failure here skips the test body, but TearDown still runs.
        ASSERT_NE(mTextures, nullptr);
        // Four bytes a pixel: 8 * 4 * 4 = 128 bytes here and 2 * 2 * 4 = 16 for the next.
        mFriends->avatars[1] = {8, 4, 8 * 4 * 4};
        mFriends->avatars[2] = {2, 2, 16};
        // Sizes that do not describe the picture.
        mFriends->avatars[3] = {8, 4, 16};
    }
    void TearDown() override
    {
        // The caches are locals of the test bodies, so they are gone before the renderer shuts
        // down.
        mRenderer.Shutdown();
        EngineTest::TearDown();
    }

    systemlibtest::MainLogCapture mLog;
    renderertest::TestRenderer mRenderer;
    TextureManager* mTextures = nullptr;
    std::shared_ptr<AvatarFriends> mFriends = std::make_shared<AvatarFriends>();
    std::shared_ptr<zarntest::RecordingNetLogger> mLogger = std::make_shared<zarntest::RecordingNetLogger>();
};

TEST_F(FriendAvatarCacheTest, AFriendTwiceIsOneTextureAndFailuresAreAskedAgain)
{
    FriendAvatarCache cache(mFriends, mLogger);
    // Without the game's texture manager nothing is made, although the pixels were fetched.
    EXPECT_EQ(cache.GetAvatarTexture(IPEndpoint::FromSteamID(1)), nullptr);
    // One lookup that finds an avatar costs two calls of GetAvatar.
    EXPECT_EQ(mFriends->asked[1], 2);

    cache.SetTextureManager(mTextures);
    const char* first = cache.GetAvatarTexture(IPEndpoint::FromSteamID(1));
    ASSERT_NE(first, nullptr);
    EXPECT_STREQ(first, "generated/steamfriend_0.tex");
    // Compares the pointers, not the texts: the second lookup must return the very same string.
    EXPECT_EQ(cache.GetAvatarTexture(IPEndpoint::FromSteamID(1)), first);
    // Two calls from the lookup without a texture manager and two from the first one with it; the
    // repeated lookup adds none.
    EXPECT_EQ(mFriends->asked[1], 4) << "a known identity is not asked again";
    const ResourceHandle handle = mTextures->FindHandleByHash(HashString(first));
    ASSERT_NE(handle, INVALID_RESOURCE_HANDLE);
    Texture* texture = mTextures->GetTexture(handle);
    ASSERT_NE(texture, nullptr);
    EXPECT_EQ(texture->GetWidth(), 8);
    EXPECT_EQ(texture->GetHeight(), 4);
    EXPECT_EQ(texture->GetFormat(), TextureFormat::RGBA8);

    // Number 1 follows directly on 0.
    EXPECT_STREQ(cache.GetAvatarTexture(IPEndpoint::FromSteamID(2)), "generated/steamfriend_1.tex");
    EXPECT_EQ(cache.GetAvatarTexture(IPEndpoint::FromSteamID(3)), nullptr);
    EXPECT_EQ(cache.GetAvatarTexture(IPEndpoint::FromSteamID(4)), nullptr);
    EXPECT_EQ(cache.GetAvatarTexture(IPEndpoint::FromSteamID(4)), nullptr);
    // Two lookups with one call each, since the first call already fails.
    EXPECT_EQ(mFriends->asked[4], 2) << "no avatar is not remembered";
}

TEST_F(FriendAvatarCacheTest, TheTexturesGoWithTheCache)
{
    // Declared outside the block so that the handle can still be checked once the cache is
    // destroyed.
    ResourceHandle handle = INVALID_RESOURCE_HANDLE;
    {
        FriendAvatarCache cache(mFriends, mLogger);
        cache.SetTextureManager(mTextures);
        ASSERT_NE(cache.GetAvatarTexture(IPEndpoint::FromSteamID(1)), nullptr);
        handle = mTextures->FindHandleByHash(HashString("generated/steamfriend_0.tex"));
        ASSERT_NE(handle, INVALID_RESOURCE_HANDLE);
    }
    // A released texture lives its two frames of grace and no more.
    mRenderer.EndFrame();
    mRenderer.EndFrame();
    EXPECT_EQ(mTextures->GetTexture(handle), nullptr);
}

} // namespace
