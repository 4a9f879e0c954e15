#pragma once
// Internal: one user's connection to the broker and its datagram socket: the networking messages between
// processes and the lobbies. The broker's port registry names the sender of every datagram; a datagram from an
// address the registry does not file is never delivered. A user's first message opens a session that waits for
// AcceptSessionWithUser (its messages are held meanwhile and a session request is noted); sending to a user
// accepts the session with them. The lobbies the user is in are mirrored as the broker reports them, so that
// their data and members are read here, from any thread. What the game hears of (session requests and
// failures, lobby answers and changes, invitations) waits here for the main thread's callback pump. Any
// thread; one lock.

#include "platform/steam/broker_protocol.h"
#include "platform/steam/steam_records.h"

#include <netinet/in.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace steam::internal
{

// A callback record (call 0) or the answer to a call, for the callback pump, which only the main thread runs.
struct LinkCallback
{
    int32_t callbackId = 0;
    uint64_t call = 0;
    std::vector<uint8_t> record;
};

class BrokerLink
{
public:
    // Messages waiting on one channel and on all of them, and held for one session not yet accepted, at most.
    // A message that finds every channel's share taken pushes out the oldest of the longest backlog.
    static constexpr size_t kMaxQueuedPerChannel = 4096;
    static constexpr size_t kMaxQueued = 8192;
    static constexpr size_t kMaxHeldPerSession = 256;
    // Datagrams from addresses the registry does not know yet, kept for a second in case the broker's word
    // about their sender is still on its way.
    static constexpr size_t kMaxUnresolved = 64;
    static constexpr std::chrono::milliseconds kUnresolvedLifetime{1000};
    static constexpr int kDatagramsPerPump = 256;
    static constexpr std::chrono::milliseconds kBrokerReadInterval{5};

    // Connects to the broker at "host:port", signs the user in and registers the datagram socket, within the
    // bound; null, with the reason, when any step fails.
    static std::unique_ptr<BrokerLink> Open(const std::string& address, uint64_t user, const std::string& persona,
                                            std::string& error,
                                            std::chrono::milliseconds bound = std::chrono::milliseconds(3000));
    ~BrokerLink();
    BrokerLink(const BrokerLink&) = delete;
    BrokerLink& operator=(const BrokerLink&) = delete;

    uint64_t User() const { return mUser; }
    // The port the broker filed for this user's datagrams.
    uint16_t DatagramPort() const { return mPort; }

    // An EResult: OK when the datagram left or its receiver is unknown (the session then fails), LimitExceeded
    // when the socket cannot take more now, InvalidParam for a message over kMaxMessageSize or a negative
    // channel; a result injected with SetSendResult in place of all of them.
    int32_t SendMessage(uint64_t to, int32_t channel, const void* data, uint32_t size);
    // Up to max messages of the channel, oldest first; the count.
    int32_t ReceiveMessages(int32_t channel, SteamNetworkingMessage_t** messages, int32_t max);
    // False when the user has no session.
    bool AcceptSession(uint64_t user);
    bool CloseSession(uint64_t user);
    // Reads what arrived and hands out the callbacks since the last call, in the order they arose.
    void TakeCallbacks(std::vector<LinkCallback>& out);
    // The persona the user signed in with; false for a user the broker never named.
    bool PersonaOf(uint64_t user, const char*& persona);
    // Whether the broker names the user as signed in now.
    bool IsKnown(uint64_t user);
    // False once the broker has closed the connection: the user is then signed out, as a Steam client that
    // lost its servers is, and sees no friend's game.
    bool IsConnected();
    // The lobbies the user is in as the broker last told.
    std::vector<uint64_t> Lobbies();
    // Tells the broker the application this user plays and its friends: those who name this user too see its
    // game and lobby, and this user theirs. False when the broker is gone.
    bool SharePlaying(uint32_t app, const std::vector<uint64_t>& friends);
    // A friend's game as the broker last told it (the application, 0 for none, and the lobby, 0 for none);
    // false when the broker told nothing of the user, as for one who is no friend or is not signed in.
    bool FriendGame(uint64_t user, uint32_t& app, uint64_t& lobby);
    void SetSendResult(int32_t result) { mSendResult.store(result); }

    // Lobbies. The requests are false when the broker is gone; their answers come as callbacks.
    bool CreateLobby(uint64_t call, int32_t type, int32_t capacity);
    bool JoinLobby(uint64_t call, uint64_t lobby);
    // The answer replaces the list of the last search.
    bool RequestLobbyList(uint64_t call);
    // The lobby of the last search's answer at the index; 0 outside it.
    uint64_t GetListedLobby(int32_t index);
    void LeaveLobby(uint64_t lobby);
    // Owner only, within the broker's limits; the value is seen at once here and by the others when the broker
    // has passed it on.
    bool SetLobbyData(uint64_t lobby, const std::string& key, const std::string& value);
    // "" for a lobby the user is not in or a key it does not hold.
    std::string GetLobbyData(uint64_t lobby, const std::string& key);
    // Member only: a data update comes for a lobby the user is in (success), or a failed one.
    bool RequestLobbyData(uint64_t lobby);
    int32_t GetMemberCount(uint64_t lobby);
    uint64_t GetMember(uint64_t lobby, int32_t index);
    uint64_t GetOwner(uint64_t lobby);
    bool IsMember(uint64_t user, uint64_t lobby);
    bool SetLobbyType(uint64_t lobby, int32_t type);
    bool SetLobbyJoinable(uint64_t lobby, bool joinable);
    bool SendChat(uint64_t lobby, const void* bytes, size_t size);
    // The bytes of a chat entry the user received (at most capacity of them), its sender and type; -1 for an
    // entry it does not hold.
    int32_t GetChatEntry(uint64_t lobby, uint32_t chat, uint64_t& sender, void* bytes, int32_t capacity);
    bool Invite(uint64_t lobby, uint64_t user);
    // Chat entries kept per lobby, newest.
    static constexpr size_t kChatEntriesKept = 64;

private:
    struct Peer
    {
        uint32_t address = 0; // network order
        uint16_t port = 0;    // host order
    };
    struct Pending
    {
        uint32_t channel;
        std::vector<uint8_t> bytes;
    };
    struct Session
    {
        bool accepted = false;
        bool requested = false;
        bool failureNoted = false;
        std::deque<Pending> held;
    };
    struct ChatEntry
    {
        uint32_t id = 0;
        uint64_t sender = 0;
        std::string bytes;
    };
    struct LobbyMirror
    {
        uint64_t owner = 0;
        int32_t type = 0;
        int32_t capacity = 0;
        bool joinable = true;
        bool membersKnown = false;
        std::map<std::string, std::string> data;
        std::vector<uint64_t> members;
        std::deque<ChatEntry> chats;
    };
    struct Unresolved
    {
        uint64_t key;
        std::chrono::steady_clock::time_point arrived;
        std::vector<uint8_t> datagram;
    };

    BrokerLink() = default;
    bool Handshake(const std::string& persona, std::chrono::steady_clock::time_point deadline, std::string& error);
    bool SendLine(const std::vector<std::string>& words);
    // Reads the broker's lines that arrived, without waiting.
    void ReadBroker();
    void LoseBroker(const char* why);
    void HandleLine(const std::vector<std::string>& words);
    void ReadDatagrams();
    void Route(uint64_t key, const uint8_t* datagram, size_t length);
    void RetryUnresolved();
    void Deliver(uint64_t from, uint32_t channel, const uint8_t* bytes, size_t size);
    void Enqueue(uint64_t from, uint32_t channel, const uint8_t* bytes, size_t size);
    void Forget(uint64_t user);
    void NoteFailure(uint64_t user, Session& session, int32_t reason);
    bool HandleLobbyLine(const std::vector<std::string>& words);
    void SetMembers(uint64_t lobby, LobbyMirror& mirror, std::vector<uint64_t> members);
    template <typename Record> void Post(const Record& record, uint64_t call = 0)
    {
        LinkCallback entry{Record::kCallbackId, call, std::vector<uint8_t>(sizeof(record))};
        std::memcpy(entry.record.data(), &record, sizeof(record));
        mCallbacks.push_back(std::move(entry));
    }
    static uint64_t KeyOf(uint32_t address, uint16_t port) { return (uint64_t(address) << 16) | port; }

    std::mutex mMutex;
    uint64_t mUser = 0;
    int mStream = -1;
    int mDatagrams = -1;
    sockaddr_in mBroker{};
    uint16_t mPort = 0;
    uint64_t mToken = 0;
    bool mRegistered = false;
    broker::LineBuffer mLines;
    std::map<uint64_t, Peer> mPeers;
    std::map<uint64_t, uint64_t> mUserAt;
    // Insert-only, so that the texts handed out stay where they are.
    std::map<uint64_t, std::string> mPersonas;
    std::map<uint64_t, Session> mSessions;
    std::map<int32_t, std::deque<SteamNetworkingMessage_t*>> mQueues;
    size_t mQueuedCount = 0;
    std::deque<Unresolved> mUnresolved;
    std::vector<LinkCallback> mCallbacks;
    std::map<uint64_t, LobbyMirror> mLobbies;
    std::vector<uint64_t> mListedLobbies;
    struct FriendPlaying
    {
        uint32_t app = 0;
        uint64_t lobby = 0;
    };
    std::map<uint64_t, FriendPlaying> mFriendGames;
    std::chrono::steady_clock::time_point mNextBrokerRead{};
    std::atomic<int32_t> mSendResult{k_EResultOK};
};

// The link of the running client, if it has one; any thread may ask.
std::shared_ptr<BrokerLink> NetworkLink();
void SetNetworkLink(std::shared_ptr<BrokerLink> link);

} // namespace steam::internal
