#pragma once
// Internal: one user's connection to the broker and its datagram socket: the networking messages between
// processes. The broker's port registry names the sender of every datagram; a datagram from an address the
// registry does not file is never delivered. A user's first message opens a session that waits for
// AcceptSessionWithUser (its messages are held meanwhile and a session request is noted); sending to a user
// accepts the session with them. Any thread; one lock.

#include "platform/steam/broker_protocol.h"
#include "platform/steam/steam_records.h"

#include <netinet/in.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace steam::internal
{

// A session request or failure for the callback pump, which only the main thread runs.
struct SessionNotice
{
    uint64_t user = 0;
    bool failed = false;
    int32_t reason = 0;
};

class BrokerLink
{
public:
    // Messages waiting on one channel and on all of them, and held for one session not yet accepted, at most.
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
    // Reads what arrived and hands out the notices since the last call.
    void TakeNotices(std::vector<SessionNotice>& out);
    // The persona the user signed in with; false for a user the broker never named.
    bool PersonaOf(uint64_t user, const char*& persona);
    // Whether the broker names the user as signed in now.
    bool IsKnown(uint64_t user);
    void SetSendResult(int32_t result) { mSendResult.store(result); }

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
    void HandleLine(const std::vector<std::string>& words);
    void ReadDatagrams();
    void Route(uint64_t key, const uint8_t* datagram, size_t length);
    void RetryUnresolved();
    void Deliver(uint64_t from, uint32_t channel, const uint8_t* bytes, size_t size);
    void Enqueue(uint64_t from, uint32_t channel, const uint8_t* bytes, size_t size);
    void Forget(uint64_t user);
    void NoteFailure(uint64_t user, Session& session, int32_t reason);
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
    std::vector<SessionNotice> mNotices;
    std::chrono::steady_clock::time_point mNextBrokerRead{};
    std::atomic<int32_t> mSendResult{k_EResultOK};
};

// The link of the running client, if it has one; any thread may ask.
std::shared_ptr<BrokerLink> NetworkLink();
void SetNetworkLink(std::shared_ptr<BrokerLink> link);

} // namespace steam::internal
