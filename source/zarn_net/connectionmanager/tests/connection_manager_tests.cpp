// The connection manager's network thread in this process: ids handed out at once and commands run in the
// order queued; the tick rate and the slow-tick line; machines joined by an in-memory wire exchanging blobs,
// whose blob channel never shows on the main thread; leaving with the peers told; blob reads while the network
// threads write; the statistics collector and the blob listener.

#include "zarn_net/common/net_assert.h"
#include "zarn_net/common/net_event_dispatcher.h"
#include "zarn_net/common/net_logger.h"
#include "zarn_net/connectionmanager/blobs/blob_messages.h"
#include "zarn_net/connectionmanager/connection_manager.h"
#include "zarn_net/connectionmanager/connection_stats_collector.h"
#include "zarn_net/connectionmanager/platform/sendrecv.h"
#include "zarn_sys/binary_reader.h"
#include "zarn_sys/binary_writer.h"
#include "zarn_sys/log_print.h"
#include "zarn_sys/vector_stream.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace threadtest
{

using namespace std::chrono_literals;
using Bytes = std::vector<uint8_t>;
using SteadyClock = std::chrono::steady_clock;

constexpr const char* kVersion = "quorlan 1.0.3";
// Upper limit for a wait, not a delay: a wait ends as soon as its condition holds, so only a
// failing test spends the full ten seconds.
constexpr auto kBound = 10s;
// The user ids double as addresses on the wire. Consecutive values leave kUserB + 1 free as a
// third address that no machine here answers.
constexpr uint64_t kUserA = 76561197960287930ull;
constexpr uint64_t kUserB = 76561197960287931ull;

// Waits, bounded, for the condition, checking it every few milliseconds while running the step.
bool WaitUntil(const std::function<bool()>& done, const std::function<void()>& step = {},
               std::chrono::milliseconds bound = kBound)
{
    // Real time even when the machine runs on a ManualNetClock, so a frozen test clock cannot keep
    // a wait from ending.
    const auto deadline = SteadyClock::now() + bound;
    while (!done())
    {
        // Tested after the condition, so the condition is checked at least once even with a zero
        // bound, and once more after the last sleep.
        if (SteadyClock::now() >= deadline)
            return false;
        // Runs on the calling thread between checks. Machine::WaitFor relies on this to poll and
        // dispatch on the same thread that reads the collected events.
        if (step)
            step();
        std::this_thread::sleep_for(2ms);
    }
    return true;
}

// Keeps the logged lines for the tests to search. The network thread writes while the test thread
// reads, so both sides go through the mutex.
class LineLogger final : public NetLogger
{
public:
    std::vector<std::string> Lines() const
    {
        // Returns a copy, so callers can loop over the lines without the lock while Write may
        // still grow the vector.
        const std::lock_guard<std::mutex> lock(mMutex);
        return mLines;
    }
    size_t CountContaining(const std::string& text) const
    {
        // Counts lines, not occurrences: a line holding the text twice adds one. The lock is taken
        // inside Lines(), and since std::mutex is not recursive it must not be held here as well.
        size_t count = 0;
        for (const std::string& line : Lines())
            count += line.find(text) != std::string::npos ? 1 : 0;
        return count;
    }
    // Compares whole lines, so the expected text must include a trailing newline exactly where the
    // logged line has one.
    bool WaitForLine(const std::string& line) const
    {
        return WaitUntil([&] {
            for (const std::string& seen : Lines())
                if (seen == line)
                    return true;
            return false;
        });
    }

protected:
    void Write(NetLogLevel, const char* line) override
    {
        const std::lock_guard<std::mutex> lock(mMutex);
        // Stores a std::string copy, so nothing depends on how long the caller's buffer lives.
        mLines.push_back(line);
    }

private:
    mutable std::mutex mMutex;
    std::vector<std::string> mLines;
};

// Datagrams between the machines of one test, in memory: each machine's inbox, filled by the others' sends.
struct Wire
{
    // Guards the map as well as the queues: operator[] inserts a missing inbox, so even a receive
    // that finds nothing can change the map.
    std::mutex mutex;
    // Keyed by the receiving user. Each entry pairs the sending user with the datagram's bytes,
    // oldest first.
    std::map<uint64_t, std::deque<std::pair<uint64_t, Bytes>>> inboxes;
};

class WireSendRecv final : public SendRecv
{
public:
    WireSendRecv(std::shared_ptr<Wire> wire, uint64_t user)
        : SendRecv(nullptr, [](const IPEndpoint&) { return true; }), mWire(std::move(wire)), mUser(user)
    {
    }

    // Delivers in order and without loss, ignoring the unnamed arguments. It reports success even
    // if no machine has that address, so a manager can go on sending to an absent peer while the
    // bytes wait in an unread inbox.
    bool Send(int32_t, const uint8_t* bytes, uint32_t length, const IPEndpoint& destination, bool) override
    {
        const std::lock_guard<std::mutex> lock(mWire->mutex);
        mWire->inboxes[destination.GetSteamID()].emplace_back(mUser, Bytes(bytes, bytes + length));
        return true;
    }
    bool Receive(int32_t, uint8_t* buffer, uint32_t capacity, uint32_t& length, IPEndpoint& sender) override
    {
        // Counts each call before looking at the inbox, so empty receives count too. The tests on
        // a manual clock use this figure to tell how many ticks have run.
        receives.fetch_add(1);
        // An empty inbox is reported as success with length 0, so the length has to be cleared
        // before the early return.
        length = 0;
        const std::lock_guard<std::mutex> lock(mWire->mutex);
        auto& inbox = mWire->inboxes[mUser];
        if (inbox.empty() || inbox.front().second.size() >= capacity)
            return true;
        std::copy(inbox.front().second.begin(), inbox.front().second.end(), buffer);
        length = uint32_t(inbox.front().second.size());
        sender = IPEndpoint::FromSteamID(inbox.front().first);
        // Removed last, because the bytes, the length and the sender are all read from this front
        // entry.
        inbox.pop_front();
        return true;
    }
    bool IsLocalEndpoint(const IPEndpoint& endpoint) override { return endpoint.GetSteamID() == mUser; }
    const char* GetPersonaName(const IPEndpoint& endpoint) override
    {
        return endpoint.GetSteamID() == mUser ? "Local" : nullptr;
    }

    // Atomic because the network thread increments it while the test thread polls it.
    std::atomic<int> receives{0};

private:
    std::shared_ptr<Wire> mWire;
    uint64_t mUser;
};

class CollectingHandler final : public NetEventHandler
{
public:
    // In the statistics test this handler shares the dispatcher with the collector, and with this
    // default priority it must see none of the events the collector consumes.
    explicit CollectingHandler(int32_t priority = -10) : NetEventHandler(priority) {}
    bool HandleNetEvent(const NetEvent& event) override
    {
        // Keeps a copy of each event for the whole test, so later checks can look at order and
        // position. The vector has no lock: it is touched only by the thread that runs Frame for
        // this machine.
        events.push_back(event);
        return true;
    }
    std::vector<NetEvent> events;
};

// One machine: its manager, the main thread's dispatcher and what reached it.
struct Machine
{
    // Tests move the clock after construction and the manager follows it, so a ManualNetClock must
    // be declared before its Machine in order to outlive it.
    Machine(std::shared_ptr<Wire> wire, uint64_t user, const NetClock& clock = SystemNetClock())
        : logger(std::make_shared<LineLogger>()), sendRecv(std::make_shared<WireSendRecv>(wire, user)),
          manager(std::make_shared<ConnectionManager>(logger, sendRecv, kVersion, clock)), dispatcher(logger)
    {
        // Done in the body because the handler is declared after the dispatcher and exists only
        // once all members are built.
        dispatcher.RegisterHandler(&handler);
    }
    // Releases the manager while the dispatcher and handler still exist; plain member destruction
    // runs in reverse order of declaration and would drop those two first. If the test has already
    // reset the manager, this does nothing.
    ~Machine() { manager.reset(); }

    // One main-thread frame: polling moves what the network thread posted into the dispatcher,
    // then dispatching hands it to the handlers. In this order an event reaches the handler in the
    // frame that polled it.
    void Frame()
    {
        manager->PollNetEvents(dispatcher);
        dispatcher.Dispatch();
    }
    // Searches everything since the machine was made, so a match may be an event that came long
    // before the call. To wait for a repeat of an earlier event, remember the event count and look
    // past it.
    bool Saw(const std::function<bool(const NetEvent&)>& match) const
    {
        for (const NetEvent& event : handler.events)
            if (match(event))
                return true;
        return false;
    }
    // Checks the history before running a frame, so it returns at once if the event is already
    // there. Only this machine is framed; the other one advances on its own network thread.
    bool WaitFor(const std::function<bool(const NetEvent&)>& match)
    {
        return WaitUntil([&] { return Saw(match); }, [&] { Frame(); });
    }

    // Members are initialized in this order whatever the constructor's list says: the manager
    // takes the logger and sendRecv, and the dispatcher takes the logger, so those come first.
    std::shared_ptr<LineLogger> logger;
    std::shared_ptr<WireSendRecv> sendRecv;
    std::shared_ptr<ConnectionManager> manager;
    NetEventDispatcher dispatcher;
    CollectingHandler handler;
};

std::function<bool(const NetEvent&)> Is(uint32_t type, ConnectionID connection)
{
    // Captures by value, since the returned function outlives the parameters.
    return [=](const NetEvent& event) { return event.mType == type && event.mConnectionID == connection; };
}

// Matches the exact content, whichever connection it came from. Empty data matches the update sent
// when a remote blob is destroyed or its connection is lost.
std::function<bool(const NetEvent&)> BlobUpdate(BlobID blob, const Bytes& data)
{
    return [=](const NetEvent& event) {
        return event.mType == NetEventType_BlobDataUpdated && event.mBlobID == blob && event.mData == data;
    };
}

Bytes Of(const std::string& text)
{
    // Takes the characters without a terminating zero: "first" becomes 5 bytes.
    return Bytes(text.begin(), text.end());
}

class ConnectionManagerThreadTest : public testing::Test
{
protected:
    void SetUp() override { zarn::EnableLoggingOption(zarn::LoggingOption_SuperVerboseNetwork); }
    // Undoes SetUp, so the option does not stay on for tests that run later in the same process.
    void TearDown() override { zarn::DisableLoggingOption(zarn::LoggingOption_SuperVerboseNetwork); }

    // Each connects to the other; both see Connected.
    static void Join(Machine& a, Machine& b, ConnectionID& atA, ConnectionID& atB)
    {
        // The endpoints are fixed, so a must be the machine of kUserA and b that of kUserB. Each
        // manager numbers its own connections: atA is valid only at a, atB only at b.
        atA = a.manager->Connect(IPEndpoint::FromSteamID(kUserB));
        atB = b.manager->Connect(IPEndpoint::FromSteamID(kUserA));
        // A failed ASSERT leaves only this helper; the calling test carries on with its next
        // statement.
        ASSERT_TRUE(a.WaitFor(Is(NetEventType_Connected, atA)));
        ASSERT_TRUE(b.WaitFor(Is(NetEventType_Connected, atB)));
    }

    // Google Test builds a new fixture for each test, so no datagram carries over from one test to
    // another.
    std::shared_ptr<Wire> mWire = std::make_shared<Wire>();
};

TEST_F(ConnectionManagerThreadTest, IdsComeAtOnceAndCommandsRunInTheOrderQueued)
{
    // With the clock standing still no tick is due, so the checks before the first Advance see
    // only what the calls themselves do.
    ManualNetClock clock;
    Machine a(mWire, kUserA, clock);
    EXPECT_EQ(a.manager->Connect(IPEndpoint::FromSteamID(kUserB)), 0);
    a.manager->SendReliable(0, 5, "early", 5);
    // The same endpoint again still gets a fresh id, because the duplicate is noticed only when
    // the queued command runs.
    EXPECT_EQ(a.manager->Connect(IPEndpoint::FromSteamID(kUserB)), 1);
    EXPECT_EQ(a.manager->Connect(IPEndpoint::FromSteamID(kUserB + 1)), 2);
    // The count belongs to the whole process, so the test compares against a baseline: the two
    // refused calls below add exactly 2.
    const unsigned asserts = zarn::GetNetAssertCount();
    a.manager->SendReliable(0, 64, "x", 1);
    a.manager->SendUnreliable(0, 64, "x", 1, 0);
    EXPECT_EQ(zarn::GetNetAssertCount(), asserts + 2) << "channels from 64 on are refused at the call";
    a.manager->SendReliable(0, 63, "x", 1);
    a.manager->SendUnreliable(0, 63, "x", 1, 0);
    EXPECT_TRUE(a.logger->Lines().size() >= 3u);
    EXPECT_EQ(a.logger->CountContaining("[zarn_net] Connecting To <Redacted - GDPR>.\n"), 3u);

    // 20 ms is more than one tick of about 16.7 ms and less than two, so a single tick runs the
    // whole queue.
    clock.Advance(0.02);
    ASSERT_TRUE(a.logger->WaitForLine(
        "[zarn_net] Connection 0: Trying to send reliable data to connection, but it is not connected (yet?)"));
    ASSERT_TRUE(
        a.logger->WaitForLine("[zarn_net] Connect Request: Connection with IP <Redacted - GDPR> already exists.\n"));
    // The message to the new connection ran before the second Connect: the order of the queue.
    const std::vector<std::string> lines = a.logger->Lines();
    // The first send line and the last duplicate line are kept. The send on channel 63, queued
    // after the second Connect, can log the same send text later, so taking the last match would
    // spoil the comparison.
    size_t early = 0, second = 0;
    for (size_t i = 0; i < lines.size(); ++i)
    {
        if (lines[i].find("Connection 0: Trying to send reliable data") != std::string::npos && early == 0)
            early = i;
        if (lines[i].find("already exists") != std::string::npos)
            second = i;
    }
    EXPECT_LT(early, second);
    EXPECT_EQ(zarn::GetNetAssertCount(), asserts + 2) << "channel 63 is accepted";
    EXPECT_EQ(std::string(a.manager->GetEndpointName(IPEndpoint::FromSteamID(kUserA))), "Local");
    EXPECT_TRUE(a.manager->IsLocalEndpoint(IPEndpoint::FromSteamID(kUserA)));
    EXPECT_FALSE(a.manager->IsLocalEndpoint(IPEndpoint::FromSteamID(kUserB)));
}

TEST_F(ConnectionManagerThreadTest, TicksComeSixtyTimesASecond)
{
    constexpr double kTick = ConnectionManager::kTickSeconds;
    ManualNetClock clock;
    Machine a(mWire, kUserA, clock);
    // Half a tick into the schedule, every 1/60 s the clock moves is due exactly one tick; without connections
    // every tick asks the platform exactly once.
    clock.Advance(kTick * 0.5);
    // After i steps the clock stands at i + 0.5 ticks, so i are due. The half tick keeps rounding
    // in the summed clock from moving a tick across the boundary.
    const int before = a.sendRecv->receives.load();
    for (int i = 1; i <= 60; ++i)
    {
        clock.Advance(kTick);
        // Waiting after each step lets every tick run before the clock moves on, so delays in
        // waking the thread do not pile up into a late tick.
        ASSERT_TRUE(WaitUntil([&] { return a.sendRecv->receives.load() >= before + i; })) << i;
    }
    // The waits above only prove that at least 60 ticks ran; the pause gives a surplus tick time
    // to show before the exact comparison.
    std::this_thread::sleep_for(30ms);
    EXPECT_EQ(a.sendRecv->receives.load(), before + 60) << "no tick while the clock stands";
    // A thread woken two ticks late, still short of the slowing-down mark, catches both up.
    clock.Advance(kTick * 2);
    ASSERT_TRUE(WaitUntil([&] { return a.sendRecv->receives.load() >= before + 62; }));
    std::this_thread::sleep_for(30ms);
    EXPECT_EQ(a.sendRecv->receives.load(), before + 62);
}

TEST_F(ConnectionManagerThreadTest, ATickStartingLateIsLoggedFromFiftyMilliseconds)
{
    ManualNetClock clock;
    Machine a(mWire, kUserA, clock);
    const auto slowLines = [&] { return a.logger->CountContaining("ConnectionManager slowing down! "); };
    clock.Advance(0.06);
    ASSERT_TRUE(WaitUntil([&] { return a.sendRecv->receives.load() >= 1; }));
    // Checked without waiting: the slow line is written before the tick makes its receive call, so
    // a count of 1 means the line is already there.
    ASSERT_EQ(slowLines(), 1u);
    for (const std::string& line : a.logger->Lines())
        if (line.find("slowing down!") != std::string::npos)
        {
            EXPECT_EQ(line.rfind("[zarn_net] ConnectionManager slowing down! ", 0), 0u);
            // Skips the exclamation mark and the space to reach the number; atof stops at the text
            // behind it. A jump of 0.06 s must read as 60 ms.
            EXPECT_NEAR(std::atof(line.c_str() + line.find('!') + 2), 60.0, 0.01);
            EXPECT_NE(line.find("ms since last update"), std::string::npos);
        }
    // 40 ms later two whole ticks are due, and both run.
    clock.Advance(0.04);
    ASSERT_TRUE(WaitUntil([&] { return a.sendRecv->receives.load() >= 3; }));
    // 40 ms is below the 50 ms mark, so the second jump adds no line.
    EXPECT_EQ(slowLines(), 1u);
    // A frozen clock runs no tick.
    std::this_thread::sleep_for(50ms);
    // One tick for the 60 ms jump and two for the 40 ms one (40 / 16.7 is 2.4). The 60 ms held
    // three whole ticks, but a late start does not make up the missed ones.
    EXPECT_EQ(a.sendRecv->receives.load(), 3);
}

TEST_F(ConnectionManagerThreadTest, BlobsTravelAndTheBlobChannelNeverReachesTheMainThread)
{
    Machine a(mWire, kUserA);
    Machine b(mWire, kUserB);
    // Created and filled before any connection exists: a peer that joins later must still be sent
    // the current content.
    a.manager->CreateBlob(BlobID{8189}, 1, 0.05f, int32_t(zarn::BlobDeltaType::CopyLiteral), "ClientData");
    a.manager->SetBlobData(BlobID{8189}, Of("first"));
    ConnectionID atA = -1, atB = -1;
    Join(a, b, atA, atB);
    ASSERT_TRUE(b.WaitFor(BlobUpdate(BlobID{8189}, Of("first"))));
    Bytes bytes;
    int32_t size = 0;
    ASSERT_TRUE(b.manager->GetRemoteBlobData(BlobID{8189}, atB, bytes, size));
    EXPECT_EQ(bytes, Of("first"));
    std::vector<BlobID> ids;
    b.manager->GetRemoteBlobIDs(atB, ids);
    EXPECT_EQ(ids, (std::vector<BlobID>{BlobID{8189}}));

    // Whatever arrives on the blob channel stays on the network thread, a peer's stray bytes too.
    a.manager->SendUnreliable(atA, 63, "\x05junk", 5, 0);
    a.manager->SendReliable(atA, 63, "\x01", 1);
    a.manager->SetBlobData(BlobID{8189}, Of("second"));
    // Proof that ordinary data does reach b's main thread; without it, the absence of channel 63
    // could simply mean that nothing was delivered.
    a.manager->SendReliable(atA, 5, "after", 5);
    ASSERT_TRUE(b.WaitFor(BlobUpdate(BlobID{8189}, Of("second"))));
    ASSERT_TRUE(b.WaitFor([](const NetEvent& e) { return e.mType == NetEventType_DataReceived && e.mChannel == 5; }));
    for (const NetEvent& event : b.handler.events)
        EXPECT_FALSE(event.mType == NetEventType_DataReceived && event.mChannel == 63);

    b.manager->RequestBlobUpdates(-1, BlobID{8000}, BlobID{8191});
    // An update with "second" is already in the history, so WaitFor would succeed at once. Only an
    // event past this index shows that the request made b report the unchanged blob again. Events
    // are added only by Frame on this thread, so counting after the request misses nothing.
    const size_t seen = b.handler.events.size();
    ASSERT_TRUE(WaitUntil([&] { return b.handler.events.size() > seen; }, [&] { b.Frame(); }));
    EXPECT_TRUE(BlobUpdate(BlobID{8189}, Of("second"))(b.handler.events[seen]));

    a.manager->DestroyBlob(BlobID{8189});
    ASSERT_TRUE(b.WaitFor(BlobUpdate(BlobID{8189}, {})));
    // The vector still holds 8189 from the earlier call; the call must replace its content, not
    // append to it.
    b.manager->GetRemoteBlobIDs(atB, ids);
    EXPECT_TRUE(ids.empty());
}

TEST_F(ConnectionManagerThreadTest, LeavingTellsThePeerAndJoinsQuickly)
{
    // Held by pointer so that this machine can be destroyed in the middle of the test while b goes
    // on.
    auto a = std::make_unique<Machine>(mWire, kUserA);
    Machine b(mWire, kUserB);
    ConnectionID atA = -1, atB = -1;
    Join(*a, b, atA, atB);
    b.manager->CreateBlob(BlobID{8188}, 1, 0.05f, int32_t(zarn::BlobDeltaType::CopyLiteral), "PlayerRoster");
    a->manager->CreateBlob(BlobID{8190}, 1, 0.05f, int32_t(zarn::BlobDeltaType::CopyLiteral), "ClientRoster");
    a->manager->SetBlobData(BlobID{8190}, Of("roster"));
    ASSERT_TRUE(b.WaitFor(BlobUpdate(BlobID{8190}, Of("roster"))));

    // Queued just before the end, as the client does: the last tick still carries it out.
    a->manager->DisconnectAll();
    const auto start = SteadyClock::now();
    // Dropping the last reference ends the network thread, so the time measured includes its final
    // tick and the join.
    a->manager.reset();
    EXPECT_LT(SteadyClock::now() - start, 100ms);
    // The fixture still owns the wire, so the farewell datagrams stay in b's inbox after the
    // sender is gone.
    a.reset();
    const auto heard = SteadyClock::now();
    ASSERT_TRUE(b.WaitFor(Is(NetEventType_Disconnected, atB)));
    // WaitFor alone would accept anything within ten seconds; the tighter limit tells a received
    // farewell from a connection that went silent.
    EXPECT_LT(SteadyClock::now() - heard, 2s) << "told, not timed out";
    ASSERT_TRUE(b.WaitFor(BlobUpdate(BlobID{8190}, {})));
    // The lost connection's empty update comes after its Disconnected event.
    size_t disconnected = 0, emptied = 0;
    for (size_t i = 0; i < b.handler.events.size(); ++i)
    {
        if (Is(NetEventType_Disconnected, atB)(b.handler.events[i]))
            disconnected = i;
        if (BlobUpdate(BlobID{8190}, {})(b.handler.events[i]))
            emptied = i;
    }
    EXPECT_LT(disconnected, emptied);
}

TEST_F(ConnectionManagerThreadTest, AfterDisconnectAllOnlyImmediateCommandsRun)
{
    ManualNetClock clock;
    Machine a(mWire, kUserA, clock);
    const ConnectionID first = a.manager->Connect(IPEndpoint::FromSteamID(kUserB));
    // The clock has not moved, so all commands are still queued when the first tick runs, and
    // their order alone decides which are carried out.
    a.manager->DisconnectAll();
    a.manager->Connect(IPEndpoint::FromSteamID(kUserB + 1));
    a.manager->SendReliable(first, 3, "late", 4);
    a.manager->RequestConnectionStats();
    clock.Advance(0.02);
    ASSERT_TRUE(a.WaitFor([](const NetEvent& e) { return e.mType == NetEventType_ConnectionStats; }));
    ConnectionStatsMap stats;
    // A reference into the handler's vector, valid only while no further Frame adds events.
    const Bytes& data = a.handler.events.back().mData;
    zarn::StdVectorStream stream(data);
    zarn::BinaryReader reader(stream);
    ASSERT_TRUE(stats.Deserialize(reader));
    // The one entry is the connection requested before DisconnectAll; the later Connect got an id
    // but made no connection.
    EXPECT_EQ(stats.GetAll().size(), 1u) << "no connection is made once shutting down";
    EXPECT_EQ(a.logger->CountContaining("Disconnect All called."), 2u);
    EXPECT_EQ(a.logger->CountContaining("Trying to send reliable data"), 0u);
}

TEST_F(ConnectionManagerThreadTest, BlobsReadOnTheMainThreadWhileTheNetworkThreadsWrite)
{
    Machine a(mWire, kUserA);
    Machine b(mWire, kUserB);
    ConnectionID atA = -1, atB = -1;
    Join(a, b, atA, atB);
    constexpr uint16_t kFirst = 100, kCount = 10;
    for (uint16_t blob = kFirst; blob < kFirst + kCount; ++blob)
        a.manager->CreateBlob(BlobID{blob}, 1, 1.0f / 30.0f, int32_t(zarn::BlobDeltaType::CopyLiteral), "Data");
    // Every version of a blob is one byte value throughout: a torn read shows as two values.
    std::atomic<bool> writing{true};
    std::thread writer([&] {
        // The value wraps from 255 to 0, which does no harm: the reader compares the bytes of one
        // blob with each other, never with an expected value.
        for (uint8_t value = 1; writing.load(); ++value)
        {
            // The byte is reduced to 8 bits: value 200 for blob 109 gives 309 - 256 = 53.
            // Successive versions of a blob always differ, so a mix of two is visible.
            for (uint16_t blob = kFirst; blob < kFirst + kCount; ++blob)
                a.manager->SetBlobData(BlobID{blob}, Bytes(4096, uint8_t(value + blob)));
            // While the writer runs, this thread alone frames a and the main thread frames only b,
            // so neither machine's event list is shared.
            a.Frame();
            std::this_thread::sleep_for(1ms);
        }
    });
    Bytes bytes;
    int32_t size = 0;
    int reads = 0;
    std::vector<BlobID> ids;
    const auto end = SteadyClock::now() + 1500ms;
    while (SteadyClock::now() < end)
    {
        b.manager->GetRemoteBlobIDs(atB, ids);
        // A blob can be listed before its first data has arrived; such empty reads are skipped and
        // do not count.
        for (const BlobID blob : ids)
            if (b.manager->GetRemoteBlobData(blob, atB, bytes, size) && !bytes.empty())
            {
                ++reads;
                ASSERT_EQ(bytes.size(), 4096u);
                ASSERT_EQ(std::count(bytes.begin(), bytes.end(), bytes[0]), 4096);
            }
        b.Frame();
    }
    writing.store(false);
    writer.join();
    // Guards against passing without having tested anything, should hardly any read have returned
    // data.
    EXPECT_GT(reads, 100);
    EXPECT_EQ(ids.size(), size_t(kCount));
}

TEST_F(ConnectionManagerThreadTest, TheStatisticsCollectorAsksOnceASecondAndKeepsTheLatest)
{
    ManualNetClock clock;
    Machine a(mWire, kUserA, clock);
    ConnectionStatsCollector collector(a.manager, a.dispatcher, clock);
    // An unknown connection yields default figures, not an error.
    EXPECT_EQ(collector.GetStats(0).bytesSent, ConnectionStats().bytesSent);
    a.manager->Connect(IPEndpoint::FromSteamID(kUserB));
    collector.Update();
    clock.Advance(1.0);
    // At exactly one second no request is due yet; the interval has to be exceeded, which the
    // small step further down does.
    collector.Update();
    clock.Advance(0.02);
    ASSERT_TRUE(WaitUntil([&] { return a.sendRecv->receives.load() >= 1; }));
    std::this_thread::sleep_for(20ms);
    a.Frame();
    EXPECT_TRUE(a.handler.events.empty()) << "no request within the first second";

    clock.Advance(0.001);
    collector.Update();
    clock.Advance(0.02);
    ASSERT_TRUE(WaitUntil([&] { return a.sendRecv->receives.load() >= 2; }));
    // The peer does not exist, but the wire accepts every datagram, so the connection attempts
    // alone make bytesSent rise above 0.
    ASSERT_TRUE(WaitUntil([&] { return collector.GetStats(0).bytesSent > 0; }, [&] { a.Frame(); }));
    EXPECT_TRUE(a.handler.events.empty()) << "the collector consumes the event";

    // Figures of a connection that is gone leave with the next event.
    std::vector<uint8_t> data;
    {
        ConnectionStatsMap stats;
        ConnectionStats figures;
        figures.bytesSent = 77;
        // Only connection 5 is in this set. Connection 0, which had figures until now, must drop
        // back to 0, so the collector replaces its set and does not merge.
        stats.SetStats(5, figures);
        zarn::StdVectorStream stream(data);
        zarn::BinaryWriter writer(stream);
        stats.Serialize(writer);
    }
    EXPECT_TRUE(collector.HandleNetEvent(NetEvent::CreateConnectionStats(data)));
    EXPECT_EQ(collector.GetStats(5).bytesSent, 77u);
    EXPECT_EQ(collector.GetStats(0).bytesSent, 0u);
    // Events of other types are left for the other handlers.
    EXPECT_FALSE(collector.HandleNetEvent(NetEvent::CreateLobbyConnected()));
}

// Turns each callback into one line of text, so a test can compare calls, arguments and order in
// one go. Blob 4 without data gives "data 4 " with the space kept.
class RecordingListener final : public BlobListener
{
public:
    void OnBlobCreated(BlobID blob, const char* name, int32_t deltaType) override
    {
        calls.push_back("created " + std::to_string(blob) + " '" + name + "' " + std::to_string(deltaType));
    }
    void OnBlobDataSet(BlobID blob, const std::vector<uint8_t>& data, const void* annotation) override
    {
        calls.push_back("data " + std::to_string(blob) + " " + std::string(data.begin(), data.end()) +
                        (annotation != nullptr ? " annotated" : ""));
    }
    void OnBlobDestroyed(BlobID blob) override { calls.push_back("destroyed " + std::to_string(blob)); }
    std::vector<std::string> calls;
};

TEST_F(ConnectionManagerThreadTest, ABlobListenerHearsOfEveryLocalBlobAndLaterChanges)
{
    Machine a(mWire, kUserA);
    a.manager->CreateBlob(BlobID{9}, 1, 0.05f, 3, "nine");
    a.manager->SetBlobData(BlobID{9}, Of("abc"));
    a.manager->CreateBlob(BlobID{4}, 1, 0.1f, 4, "four");
    // Once the network thread has made them, a listener attached is told of both, in id order.
    Bytes none;
    // Each try attaches a fresh listener, because the replay happens on attaching. Two blobs give
    // a created and a data call each, hence 4. Blob 4 was queued last, so once it is there the
    // data of blob 9 is too.
    ASSERT_TRUE(WaitUntil([&] {
        auto probe = std::make_shared<RecordingListener>();
        a.manager->SetBlobListener(probe);
        return probe->calls.size() == 4;
    }));
    auto listener = std::make_shared<RecordingListener>();
    a.manager->SetBlobListener(listener);
    // The replay passes an empty name, and a blob without content still gets its data call. Blobs
    // created while the listener is attached are reported with their name, as with "two" below.
    EXPECT_EQ(listener->calls,
              (std::vector<std::string>{"created 4 '' 4", "data 4 ", "created 9 '' 3", "data 9 abc"}));
    listener->calls.clear();
    // Only its address matters: any non-null annotation is recorded as annotated.
    int note = 0;
    a.manager->SetBlobData(BlobID{4}, Of("x"), &note);
    a.manager->DestroyBlob(BlobID{9});
    a.manager->CreateBlob(BlobID{2}, 1, 0.05f, 3, "two");
    // Compared without waiting, so the listener must have been called before each of the three
    // methods returned.
    EXPECT_EQ(listener->calls,
              (std::vector<std::string>{"data 4 x annotated", "destroyed 9", "created 2 'two' 3"}));
    // A listener gone is skipped; an empty one detaches.
    listener.reset();
    a.manager->DestroyBlob(BlobID{2});
    a.manager->SetBlobListener(nullptr);
    // Nothing pending, nothing posted.
    a.Frame();
    // Polls without dispatching, so anything posted since the frame would remain in the pending
    // count.
    a.manager->PollNetEvents(a.dispatcher);
    EXPECT_EQ(a.dispatcher.GetPendingCount(), 0u);
}

} // namespace threadtest
