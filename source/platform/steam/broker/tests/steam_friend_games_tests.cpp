// Friends' games through the broker: the game's client (its friends from its fixture) sees the game and lobby of
// a friend signed in at the broker as the friend plays, and the friend its; only users who name each other as
// friends see each other's games, only lobbies that friends may find are shown, and a friend who signs off is
// played as the fixture says again.

#include "platform/steam/broker_link.h"
#include "platform/steam/steam_client.h"
#include "platform/steam/steam_interfaces.h"
#include "platform/steam/steam_standalone.h"
#include "support/broker_thread.h"
#include "support/test_support.h"
#include "support/wait_until.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace
{

using namespace std::chrono_literals;

constexpr uint64_t kPlayerUser = 76561197960288930ull;
constexpr uint64_t kMutualFriend = 76561197960288931ull;
constexpr uint64_t kOneSidedFriend = 76561197960288932ull;
constexpr uint64_t kUnnamedUser = 76561197960288933ull;
constexpr uint32_t kGameApp = 2784760u;
// What the fixture says of each friend's game: the mutual friend plays another game from the fixture, which the
// broker's word replaces while that friend is signed in.
constexpr uint32_t kFixtureApp = 480u;
constexpr uint64_t kFixtureLobby = 0x0186000000000777ull;

// A friend's game as the game reads it: the application and lobby, or nothing.
struct SeenGame
{
    uint64_t app = 0;
    uint64_t lobby = 0;
    bool operator==(const SeenGame&) const = default;
};

std::optional<SeenGame> PlayerSees(uint64_t user)
{
    steam::FriendGameInfo_t game{};
    if (!steam::SteamFriends()->GetFriendGamePlayed(user, &game))
        return std::nullopt;
    return SeenGame{game.gameID, game.steamIDLobby};
}

class SteamFriendGamesTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        const std::string fixture = mDir.Str() + "/fixture.json";
        std::ofstream(fixture) << R"({"friends": [{"steam_id": )" << kMutualFriend << R"(, "app_id": )" << kFixtureApp
                               << R"(, "lobby": )" << kFixtureLobby << R"(}, {"steam_id": )" << kOneSidedFriend
                               << "}]}";
        setenv("ZARN_STEAM_FIXTURE", fixture.c_str(), 1);
        setenv("ZARN_STEAM_BROKER", mBroker.Address().c_str(), 1);
        setenv("ZARN_STEAM_USER_ID", std::to_string(kPlayerUser).c_str(), 1);
        ASSERT_TRUE(steam::Init());
    }
    void TearDown() override
    {
        mOthers.clear();
        steam::Shutdown();
        unsetenv("ZARN_STEAM_FIXTURE");
        unsetenv("ZARN_STEAM_BROKER");
        unsetenv("ZARN_STEAM_USER_ID");
    }
    // Another user signed in at the broker, naming its friends.
    steam::internal::BrokerLink& SignIn(uint64_t user, const std::vector<uint64_t>& friends)
    {
        std::string error;
        std::unique_ptr<steam::internal::BrokerLink> link =
            steam::internal::BrokerLink::Open(mBroker.Address(), user, "friend", error);
        EXPECT_NE(link, nullptr) << error;
        EXPECT_TRUE(link->SharePlaying(kGameApp, friends));
        mOthers.push_back(std::move(link));
        return *mOthers.back();
    }
    // Waits until the game's client sees the user's game so.
    bool PlayerSeesSoon(uint64_t user, std::optional<SeenGame> wanted)
    {
        return zarntest::WaitUntil(
            [&] {
                steam::RunCallbacks();
                return PlayerSees(user) == wanted;
            },
            2s);
    }
    static bool SeesSoon(steam::internal::BrokerLink& link, uint64_t user, std::optional<SeenGame> wanted)
    {
        return zarntest::WaitUntil(
            [&] {
                uint32_t app = 0;
                uint64_t lobby = 0;
                const std::optional<SeenGame> seen =
                    link.FriendGame(user, app, lobby) ? std::optional<SeenGame>(SeenGame{app, lobby}) : std::nullopt;
                return seen == wanted;
            },
            2s);
    }
    uint64_t CreateLobby(steam::internal::BrokerLink& link, int32_t type)
    {
        link.CreateLobby(1, type, 4);
        uint64_t lobby = 0;
        zarntest::WaitUntil(
            [&] {
                std::vector<steam::internal::LinkCallback> callbacks;
                link.TakeCallbacks(callbacks);
                for (const steam::internal::LinkCallback& callback : callbacks)
                    if (callback.callbackId == steam::LobbyCreated_t::kCallbackId)
                    {
                        steam::LobbyCreated_t created;
                        std::memcpy(&created, callback.record.data(), sizeof(created));
                        lobby = created.steamIDLobby;
                    }
                return lobby != 0;
            },
            2s);
        return lobby;
    }

    zarntest::TempDir mDir;
    zarntest::BrokerThread mBroker;
    std::vector<std::unique_ptr<steam::internal::BrokerLink>> mOthers;
};

TEST_F(SteamFriendGamesTest, AFriendsLiveLobbyIsItsGameWhileItPlaysThere)
{
    steam::internal::BrokerLink& friendLink = SignIn(kMutualFriend, {kPlayerUser});
    // Signed in without a lobby: the friend plays the game, in no lobby.
    ASSERT_TRUE(PlayerSeesSoon(kMutualFriend, SeenGame{kGameApp, 0}));

    // The lobby types a friend may find show; the others leave the friend in no lobby.
    const struct
    {
        int32_t type;
        bool shown;
    } kLobbyTypes[] = {
        {steam::k_ELobbyTypeFriendsOnly, true},
        {steam::k_ELobbyTypePublic, true},
        {steam::k_ELobbyTypePrivate, false},
        {steam::k_ELobbyTypeInvisible, false},
    };
    for (const auto& entry : kLobbyTypes)
    {
        SCOPED_TRACE(entry.type);
        const uint64_t lobby = CreateLobby(friendLink, entry.type);
        ASSERT_NE(lobby, 0u);
        EXPECT_TRUE(PlayerSeesSoon(kMutualFriend, SeenGame{kGameApp, entry.shown ? lobby : 0}));
        friendLink.LeaveLobby(lobby);
        EXPECT_TRUE(PlayerSeesSoon(kMutualFriend, SeenGame{kGameApp, 0}));
    }

    // A private lobby made friends-only shows; the later of two shown lobbies is the game, and once the friend
    // leaves it, the earlier one it is still in.
    const uint64_t hidden = CreateLobby(friendLink, steam::k_ELobbyTypePrivate);
    const uint64_t later = CreateLobby(friendLink, steam::k_ELobbyTypePublic);
    EXPECT_TRUE(PlayerSeesSoon(kMutualFriend, SeenGame{kGameApp, later}));
    ASSERT_TRUE(friendLink.SetLobbyType(hidden, steam::k_ELobbyTypeFriendsOnly));
    friendLink.LeaveLobby(later);
    EXPECT_TRUE(PlayerSeesSoon(kMutualFriend, SeenGame{kGameApp, hidden}));

    // The friend sees this user's own lobby the same way.
    steam::SteamMatchmaking()->CreateLobby(steam::k_ELobbyTypeFriendsOnly, 4);
    uint64_t own = 0;
    EXPECT_TRUE(zarntest::WaitUntil(
        [&] {
            steam::RunCallbacks();
            uint32_t app = 0;
            return friendLink.FriendGame(kPlayerUser, app, own) && app == kGameApp && own != 0;
        },
        2s));
    // The broker may tell the friend of the lobby before this client has taken its own answer to the request.
    EXPECT_TRUE(zarntest::WaitUntil(
        [&] {
            steam::RunCallbacks();
            return steam::SteamMatchmaking()->GetLobbyOwner(own) == kPlayerUser;
        },
        2s))
        << "lobby owner " << steam::SteamMatchmaking()->GetLobbyOwner(own);

    // Signed off: the fixture's word again.
    mOthers.clear();
    EXPECT_TRUE(PlayerSeesSoon(kMutualFriend, SeenGame{kFixtureApp, kFixtureLobby}));
}

TEST_F(SteamFriendGamesTest, OnlyUsersWhoNameEachOtherSeeEachOthersGames)
{
    // The one-sided friend is in the game's fixture but does not name this user; the unnamed user names this user
    // but is not in its fixture; the mutual friend names both of them.
    steam::internal::BrokerLink& oneSided = SignIn(kOneSidedFriend, {kMutualFriend});
    steam::internal::BrokerLink& unnamed = SignIn(kUnnamedUser, {kPlayerUser, kMutualFriend});
    steam::internal::BrokerLink& mutual = SignIn(kMutualFriend, {kPlayerUser, kOneSidedFriend});
    const uint64_t lobby = CreateLobby(oneSided, steam::k_ELobbyTypePublic);
    ASSERT_NE(lobby, 0u);
    ASSERT_TRUE(PlayerSeesSoon(kMutualFriend, SeenGame{kGameApp, 0}));
    EXPECT_TRUE(SeesSoon(mutual, kOneSidedFriend, SeenGame{kGameApp, lobby}));

    EXPECT_EQ(PlayerSees(kOneSidedFriend), std::nullopt) << "the fixture gives it no game, and the broker none";
    EXPECT_EQ(PlayerSees(kUnnamedUser), std::nullopt);
    uint32_t app = 0;
    uint64_t seen = 0;
    EXPECT_FALSE(oneSided.FriendGame(kPlayerUser, app, seen));
    EXPECT_FALSE(unnamed.FriendGame(kPlayerUser, app, seen));
    EXPECT_FALSE(unnamed.FriendGame(kMutualFriend, app, seen));

    // Naming friends anew replaces the list: once the mutual friend drops the one-sided one, neither sees the
    // other's game.
    ASSERT_TRUE(mutual.SharePlaying(kGameApp, {kPlayerUser}));
    EXPECT_TRUE(SeesSoon(mutual, kOneSidedFriend, std::nullopt));
    EXPECT_TRUE(SeesSoon(oneSided, kMutualFriend, std::nullopt));
    EXPECT_TRUE(PlayerSeesSoon(kMutualFriend, SeenGame{kGameApp, 0}));
}

} // namespace
