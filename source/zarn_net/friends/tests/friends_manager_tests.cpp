// The friends manager over the Steam client's fixture: friends playing this game with and without lobbies,
// friends playing something else, groups without doubles or official game groups, avatars asked for their size
// and then their pixels, friendships by account type, and caches that change only after Invalidate.

#include "platform/steam/steam_client.h"
#include "platform/steam/steam_id.h"
#include "support/test_support.h"
#include "zarn_net/common/net_logger.h"
#include "zarn_net/friends/friends_manager.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace
{

// Individual accounts: each ID is 76561197960265728 plus an account number, so kPlaysInLobby is
// account 1 and kPlaysInNonLobby account 6. The low byte of kPlaysInLobby, 1, comes back as the
// blue in the avatar test.
constexpr uint64_t kSelf = 76561197960287930ull;
constexpr uint64_t kPlaysInLobby = 76561197960265729ull;
constexpr uint64_t kPlaysAlone = 76561197960265730ull;
constexpr uint64_t kPlaysOther = 76561197960265731ull;
constexpr uint64_t kIgnoredFriend = 76561197960265732ull;
constexpr uint64_t kRequested = 76561197960265733ull;
constexpr uint64_t kPlaysInNonLobby = 76561197960265734ull;
const uint64_t kLobby = steam::MakeLobbyID(9);
// A valid chat ID that is no lobby.
const uint64_t kChatRoom = steam::MakeSteamID(7, 0, steam::k_EAccountTypeChat, steam::k_EUniversePublic);
// A's account number is above B's and the fixture lists A first, so a result of B, A shows that
// the groups were sorted.
const uint64_t kGroupA = steam::MakeSteamID(100, 0, steam::k_EAccountTypeClan, steam::k_EUniversePublic);
const uint64_t kGroupB = steam::MakeSteamID(50, 0, steam::k_EAccountTypeClan, steam::k_EUniversePublic);
const uint64_t kOfficial = steam::MakeSteamID(60, 0, steam::k_EAccountTypeClan, steam::k_EUniversePublic);

// Gives each test its own Steam session and manager. GoogleTest builds the fixture object,
// mFriends included, before it runs SetUp, so the manager exists before steam::Init; that works
// because it fetches the interfaces at each call and its snapshot waits for the first query.
class FriendsManagerTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Six friends, three of whom should be listed as playing: kPlaysOther runs another app,
        // kIgnoredFriend runs none, and kRequested runs this one but has only relationship 2.
        // kGroupA appears twice to exercise the removal of doubles.
        const std::string fixture =
            "{\"friends\": ["
            "{\"steam_id\": " + std::to_string(kPlaysInLobby) + ", \"persona\": \"Bryn\", \"app_id\": 2784760, "
            "\"lobby\": " + std::to_string(kLobby) + ", \"avatar\": [3, 2]},"
            "{\"steam_id\": " + std::to_string(kPlaysAlone) + ", \"persona\": \"Cael\", \"app_id\": 2784760},"
            "{\"steam_id\": " + std::to_string(kPlaysOther) + ", \"app_id\": 570},"
            "{\"steam_id\": " + std::to_string(kIgnoredFriend) + ", \"relationship\": 6},"
            "{\"steam_id\": " + std::to_string(kRequested) + ", \"relationship\": 2, \"app_id\": 2784760},"
            "{\"steam_id\": " + std::to_string(kPlaysInNonLobby) + ", \"app_id\": 2784760, \"lobby\": " +
            std::to_string(kChatRoom) + "}],"
            "\"groups\": [{\"id\": " + std::to_string(kGroupA) + ", \"name\": \"Wardens\"},"
            "{\"id\": " + std::to_string(kGroupB) + ", \"name\": \"Brewers\"},"
            "{\"id\": " + std::to_string(kGroupA) + ", \"name\": \"Wardens\"},"
            "{\"id\": " + std::to_string(kOfficial) + ", \"name\": \"Official\", \"official\": true}]}";
        // The variables have to be in place before steam::Init, which starts the session from
        // them.
        setenv("ZARN_STEAM_FIXTURE", mDir.Write("fixture.json", fixture).c_str(), 1);
        setenv("ZARN_STEAM_USER_ID", std::to_string(kSelf).c_str(), 1);
        setenv("ZARN_STEAM_PERSONA", "Alda", 1);
        ASSERT_TRUE(steam::Init());
    }
    void TearDown() override
    {
        steam::Shutdown();
        // The variables belong to the whole process; left set, they would carry this test's user
        // and friends into the next session.
        unsetenv("ZARN_STEAM_FIXTURE");
        unsetenv("ZARN_STEAM_USER_ID");
        unsetenv("ZARN_STEAM_PERSONA");
    }

    static IPEndpoint Id(uint64_t id) { return IPEndpoint::FromSteamID(id); }

    zarntest::TempDir mDir;
    std::shared_ptr<FriendsManager> mFriends = zarn::CreateFriendsManager_Steam(std::make_shared<NetLogger>());
};

TEST_F(FriendsManagerTest, FriendsInGameWithTheirLobbies)
{
    std::vector<FriendInGame> playing;
    mFriends->GetFriendsInGame(playing);
    ASSERT_EQ(playing.size(), 3u) << "friends of another game, and users who are no friends, are left out";
    EXPECT_EQ(playing[0].friendEndpoint, Id(kPlaysInLobby));
    EXPECT_EQ(playing[0].lobby, Id(kLobby));
    EXPECT_EQ(playing[1].friendEndpoint, Id(kPlaysAlone));
    EXPECT_TRUE(playing[1].lobby.IsEmpty());
    // A valid ID that is no lobby: listed here, but the cache keeps only lobbies.
    EXPECT_EQ(playing[2].lobby, Id(kChatRoom));
    // The first of these calls builds the snapshot; GetFriendsInGame above did not touch it.
    EXPECT_TRUE(mFriends->IsFriendsLobby(Id(kLobby)));
    EXPECT_FALSE(mFriends->IsFriendsLobby(Id(kChatRoom)));
    // kPlaysAlone is cached with an empty lobby, so this fails if an empty argument is allowed to
    // match.
    EXPECT_FALSE(mFriends->IsFriendsLobby(IPEndpoint()));
    EXPECT_EQ(mFriends->GetEndpointPersonaName(Id(kPlaysInLobby)), "Bryn");
    EXPECT_EQ(mFriends->GetEndpointPersonaName(Id(kSelf)), "Alda");
    EXPECT_EQ(mFriends->GetLocalPersonaName(), "Alda");
    IPEndpoint text;
    ASSERT_TRUE(IPEndpoint::FromString("str:x", text));
    EXPECT_EQ(mFriends->GetEndpointPersonaName(text), "");
    EXPECT_TRUE(mFriends->IsLoggedOn());
}

TEST_F(FriendsManagerTest, GroupsOnceEachWithoutOfficialOnes)
{
    std::vector<IPEndpoint> groups;
    mFriends->GetGroups(groups);
    // Compared in order: account 50 sorts before account 100, and the four fixture groups come
    // down to two.
    EXPECT_EQ(groups, (std::vector<IPEndpoint>{Id(kGroupB), Id(kGroupA)}));
    EXPECT_TRUE(mFriends->IsInGroup(Id(kGroupA)));
    EXPECT_FALSE(mFriends->IsInGroup(Id(kOfficial)));
    EXPECT_FALSE(mFriends->IsInGroup(IPEndpoint()));
    EXPECT_EQ(mFriends->GetGroupName(Id(kGroupB)), "Brewers");
    // An empty endpoint is passed on as clan 0, for which the client has no name.
    EXPECT_EQ(mFriends->GetGroupName(IPEndpoint()), "");
}

TEST_F(FriendsManagerTest, AvatarsSizeFirstThenPixels)
{
    uint32_t width = 0;
    uint32_t height = 0;
    uint32_t bytesPerPixel = 0;
    uint32_t size = 0;
    ASSERT_TRUE(mFriends->GetAvatar(Id(kPlaysInLobby), width, height, bytesPerPixel, size, nullptr));
    EXPECT_EQ(width, 3u);
    EXPECT_EQ(height, 2u);
    EXPECT_EQ(bytesPerPixel, 4u);
    EXPECT_EQ(size, 24u);
    // The first call's size fits the buffer for the second. The last pixel starts at (1 * 3 + 2) *
    // 4 = 20, so bytes 20 to 23 are its four channels.
    std::vector<uint8_t> pixels(size);
    ASSERT_TRUE(mFriends->GetAvatar(Id(kPlaysInLobby), width, height, bytesPerPixel, size, pixels.data()));
    // The second row's last pixel: x 2, y 1, blue from the id, opaque.
    EXPECT_EQ(pixels[20], 2);
    EXPECT_EQ(pixels[21], 1);
    EXPECT_EQ(pixels[22], uint8_t(kPlaysInLobby));
    EXPECT_EQ(pixels[23], 255);
    // No avatar in the fixture, then an endpoint that is no Steam ID: both fail even when only the
    // size is asked.
    EXPECT_FALSE(mFriends->GetAvatar(Id(kPlaysAlone), width, height, bytesPerPixel, size, nullptr));
    EXPECT_FALSE(mFriends->GetAvatar(IPEndpoint(), width, height, bytesPerPixel, size, nullptr));
}

TEST_F(FriendsManagerTest, FriendshipsByRelationshipAndAccountType)
{
    // The user passes without being in the friend list, and relationship 6 passes where 2 does
    // not. An ID absent from the fixture has no friendship, and the clan and the game server fail
    // on account type alone.
    const struct
    {
        uint64_t id;
        bool isFriend;
    } rows[] = {
        {kSelf, true},
        {kPlaysAlone, true},
        {kIgnoredFriend, true},
        {kRequested, false},
        {76561197960265999ull, false},
        {kGroupA, false},
        {steam::MakeSteamID(5, 0, steam::k_EAccountTypeGameServer, steam::k_EUniversePublic), false},
    };
    for (const auto& row : rows)
        EXPECT_EQ(mFriends->IsFriend(Id(row.id)), row.isFriend) << row.id;
    EXPECT_FALSE(mFriends->IsFriend(IPEndpoint()));
}

TEST_F(FriendsManagerTest, TheCacheChangesOnlyAfterInvalidate)
{
    // This first query takes the snapshot; without it the later check would read the new session's
    // empty groups.
    EXPECT_TRUE(mFriends->IsInGroup(Id(kGroupA)));
    // The client's world changes under the manager: a new session with other groups.
    steam::Shutdown();
    setenv("ZARN_STEAM_FIXTURE", mDir.Write("other.json", "{\"groups\": []}").c_str(), 1);
    ASSERT_TRUE(steam::Init());
    EXPECT_TRUE(mFriends->IsInGroup(Id(kGroupA))) << "the snapshot still answers";
    std::vector<FriendInGame> playing;
    mFriends->GetFriendsInGame(playing);
    EXPECT_TRUE(playing.empty()) << "friends in game are always asked afresh";
    mFriends->Invalidate();
    EXPECT_FALSE(mFriends->IsInGroup(Id(kGroupA)));
}

} // namespace
