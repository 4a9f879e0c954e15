// The Steam lobby manager of this process's user against a broker of the test's own, with other users as links
// the test drives: hosting a lobby and its data, joining one by invitation or join code and checking its version
// and host, kicks sent and obeyed, the banned list in the store, and the failures on the way in.

#include "lobby_test_support.h"
#include "platform/steam/broker_link.h"
#include "platform/steam/steam_client.h"
#include "platform/steam/steam_id.h"
#include "platform/steam/steam_interfaces.h"
#include "platform/steam/steam_standalone.h"
#include "support/broker_thread.h"
#include "support/wait_until.h"
#include "zarn_net/friends/friends_manager.h"
#include "zarn_net/lobby/banned_list.h"
#include "zarn_net/lobby/kick_message.h"
#include "zarn_net/lobby/lobby_manager_steam.h"
#include "zarn_sys/log_print.h"

#include <gtest/gtest.h>

#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace
{

using namespace std::chrono_literals;
using lobbytest::EventRecorder;
using lobbytest::FakeLobbyService;
using lobbytest::RecordingLogger;

// The fixture runs a broker in a thread, points this process at it and starts Steam as one user,
// while OtherUser opens further links to the same broker, so that lobby data, members and chat
// pass between separate users. The manager is driven through Frames, which pumps callbacks,
// updates it and gathers its events in mEvents, where they pile up until a test clears them. Start
// builds a new manager from mSettings, so settings, stored lists and forced failures must be in
// place before it. Logger, store, clock and join-code service belong to the fixture and outlive
// each manager, and join-code answers are given by calling the recorded callbacks by hand.
constexpr uint64_t kSelf = 76561197960287930ull;
constexpr uint64_t kBryn = 76561197960287931ull;
constexpr uint64_t kCael = 76561197960287932ull;
constexpr const char* kVersion = "quorlan 1.0.3";

// Gives the form of the "host" lobby data, hexadecimal in lower case without prefix or leading
// zeros: kSelf becomes 1100001000056ba, which is 15 digits.
std::string HexOf(uint64_t id)
{
    char text[32];
    std::snprintf(text, sizeof(text), "%" PRIx64, id);
    return text;
}

// Another user, driven by the test through its link.
class OtherUser
{
public:
    OtherUser(const std::string& broker, uint64_t user, const char* persona) : mUser(user)
    {
        std::string error;
        mLink = steam::internal::BrokerLink::Open(broker, user, persona, error);
        EXPECT_NE(mLink, nullptr) << error;
    }
    uint64_t User() const { return mUser; }
    steam::internal::BrokerLink& Link() { return *mLink; }

    // Creates a lobby with the data, as a host of another game would.
    uint64_t Host(const std::vector<std::pair<std::string, std::string>>& data)
    {
        // The lobby's ID is known only from the answer, so the data can be set only once Heard has
        // returned. Without an answer the ID stays 0 and Heard has already failed the test.
        mLink->CreateLobby(5, steam::k_ELobbyTypePublic, 4);
        uint64_t lobby = 0;
        Heard<steam::LobbyCreated_t>([&](const steam::LobbyCreated_t& created) { lobby = created.steamIDLobby; });
        for (const auto& [key, value] : data)
            mLink->SetLobbyData(lobby, key, value);
        return lobby;
    }
    // True only for a response of 1. A refusal still has to arrive as an answer: silence also
    // returns false, but fails the test in Heard, so expecting false here does not pass by a mere
    // timeout.
    bool Join(uint64_t lobby)
    {
        mLink->JoinLobby(6, lobby);
        uint32_t response = 0;
        Heard<steam::LobbyEnter_t>([&](const steam::LobbyEnter_t& entered) { response = entered.chatRoomEnterResponse; });
        return response == 1;
    }
    // Whether the lobby shows this user the count of members within a moment (what the broker reported is read
    // first; the callbacks it makes are dropped).
    bool SeesMembers(uint64_t lobby, int32_t count)
    {
        // Chat callbacks that arrive during this wait are dropped with the others, so a later call
        // of Chats does not return those messages.
        return zarntest::WaitUntil(
            [&] {
                std::vector<steam::internal::LinkCallback> callbacks;
                mLink->TakeCallbacks(callbacks);
                return mLink->GetMemberCount(lobby) == count;
            },
            2s);
    }
    // The chat messages that reached this user within a moment, as bytes.
    std::vector<std::vector<uint8_t>> Chats(uint64_t lobby, std::chrono::milliseconds bound = 300ms)
    {
        std::vector<std::vector<uint8_t>> chats;
        const auto deadline = std::chrono::steady_clock::now() + bound;
        // The loop runs for the whole bound even after a message came. That is what lets a test
        // claim that none, or no second one, was sent, and it makes the bound the cost of each
        // call.
        while (std::chrono::steady_clock::now() < deadline)
        {
            std::vector<steam::internal::LinkCallback> callbacks;
            mLink->TakeCallbacks(callbacks);
            for (const steam::internal::LinkCallback& callback : callbacks)
            {
                if (callback.callbackId != steam::LobbyChatMsg_t::kCallbackId)
                    continue;
                steam::LobbyChatMsg_t message;
                std::memcpy(&message, callback.record.data(), sizeof(message));
                uint8_t bytes[256];
                uint64_t sender = 0;
                // The callback carries only the number of the message; its bytes and sender are
                // fetched with this second call. A negative size is taken as an empty message
                // below.
                const int32_t size = mLink->GetChatEntry(lobby, message.chatID, sender, bytes, sizeof(bytes));
                chats.emplace_back(bytes, bytes + std::max(size, 0));
            }
            std::this_thread::sleep_for(5ms);
        }
        return chats;
    }

private:
    // Drains the link until one batch holds a record of the wanted type, and fails the test after
    // two seconds without one. The batch is always walked to its end, so take runs once for each
    // match in it and the last one wins in callers that store a value. Records of other types are
    // lost.
    template <typename Record> void Heard(const std::function<void(const Record&)>& take)
    {
        bool heard = false;
        zarntest::WaitUntil(
            [&] {
                std::vector<steam::internal::LinkCallback> callbacks;
                mLink->TakeCallbacks(callbacks);
                for (const steam::internal::LinkCallback& callback : callbacks)
                    if (callback.callbackId == Record::kCallbackId)
                    {
                        Record record;
                        // The record arrives as plain bytes, so it is copied into a proper object
                        // and not read through a cast pointer.
                        std::memcpy(&record, callback.record.data(), sizeof(record));
                        take(record);
                        heard = true;
                    }
                return heard;
            },
            2s);
        EXPECT_TRUE(heard);
    }

    uint64_t mUser;
    std::unique_ptr<steam::internal::BrokerLink> mLink;
};

class SteamLobbyTest : public ::testing::Test
{
protected:
    // The broker's address and the user's ID and name have to be in the environment before
    // steam::Init. The tests then expect this process to appear as kSelf with the name "Alda".
    void SetUp() override
    {
        zarn::EnableLoggingOption(zarn::LoggingOption_SuperVerboseNetwork | zarn::LoggingOption_VerboseNetwork);
        setenv("ZARN_STEAM_BROKER", mBroker.Address().c_str(), 1);
        setenv("ZARN_STEAM_USER_ID", std::to_string(kSelf).c_str(), 1);
        setenv("ZARN_STEAM_PERSONA", "Alda", 1);
        ASSERT_TRUE(steam::Init());
        mSettings.gameName = "Quorlan";
        mSettings.networkVersion = kVersion;
        mSettings.networkVersionHash = 0x1234;
    }
    void TearDown() override
    {
        // The manager goes first because its destructor leaves a lobby it still has, which needs
        // Steam to be running.
        mManager.reset();
        steam::Shutdown();
        unsetenv("ZARN_STEAM_BROKER");
        unsetenv("ZARN_STEAM_USER_ID");
        unsetenv("ZARN_STEAM_PERSONA");
        zarn::DisableLoggingOption(zarn::LoggingOption_SuperVerboseNetwork | zarn::LoggingOption_VerboseNetwork);
    }

    void Start(uint32_t gameType)
    {
        mSettings.gameType = gameType;
        // The new manager is complete before the assignment releases the previous one, so for a
        // moment both exist, and an old manager still in a lobby leaves it only then. Both share
        // the dispatcher, logger, service and store.
        mManager = std::make_shared<LobbyManager_Steam>(mDispatcher, mLogger, mService, mFriends, mStorage, mSettings,
                                                        mClock);
        mManager->Start();
    }
    // Frames: the pump, the manager's update, the events; until the condition holds (bounded).
    bool Frames(const std::function<bool()>& condition, std::chrono::milliseconds bound = 3s)
    {
        // The order within a frame matters: callbacks first, so that the update acts on what they
        // brought, then the events, so that the condition already sees those of this frame. A
        // condition that is true at once gives a single frame, which is how tests step the manager
        // once.
        return zarntest::WaitUntil(
            [&] {
                steam::RunCallbacks();
                mManager->Update();
                for (NetEvent& event : mRecorder.Take())
                    mEvents.push_back(std::move(event));
                return condition();
            },
            bound);
    }
    bool InState(LobbyState state)
    {
        return Frames([&] { return mManager->GetState() == state; });
    }
    // Returns the error codes in order of arrival since mEvents was last cleared. Comparing them
    // with a list of one therefore also proves that no second error followed.
    std::vector<int32_t> Errors() const
    {
        std::vector<int32_t> errors;
        for (const NetEvent& event : mEvents)
            if (event.mType == NetEventType_Error)
                errors.push_back(event.GetErrorCode());
        return errors;
    }
    size_t Count(uint32_t type) const
    {
        return size_t(std::count_if(mEvents.begin(), mEvents.end(), [&](const NetEvent& e) { return e.mType == type; }));
    }
    uint64_t Lobby() const { return mManager->GetLobbyEndpoint().GetSteamID(); }
    std::vector<uint8_t> KickFor(uint64_t user)
    {
        std::vector<uint8_t> message;
        WriteKickMessage(IPEndpoint::FromSteamID(user), message);
        return message;
    }
    // Writes straight into the store under the manager's key, oldest entry first. Each name
    // carries its index, so the name at the front of a shortened list tells how many were dropped:
    // "banned 51" means that 0 to 50 are gone.
    void StoreBanned(size_t count)
    {
        std::vector<BannedListEntry> list;
        // The oldest names this machine's own user, who stays in its lobby all the same.
        for (size_t i = 0; i < count; ++i)
            list.push_back({IPEndpoint::FromSteamID(i == 0 ? kSelf : 76561197960300000ull + i),
                            "banned " + std::to_string(i)});
        WriteBannedList(list, mStorage->items[kBannedListKey]);
    }

    zarntest::BrokerThread mBroker;
    ManualNetClock mClock;
    // Members are initialised in the order of declaration: the dispatcher, the service and the
    // friends manager take the logger, and the recorder takes the dispatcher, so these must stay
    // in front of their users.
    std::shared_ptr<RecordingLogger> mLogger = std::make_shared<RecordingLogger>();
    std::shared_ptr<NetEventDispatcher> mDispatcher = std::make_shared<NetEventDispatcher>(mLogger);
    EventRecorder mRecorder{mDispatcher};
    std::shared_ptr<FakeLobbyService> mService = std::make_shared<FakeLobbyService>(mLogger);
    std::shared_ptr<zarntest::MemoryNetworkStorage> mStorage = std::make_shared<zarntest::MemoryNetworkStorage>();
    // The manager is given only a weak pointer to this, so the fixture must hold it for as long as
    // names are to be looked up. It is made with the fixture, before SetUp starts Steam.
    std::shared_ptr<FriendsManager> mFriends = zarn::CreateFriendsManager_Steam(mLogger);
    NetworkGameSettings mSettings;
    std::shared_ptr<LobbyManager_Steam> mManager;
    std::vector<NetEvent> mEvents;
};

TEST_F(SteamLobbyTest, AHostCreatesItsLobbyPublishesItsDataAndSeesItsMembers)
{
    // One entry for each case of the extra data: without a text the number is published, so "mode"
    // becomes "3"; a text goes before the number, so "room" becomes "forest" and the 9 is not
    // used; an entry without a key is skipped.
    mSettings.extraLobbyData = {{"mode", "", 0, 3}, {"room", "forest", 0, 9}, {"", "skipped", 0, 1}};
    Start(NetworkGameType_PlayWithFriends);
    ASSERT_TRUE(InState(LobbyState_InLobby)) << mLogger->lines.size();
    EXPECT_TRUE(mManager->IsHost());
    EXPECT_TRUE(mManager->HasLobby());
    EXPECT_TRUE(steam::IsLobbySteamID(Lobby()));
    EXPECT_TRUE(mManager->IsLobbyFriendsOnly());
    EXPECT_EQ(mManager->GetLobbyName(), "Alda");
    EXPECT_EQ(mLogger->Count("Steam Lobby ID: <Redacted - GDPR>"), 1u);
    OtherUser bryn(mBroker.Address(), kBryn, "Brann");
    // Bryn joins so that the data are read through another user's link, which shows that they
    // reached the broker and not only this process.
    ASSERT_TRUE(bryn.Join(Lobby()));
    EXPECT_EQ(bryn.Link().GetLobbyData(Lobby(), "host"), HexOf(kSelf));
    EXPECT_EQ(bryn.Link().GetLobbyData(Lobby(), "version"), kVersion);
    EXPECT_EQ(bryn.Link().GetLobbyData(Lobby(), "name"), "Alda");
    EXPECT_EQ(bryn.Link().GetLobbyData(Lobby(), "mode"), "3");
    EXPECT_EQ(bryn.Link().GetLobbyData(Lobby(), "room"), "forest");
    EXPECT_EQ(bryn.Link().GetLobbyData(Lobby(), ""), "");

    ASSERT_TRUE(Frames([&] { return mManager->GetMembers().size() == 2; }));
    // The host's own user counts as a member too: one event for Alda and one for Bryn.
    EXPECT_EQ(Count(NetEventType_LobbyMemberConnected), 2u);
    bool memberOnNetworkThread = false;
    // IsLobbyMember is the one call allowed off the main thread. The thread is joined before the
    // flag is read, so a plain bool is enough here.
    std::thread([&] { memberOnNetworkThread = mManager->IsLobbyMember(IPEndpoint::FromSteamID(kBryn)); }).join();
    EXPECT_TRUE(memberOnNetworkThread);
    EXPECT_FALSE(mManager->IsLobbyMember(IPEndpoint::FromSteamID(kCael)));

    mManager->SetLobbyVariable("score", 12);
    // A number set as a variable is kept as decimal text, since lobby data hold only strings.
    EXPECT_EQ(mManager->GetLobbyVariable("score"), "12");
    mManager->MakeLobbyPublic();
    EXPECT_FALSE(mManager->IsLobbyFriendsOnly());
    mManager->ShowInviteDialog();
    EXPECT_EQ(steam::standalone::Journal().back(), "invite_dialog " + std::to_string(Lobby()));

    // Leaving as host makes the lobby unjoinable first.
    const uint64_t lobby = Lobby();
    // Leave works at once, without a frame in between. The ID was copied beforehand because the
    // manager has no lobby to name afterwards. Bryn is still inside, so Cael is refused by a lobby
    // that still has a member.
    mManager->Leave();
    EXPECT_EQ(mManager->GetState(), LobbyState_Offline);
    EXPECT_FALSE(mManager->HasLobby());
    OtherUser cael(mBroker.Address(), kCael, "Cael");
    EXPECT_FALSE(cael.Join(lobby));
}

TEST_F(SteamLobbyTest, KicksAreSentBannedKeptAndRepeatedWhileTheMemberStays)
{
    // The stored list is longer than kMaxBannedEntries, 250 against 200, to show that the limit is
    // applied when a kick adds an entry and not when the list is loaded.
    StoreBanned(250);
    Start(NetworkGameType_PlayWithJoinCode);
    ASSERT_TRUE(InState(LobbyState_InLobby));
    EXPECT_FALSE(mManager->IsLobbyFriendsOnly()) << "a join-code lobby is public at once";
    EXPECT_EQ(mManager->GetBannedList().size(), 250u) << "a longer stored list loads whole";
    OtherUser bryn(mBroker.Address(), kBryn, "Brann");
    OtherUser cael(mBroker.Address(), kCael, "Cael");
    ASSERT_TRUE(bryn.Join(Lobby()));
    ASSERT_TRUE(cael.Join(Lobby()));
    ASSERT_TRUE(Frames([&] { return mManager->GetMembers().size() == 3; }));

    // Kicking oneself has no effect: Bryn sees just the one message addressed to Bryn, and the
    // newest ban is Bryn's.
    mManager->KickMember(IPEndpoint::FromSteamID(kSelf));
    mManager->KickMember(IPEndpoint::FromSteamID(kBryn));
    EXPECT_EQ(bryn.Chats(Lobby()), std::vector<std::vector<uint8_t>>{KickFor(kBryn)});
    const std::vector<BannedListEntry>& list = mManager->GetBannedList();
    ASSERT_EQ(list.size(), 200u) << "the oldest go";
    EXPECT_EQ(list.back().endpoint, IPEndpoint::FromSteamID(kBryn));
    EXPECT_EQ(list.back().name, "Brann");
    // With Bryn the list would have 251 entries, so the 51 oldest, "banned 0" to "banned 50", are
    // removed.
    EXPECT_EQ(list.front().name, "banned 51");
    std::vector<BannedListEntry> stored;
    ASSERT_TRUE(ReadBannedList(mStorage->items[kBannedListKey].data(), mStorage->items[kBannedListKey].size(), stored));
    EXPECT_EQ(stored.size(), 200u);

    // Bryn does not leave: a moment later the members are read again, Bryn is kicked again and left out.
    mClock.Advance(LobbyManager_Steam::kKickAgainSeconds + 0.1);
    // Bryn is still in the lobby as far as the broker knows; the two members left here are Alda
    // and Cael, because the manager leaves a banned user out when it reads the members.
    ASSERT_TRUE(Frames([&] { return mManager->GetMembers().size() == 2; }));
    // The earlier call of Chats has already taken the first kick, so this single message is the
    // repeated one.
    EXPECT_EQ(bryn.Chats(Lobby()).size(), 1u);
    EXPECT_EQ(mManager->GetBannedList().size(), 200u);

    // A second kick of the same member sends again but bans once; a kick Steam refuses bans nobody.
    mManager->KickMember(IPEndpoint::FromSteamID(kBryn));
    EXPECT_EQ(mManager->GetBannedList().size(), 200u);
    steam::standalone::SetFails("SendLobbyChatMsg", true);
    mManager->KickMember(IPEndpoint::FromSteamID(kCael));
    // Bryn is still the newest entry, so the kick of Cael that could not be sent added nothing.
    EXPECT_EQ(mManager->GetBannedList().back().endpoint, IPEndpoint::FromSteamID(kBryn));
    steam::standalone::SetFails("SendLobbyChatMsg", false);

    mManager->RemoveFromBannedList(IPEndpoint::FromSteamID(kBryn));
    EXPECT_EQ(mManager->GetBannedList().size(), 199u);
    // Removing an entry, unlike clearing the list, writes the store at once.
    ASSERT_TRUE(ReadBannedList(mStorage->items[kBannedListKey].data(), mStorage->items[kBannedListKey].size(), stored));
    EXPECT_EQ(stored.size(), 199u);
    // Counts the writes so far. After the clearing, the store keeps its 199 entries until the next
    // kick replaces them.
    const int sets = mStorage->sets;
    mManager->ClearBannedList();
    EXPECT_TRUE(mManager->GetBannedList().empty());
    EXPECT_EQ(mStorage->sets, sets) << "clearing writes nothing";
    // The next kick writes the list as it is now: that kick alone.
    mManager->KickMember(IPEndpoint::FromSteamID(kCael));
    ASSERT_TRUE(ReadBannedList(mStorage->items[kBannedListKey].data(), mStorage->items[kBannedListKey].size(), stored));
    ASSERT_EQ(stored.size(), 1u);
    EXPECT_EQ(stored[0].endpoint, IPEndpoint::FromSteamID(kCael));
    EXPECT_EQ(stored[0].name, "Cael");
}

TEST_F(SteamLobbyTest, AClientJoinsByInvitationAndLeavesALobbyOfAnotherVersion)
{
    OtherUser bryn(mBroker.Address(), kBryn, "Brann");
    // Everything but the version matches what the client expects, so the version alone decides
    // that it leaves.
    const uint64_t other = bryn.Host({{"version", "quorlan 1.0.4"}, {"host", HexOf(kBryn)}, {"name", "Brann"}});
    mSettings.lobbyToJoin = IPEndpoint::FromSteamID(other);
    Start(NetworkGameType_Invite);
    ASSERT_TRUE(Frames([&] { return !Errors().empty(); }));
    EXPECT_EQ(Errors(), std::vector<int32_t>{NetworkError_UnableToJoinLobbyInvalidVersion});
    EXPECT_EQ(mLogger->Count("[zarn_net] Different game version! Leaving lobby.\n"), 1u);
    EXPECT_EQ(mManager->GetState(), LobbyState_Offline);
    EXPECT_EQ(Count(NetEventType_LobbyConnected), 1u) << "entered first, then left";
    // Checked from Bryn's side: one member means that this user has really left the lobby and not
    // only gone offline locally.
    EXPECT_TRUE(bryn.SeesMembers(other, 1));

    // Events and log lines outlive a manager, so they are cleared before the second one starts;
    // otherwise the version error would still be counted at the end.
    mEvents.clear();
    mLogger->lines.clear();
    const uint64_t same = bryn.Host({{"version", kVersion}, {"host", HexOf(kBryn)}, {"name", "Brann"}});
    mSettings.lobbyToJoin = IPEndpoint::FromSteamID(same);
    Start(NetworkGameType_Invite);
    ASSERT_TRUE(InState(LobbyState_InLobby));
    // Entering the lobby only marks the members as due to be read, so their number needs a wait of
    // its own after the state is reached.
    ASSERT_TRUE(Frames([&] { return mManager->GetMembers().size() == 2; }));
    EXPECT_FALSE(mManager->IsHost());
    EXPECT_EQ(mManager->GetHostEndpoint(), IPEndpoint::FromSteamID(kBryn));
    // A client takes the name from the lobby's data, whereas a host uses its own user's name.
    EXPECT_EQ(mManager->GetLobbyName(), "Brann");
    EXPECT_EQ(mLogger->Count("[zarn_net] Joined Lobby 'Brann'.\n"), 1u);
    EXPECT_TRUE(Errors().empty());
    EXPECT_TRUE(mManager->GetBannedList().empty()) << "a client shows no list";
}

TEST_F(SteamLobbyTest, TheHostTextDecidesWhomTheClientFollows)
{
    OtherUser bryn(mBroker.Address(), kBryn, "Brann");
    // Cael opens a link but does not join, which makes this ID a valid one that is missing from
    // the lobby.
    OtherUser cael(mBroker.Address(), kCael, "Cael");
    const struct
    {
        const char* name;
        std::string host;
        // Two errors are told apart: a text that gives no valid Steam ID ends as a lost host, a
        // valid ID of someone outside the lobby as an invalid host. The row that is too long has 1
        // + 15 + 1 = 17 digits, one more than 64 bits can hold.
        std::vector<int32_t> errors;
    } rows[] = {
        {"upper-case digits of the owner", [] {
             // Only the letters change: 1100001000056bb becomes 1100001000056BB, and no error is
             // expected for it.
             std::string text = HexOf(kBryn);
             for (char& c : text)
                 c = char(std::toupper(c));
             return text;
         }(), {}},
        {"empty", "", {NetworkError_DisconnectedFromHost}},
        {"not hexadecimal", "zz", {NetworkError_DisconnectedFromHost}},
        {"too long", "1" + HexOf(kBryn) + "0", {NetworkError_DisconnectedFromHost}},
        {"a user who is not in the lobby", HexOf(kCael), {NetworkError_LobbyHasInvalidHost}},
    };
    for (const auto& row : rows)
    {
        SCOPED_TRACE(row.name);
        mEvents.clear();
        const uint64_t lobby = bryn.Host({{"version", kVersion}, {"host", row.host}});
        mSettings.lobbyToJoin = IPEndpoint::FromSteamID(lobby);
        Start(NetworkGameType_Invite);
        // Waits for either outcome, an error or both members. The result is not checked here
        // because the comparison of the errors below decides the row.
        Frames([&] { return !Errors().empty() || mManager->GetMembers().size() == 2; });
        // Five more frames give a late or second error the chance to appear before the list is
        // compared; without them a row expecting no error could pass too early.
        for (int i = 0; i < 5; ++i)
            Frames([] { return true; });
        EXPECT_EQ(Errors(), row.errors);
        bryn.Link().LeaveLobby(lobby);
    }
    (void)cael;
}

TEST_F(SteamLobbyTest, AClientObeysOnlyTheHostsKickForItself)
{
    OtherUser bryn(mBroker.Address(), kBryn, "Brann");
    OtherUser cael(mBroker.Address(), kCael, "Cael");
    const uint64_t lobby = bryn.Host({{"version", kVersion}, {"host", HexOf(kBryn)}});
    // Cael has to be a member to send chat to the lobby, which the first row needs.
    ASSERT_TRUE(cael.Join(lobby));
    mSettings.lobbyToJoin = IPEndpoint::FromSteamID(lobby);
    Start(NetworkGameType_Invite);
    ASSERT_TRUE(InState(LobbyState_InLobby));
    // A client kicks nobody.
    mManager->KickMember(IPEndpoint::FromSteamID(kCael));
    // Cael is asked, being the one addressed: a kick sent by this client would have shown up in
    // the lobby chat.
    EXPECT_TRUE(cael.Chats(lobby, 100ms).empty());
    EXPECT_TRUE(mManager->GetBannedList().empty());

    std::vector<uint8_t> otherKind = KickFor(kSelf);
    otherKind[4] = 1;
    // Tag and kind without the length byte, one byte short of the smallest message whose header
    // can be read.
    const std::vector<uint8_t> fiveBytes = {'M', 'U', 'R', 'E', 0};
    const std::vector<uint8_t> badTag = {'M', 'U', 'S', 'E', 0, 1, 'x'};
    const struct
    {
        OtherUser* sender;
        std::vector<uint8_t> message;
        // The line expected in the log, or null where the message must be ignored without a word,
        // leaving just the line that every chat message causes.
        const char* line;
    } rows[] = {
        {&cael, KickFor(kSelf), "[zarn_net] Lobby Chat Message is not from the host. Ignoring.\n"},
        {&bryn, fiveBytes, "[zarn_net] Lobby Chat Message is too small to be valid. Ignoring.\n"},
        {&bryn, badTag, "[zarn_net] Lobby Chat Message has an unreadable header. Ignoring.\n"},
        {&bryn, KickFor(kCael), "[zarn_net] Lobby Chat Message: Kick message is not for me. Ignoring.\n"},
        {&bryn, otherKind, nullptr},
    };
    for (const auto& row : rows)
    {
        mLogger->lines.clear();
        ASSERT_TRUE(row.sender->Link().SendChat(lobby, row.message.data(), row.message.size()));
        // The handler logs this line for each message, so it marks the moment of arrival. The
        // frame is complete when the condition is checked, so the reason for ignoring the message
        // can be looked up right after.
        ASSERT_TRUE(Frames([&] { return mLogger->Count("[zarn_net] OnLobbyChatMsg\n") == 1; }));
        if (row.line != nullptr)
            EXPECT_EQ(mLogger->Count(row.line), 1u) << row.line;
        else
            EXPECT_EQ(mLogger->lines.size(), 1u);
        EXPECT_EQ(mManager->GetState(), LobbyState_InLobby);
    }
    // These are the same bytes that were ignored in the first row; only the sender differs, which
    // shows that it is the sender who decides.
    const std::vector<uint8_t> kick = KickFor(kSelf);
    ASSERT_TRUE(bryn.Link().SendChat(lobby, kick.data(), kick.size()));
    ASSERT_TRUE(Frames([&] { return mManager->GetState() == LobbyState_Offline; }));
    EXPECT_EQ(mLogger->Count("[zarn_net] The host kicked us out of the game.\n"), 1u);
    EXPECT_EQ(Errors(), std::vector<int32_t>{NetworkError_Kicked});
    // Bryn and Cael remain, so the kicked client left the lobby by itself.
    EXPECT_TRUE(bryn.SeesMembers(lobby, 2)) << "the kicked member left";
}

TEST_F(SteamLobbyTest, JoinCodesRequestedForAHostedLobbyAndResolvedToJoinOne)
{
    mSettings.steamGroupIDs = {"103582791429521412", "steamid:103582791429521413"};
    // A code left over from an earlier game must not show up as the code of the lobby being
    // hosted.
    mSettings.joinCode = "ZZZZZ";
    Start(NetworkGameType_PlayWithJoinCode);
    ASSERT_TRUE(InState(LobbyState_InLobby));
    EXPECT_EQ(mManager->GetJoinCode(), "") << "only a joining game keeps the code it was given";
    ASSERT_EQ(mService->joinCodes.size(), 1u);
    // The reference points into the service's list and holds only while no further request is
    // added; the three answers below all go to this one request.
    FakeLobbyService::JoinCodeRequest& request = mService->joinCodes[0];
    EXPECT_EQ(request.lobby, mManager->GetLobbyEndpoint());
    EXPECT_EQ(request.name, "Alda");
    EXPECT_EQ(request.slots, 4u);
    EXPECT_EQ(request.versionHash, 0x1234u);
    EXPECT_EQ(request.groups, std::vector<std::string>{"103582791429521412"}) << "a group the user is not in goes";
    // The order of the three answers matters. One for another lobby is ignored and the request
    // stays open; the lower-case code closes it without a result; the valid code then comes too
    // late, as the internal state is back at 0, Idle.
    request.callback(JoinCodeResult::Success, IPEndpoint::FromSteamID(5), "AB12C");
    EXPECT_EQ(mLogger->Count("InternalJoinCodeResponse ignored because the response is for a different lobby\n"), 1u);
    request.callback(JoinCodeResult::Success, mManager->GetLobbyEndpoint(), "ab12c");
    EXPECT_EQ(mLogger->Count("RequestJoinCode SUCCESS, but JoinCode is invalid! JoinCode = <hidden>\n"), 1u);
    EXPECT_EQ(mLogger->CountMentioning("ab12c"), 0u) << "a code is never logged, valid or not";
    request.callback(JoinCodeResult::Success, mManager->GetLobbyEndpoint(), "AB12C");
    EXPECT_EQ(mLogger->Count("InternalJoinCodeResponse called while in the wrong internalstate (0)\n"), 1u);
    EXPECT_EQ(mManager->GetJoinCode(), "");

    const struct
    {
        JoinCodeResult result;
        int32_t error;
    } failures[] = {
        {JoinCodeResult::NotFound, NetworkError_JoinCodeLobbyNotFound},
        {JoinCodeResult::InvalidIdentity, NetworkError_JoinCodeLobbyNotFound},
        {JoinCodeResult::LobbyFull, NetworkError_ServerFull},
        {JoinCodeResult::RequestFailed, NetworkError_UnableToJoinLobby},
    };
    for (const auto& failure : failures)
    {
        mEvents.clear();
        mSettings.joinCode = "AB12C";
        Start(NetworkGameType_InviteWithJoinCode);
        // The code is looked up only after the check that the user is logged on, so the request
        // appears some frames after Start.
        ASSERT_TRUE(Frames([&] { return !mService->resolves.empty(); }));
        mService->resolves.back().second(failure.result, IPEndpoint(), "AB12C");
        Frames([] { return true; });
        EXPECT_EQ(Errors(), std::vector<int32_t>{failure.error});
        EXPECT_EQ(mManager->GetState(), LobbyState_Offline);
        // Without this the next round's wait would end at once on the old request, and the answer
        // would go to the callback of the previous manager.
        mService->resolves.clear();
    }

    OtherUser bryn(mBroker.Address(), kBryn, "Brann");
    const uint64_t lobby = bryn.Host({{"version", kVersion}, {"host", HexOf(kBryn)}});
    mEvents.clear();
    // The code is still "AB12C" from the loop, and no lobby is set in the settings: the one to
    // join comes from the answer alone.
    Start(NetworkGameType_InviteWithJoinCode);
    ASSERT_TRUE(Frames([&] { return !mService->resolves.empty(); }));
    mService->resolves.back().second(JoinCodeResult::Success, IPEndpoint::FromSteamID(lobby), "AB12C");
    ASSERT_TRUE(InState(LobbyState_InLobby));
    EXPECT_EQ(Lobby(), lobby);
    EXPECT_EQ(mManager->GetJoinCode(), "AB12C");
    EXPECT_EQ(mLogger->Count("RequestResolveJoinCode SUCCESS. Returned Lobby=<Redacted - GDPR>\n"), 1u);

    mEvents.clear();
    // The hyphen makes the code invalid, and the game ends with that error although the test
    // answers no request.
    mSettings.joinCode = "AB-2C";
    Start(NetworkGameType_InviteWithJoinCode);
    ASSERT_TRUE(InState(LobbyState_Offline));
    EXPECT_EQ(Errors(), std::vector<int32_t>{NetworkError_InvalidJoinCode});
}

TEST_F(SteamLobbyTest, FailuresOnTheWayIn)
{
    const struct
    {
        const char* name;
        uint32_t gameType;
        // Sets up the row's failure. It runs after lobbyToJoin has been emptied and before Start,
        // so a lobby it names survives and the manager meets the failure from its first frame.
        std::function<void()> arrange;
        int32_t error;
        LobbyState end;
    } rows[] = {
        {"not logged on", NetworkGameType_PlayWithFriends, [] { steam::standalone::SetLoggedOn(false); },
         NetworkError_NotOnline, LobbyState_Offline},
        {"a game type no lobby is made for", NetworkGameType_PlayTogether, [] {}, NetworkError_InvalidGameType,
         LobbyState_Offline},
        {"an invite without a lobby", NetworkGameType_Invite, [] {}, NetworkError_UnableToJoinLobby,
         LobbyState_Offline},
        {"a lobby Steam cannot create", NetworkGameType_PlayWithFriends,
         [] { steam::standalone::SetResult("CreateLobby", steam::k_EResultTimeout); }, NetworkError_ServerTimeout,
         LobbyState_Offline},
        {"a full lobby", NetworkGameType_Invite,
         [this] {
             // No user hosts this lobby. It only has to pass as an ID so that the join is tried
             // and the forced result below comes back.
             mSettings.lobbyToJoin = IPEndpoint::FromSteamID(steam::MakeLobbyID(77));
             steam::standalone::SetResult("JoinLobby", 4);
         },
         NetworkError_ServerFull, LobbyState_Offline},
    };
    for (const auto& row : rows)
    {
        SCOPED_TRACE(row.name);
        mEvents.clear();
        // Emptied for each row: the invite without a lobby depends on it.
        mSettings.lobbyToJoin = IPEndpoint();
        row.arrange();
        Start(row.gameType);
        ASSERT_TRUE(Frames([&] { return !Errors().empty(); }));
        EXPECT_EQ(Errors(), std::vector<int32_t>{row.error});
        EXPECT_TRUE(InState(row.end));
        // The switches belong to the process and not to a manager, so all three are set back,
        // whichever the row has used, or they would spoil the next one.
        steam::standalone::SetLoggedOn(true);
        steam::standalone::SetResult("CreateLobby", steam::k_EResultOK);
        steam::standalone::SetResult("JoinLobby", steam::k_EResultOK);
    }
    // The log is not cleared between rows, so a count of one also says that no other row failed in
    // this way.
    EXPECT_EQ(mLogger->Count("[zarn_net] Steam Availability Failed!\n"), 1u);
    EXPECT_EQ(mLogger->Count("[zarn_net] Failed to create lobby.\n"), 1u);

    // Logged off in the lobby: five seconds are forgiven, more end the game.
    mEvents.clear();
    Start(NetworkGameType_PlayWithFriends);
    ASSERT_TRUE(InState(LobbyState_InLobby));
    steam::standalone::SetLoggedOn(false);
    // A frame runs with the user already logged off before the clock moves, so that the manager
    // has seen the loss at the starting time.
    Frames([] { return true; });
    // Exactly 5.0 seconds are still forgiven. The 0.1 added afterwards makes 5.1, and only then
    // does the game end.
    mClock.Advance(LobbyManager_Steam::kLoggedOffSeconds);
    Frames([] { return true; });
    EXPECT_EQ(mManager->GetState(), LobbyState_InLobby);
    mClock.Advance(0.1);
    ASSERT_TRUE(InState(LobbyState_Offline));
    EXPECT_EQ(Errors(), std::vector<int32_t>{NetworkError_LobbyError});
    // Set back because the switch would otherwise stay off beyond this point.
    steam::standalone::SetLoggedOn(true);
}

} // namespace
