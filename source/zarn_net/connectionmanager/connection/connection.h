#pragma once
// The transport's view of one peer. It runs the handshake (Connect and ConnectAck packets), then sends at
// least one Messages packet a send interval carrying queued messages and its acknowledgement state, finds its
// own lost packets from the peer's acknowledgements and sends their reliable messages again, paces itself by
// the round-trip time, drops a peer silent for 20 s and ends gracefully (Disconnect packets for up to 5 s) or
// at once. What happens comes out as NetEvents: Connected, Disconnected, DataReceived and Error
// (ConnectionTimeout). Network thread only; no lock of its own.

#include "zarn_net/common/ip_endpoint.h"
#include "zarn_net/common/net_event.h"
#include "zarn_net/common/network_ids.h"
#include "zarn_net/connectionmanager/connection/connection_stats.h"
#include "zarn_net/connectionmanager/connection/incoming_message_handler.h"
#include "zarn_net/connectionmanager/connection/lost_packet_tracker.h"
#include "zarn_net/connectionmanager/connection/outgoing_message_queue.h"
#include "zarn_net/connectionmanager/connection/packet.h"
#include "zarn_net/connectionmanager/connection/packet_statistics.h"
#include "zarn_net/connectionmanager/connection/send_interval_curve.h"
#include "zarn_net/util/net_clock.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

class NetLogger;

enum ConnectionState : uint32_t
{
    ConnectionState_None = 0,
    ConnectionState_Connect = 1,
    ConnectionState_ConnectAck = 2,
    ConnectionState_Connected = 3,
    ConnectionState_Disconnect = 4,
    ConnectionState_Disconnected = 5,
};

// The state's name as log lines show it; "Unknown" for any other value.
const char* ConnectionStateToString(uint32_t state);

class Connection
{
public:
    static constexpr double kTimeoutSeconds = 20.0;
    static constexpr double kDisconnectSeconds = 5.0;
    static constexpr double kConnectAckResendSeconds = 0.5;
    static constexpr float kMaxControlInterval = 2.0f;
    static constexpr int kMaxPacketsPerBurst = 4;
    // Acks further behind the newest one seen are stale.
    static constexpr int kStaleAckWindow = 64;

    // Wraps the packet into a datagram towards the endpoint; false when the send path failed. The connection
    // frees the packet after the call.
    using SendFunction = std::function<bool(const Packet& packet)>;

    // The initiator opens the connection (Connect); the other side accepts it (ConnectAck). The logger may be
    // null, and then nothing is logged. The clock must outlive the connection.
    Connection(ConnectionID id, const IPEndpoint& endpoint, bool initiator, std::shared_ptr<NetLogger> logger,
               SendFunction send, const NetClock& clock = SystemNetClock());
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    // One packet from the endpoint, unwrapped from its datagram. A packet shorter than its type's header is
    // dropped without any effect.
    void Receive(const uint8_t* bytes, uint32_t length);
    // Once a network tick: appends the events produced since the last call, in order. False once the
    // connection has finished; the owner then destroys it.
    bool Update(std::vector<NetEvent>& events);
    // Graceful end: Disconnect packets for up to 5 s (at once when still connecting).
    void Disconnect();
    // One Disconnect packet, then finished.
    void DisconnectImmediately();

    // Queue application data while Connected; reliable data offered earlier is refused with a log line,
    // unreliable data dropped.
    void SendReliable(uint8_t channel, const void* data, uint32_t size);
    void SendUnreliable(uint8_t channel, const void* data, uint32_t size, int32_t replaceKey);

    ConnectionStats GetStats() const { return mStatistics.GetConnectionStats(); }
    ConnectionID GetConnectionID() const { return mID; }
    const IPEndpoint& GetEndpoint() const { return mEndpoint; }
    ConnectionState GetState() const { return mState; }
    float GetSendInterval() const { return mSendInterval; }
    size_t GetQueueLength() const { return mOutgoing.GetCount(); }
    const IncomingMessageHandler& GetIncoming() const { return mIncoming; }
    const PacketSequencer& GetSequencer() const { return mSequencer; }
    const LostPacketTracker& GetLostPackets() const { return mLostPackets; }

private:
    void ChangeState(ConnectionState state);
    void DisconnectNow(bool withPacket);
    void SendControlPacket(std::unique_ptr<Packet> packet);
    void ProcessAcks(const PacketView& packet);
    void SendUpdate();
    void DeliverPayload(uint8_t channel, const uint8_t* data, uint32_t length);
    void NoteConnect(const PacketView& packet);
    void LogAck(const PacketView& packet);
    void LogUnexpected(const PacketView& packet);

    ConnectionID mID;
    IPEndpoint mEndpoint;
    std::vector<NetEvent> mPendingEvents;
    OutgoingMessageQueue mOutgoing;
    PacketSequencer mSequencer;
    MessageIds mMessageIds;
    IncomingMessageHandler mIncoming;
    ConnectionState mState = ConnectionState_None;
    NetTimer mStateTimer;
    NetTimer mSendTimer;
    NetTimer mReceiveTimer;
    float mSendInterval = 0;
    SendIntervalCurve mSendIntervalCurve;
    uint16_t mLatestRemoteSequence = 0;
    uint16_t mAckBits = 0xFFFF;
    uint16_t mAckCursor = 0;
    PacketStatistics mStatistics;
    LostPacketTracker mLostPackets;
    std::vector<uint16_t> mLostScratch;
    bool mAckRequested = false;
    uint32_t mEchoToken = 0;
    uint8_t mEchoCounter = 0;
    std::shared_ptr<NetLogger> mLogger;
    SendFunction mSend;
    uint32_t mConnectToken = 0;
    uint8_t mConnectCounter = 0;
    MessageDeliveryCallback mDeliver;
};
