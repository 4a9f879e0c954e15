#pragma once
// The transport's network thread and the only bridge to it. The main thread queues commands (connections,
// messages, blobs); the network thread takes them at the start of each tick, runs every connection and the
// blob manager, and hands what the tick produced back as NetEvents, which the main thread collects once a
// frame. A tick starts once more than 1/60 s has passed since the previous one was due, so that the ticks keep
// to 60 a second however late the thread wakes; in between it sleeps to within a millisecond of the next tick.
//
// Three locks (ids, commands, events), never held together, each only for an append or a move; the blob
// manager has its own for the blob getters. Leaving runs one last tick, so that a DisconnectAll queued just
// before the end still reaches the peers.

#include "zarn_net/common/blob_id.h"
#include "zarn_net/common/ip_endpoint.h"
#include "zarn_net/common/net_event.h"
#include "zarn_net/common/network_ids.h"
#include "zarn_net/connectionmanager/connection/bad_connection_simulator.h"
#include "zarn_net/util/net_clock.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

class BlobManager;
class ConnectionManagerImpl;
class NetEventDispatcher;
class NetLogger;
class SendRecv;

enum class ConnectionCommandType : int32_t
{
    Connect = 0,
    Disconnect = 1,
    DisconnectNow = 2,
    DisconnectAll = 3,
    SendReliable = 4,
    SendUnreliable = 5,
    RequestConnectionStats = 6,
    SetSimulatorSettings = 7,
    CreateBlob = 8,
    SetBlobData = 9,
    DestroyBlob = 10,
    SetBlobReceiver = 11,
    RequestBlobStats = 12,
    RequestBlobUpdates = 13,
};

// One queued command; the fields its code does not use keep these defaults.
struct ConnectionCommand
{
    int32_t code = -1;
    IPEndpoint endpoint;
    ConnectionID connection = InvalidConnectionID;
    uint8_t channel = 0;
    std::vector<uint8_t> data;
    int32_t replaceKey = 0;
    // The first blob of RequestBlobUpdates.
    BlobID blob;
    BlobID lastBlob;
    // CreateBlob: subscribe every connection; SetBlobReceiver: on or off.
    uint8_t flag = 1;
    float sendInterval = 0.05f;
    int32_t deltaType = 0;
};

// Told on the calling thread, before the command is queued, of the blobs made through the connection manager.
class BlobListener
{
public:
    virtual ~BlobListener() = default;
    virtual void OnBlobCreated(BlobID blob, const char* name, int32_t deltaType) = 0;
    virtual void OnBlobDataSet(BlobID blob, const std::vector<uint8_t>& data, const void* annotation) = 0;
    virtual void OnBlobDestroyed(BlobID blob) = 0;
};

class ConnectionManager
{
public:
    // Channels of the connection layer: reliable and unreliable sends alike stay below it. The blob manager's
    // messages travel on the last one.
    static constexpr uint8_t kChannelCount = 64;
    static constexpr double kTickSeconds = 1.0 / 60.0;
    static constexpr double kSlowTickSeconds = 0.05;
    // How close to the next tick the thread's first sleep ends; a second, short one waits out the rest.
    static constexpr double kWakeAheadSeconds = 0.001;

    // Starts the network thread. The logger must be given (a failed check otherwise). The clock times the
    // ticks, the connections and the blobs, and must outlive the manager.
    ConnectionManager(std::shared_ptr<NetLogger> logger, std::shared_ptr<SendRecv> sendRecv,
                      const char* networkVersion, const NetClock& clock = SystemNetClock());
    // Stops the thread after one last tick; what is still queued after it is dropped.
    ~ConnectionManager();
    ConnectionManager(const ConnectionManager&) = delete;
    ConnectionManager& operator=(const ConnectionManager&) = delete;

    // The id is handed out at once, before any connection exists; one for an endpoint that has a connection
    // already stays silent.
    ConnectionID Connect(const IPEndpoint& endpoint);
    void Disconnect(ConnectionID connection);
    void DisconnectNow(ConnectionID connection);
    // Once it has run, no connection is made, no graceful disconnect and no send happens any more.
    void DisconnectAll();
    // A channel of 64 or above is a failed check and sends nothing. The bytes are copied.
    void SendReliable(ConnectionID connection, uint8_t channel, const void* bytes, size_t count);
    void SendUnreliable(ConnectionID connection, uint8_t channel, const void* bytes, size_t count, int32_t replaceKey);
    // A ConnectionStats event in a coming tick.
    void RequestConnectionStats();
    void SetSimulatorSettings(const BadConnectionSimulatorSettings& settings);
    // The name is only for the listener.
    void CreateBlob(BlobID blob, uint8_t autoSubscribe, float sendInterval, int32_t deltaType, const char* name);
    // The annotation is only for the listener.
    void SetBlobData(BlobID blob, const std::vector<uint8_t>& data, const void* annotation = nullptr);
    void DestroyBlob(BlobID blob);
    // A BlobDataUpdated event for every blob received from the connection (-1: every connection) in [first, last].
    void RequestBlobUpdates(ConnectionID connection, BlobID first, BlobID last);
    // Appends a command as it stands; the operations above build theirs and come here.
    void QueueCommand(ConnectionCommand command);

    // Replaces the listener (empty detaches); a live one is told of every local blob at once.
    void SetBlobListener(const std::shared_ptr<BlobListener>& listener);
    // Posts the events of the ticks since the last call to the dispatcher, in order.
    void PollNetEvents(NetEventDispatcher& dispatcher);

    const char* GetEndpointName(const IPEndpoint& endpoint) const;
    bool IsLocalEndpoint(const IPEndpoint& endpoint) const;
    bool GetLocalBlobData(BlobID blob, std::vector<uint8_t>& bytes, int32_t& deltaType) const;
    void GetLocalBlobIDs(std::vector<BlobID>& blobs) const;
    bool GetRemoteBlobData(BlobID blob, ConnectionID connection, std::vector<uint8_t>& bytes, int32_t& size) const;
    void GetRemoteBlobIDs(ConnectionID connection, std::vector<BlobID>& blobs) const;

private:
    class NetworkThread;

    int32_t NetworkThreadFunc();
    void RunTick();
    void ExecuteCommands();
    void Execute(const ConnectionCommand& command);
    void SendBlobMessage(ConnectionID connection, const std::vector<uint8_t>& message, bool reliable,
                         int32_t replaceKey);
    std::shared_ptr<BlobListener> LiveListener() const;
    static void WaitForNextTick(double elapsedSeconds);

    std::shared_ptr<NetLogger> mLogger;
    std::shared_ptr<SendRecv> mSendRecv;
    const NetClock* mClock;
    // When the current tick was due, in microseconds of the clock; network thread only, once started.
    double mTickStart = 0;
    std::unique_ptr<NetworkThread> mThread;
    std::atomic<bool> mStop{false};
    std::mutex mIdMutex;
    ConnectionID mLastConnectionID = InvalidConnectionID;
    // Main thread only, as the calls that use it.
    std::weak_ptr<BlobListener> mBlobListener;
    std::mutex mCommandMutex;
    std::vector<ConnectionCommand> mPendingCommands;
    std::vector<ConnectionCommand> mExecutingCommands;
    std::mutex mEventMutex;
    std::vector<NetEvent> mOutgoingEvents;
    std::vector<NetEvent> mTickEvents;
    bool mShuttingDown = false;
    std::vector<NetEvent> mMainThreadEvents;
    std::unique_ptr<BlobManager> mBlobManager;
    std::unique_ptr<ConnectionManagerImpl> mImpl;
};
