// Dispatch by priority, the handlers that change the list while they are called, the misuse the dispatcher
// survives, and the transport's own three handlers: the error collector, the event collector and the
// channel-59 message router.

#include "support/test_support.h"
#include "zarn_net/common/net_assert.h"
#include "zarn_net/common/net_error_collector.h"
#include "zarn_net/common/net_event_collector.h"
#include "zarn_net/common/net_event_dispatcher.h"
#include "zarn_net/common/net_logger.h"
#include "zarn_net/common/net_message_router.h"
#include "zarn_sys/bit_stream.h"
#include "zarn_sys/log_print.h"
#include "zarn_sys/vector_stream.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace
{

// Records each call in a shared journal as "<name>:<event type>"; what it does during a call is up to the test.
class Recorder final : public NetEventHandler
{
public:
    // The journal is kept by reference and shared, so entries of several recorders stand in true
    // call order. It must outlive every recorder that writes to it.
    Recorder(std::string name, int32_t priority, std::vector<std::string>& journal)
        : NetEventHandler(priority), mName(std::move(name)), mJournal(journal)
    {
    }
    bool HandleNetEvent(const NetEvent& event) override
    {
        // The entry is written before onEvent runs, so the call stays on record even when the
        // callback changes the handler list or dispatches again.
        mJournal.push_back(mName + ":" + std::to_string(event.mType));
        // With no callback set the event counts as not consumed and goes on to the next handler.
        return onEvent ? onEvent(event) : false;
    }
    // Its result becomes the handler's own: true keeps the event from the handlers further down
    // the list, false lets it go on.
    std::function<bool(const NetEvent&)> onEvent;

private:
    std::string mName;
    std::vector<std::string>& mJournal;
};

class DispatcherTest : public ::testing::Test
{
protected:
    void TearDown() override
    {
        // Handlers go before the dispatcher, as in the client.
        mHandlers.clear();
    }
    // Creates a recorder owned by mHandlers and registers it by plain pointer. The returned
    // reference holds until mHandlers is cleared, since a growing vector moves the unique_ptrs but
    // not the recorders they own.
    Recorder& Add(const std::string& name, int32_t priority)
    {
        mHandlers.push_back(std::make_unique<Recorder>(name, priority, mJournal));
        mDispatcher->RegisterHandler(mHandlers.back().get());
        return *mHandlers.back();
    }
    // Posts a bare event, with the type set and the rest left at its defaults, then delivers the
    // queue. Events that were already pending go out in the same call.
    void PostAndDispatch(uint32_t type)
    {
        NetEvent event;
        event.mType = type;
        mDispatcher->PostEvent(event);
        mDispatcher->Dispatch();
    }

    // Declared ahead of the dispatcher because the dispatcher's initializer reads it; members are
    // initialized in the order of their declaration.
    std::shared_ptr<NetLogger> mLogger = std::make_shared<NetLogger>();
    std::shared_ptr<NetEventDispatcher> mDispatcher = std::make_shared<NetEventDispatcher>(mLogger);
    std::vector<std::string> mJournal;
    // Declared last, so the recorders are destroyed before the journal they refer to and before
    // the dispatcher.
    std::vector<std::unique_ptr<Recorder>> mHandlers;
};

TEST_F(DispatcherTest, HandlersAreCalledByPriorityThenInRegistrationOrder)
{
    Add("A", 0);
    Add("B", 0);
    // Stands between recorders of priority 0, so a list kept in plain registration order would
    // give a different journal: A, B, high, low, C.
    Add("high", 5);
    Add("low", -50);
    Add("C", 0);
    PostAndDispatch(NetEventType_LobbyConnected);
    EXPECT_EQ(mJournal, (std::vector<std::string>{"high:2", "A:2", "B:2", "C:2", "low:2"}));
}

TEST_F(DispatcherTest, AConsumedEventReachesNoLaterHandler)
{
    // Connected is 14 and ClientAdded is 6. A consumes the first, so B has no entry for 14; A
    // returns false for the second, so both record it.
    Add("A", 0).onEvent = [](const NetEvent& event) { return event.mType == NetEventType_Connected; };
    NetEventCollector collector(mDispatcher);
    Add("B", 0);
    PostAndDispatch(NetEventType_Connected);
    PostAndDispatch(NetEventType_ClientAdded);
    EXPECT_EQ(mJournal, (std::vector<std::string>{"A:14", "A:6", "B:6"}));
    std::vector<NetEvent> collected;
    collector.TakeEvents(collected);
    ASSERT_EQ(collected.size(), 1u);
    EXPECT_EQ(collected[0].mType, uint32_t(NetEventType_ClientAdded));
}

TEST_F(DispatcherTest, AnEventPostedDuringADispatchWaitsForTheNext)
{
    // The type test keeps A from posting again when ClientAdded arrives. Without it every dispatch
    // would leave one more event pending and the count could not return to 0.
    Add("A", 0).onEvent = [this](const NetEvent& event) {
        if (event.mType == NetEventType_LobbyConnected)
            mDispatcher->PostEvent(NetEvent::CreateClientAdded(1));
        return false;
    };
    PostAndDispatch(NetEventType_LobbyConnected);
    EXPECT_EQ(mJournal, (std::vector<std::string>{"A:2"}));
    // The posted ClientAdded is held back although the queue was being worked through when it came
    // in, so a handler that posts in answer to an event cannot keep one Dispatch running forever.
    EXPECT_EQ(mDispatcher->GetPendingCount(), 1u);
    mDispatcher->Dispatch();
    EXPECT_EQ(mJournal, (std::vector<std::string>{"A:2", "A:6"}));
    EXPECT_EQ(mDispatcher->GetPendingCount(), 0u);
}

TEST_F(DispatcherTest, HandlersThatChangeTheListDuringACall)
{
    // Registering during a call: a handler that sorts after the caller is reached within the same event.
    {
        Recorder late("late", -10, mJournal);
        Recorder early("early", 10, mJournal);
        // The walk stands at A, priority 0, when the two join. The place of late, -10, is still
        // ahead and it gets the current event; the place of early, 10, is already behind, so it
        // first hears the second event.
        Add("A", 0).onEvent = [&](const NetEvent&) {
            // The check limits the registration to the first event, because registering a handler
            // twice is a failed check.
            if (!late.IsRegistered())
            {
                mDispatcher->RegisterHandler(&late);
                mDispatcher->RegisterHandler(&early);
            }
            return false;
        };
        PostAndDispatch(NetEventType_LobbyConnected);
        EXPECT_EQ(mJournal, (std::vector<std::string>{"A:2", "late:2"}));
        mJournal.clear();
        PostAndDispatch(NetEventType_LobbyConnected);
        EXPECT_EQ(mJournal, (std::vector<std::string>{"early:2", "A:2", "late:2"}));
    }
    // A is still registered, and its callback refers to late and early, which ended with the scope
    // above. It has to go before the next dispatch would run that callback.
    mHandlers.clear();
    mJournal.clear();

    // Unregistering the next handler during a call skips it.
    Recorder& first = Add("first", 0);
    Recorder& second = Add("second", 0);
    Add("third", 0);
    // The handler taken out is the very next one in the list, so the dispatcher may not go on to a
    // position it picked before the call.
    first.onEvent = [&](const NetEvent&) {
        mDispatcher->UnregisterHandler(&second);
        return false;
    };
    const unsigned before = zarn::GetNetAssertCount();
    PostAndDispatch(NetEventType_LobbyConnected);
    EXPECT_EQ(mJournal, (std::vector<std::string>{"first:2", "third:2"}));
    // Taking out a handler other than the one being called is allowed, so no check fails here.
    EXPECT_EQ(zarn::GetNetAssertCount(), before);
}

// Takes another handler out of the list and then deletes itself, all inside its call.
class SelfDestroying final : public NetEventHandler
{
public:
    SelfDestroying(NetEventDispatcher& dispatcher, NetEventHandler& alongWith, std::vector<std::string>& journal)
        : NetEventHandler(0), mDispatcher(dispatcher), mAlongWith(alongWith), mJournal(journal)
    {
    }
    bool HandleNetEvent(const NetEvent& event) override
    {
        mJournal.push_back("doomed:" + std::to_string(event.mType));
        // The tests register this neighbour directly behind the object, so the current and the
        // following place in the list both vanish within one call.
        mDispatcher.UnregisterHandler(&mAlongWith);
        // From here on no member may be touched, which is why the journal entry and the
        // unregistering come first and a constant is returned.
        delete this;
        return false;
    }

private:
    NetEventDispatcher& mDispatcher;
    NetEventHandler& mAlongWith;
    std::vector<std::string>& mJournal;
};

TEST_F(DispatcherTest, AHandlerThatDestroysItselfDuringItsCallIsNeverReadAgain)
{
    Add("A", 0);
    // Lives on the stack, so it outlasts its removal from the list and can still be asked below
    // whether it is registered.
    Recorder after("after", 0, mJournal);
    // The object must come from new because it deletes itself during the dispatch. The test keeps
    // no pointer to it, and it must not be put in mHandlers, which would delete it a second time.
    mDispatcher->RegisterHandler(new SelfDestroying(*mDispatcher, after, mJournal));
    mDispatcher->RegisterHandler(&after);
    Recorder& next = Add("next", -1);
    const unsigned before = zarn::GetNetAssertCount();
    PostAndDispatch(NetEventType_LobbyConnected);
    // Leaving during its own call is misuse, reported once; the dispatch goes on past it.
    EXPECT_EQ(zarn::GetNetAssertCount(), before + 1);
    // All but next have priority 0 and stand in registration order: A, the doomed handler, after.
    // The doomed one removes after and itself, so the walk goes from it straight to next at -1.
    EXPECT_EQ(mJournal, (std::vector<std::string>{"A:2", "doomed:2", "next:2"}));
    EXPECT_FALSE(after.IsRegistered());
    EXPECT_TRUE(next.IsRegistered());
}

TEST_F(DispatcherTest, MisuseIsReportedAndSurvived)
{
    Recorder& a = Add("A", 0);
    NetEventDispatcher other(mLogger);

    unsigned before = zarn::GetNetAssertCount();
    // Registered twice, or with another dispatcher.
    mDispatcher->RegisterHandler(&a);
    other.RegisterHandler(&a);
    EXPECT_EQ(zarn::GetNetAssertCount(), before + 2);
    // Unregistered from a dispatcher it is not registered with.
    other.UnregisterHandler(&a);
    EXPECT_EQ(zarn::GetNetAssertCount(), before + 3);
    // The three refused calls changed nothing: the handler still belongs to the dispatcher it was
    // first registered with.
    EXPECT_EQ(a.GetDispatcher(), mDispatcher.get());

    // A dispatch from inside a dispatch delivers nothing of its own.
    a.onEvent = [&](const NetEvent& event) {
        // Limits the nested dispatch to the first event, so delivering ClientAdded later neither
        // posts nor nests again.
        if (event.mType == NetEventType_LobbyConnected)
        {
            mDispatcher->PostEvent(NetEvent::CreateClientAdded(2));
            mDispatcher->Dispatch();
        }
        return false;
    };
    before = zarn::GetNetAssertCount();
    PostAndDispatch(NetEventType_LobbyConnected);
    // The inner Dispatch fails one check and leaves ClientAdded in the queue, so the journal shows
    // only A:2 until the plain Dispatch below brings A:6.
    EXPECT_EQ(zarn::GetNetAssertCount(), before + 1);
    EXPECT_EQ(mJournal, (std::vector<std::string>{"A:2"}));
    mDispatcher->Dispatch();
    EXPECT_EQ(mJournal, (std::vector<std::string>{"A:2", "A:6"}));

    // A dispatcher destroyed with a handler left unlinks it; the handler's own end is then quiet.
    before = zarn::GetNetAssertCount();
    {
        auto shortLived = std::make_unique<NetEventDispatcher>(mLogger);
        Recorder left("left", 0, mJournal);
        shortLived->RegisterHandler(&left);
        // Turns the usual order round: the dispatcher ends while its handler is alive. Unless it
        // clears the handler's link, the handler would later reach back to a dispatcher that is
        // gone.
        shortLived.reset();
        EXPECT_FALSE(left.IsRegistered());
    }
    // Read after the scope has closed, so the count takes in the handler's destruction too. The
    // one failure belongs to the dispatcher's end.
    EXPECT_EQ(zarn::GetNetAssertCount(), before + 1);
}

TEST_F(DispatcherTest, TheDispatchLogNamesTheEventsButTheBusyKinds)
{
    // The option is set outside the fixture and would stay on for later tests, so it is switched
    // off again before the results are compared.
    zarn::EnableLoggingOption(zarn::LoggingOption_SuperVerboseNetwork);
    zarntest::ClearCapturedLog();
    // Of these six events two are logged, ClientAdded and the error. Received data, connection
    // statistics and both blob kinds pass without a line.
    for (const NetEvent& event :
         {NetEvent::CreateClientAdded(3), NetEvent::CreateDataReceived(1, 2, nullptr, 0),
          NetEvent::CreateConnectionStats({}), NetEvent::CreateBlobDataUpdated(1, BlobID(5), {}),
          NetEvent::CreateBlobStats(1, BlobID(5), {}), NetEvent::CreateError(NetworkError_Kicked)})
        mDispatcher->PostEvent(event);
    mDispatcher->Dispatch();
    const std::string logged = zarntest::CapturedLogText();
    zarn::DisableLoggingOption(zarn::LoggingOption_SuperVerboseNetwork);
    EXPECT_EQ(logged, "[zarn_net] Dispatching Event: NetEvent: ClientAdded 3\n"
                      "[zarn_net] Dispatching Event: NetEvent: ERROR: Kicked\n");
    // Off, nothing is written at all.
    zarntest::ClearCapturedLog();
    PostAndDispatch(NetEventType_LobbyConnected);
    EXPECT_EQ(zarntest::CapturedLogText(), "");
}

TEST_F(DispatcherTest, TheErrorCollectorKeepsEveryFailureInOrder)
{
    NetErrorCollector errors(mDispatcher, mLogger);
    EXPECT_EQ(errors.GetFirstError(), NetworkError_OK);
    zarn::EnableLoggingOption(zarn::LoggingOption_SuperVerboseNetwork);
    zarntest::ClearCapturedLog();
    // OK is posted as an error event like the others but is not kept, so three posts leave two
    // errors and the first one is Kicked.
    for (int32_t code : {NetworkError_OK, NetworkError_Kicked, NetworkError_DisconnectedFromHost})
        mDispatcher->PostEvent(NetEvent::CreateError(code));
    mDispatcher->PostEvent(NetEvent::CreateClientAdded(1));
    // Registered after the events were posted and still given all four, since the handler list is
    // walked at dispatch and not at posting. Its low priority puts it behind the collector.
    Add("after", -60);
    mDispatcher->Dispatch();
    zarn::DisableLoggingOption(zarn::LoggingOption_SuperVerboseNetwork);
    EXPECT_EQ(errors.GetFirstError(), NetworkError_Kicked);
    ASSERT_EQ(errors.GetErrors().size(), 2u);
    EXPECT_EQ(errors.GetErrors()[1].code, NetworkError_DisconnectedFromHost);
    EXPECT_EQ(errors.GetErrors()[1].input, InvalidInputID);
    // It consumes nothing: the handler after it saw every event.
    EXPECT_EQ(mJournal, (std::vector<std::string>{"after:21", "after:21", "after:21", "after:6"}));
    const std::string logged = zarntest::CapturedLogText();
    EXPECT_NE(logged.find("[zarn_net] Error: Kicked.\n"), std::string::npos);
    EXPECT_NE(logged.find("[zarn_net] Error: DisconnectedFromHost.\n"), std::string::npos);
    EXPECT_EQ(logged.find("[zarn_net] Error: OK."), std::string::npos);
}

TEST_F(DispatcherTest, TheEventCollectorKeepsWhatTheGameLayerReceives)
{
    NetEventCollector collector(mDispatcher);
    std::vector<uint32_t> kept;
    // Posts one bare event for each kind, from 1 up to Error, which is 21.
    for (uint32_t type = NetEventType_InviteLobbyReceived; type <= NetEventType_Error; ++type)
    {
        NetEvent event;
        event.mType = type;
        mDispatcher->PostEvent(event);
    }
    mDispatcher->Dispatch();
    // Filled beforehand to show that TakeEvents appends and leaves what the vector already holds.
    std::vector<NetEvent> taken = {NetEvent::CreateLobbyConnected()};
    collector.TakeEvents(taken);
    for (const NetEvent& event : taken)
        kept.push_back(event.mType);
    // The leading 2 is the entry put in beforehand. Of the kinds 1 to 21 the collector leaves out
    // 3, 4, 14, 15 and 17, so 16 follow it.
    EXPECT_EQ(kept, (std::vector<uint32_t>{2, 1, 2, 5, 6, 7, 8, 9, 10, 11, 12, 13, 16, 18, 19, 20, 21}));
    taken.clear();
    // The first take emptied the collector, so the second adds nothing.
    collector.TakeEvents(taken);
    EXPECT_TRUE(taken.empty());

    // An event of no kind is refused by its check and not kept.
    const unsigned before = zarn::GetNetAssertCount();
    PostAndDispatch(NetEventType_None);
    PostAndDispatch(NetEventType_Count);
    EXPECT_EQ(zarn::GetNetAssertCount(), before + 2);
    collector.TakeEvents(taken);
    EXPECT_TRUE(taken.empty());
}

class CountingReceiver final : public NetMessageReceiver
{
public:
    void HandleMessage(ClientID client) override { handled.push_back(client); }
    // Reads a body of one byte. False for a body that is too short keeps the router from calling
    // HandleMessage, as the row with a bare id shows.
    bool ReadMessage(zarn::BitStreamReader& reader) override
    {
        uint8_t value = 0;
        if (!reader.ReadUInt8(value))
            return false;
        bodies.push_back(value);
        return true;
    }
    std::vector<ClientID> handled;
    std::vector<uint8_t> bodies;
};

TEST_F(DispatcherTest, TheRouterConsumesChannel59AndDeliversToKnownReceivers)
{
    CountingReceiver receiver;
    constexpr uint32_t kReceiverId = 0xC0FFEE01u;
    // The registry keeps a plain pointer to a local object and is not part of the fixture, so the
    // entry has to be taken out before the test ends.
    NetMessageReceiverRegistry::Register(kReceiverId, &receiver);
    NetMessageRouter router(mDispatcher);
    // Sorts behind the router, so an entry in its journal means that the router let the event
    // pass.
    Add("after", -1);

    // The id most significant byte first, then the body, from the connection of a client.
    auto message = [](std::vector<uint8_t> bytes, ClientID client, uint8_t channel = 59) {
        NetEvent event = NetEvent::CreateDataReceived(1, channel, bytes.data(), bytes.size());
        event.mClientID = client;
        return event;
    };
    const struct
    {
        const char* what;
        NetEvent event;
        // Needs a known receiver, a valid client, a readable body and channel 59 together.
        bool delivered;
        // Depends on the channel alone: a message on 59 is consumed even when it is malformed or
        // nobody wants it.
        bool consumed;
    } rows[] = {
        {"a message for a known receiver", message({0xC0, 0xFF, 0xEE, 0x01, 0x2A}, 3), true, true},
        {"from a connection of no client", message({0xC0, 0xFF, 0xEE, 0x01, 0x2A}, InvalidClientID), false, true},
        {"for no receiver", message({0xC0, 0xFF, 0xEE, 0x02, 0x2A}, 3), false, true},
        {"too short for the receiver", message({0xC0, 0xFF, 0xEE, 0x01}, 3), false, true},
        {"too short for an id", message({0xC0, 0xFF, 0xEE}, 3), false, true},
        {"on another channel", message({0xC0, 0xFF, 0xEE, 0x01, 0x2A}, 3, 58), false, false},
    };
    for (const auto& row : rows)
    {
        SCOPED_TRACE(row.what);
        receiver.handled.clear();
        mJournal.clear();
        mDispatcher->PostEvent(row.event);
        mDispatcher->Dispatch();
        EXPECT_EQ(receiver.handled, row.delivered ? std::vector<ClientID>{3} : std::vector<ClientID>{});
        EXPECT_EQ(mJournal.empty(), row.consumed);
    }
    // Unlike handled, bodies is not cleared between rows. A single 0x2A therefore shows that the
    // message of no client, whose body is complete, was refused before ReadMessage was called.
    EXPECT_EQ(receiver.bodies, std::vector<uint8_t>{0x2A});
    NetMessageReceiverRegistry::Unregister(kReceiverId);
    EXPECT_EQ(NetMessageReceiverRegistry::Find(kReceiverId), nullptr);
}

} // namespace
