// Lobbies through the broker: created and joined with their answers through the pump, data that only the owner
// writes, members answered from any thread, chat stamped with the member who sent it, invitations, capacity,
// ownership passing on when the owner leaves, a member that goes away, and the fixture's injected failures and
// logged-on switch.

#include "platform/steam/broker_link.h"
#include "platform/steam/steam_client.h"
#include "platform/steam/steam_id.h"
#include "platform/steam/steam_interfaces.h"
#include "platform/steam/steam_standalone.h"
#include "raw_user.h"
#include "support/broker_thread.h"
#include "support/wait_until.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace
{

using namespace std::chrono_literals;

constexpr uint64_t kHost = 76561197960287930ull;
constexpr uint64_t kGuest = 76561197960287931ull;
constexpr uint64_t kStranger = 76561197960287932ull;

struct LobbyListener
{
    std::vector<steam::LobbyCreated_t> created;
    std::vector<steam::LobbyEnter_t> entered;
    std::vector<steam::LobbyDataUpdate_t> data;
    std::vector<steam::LobbyChatUpdate_t> chatUpdates;
    std::vector<steam::LobbyChatMsg_t> chats;
    std::vector<steam::GameLobbyJoinRequested_t> invites;
    steam::CallResult<LobbyListener, steam::LobbyCreated_t> createResult;
    steam::CallResult<LobbyListener, steam::LobbyEnter_t> enterResult;
    steam::Callback<LobbyListener, steam::LobbyDataUpdate_t> dataUpdate{this, &LobbyListener::OnData};
    steam::Callback<LobbyListener, steam::LobbyChatUpdate_t> chatUpdate{this, &LobbyListener::OnChatUpdate};
    steam::Callback<LobbyListener, steam::LobbyChatMsg_t> chatMessage{this, &LobbyListener::OnChat};
    steam::Callback<LobbyListener, steam::GameLobbyJoinRequested_t> invite{this, &LobbyListener::OnInvite};

    void OnCreated(steam::LobbyCreated_t* record, bool) { created.push_back(*record); }
    void OnEntered(steam::LobbyEnter_t* record, bool) { entered.push_back(*record); }
    void OnData(steam::LobbyDataUpdate_t* record) { data.push_back(*record); }
    void OnChatUpdate(steam::LobbyChatUpdate_t* record) { chatUpdates.push_back(*record); }
    void OnChat(steam::LobbyChatMsg_t* record) { chats.push_back(*record); }
    void OnInvite(steam::GameLobbyJoinRequested_t* record) { invites.push_back(*record); }
};

// The game's client signed in as the host; the guest is a second link in this process.
class SteamLobbiesTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        setenv("ZARN_STEAM_BROKER", mBroker.Address().c_str(), 1);
        setenv("ZARN_STEAM_USER_ID", std::to_string(kHost).c_str(), 1);
        ASSERT_TRUE(steam::Init());
        std::string error;
        mGuest = steam::internal::BrokerLink::Open(mBroker.Address(), kGuest, "Guest", error);
        ASSERT_NE(mGuest, nullptr) << error;
    }
    void TearDown() override
    {
        mGuest.reset();
        steam::Shutdown();
        unsetenv("ZARN_STEAM_BROKER");
        unsetenv("ZARN_STEAM_USER_ID");
    }

    bool Pump(const std::function<bool()>& condition)
    {
        return zarntest::WaitUntil(
            [&] {
                steam::RunCallbacks();
                return condition();
            },
            2s);
    }
    // The host's new lobby of the capacity.
    uint64_t CreateLobby(int32_t capacity = 4)
    {
        const size_t before = mListener.created.size();
        mListener.createResult.Set(steam::SteamMatchmaking()->CreateLobby(steam::k_ELobbyTypePublic, capacity),
                                   &mListener, &LobbyListener::OnCreated);
        EXPECT_TRUE(Pump([&] { return mListener.created.size() > before; }));
        if (mListener.created.size() == before)
            return 0;
        EXPECT_EQ(mListener.created.back().result, steam::k_EResultOK);
        return mListener.created.back().steamIDLobby;
    }
    // The guest's callbacks of one kind that came, waiting for at least one.
    template <typename Record> std::vector<Record> GuestHeard()
    {
        std::vector<Record> heard;
        zarntest::WaitUntil(
            [&] {
                std::vector<steam::internal::LinkCallback> callbacks;
                mGuest->TakeCallbacks(callbacks);
                for (const steam::internal::LinkCallback& callback : callbacks)
                    if (callback.callbackId == Record::kCallbackId && callback.record.size() == sizeof(Record))
                    {
                        Record record;
                        std::memcpy(&record, callback.record.data(), sizeof(record));
                        heard.push_back(record);
                    }
                return !heard.empty();
            },
            2s);
        return heard;
    }
    bool GuestJoins(uint64_t lobby, uint32_t expectedResponse = 1)
    {
        mGuest->JoinLobby(77, lobby);
        const std::vector<steam::LobbyEnter_t> entered = GuestHeard<steam::LobbyEnter_t>();
        return entered.size() == 1 && entered[0].chatRoomEnterResponse == expectedResponse;
    }

    zarntest::BrokerThread mBroker;
    std::unique_ptr<steam::internal::BrokerLink> mGuest;
    LobbyListener mListener;
};

TEST_F(SteamLobbiesTest, AHostsLobbyItsDataAndItsMembers)
{
    const uint64_t lobby = CreateLobby();
    EXPECT_TRUE(steam::IsLobbySteamID(lobby));
    EXPECT_TRUE(steam::IsValidSteamID(lobby));
    steam::ISteamMatchmaking* matchmaking = steam::SteamMatchmaking();
    EXPECT_EQ(matchmaking->GetLobbyOwner(lobby), kHost);
    EXPECT_EQ(matchmaking->GetNumLobbyMembers(lobby), 1);
    ASSERT_TRUE(matchmaking->SetLobbyData(lobby, "version", "1.0"));
    EXPECT_STREQ(matchmaking->GetLobbyData(lobby, "version"), "1.0");
    EXPECT_STREQ(matchmaking->GetLobbyData(lobby, "absent"), "");
    // Over the limits: a key of 256 bytes, a value of 8193.
    EXPECT_FALSE(matchmaking->SetLobbyData(lobby, std::string(256, 'k').c_str(), "x"));
    EXPECT_FALSE(matchmaking->SetLobbyData(lobby, "big", std::string(8193, 'v').c_str()));
    EXPECT_TRUE(matchmaking->SetLobbyData(lobby, std::string(255, 'k').c_str(), std::string(8192, 'v').c_str()));

    ASSERT_TRUE(GuestJoins(lobby));
    EXPECT_EQ(mGuest->GetLobbyData(lobby, "version"), "1.0");
    EXPECT_EQ(mGuest->GetLobbyData(lobby, std::string(255, 'k')), std::string(8192, 'v'));
    ASSERT_TRUE(Pump([&] { return !mListener.chatUpdates.empty(); }));
    EXPECT_EQ(mListener.chatUpdates[0].steamIDUserChanged, kGuest);
    EXPECT_EQ(mListener.chatUpdates[0].chatMemberStateChange, uint32_t(steam::k_EChatMemberStateChangeEntered));
    EXPECT_EQ(matchmaking->GetNumLobbyMembers(lobby), 2);
    EXPECT_EQ(matchmaking->GetLobbyMemberByIndex(lobby, 1), kGuest);
    EXPECT_EQ(matchmaking->GetLobbyMemberByIndex(lobby, 2), 0u);
    // Membership is answered on any thread.
    bool onAnotherThread = false;
    std::thread([&] { onAnotherThread = steam::SteamFriends()->IsUserInSource(kGuest, lobby); }).join();
    EXPECT_TRUE(onAnotherThread);
    EXPECT_FALSE(steam::SteamFriends()->IsUserInSource(kStranger, lobby));

    // Only the owner writes: the guest cannot, neither through its client nor by saying so to the broker.
    EXPECT_FALSE(mGuest->SetLobbyData(lobby, "host", "0"));
    brokertest::RawUser raw(mBroker.Address(), kStranger);
    raw.Say({"lobby-join", "5", std::to_string(lobby)});
    raw.Say({"lobby-set", std::to_string(lobby), "host", "0"});
    mListener.data.clear();
    ASSERT_TRUE(matchmaking->SetLobbyData(lobby, "name", "Alda"));
    ASSERT_TRUE(Pump([&] { return !mListener.data.empty(); }));
    std::this_thread::sleep_for(20ms);
    steam::RunCallbacks();
    EXPECT_STREQ(matchmaking->GetLobbyData(lobby, "host"), "");
    EXPECT_TRUE(zarntest::WaitUntil([&] {
        std::vector<steam::internal::LinkCallback> ignored;
        mGuest->TakeCallbacks(ignored);
        return mGuest->GetLobbyData(lobby, "name") == "Alda";
    }));

    // The owner leaves: the guest owns it now, with the data as it was.
    matchmaking->LeaveLobby(lobby);
    EXPECT_EQ(matchmaking->GetNumLobbyMembers(lobby), 0);
    ASSERT_TRUE(zarntest::WaitUntil([&] {
        std::vector<steam::internal::LinkCallback> ignored;
        mGuest->TakeCallbacks(ignored);
        return mGuest->GetOwner(lobby) == kGuest;
    }));
    EXPECT_EQ(mGuest->GetLobbyData(lobby, "version"), "1.0");
}

TEST_F(SteamLobbiesTest, ChatIsStampedWithItsSenderAndInvitationsReachTheInvited)
{
    const uint64_t lobby = CreateLobby();
    ASSERT_TRUE(GuestJoins(lobby));
    const uint8_t claim[] = {'M', 'U', 'R', 'E', 0};
    ASSERT_TRUE(mGuest->SendChat(lobby, claim, sizeof(claim)));
    ASSERT_TRUE(Pump([&] { return !mListener.chats.empty(); }));
    const steam::LobbyChatMsg_t message = mListener.chats[0];
    EXPECT_EQ(message.steamIDLobby, lobby);
    EXPECT_EQ(message.steamIDUser, kGuest);
    EXPECT_EQ(message.chatEntryType, uint8_t(steam::k_EChatEntryTypeChatMsg));
    uint8_t bytes[16] = {};
    uint64_t sender = 0;
    steam::EChatEntryType type = steam::EChatEntryType(0);
    EXPECT_EQ(steam::SteamMatchmaking()->GetLobbyChatEntry(lobby, int32_t(message.chatID), &sender, bytes, 3, &type), 3);
    EXPECT_EQ(sender, kGuest);
    EXPECT_EQ(type, steam::k_EChatEntryTypeChatMsg);
    EXPECT_EQ(std::memcmp(bytes, "MUR", 3), 0);
    EXPECT_EQ(steam::SteamMatchmaking()->GetLobbyChatEntry(lobby, 999, &sender, bytes, 16, &type), 0);
    // The sender's own copy comes back stamped alike; a message over 4096 bytes is never sent.
    const std::vector<steam::LobbyChatMsg_t> own = GuestHeard<steam::LobbyChatMsg_t>();
    ASSERT_EQ(own.size(), 1u);
    EXPECT_EQ(own[0].steamIDUser, kGuest);
    const std::string big(4097, 'x');
    EXPECT_FALSE(steam::SteamMatchmaking()->SendLobbyChatMsg(lobby, big.data(), int32_t(big.size())));
    EXPECT_TRUE(steam::SteamMatchmaking()->SendLobbyChatMsg(lobby, big.data(), 4096));
    EXPECT_FALSE(steam::SteamMatchmaking()->SendLobbyChatMsg(lobby + 1, "x", 1));

    ASSERT_TRUE(steam::SteamMatchmaking()->InviteUserToLobby(lobby, kGuest));
    const std::vector<steam::GameLobbyJoinRequested_t> invites = GuestHeard<steam::GameLobbyJoinRequested_t>();
    ASSERT_EQ(invites.size(), 1u);
    EXPECT_EQ(invites[0].steamIDLobby, lobby);
    EXPECT_EQ(invites[0].steamIDFriend, kHost);
    steam::SteamFriends()->ActivateGameOverlayInviteDialog(lobby);
    EXPECT_EQ(steam::standalone::Journal().back(), "invite_dialog " + std::to_string(lobby));
}

TEST_F(SteamLobbiesTest, FullLockedAndMissingLobbiesAndAMemberThatGoes)
{
    const uint64_t lobby = CreateLobby(2);
    ASSERT_TRUE(GuestJoins(lobby));
    brokertest::RawUser raw(mBroker.Address(), kStranger);
    raw.Say({"lobby-join", "9", std::to_string(lobby)});
    std::string line;
    while (!(line = raw.ReadLine()).empty() && line.rfind("lobby-entered", 0) != 0)
    {
    }
    EXPECT_EQ(line, "lobby-entered 9 " + std::to_string(lobby) + " 4") << "full";
    raw.Say({"lobby-join", "10", "12345"});
    while (!(line = raw.ReadLine()).empty() && line.rfind("lobby-entered", 0) != 0)
    {
    }
    EXPECT_EQ(line, "lobby-entered 10 12345 2") << "no such lobby";

    // The guest's process goes away: the host hears it left (after it heard it come).
    mGuest.reset();
    const auto left = [&] {
        for (const steam::LobbyChatUpdate_t& update : mListener.chatUpdates)
            if (update.chatMemberStateChange == steam::k_EChatMemberStateChangeLeft)
                return update.steamIDUserChanged == kGuest;
        return false;
    };
    ASSERT_TRUE(Pump(left));
    EXPECT_EQ(steam::SteamMatchmaking()->GetNumLobbyMembers(lobby), 1);

    // Not joinable any more: refused.
    ASSERT_TRUE(steam::SteamMatchmaking()->SetLobbyJoinable(lobby, false));
    std::string error;
    mGuest = steam::internal::BrokerLink::Open(mBroker.Address(), kGuest, "Guest", error);
    ASSERT_NE(mGuest, nullptr) << error;
    EXPECT_TRUE(GuestJoins(lobby, 3));
}

TEST_F(SteamLobbiesTest, InjectedFailuresAndTheLoggedOnSwitch)
{
    steam::standalone::SetResult("CreateLobby", steam::k_EResultTimeout);
    mListener.createResult.Set(steam::SteamMatchmaking()->CreateLobby(steam::k_ELobbyTypePublic, 4), &mListener,
                               &LobbyListener::OnCreated);
    ASSERT_TRUE(Pump([&] { return !mListener.created.empty(); }));
    EXPECT_EQ(mListener.created[0].result, steam::k_EResultTimeout);
    steam::standalone::SetResult("CreateLobby", steam::k_EResultOK);
    steam::standalone::SetFails("CreateLobby", true);
    EXPECT_EQ(steam::SteamMatchmaking()->CreateLobby(steam::k_ELobbyTypePublic, 4), steam::k_uAPICallInvalid);
    steam::standalone::SetFails("CreateLobby", false);

    const uint64_t lobby = CreateLobby();
    steam::standalone::SetFails("SendLobbyChatMsg", true);
    EXPECT_FALSE(steam::SteamMatchmaking()->SendLobbyChatMsg(lobby, "x", 1));
    steam::standalone::SetFails("SetLobbyData", true);
    EXPECT_FALSE(steam::SteamMatchmaking()->SetLobbyData(lobby, "k", "v"));

    steam::standalone::SetResult("JoinLobby", 4);
    mListener.enterResult.Set(steam::SteamMatchmaking()->JoinLobby(lobby), &mListener, &LobbyListener::OnEntered);
    ASSERT_TRUE(Pump([&] { return !mListener.entered.empty(); }));
    EXPECT_EQ(mListener.entered[0].chatRoomEnterResponse, 4u);

    EXPECT_TRUE(steam::SteamUser()->BLoggedOn());
    steam::standalone::SetLoggedOn(false);
    EXPECT_FALSE(steam::SteamUser()->BLoggedOn());
    steam::standalone::SetLoggedOn(true);
    EXPECT_TRUE(steam::SteamUser()->BLoggedOn());
}

// A search lists the lobbies another user could join: not the asker's own, not a locked or full one.
TEST_F(SteamLobbiesTest, ASearchListsTheJoinableLobbiesOfOthers)
{
    const uint64_t lobby = CreateLobby(2);
    ASSERT_NE(lobby, 0u);
    const auto guestSearch = [&] {
        EXPECT_TRUE(mGuest->RequestLobbyList(91));
        const std::vector<steam::LobbyMatchList_t> heard = GuestHeard<steam::LobbyMatchList_t>();
        return heard.empty() ? uint32_t(999) : heard.back().lobbiesMatching;
    };
    EXPECT_EQ(guestSearch(), 1u);
    EXPECT_EQ(mGuest->GetListedLobby(0), lobby);
    EXPECT_EQ(mGuest->GetListedLobby(1), 0u);

    struct Searcher
    {
        std::vector<steam::LobbyMatchList_t> answers;
        steam::CallResult<Searcher, steam::LobbyMatchList_t> result;
        void OnList(steam::LobbyMatchList_t* record, bool) { answers.push_back(*record); }
    } host;
    host.result.Set(steam::SteamMatchmaking()->RequestLobbyList(), &host, &Searcher::OnList);
    ASSERT_TRUE(Pump([&] { return !host.answers.empty(); }));
    EXPECT_EQ(host.answers.back().lobbiesMatching, 0u) << "the host's own lobby is not offered to it";

    ASSERT_TRUE(steam::SteamMatchmaking()->SetLobbyJoinable(lobby, false));
    // The owner's change and the guest's search reach the broker on two connections.
    EXPECT_TRUE(zarntest::WaitUntil([&] { return guestSearch() == 0u; }, 2s)) << "a locked lobby";
}

} // namespace
