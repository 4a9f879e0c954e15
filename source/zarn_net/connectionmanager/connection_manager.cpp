/*
 * Public calls become ConnectionCommand values in mPendingCommands, which the network thread takes
 * over at the start of a tick and runs in queue order against mImpl or mBlobManager. RunTick then
 * updates both and appends the resulting events to mOutgoingEvents, from where PollNetEvents moves
 * them to a dispatcher on the caller's thread. The blob getters and endpoint queries skip the
 * queue and answer at once, so a blob change shows in them only after a tick has run its command.
 * The thread starts last in the constructor and ends first in the destructor, because it uses the
 * other members without a lock.
 */
#include "zarn_net/connectionmanager/connection_manager.h"

#include "systemlib/thread.h"
#include "zarn_net/common/net_assert.h"
#include "zarn_net/common/net_event_dispatcher.h"
#include "zarn_net/common/net_logger.h"
#include "zarn_net/connectionmanager/blobs/blob_manager.h"
#include "zarn_net/connectionmanager/connection_manager_impl.h"
#include "zarn_net/connectionmanager/platform/sendrecv.h"
#include "zarn_sys/binary_reader.h"
#include "zarn_sys/binary_writer.h"
#include "zarn_sys/vector_stream.h"

#include <algorithm>
#include <chrono>
#include <thread>

// Gives NetworkThreadFunc a thread to run on. It holds only a reference, so the manager has to
// outlive it.
class ConnectionManager::NetworkThread final : public cThread
{
public:
    explicit NetworkThread(ConnectionManager& owner) : cThread("ConnectionManagerThread", 1), mOwner(owner) {}
    // Joining in the most derived destructor keeps Run and mOwner valid until the thread has left
    // them.
    ~NetworkThread() override { StopAndJoin(); }

protected:
    int32_t Run() override { return mOwner.NetworkThreadFunc(); }

private:
    ConnectionManager& mOwner;
};

ConnectionManager::ConnectionManager(std::shared_ptr<NetLogger> logger, std::shared_ptr<SendRecv> sendRecv,
                                     const char* networkVersion, const NetClock& clock)
    : mLogger(std::move(logger)), mSendRecv(std::move(sendRecv)), mClock(&clock)
{
    // A null logger is replaced by a default one, so that the rest of the class can use mLogger
    // without checking it.
    if (!ZARN_NET_ASSERT(mLogger != nullptr))
        mLogger = std::make_shared<NetLogger>();
    mImpl = std::make_unique<ConnectionManagerImpl>(mLogger, mSendRecv, networkVersion, clock);
    // Messages from the blob manager do not pass through the command queue: the callback hands
    // them straight to mImpl, so one sent during the blob step of a tick reaches its connection
    // within that same tick.
    mBlobManager = std::make_unique<BlobManager>(
        [this](ConnectionID connection, const std::vector<uint8_t>& message, bool reliable, int replaceKey) {
            SendBlobMessage(connection, message, reliable, replaceKey);
        },
        mLogger, clock);
    mThread = std::make_unique<NetworkThread>(*this);
    // The first tick comes 1/60 s after construction, however late the thread starts.
    mTickStart = double(clock.NowMicroseconds());
    // Started only now, because the thread reads mTickStart, mImpl and mBlobManager without a
    // lock. A failed start is logged and the object stays; with no ticks running, commands just
    // remain queued.
    if (!mThread->Start())
        mLogger->Log("[zarn_net] The network thread could not be started.\n");
}

ConnectionManager::~ConnectionManager()
{
    // Pairs with the acquire load in the thread's loop. A sleeping thread is not woken by it and
    // sees the flag when its sleep ends, within about 17 ms plus the system's wake-up delay.
    mStop.store(true, std::memory_order_release);
    if (mThread->HasThread())
        mThread->Join();
    // Left to member order, mImpl and mBlobManager would be destroyed before mThread, as they are
    // declared after it. Resetting by hand lets the thread object go before the things it works
    // on.
    mThread.reset();
    mImpl.reset();
    mBlobManager.reset();
}

// ---------------------------------------------------------------------------------------------------------
// Network thread

int32_t ConnectionManager::NetworkThreadFunc()
{
    mLogger->LogSuperVerbose("[zarn_net] ConnectionManager thread starting.");
    if (!ZARN_NET_ASSERT(mImpl != nullptr && mBlobManager != nullptr))
        return 1;
    // Each pass does one thing: leave, run one tick, or sleep once. The clock and the stop flag
    // are read again after each of them.
    for (;;)
    {
        if (mStop.load(std::memory_order_acquire))
        {
            // The flag is looked at before the time, so the last tick does not wait for its due
            // moment.
            RunTick();
            mLogger->LogSuperVerbose("[zarn_net] *** Exiting Thread Function ***\n");
            return 0;
        }
        const double now = double(mClock->NowMicroseconds());
        // Microseconds to seconds. The subtraction is done in double and only the small difference
        // is narrowed to float, which could not hold a large clock value exactly.
        const float elapsed = float((now - mTickStart) / 1e6);
        // Waking 40 ms after mTickStart runs a tick and leaves about 23.3 ms, so a second tick
        // follows at once and leaves 6.7 ms, which is less than a tick, and the thread sleeps.
        // Waking after 60 ms is past the 50 ms mark: one tick runs and counting begins again at
        // zero.
        if (elapsed > float(kTickSeconds))
        {
            // The schedule moves on by one tick, so that the moments the thread wakes late do not add up and the
            // ticks a busy machine delayed are caught up; a tick later than the slowing-down mark starts the
            // schedule again from now instead.
            mTickStart = elapsed <= float(kSlowTickSeconds) ? mTickStart + kTickSeconds * 1e6 : now;
            if (elapsed > float(kSlowTickSeconds))
                mLogger->LogSuperVerbose("[zarn_net] ConnectionManager slowing down! %fms since last update",
                                         double(elapsed) * 1000.0);
            RunTick();
            continue;
        }
        WaitForNextTick(elapsed);
    }
}

// Sleeps once and returns; the caller measures the time again and decides whether another sleep is
// needed. The clamp keeps a sleep between nothing and one tick, even if the clock were to step
// back and give a negative elapsed time.
void ConnectionManager::WaitForNextTick(double elapsedSeconds)
{
    // The long sleep ends a little early, the short one that follows as close to the tick as the system wakes
    // a sleeper: yielding instead would leave the thread waiting behind every other runnable one on a busy
    // machine, and spinning would take a core.
    const double remaining = std::clamp(kTickSeconds - elapsedSeconds, 0.0, kTickSeconds);
    // With 10 ms elapsed, about 6.7 ms remain and the thread sleeps 5.7 ms. The next call finds a
    // millisecond or less remaining and sleeps just that.
    const double sleep = remaining > kWakeAheadSeconds ? remaining - kWakeAheadSeconds : remaining;
    std::this_thread::sleep_for(std::chrono::duration<double>(sleep));
}

// The order decides what fits in one tick: commands run first, so that a message queued before the
// tick is with its connection when mImpl updates. The blob manager is then given the tick's events
// before the main thread can see them.
void ConnectionManager::RunTick()
{
    ExecuteCommands();
    mImpl->Update();
    mImpl->CollectEvents(mTickEvents);
    mBlobManager->Update(mTickEvents);
    // A tick without events does not touch the lock.
    if (mTickEvents.empty())
        return;
    // Appended rather than swapped in, because several ticks may pass between two polls and the
    // earlier events must stay in front.
    const std::lock_guard<std::mutex> lock(mEventMutex);
    mOutgoingEvents.insert(mOutgoingEvents.end(), std::make_move_iterator(mTickEvents.begin()),
                           std::make_move_iterator(mTickEvents.end()));
    // Moving the elements out leaves emptied events behind in the vector; without this the next
    // tick would hand them over again.
    mTickEvents.clear();
}

// The lock covers only the move into mExecutingCommands, so the main thread can queue while
// commands run. A command queued during that time waits for the next tick.
void ConnectionManager::ExecuteCommands()
{
    {
        const std::lock_guard<std::mutex> lock(mCommandMutex);
        mExecutingCommands.insert(mExecutingCommands.end(), std::make_move_iterator(mPendingCommands.begin()),
                                  std::make_move_iterator(mPendingCommands.end()));
        mPendingCommands.clear();
    }
    // Queue order matters: Connect hands out its id before the connection exists, so a
    // SendReliable queued right behind it finds the connection only because Connect has already
    // run.
    for (const ConnectionCommand& command : mExecutingCommands)
        Execute(command);
    mExecutingCommands.clear();
}

// Runs on the network thread only, which is why mShuttingDown can be a plain bool.
void ConnectionManager::Execute(const ConnectionCommand& command)
{
    // QueueCommand accepts any code. One outside the enum, such as the default -1, ends in the
    // default case and does nothing.
    switch (static_cast<ConnectionCommandType>(command.code))
    {
    case ConnectionCommandType::Connect:
        if (!mShuttingDown)
            mImpl->Connect(command.connection, command.endpoint);
        break;
    case ConnectionCommandType::Disconnect:
        if (!mShuttingDown)
            mImpl->Disconnect(command.connection);
        break;
    // Not held back by mShuttingDown: a connection still saying goodbye after DisconnectAll can be
    // cut off at once.
    case ConnectionCommandType::DisconnectNow:
        mImpl->DisconnectNow(command.connection);
        break;
    case ConnectionCommandType::DisconnectAll:
        mLogger->LogSuperVerbose("[zarn_net] Disconnect All called.\n");
        mImpl->DisconnectAll();
        // Nothing sets this back to false. It also applies to the rest of the current batch: a
        // Connect queued behind DisconnectAll is skipped, and the id its caller already holds gets
        // no connection.
        mShuttingDown = true;
        break;
    case ConnectionCommandType::SendReliable:
        if (!mShuttingDown)
            mImpl->SendReliable(command.connection, command.channel, command.data);
        break;
    case ConnectionCommandType::SendUnreliable:
        if (!mShuttingDown)
            mImpl->SendUnreliable(command.connection, command.channel, command.data, command.replaceKey);
        break;
    // The answer is an event added to mImpl's pending ones, which RunTick collects later in this
    // same tick.
    case ConnectionCommandType::RequestConnectionStats:
        mImpl->CollectConnectionStats();
        break;
    case ConnectionCommandType::SetSimulatorSettings:
    {
        zarn::StdVectorStream stream(command.data);
        zarn::BinaryReader reader(stream);
        BadConnectionSimulatorSettings settings;
        // The settings arrive as the bytes SetSimulatorSettings wrote. If they cannot be read, the
        // settings in force stay.
        if (settings.Read(reader))
            mImpl->SetSimulatorSettings(settings);
        break;
    }
    case ConnectionCommandType::CreateBlob:
        mBlobManager->CreateBlob(command.blob, command.flag != 0, command.sendInterval, command.deltaType);
        break;
    case ConnectionCommandType::SetBlobData:
        mBlobManager->SetBlobData(command.blob, command.data);
        break;
    case ConnectionCommandType::DestroyBlob:
        mBlobManager->DestroyBlob(command.blob);
        break;
    // This command and RequestBlobStats have no method of their own here; a caller fills in the
    // command and passes it to QueueCommand.
    case ConnectionCommandType::SetBlobReceiver:
        mBlobManager->SetBlobReceiver(command.blob, command.connection, command.flag != 0);
        break;
    case ConnectionCommandType::RequestBlobStats:
        mBlobManager->PostBlobStats(command.blob, command.connection);
        break;
    case ConnectionCommandType::RequestBlobUpdates:
        mBlobManager->RepostReceivedBlobs(command.connection, command.blob, command.lastBlob);
        break;
    default:
        break;
    }
}

// The blob manager's way out. It bypasses Execute, so it has to check mShuttingDown itself. The
// replaceKey counts only for unreliable messages.
void ConnectionManager::SendBlobMessage(ConnectionID connection, const std::vector<uint8_t>& message, bool reliable,
                                        int32_t replaceKey)
{
    if (mShuttingDown)
        return;
    if (reliable)
        mImpl->SendReliable(connection, BlobManager::kBlobChannel, message);
    else
        mImpl->SendUnreliable(connection, BlobManager::kBlobChannel, message, replaceKey);
}

// ---------------------------------------------------------------------------------------------------------
// Main thread

void ConnectionManager::QueueCommand(ConnectionCommand command)
{
    // The command comes in by value, so its data was copied before the lock is taken and only a
    // move happens under it.
    const std::lock_guard<std::mutex> lock(mCommandMutex);
    mPendingCommands.push_back(std::move(command));
}

namespace
{

ConnectionCommand MakeCommand(ConnectionCommandType type, ConnectionID connection = InvalidConnectionID)
{
    ConnectionCommand command;
    command.code = int32_t(type);
    command.connection = connection;
    return command;
}

ConnectionCommand MakeMessageCommand(ConnectionCommandType type, ConnectionID connection, uint8_t channel,
                                     const void* bytes, size_t count)
{
    ConnectionCommand command = MakeCommand(type, connection);
    command.channel = channel;
    // With a count of 0 the pointer is not touched and may be null; the message is still queued,
    // with empty data.
    if (count > 0)
        command.data.assign(static_cast<const uint8_t*>(bytes), static_cast<const uint8_t*>(bytes) + count);
    return command;
}

} // namespace

ConnectionID ConnectionManager::Connect(const IPEndpoint& endpoint)
{
    mLogger->LogSuperVerbose("[zarn_net] Connecting To %s.\n", IPEndpoint::ToLogString());
    ConnectionID id;
    {
        // The lock makes ids unique even if several threads connect at once, and it is released
        // before QueueCommand takes its own. The first id is InvalidConnectionID + 1, and the
        // counter only goes up.
        const std::lock_guard<std::mutex> lock(mIdMutex);
        id = ++mLastConnectionID;
    }
    ConnectionCommand command = MakeCommand(ConnectionCommandType::Connect, id);
    command.endpoint = endpoint;
    QueueCommand(std::move(command));
    return id;
}

// An id that has no connection when the command runs is ignored without a message.
void ConnectionManager::Disconnect(ConnectionID connection)
{
    QueueCommand(MakeCommand(ConnectionCommandType::Disconnect, connection));
}

void ConnectionManager::DisconnectNow(ConnectionID connection)
{
    QueueCommand(MakeCommand(ConnectionCommandType::DisconnectNow, connection));
}

void ConnectionManager::DisconnectAll()
{
    QueueCommand(MakeCommand(ConnectionCommandType::DisconnectAll));
}

// Returning says nothing about delivery: whether the connection exists is found out only on the
// network thread, which logs an unknown id.
void ConnectionManager::SendReliable(ConnectionID connection, uint8_t channel, const void* bytes, size_t count)
{
    // The connection layer has no reliable channel past 63 either: refused here, the caller learns of it.
    if (!ZARN_NET_ASSERT(channel < kChannelCount))
        return;
    QueueCommand(MakeMessageCommand(ConnectionCommandType::SendReliable, connection, channel, bytes, count));
}

void ConnectionManager::SendUnreliable(ConnectionID connection, uint8_t channel, const void* bytes, size_t count,
                                       int32_t replaceKey)
{
    if (!ZARN_NET_ASSERT(channel < kChannelCount))
        return;
    ConnectionCommand command =
        MakeMessageCommand(ConnectionCommandType::SendUnreliable, connection, channel, bytes, count);
    command.replaceKey = replaceKey;
    QueueCommand(std::move(command));
}

void ConnectionManager::RequestConnectionStats()
{
    QueueCommand(MakeCommand(ConnectionCommandType::RequestConnectionStats));
}

void ConnectionManager::SetSimulatorSettings(const BadConnectionSimulatorSettings& settings)
{
    ConnectionCommand command = MakeCommand(ConnectionCommandType::SetSimulatorSettings);
    {
        // The writer fills command.data directly. The inner scope ends the stream and writer
        // before the command is moved away.
        zarn::StdVectorStream stream(command.data);
        zarn::BinaryWriter writer(stream);
        settings.Write(writer);
    }
    QueueCommand(std::move(command));
}

// The returned pointer shares ownership, so the listener cannot be destroyed while it is being
// called. It is empty if none was set or the last one is gone.
std::shared_ptr<BlobListener> ConnectionManager::LiveListener() const
{
    return mBlobListener.lock();
}

void ConnectionManager::CreateBlob(BlobID blob, uint8_t autoSubscribe, float sendInterval, int32_t deltaType,
                                   const char* name)
{
    if (const std::shared_ptr<BlobListener> listener = LiveListener())
        listener->OnBlobCreated(blob, name, deltaType);
    ConnectionCommand command = MakeCommand(ConnectionCommandType::CreateBlob);
    command.blob = blob;
    command.flag = autoSubscribe;
    command.sendInterval = sendInterval;
    command.deltaType = deltaType;
    QueueCommand(std::move(command));
}

// The data is copied into the command, so the caller may change its vector as soon as this
// returns.
void ConnectionManager::SetBlobData(BlobID blob, const std::vector<uint8_t>& data, const void* annotation)
{
    if (const std::shared_ptr<BlobListener> listener = LiveListener())
        listener->OnBlobDataSet(blob, data, annotation);
    ConnectionCommand command = MakeCommand(ConnectionCommandType::SetBlobData);
    command.blob = blob;
    command.data = data;
    QueueCommand(std::move(command));
}

// The blob can still be found through the getters until a tick has run the command.
void ConnectionManager::DestroyBlob(BlobID blob)
{
    if (const std::shared_ptr<BlobListener> listener = LiveListener())
        listener->OnBlobDestroyed(blob);
    ConnectionCommand command = MakeCommand(ConnectionCommandType::DestroyBlob);
    command.blob = blob;
    QueueCommand(std::move(command));
}

void ConnectionManager::RequestBlobUpdates(ConnectionID connection, BlobID first, BlobID last)
{
    ConnectionCommand command = MakeCommand(ConnectionCommandType::RequestBlobUpdates, connection);
    command.blob = first;
    command.lastBlob = last;
    QueueCommand(std::move(command));
}

void ConnectionManager::SetBlobListener(const std::shared_ptr<BlobListener>& listener)
{
    // Held weakly: the caller must keep its own shared_ptr, or the listener silently stops being
    // told.
    mBlobListener = listener;
    if (listener == nullptr)
        return;
    std::vector<BlobID> blobs;
    mBlobManager->GetLocalBlobIDs(blobs);
    std::vector<uint8_t> data;
    for (const BlobID blob : blobs)
    {
        int32_t deltaType = 0;
        // A blob the network thread destroyed meanwhile is no longer told of.
        if (!mBlobManager->GetLocalBlobData(blob, data, deltaType))
            continue;
        // Commands carry neither name nor annotation to the blob manager, so the replay has only
        // an empty name and a null annotation to give.
        listener->OnBlobCreated(blob, "", deltaType);
        listener->OnBlobDataSet(blob, data, nullptr);
    }
}

// Events are moved out under the lock and posted after it is released, so that slow handling does
// not hold up the network thread.
void ConnectionManager::PollNetEvents(NetEventDispatcher& dispatcher)
{
    {
        const std::lock_guard<std::mutex> lock(mEventMutex);
        // Already empty after a normal call; this drops leftovers should posting have ended in an
        // exception.
        mMainThreadEvents.clear();
        mMainThreadEvents.insert(mMainThreadEvents.end(), std::make_move_iterator(mOutgoingEvents.begin()),
                                 std::make_move_iterator(mOutgoingEvents.end()));
        mOutgoingEvents.clear();
    }
    for (NetEvent& event : mMainThreadEvents)
        dispatcher.PostEvent(std::move(event));
    mMainThreadEvents.clear();
}

// Asks the SendRecv directly on the calling thread. Without one the result is null, so callers
// must be ready for that.
const char* ConnectionManager::GetEndpointName(const IPEndpoint& endpoint) const
{
    return mSendRecv != nullptr ? mSendRecv->GetPersonaName(endpoint) : nullptr;
}

bool ConnectionManager::IsLocalEndpoint(const IPEndpoint& endpoint) const
{
    return mSendRecv != nullptr && mSendRecv->IsLocalEndpoint(endpoint);
}

// Like the getters below, this runs on the calling thread while ticks may be going on, and relies
// on the blob manager's own lock.
bool ConnectionManager::GetRemoteBlobData(BlobID blob, ConnectionID connection, std::vector<uint8_t>& bytes,
                                          int32_t& size) const
{
    return mBlobManager->GetRemoteBlobData(blob, connection, bytes, size);
}

void ConnectionManager::GetRemoteBlobIDs(ConnectionID connection, std::vector<BlobID>& blobs) const
{
    mBlobManager->GetRemoteBlobIDs(connection, blobs);
}

bool ConnectionManager::GetLocalBlobData(BlobID blob, std::vector<uint8_t>& bytes, int32_t& deltaType) const
{
    return mBlobManager->GetLocalBlobData(blob, bytes, deltaType);
}

void ConnectionManager::GetLocalBlobIDs(std::vector<BlobID>& blobs) const
{
    mBlobManager->GetLocalBlobIDs(blobs);
}
