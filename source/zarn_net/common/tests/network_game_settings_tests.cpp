// What a network game starts from: the settings' defaults and game type names, join codes, the launch
// parameters and the lobby invites that an invitation or a start from one queue.

#include "platform/steam/steam_callbacks.h"
#include "platform/steam/steam_client.h"
#include "zarn_net/common/lobby_state.h"
#include "zarn_net/common/net_assert.h"
#include "zarn_net/common/network_game_settings.h"
#include "zarn_net/common/notification.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

namespace
{

TEST(NetworkGameSettings, DefaultsAndGameTypeNames)
{
    const NetworkGameSettings settings;
    // The three limits agree with each other: 4 clients with 1 player each make 4 players.
    EXPECT_EQ(settings.maxClients, 4);
    EXPECT_EQ(settings.maxPlayersPerClient, 1);
    EXPECT_EQ(settings.maxPlayers, 4);
    EXPECT_EQ(settings.gameType, uint32_t(NetworkGameType_Local));
    EXPECT_TRUE(settings.lobbyToJoin.IsEmpty());
    // The position in the array is the numeric value of the type, so the order here must follow
    // the enum.
    const char* names[] = {"PlayWithFriends", "Invite", "PlayTogether", "Local", "PlayWithJoinCode",
                           "InviteWithJoinCode"};
    for (uint32_t type = 0; type < 6; ++type)
        EXPECT_STREQ(zarn::GameTypeToString(type), names[type]);
    // Read after the loop, so the one failure counted below comes from type 6, which still gets a
    // printable name.
    const unsigned failedChecks = zarn::GetNetAssertCount();
    EXPECT_STREQ(zarn::GameTypeToString(6), "Unknown");
    EXPECT_EQ(zarn::GetNetAssertCount(), failedChecks + 1);
}

TEST(JoinCodes, FiveDigitsOrUpperCaseLetters)
{
    for (const char* good : {"AB12C", "00000", "ZZZZZ", "9A9A9"})
        EXPECT_TRUE(zarn::IsValidJoinCode(good)) << good;
    // The two last codes have the right length of five bytes but hold an upper-case letter outside
    // ASCII and a control character. The literal with \x7f is split in two because the escape
    // would otherwise take in the digits 12.
    for (const char* bad : {"ab12c", "AB12c", "aB12C", "AB-2C", "-AB12", "AB 2C", "AB12 ", " AB12", "AB12", "AB12CD",
                            "", "AB1\xc3\x89", "AB\x7f" "12"})
        EXPECT_FALSE(zarn::IsValidJoinCode(bad)) << bad;
    EXPECT_FALSE(zarn::IsValidJoinCode(nullptr));
}

TEST(LaunchParameters, NamesValuesAndWhereTheyEnd)
{
    const struct
    {
        const char* text;
        // A plus or minus starts a name, a space ends it, and the value runs to the next sign with
        // its spaces, hence "42 ". A sign inside a value splits it too: "12-34" gives 12 and a
        // parameter named 34. A repeated name keeps its last value, and text before the first sign
        // is dropped.
        std::map<std::string, std::string> parameters;
    } rows[] = {
        {"+connect_lobby 42", {{"connect_lobby", "42"}}},
        {"-connect_lobby 42 +foo", {{"connect_lobby", "42 "}, {"foo", ""}}},
        {"+connect_lobby +other x", {{"connect_lobby", ""}, {"other", "x"}}},
        {"x +connect_lobby", {{"connect_lobby", ""}}},
        {"+connect_lobby 12-34", {{"connect_lobby", "12"}, {"34", ""}}},
        {"+a 1 +a 2", {{"a", "2"}}},
        {"+", {{"", ""}}},
        {"+name ", {{"name", ""}}},
        {"plain words only", {}},
    };
    for (const auto& row : rows)
    {
        std::map<std::string, std::string> parameters;
        zarn::ParseLaunchParameters(row.text, parameters);
        EXPECT_EQ(parameters, row.parameters) << row.text;
    }
}

class NotificationSourceTest : public ::testing::Test
{
protected:
    // The fatal form is needed here: when Init fails, the test body is skipped and does not run
    // without a client.
    void SetUp() override { ASSERT_TRUE(steam::Init()); }
    void TearDown() override { steam::Shutdown(); }

    // Empties the source's queue and returns the lobby ids in the order they were queued, so
    // calling it again shows whether anything was left.
    static std::vector<uint64_t> Invites(NotificationSource& source)
    {
        std::vector<Notification> notifications;
        source.PopNotifications(notifications);
        std::vector<uint64_t> lobbies;
        for (const Notification& notification : notifications)
        {
            EXPECT_EQ(notification.type, uint32_t(NotificationType_LobbyInvite));
            lobbies.push_back(notification.GetLobbyEndpoint().GetSteamID());
        }
        return lobbies;
    }
};

TEST_F(NotificationSourceTest, ALaunchFromAnInvitationAndInvitationsAcceptedLaterQueueLobbyInvites)
{
    const struct
    {
        const char* parameters;
        // The presence of connect_lobby alone decides: without a number it still queues an invite,
        // for lobby 0. The number is read up to the first character that is no digit, so "42 "
        // gives 42.
        std::vector<uint64_t> invites;
    } rows[] = {
        {"+connect_lobby 42", {42}},
        {"-connect_lobby 42 +foo", {42}},
        {"+connect_lobby +other x", {0}},
        {"+connect_lobby", {0}},
        {"+connect_lobby 12-34", {12}},
        {"+other 5", {}},
    };
    for (const auto& row : rows)
    {
        // The parameters are read at creation, so the invite is waiting without a run of the
        // callbacks.
        std::shared_ptr<NotificationSource> source = zarn::CreateNotificationSource_Steam(row.parameters);
        EXPECT_EQ(Invites(*source), row.invites) << row.parameters;
        EXPECT_TRUE(Invites(*source).empty()) << "a second pop finds nothing";
    }

    std::shared_ptr<NotificationSource> source = zarn::CreateNotificationSource_Steam("");
    // The first field is the lobby and the one that reaches the invite; the second is not passed
    // on. This id needs more than 32 bits, so a narrowing on the way would change it.
    steam::PostCallbackRecord(steam::GameLobbyJoinRequested_t{109775240918253569ull, 76561197960287931ull});
    steam::PostCallbackRecord(steam::GameLobbyJoinRequested_t{7, 8});
    EXPECT_TRUE(Invites(*source).empty()) << "only the pump delivers them";
    steam::RunCallbacks();
    EXPECT_EQ(Invites(*source), (std::vector<uint64_t>{109775240918253569ull, 7}));
    source.reset();
    // Posted once the source is gone. A callback it had left registered would run on a destroyed
    // object in the pump that follows.
    steam::PostCallbackRecord(steam::GameLobbyJoinRequested_t{9, 8});
    steam::RunCallbacks();

    const unsigned failedChecks = zarn::GetNetAssertCount();
    // A default notification is no lobby invite, so asking for its lobby fails one check and gives
    // an empty endpoint.
    Notification none;
    EXPECT_TRUE(none.GetLobbyEndpoint().IsEmpty());
    EXPECT_EQ(zarn::GetNetAssertCount(), failedChecks + 1);
}

} // namespace
