/*
 * Drives one peer link as a state machine fed from two sides. Receive takes in packets, moves the
 * handshake on and files messages and acks; Update does the timed work of the current state, such
 * as resending, timing out and, while connected, delivering and sending data. The state is set in
 * ChangeState alone, which queues the Connected and Disconnected events and restarts the timers.
 * Events gather in mPendingEvents and leave at the end of Update, so what Receive causes is seen
 * at the next Update.
 */
#include "zarn_net/connectionmanager/connection/connection.h"

#include "zarn_net/common/net_assert.h"
#include "zarn_net/common/net_logger.h"
#include "zarn_net/connectionmanager/connection/message_splitter.h"

#include <algorithm>
#include <random>

namespace
{

// A round-trip time in seconds, the input of mSendIntervalCurve, not an interval itself. It lies
// between the first two points, 0 and 0.15, which both hold 1/30 s.
constexpr float kIntervalAtStart = 0.1f;

// Takes the first output of an engine newly seeded from random_device. The constructor calls it
// once, so a connection keeps one token for all its Connect packets.
uint32_t DrawConnectToken()
{
    std::random_device device;
    std::mt19937 engine(device());
    return uint32_t(engine());
}

} // namespace

const char* ConnectionStateToString(uint32_t state)
{
    switch (state)
    {
    case ConnectionState_None:
        return "None";
    case ConnectionState_Connect:
        return "Connect";
    case ConnectionState_ConnectAck:
        return "ConnectAck";
    case ConnectionState_Connected:
        return "Connected";
    case ConnectionState_Disconnect:
        return "Disconnect";
    case ConnectionState_Disconnected:
        return "Disconnected";
    default:
        return "Unknown";
    }
}

Connection::Connection(ConnectionID id, const IPEndpoint& endpoint, bool initiator, std::shared_ptr<NetLogger> logger,
                       SendFunction send, const NetClock& clock)
    : mID(id), mEndpoint(endpoint), mIncoming(clock), mStateTimer(clock), mSendTimer(clock), mReceiveTimer(clock),
      mStatistics(clock), mLogger(std::move(logger)), mSend(std::move(send))
{
    // A round trip of up to 0.15 s allows a burst every 1/30 s, one of 0.3 s only every 1/15 s.
    // The points must be in place before ChangeState below reads the curve.
    mSendIntervalCurve.AddPoint(0.0f, 1.0f / 30.0f);
    mSendIntervalCurve.AddPoint(0.15f, 1.0f / 30.0f);
    mSendIntervalCurve.AddPoint(0.3f, 1.0f / 15.0f);
    mSendInterval = mSendIntervalCurve.GetValue(kIntervalAtStart);
    mConnectToken = DrawConnectToken();
    // Built once and kept for every SendUpdate. It holds this, which stays valid because a
    // Connection can be neither copied nor moved.
    mDeliver = [this](uint8_t channel, const uint8_t* data, uint32_t length) { DeliverPayload(channel, data, length); };
    // Comes last, as it uses the timers, the curve and the logger. Leaving ConnectionState_None
    // for either handshake state queues no event.
    ChangeState(initiator ? ConnectionState_Connect : ConnectionState_ConnectAck);
}

void Connection::ChangeState(ConnectionState state)
{
    if (state == mState)
        return;
    // Disconnected is queued on leaving Connected, whichever state follows. A graceful end thus
    // reports it when the goodbye starts, and the later step from Disconnect to Disconnected adds
    // none; a connection that never got through the handshake reports neither.
    if (state == ConnectionState_Connected)
        mPendingEvents.push_back(NetEvent::CreateConnected(mID, mEndpoint));
    else if (mState == ConnectionState_Connected)
        mPendingEvents.push_back(NetEvent::CreateDisconnected(mID, mEndpoint));
    mState = state;
    mStateTimer.Reset();
    mSendTimer.Reset(-1.0f);
    // Undoes the growth SendControlPacket gave the interval in the previous state.
    mSendInterval = mSendIntervalCurve.GetValue(kIntervalAtStart);
    if (mLogger != nullptr)
        mLogger->LogSuperVerbose("[zarn_net] Connection %d: ChangeState to %s.\n", mID, ConnectionStateToString(state));
}

void Connection::DisconnectNow(bool withPacket)
{
    if (mLogger != nullptr)
        mLogger->LogSuperVerbose("[zarn_net] Connection %d: *** Disconnect Now ***\n", mID);
    // If this send fails, SendControlPacket calls back here with false. That inner call sends
    // nothing, so it ends there, and the ChangeState below then finds the state already set.
    if (withPacket)
        SendControlPacket(Packet::CreateDisconnect());
    ChangeState(ConnectionState_Disconnected);
    // Must follow ChangeState, which resets this timer without the offset.
    mStateTimer.Reset(-1.0f);
}

void Connection::DisconnectImmediately()
{
    DisconnectNow(true);
}

void Connection::Disconnect()
{
    // With a disconnect under way or done neither branch applies, so a repeated call does not
    // restart the 5 s.
    if (mState == ConnectionState_ConnectAck || mState == ConnectionState_Connected)
        ChangeState(ConnectionState_Disconnect);
    else if (mState == ConnectionState_Connect)
        DisconnectNow(true);
}

void Connection::SendControlPacket(std::unique_ptr<Packet> packet)
{
    if (packet == nullptr)
        return;
    mSendTimer.Reset();
    // Spaces repeats of an unanswered packet ever wider until the next state change: from 1/30 s
    // to 0.05, 0.075 and so on, 1.92 after ten sends, then held at 2 s.
    mSendInterval = std::min(mSendInterval * 1.5f, kMaxControlInterval);
    mStatistics.OnControlPacketSent(packet->GetLength());
    const bool sent = mSend == nullptr || mSend(*packet);
    packet.reset();
    if (!sent)
        DisconnectNow(false);
}

void Connection::NoteConnect(const PacketView& packet)
{
    // Makes Update answer at its next call in the ConnectAck state instead of waiting out
    // kConnectAckResendSeconds.
    mAckRequested = true;
    if (mLogger == nullptr)
        return;
    packet.ReadConnectPayload(mEchoToken, mEchoCounter);
    mLogger->LogVerbose("[time sync] Recv Connect %08x%.02x\n", mEchoToken, unsigned(mEchoCounter));
}

void Connection::LogAck(const PacketView& packet)
{
    if (mLogger == nullptr)
        return;
    uint32_t token = 0;
    uint8_t counter = 0;
    packet.ReadConnectPayload(token, counter);
    mLogger->LogVerbose("[time sync] Recv Ack %08x%.02x\n", token, unsigned(counter));
}

void Connection::LogUnexpected(const PacketView& packet)
{
    if (mLogger != nullptr)
        mLogger->LogVerbose("[zarn_net] Connection %d: Unexpected message of PacketType %s in state %s\n", mID,
                            PacketTypeToString(packet.GetType()), ConnectionStateToString(mState));
}

void Connection::Receive(const uint8_t* bytes, uint32_t length)
{
    if (bytes == nullptr || length == 0 || length > Packet::kMaxLength)
        return;
    // Read where it lies: the messages are copied out as they are parsed.
    const PacketView packet(bytes, length);
    // A packet without the whole header of its type names nothing that can be trusted: it changes nothing.
    if (!packet.HasCompleteHeader())
        return;
    // Even a packet of a type the state does not expect counts as a sign of life.
    mReceiveTimer.Reset();
    mStatistics.OnPacketReceived(length);
    const uint8_t type = packet.GetType();
    switch (mState)
    {
    case ConnectionState_Connect:
        if (type == PacketType_Connect)
        {
            // Both sides may open at once; this one then turns to answering, with a new 20 s for
            // that state.
            NoteConnect(packet);
            ChangeState(ConnectionState_ConnectAck);
        }
        else if (type == PacketType_ConnectAck)
        {
            LogAck(packet);
            ChangeState(ConnectionState_Connected);
        }
        // Nothing of the peer's has answered this connection yet, so a Disconnect is most likely the goodbye of
        // an earlier connection between the two, still sent after that peer's game was killed and started again
        // under the same user: ending on it would end the new connection unheard and untold, and keep the player
        // out. A peer that really gave up is still seen, by the handshake time-out and its error.
        else
            LogUnexpected(packet);
        break;
    case ConnectionState_ConnectAck:
        if (type == PacketType_Connect)
            NoteConnect(packet);
        else if (type == PacketType_ConnectAck)
        {
            LogAck(packet);
            ChangeState(ConnectionState_Connected);
        }
        else if (type == PacketType_Messages)
        {
            // A peer running this code sends Messages only once Connected, so the handshake is
            // through even if its ConnectAck never arrives.
            ChangeState(ConnectionState_Connected);
            ProcessAcks(packet);
        }
        else if (type == PacketType_Disconnect)
            DisconnectNow(false);
        else
            LogUnexpected(packet);
        break;
    // The reply to a Disconnect lets a peer waiting in its Disconnect state end before its 5 s are
    // up. A ConnectAck here is a late repeat from the handshake and passes without a log line.
    case ConnectionState_Connected:
        if (type == PacketType_Messages)
            ProcessAcks(packet);
        else if (type == PacketType_Disconnect)
            DisconnectNow(true);
        else if (type != PacketType_ConnectAck)
            LogUnexpected(packet);
        break;
    case ConnectionState_Disconnect:
        if (type == PacketType_Disconnect)
            DisconnectNow(false);
        else if (type != PacketType_Messages)
            LogUnexpected(packet);
        break;
    default:
        break;
    }
    if (mIncoming.GetBudget().HasReliableOverrun() && mState != ConnectionState_Disconnected)
    {
        // A reliable message that cannot be held breaks the channel's ordered stream for good.
        if (mLogger != nullptr)
            mLogger->Log("[zarn_net] Connection %d: The peer sent more than can be held for reassembly.\n", mID);
        DisconnectNow(true);
    }
}

void Connection::ProcessAcks(const PacketView& packet)
{
    const uint16_t sequence = packet.GetSequenceNumber();
    const uint16_t ack = packet.GetAck();
    const uint16_t ackBits = packet.GetAckBits();

    // An ack of a number this side has not sent yet is no acknowledgement: it would mark every number up to it
    // missing. One far behind the newest ack seen says nothing new either, and would only file numbers long
    // settled.
    const bool ackSent =
        mSequencer.GetNextSequence() != 0 && zarn::CompareSeqNr16(ack, uint16_t(mSequencer.GetNextSequence() - 1)) <= 0;
    if (ackSent && zarn::CompareSeqNr16(ack, mAckCursor) >= -kStaleAckWindow)
    {
        // Only the four numbers before ack are read from the bits; those between the cursor and
        // them are marked missing. With the cursor at 10 and an ack of 20, 10 to 15 go missing and
        // bits 12 to 15 settle 16 to 19. Number 20 itself waits for a later ack. The cast keeps
        // the wrap: an ack of 2 starts at 65534.
        const uint16_t start = uint16_t(ack - 4);
        while (zarn::CompareSeqNr16(mAckCursor, start) < 0)
        {
            mLostPackets.MarkMissing(mAckCursor);
            ++mAckCursor;
        }
        uint16_t examined = start;
        for (int bit = 12; bit <= 15; ++bit, ++examined)
        {
            if ((ackBits >> bit) & 1u)
            {
                // A number comes up in up to four successive acks, 19 in those of 20 to 23, so the
                // statistics and the sequencer are told only when MarkReceived returns true.
                if (mLostPackets.MarkReceived(examined))
                {
                    mStatistics.OnPacketAcked(examined, true);
                    mSequencer.OnPacketAcked(examined);
                }
            }
            else
                mLostPackets.MarkMissing(examined);
        }
        ZARN_NET_ASSERT_MSG(examined == ack, "Logic error in ack seqnrs.");
        // A late ack must not pull the cursor back over numbers already gone through.
        if (zarn::CompareSeqNr16(ack, mAckCursor) > 0)
            mAckCursor = ack;
    }

    // Bit 15 of mAckBits stands for the number just before the newest, bit 0 for the one 16
    // before. A repeat of the newest packet, or one more than 16 behind, matches neither branch:
    // its messages are dropped, though its ack was used above.
    const int order = zarn::CompareSeqNr16(sequence, mLatestRemoteSequence);
    if (order >= -16 && order <= -1)
    {
        mAckBits = uint16_t(mAckBits | (1u << (16 + order)));
        mIncoming.HandleMessagesPacket(packet);
    }
    else if (order > 0)
    {
        // Shifting once for the step to the newer number and once for each number skipped on the way.
        const uint32_t shifted = (uint32_t(mAckBits) >> 1) | 0x8000u;
        // A step of 3 moves the old newest number to bit 13 and leaves bits 15 and 14 clear for
        // the two skipped; beyond 16 even the old newest falls out, leaving 0.
        mAckBits = order > 16 ? 0 : uint16_t(shifted >> (order - 1));
        mLatestRemoteSequence = sequence;
        mIncoming.HandleMessagesPacket(packet);
    }
}

void Connection::DeliverPayload(uint8_t channel, const uint8_t* data, uint32_t length)
{
    mPendingEvents.push_back(NetEvent::CreateDataReceived(mID, channel, data, length));
}

void Connection::SendUpdate()
{
    mIncoming.Deliver(mDeliver);
    mStatistics.UpdateLoss();
    mLostScratch.clear();
    mLostPackets.Update(mLostScratch);
    for (const uint16_t lost : mLostScratch)
    {
        mStatistics.OnPacketAcked(lost, false);
        mSequencer.OnPacketLost(lost);
    }
    mSendInterval = mSendIntervalCurve.GetValue(mStatistics.GetRoundTripTime());
    mStatistics.SetSendInterval(mSendInterval);
    // Deliveries and losses above are handled at every tick; only the packets are paced.
    if (mSendTimer.GetElapsedSeconds() <= mSendInterval)
        return;
    mSendTimer.Reset();
    // The first packet is built even with an empty queue, since it also carries the acks; further
    // ones follow only while messages remain. At 1/30 s between bursts that is about 120 packets a
    // second at most.
    for (int i = 0; i < kMaxPacketsPerBurst; ++i)
    {
        std::unique_ptr<Packet> packet = mSequencer.BuildPacket(mOutgoing, mLatestRemoteSequence, mAckBits);
        mStatistics.OnPacketSent(packet->GetSequenceNumber(), packet->GetLength());
        const bool sent = mSend == nullptr || mSend(*packet);
        packet.reset();
        if (!sent)
            DisconnectNow(false);
        if (mOutgoing.IsEmpty())
            break;
    }
    if (!mOutgoing.IsEmpty() && mLogger != nullptr)
        mLogger->LogVerbose(
            "[zarn_net] Connection %d: Connection not able to send all messages in the queue! (%d left in queue)", mID,
            int(mOutgoing.GetCount()));
}

bool Connection::Update(std::vector<NetEvent>& events)
{
    bool alive = true;
    switch (mState)
    {
    case ConnectionState_Connect:
        if (mStateTimer.GetElapsedSeconds() > kTimeoutSeconds)
        {
            if (mLogger != nullptr)
                mLogger->LogVerbose("[zarn_net] Connection %d: Timed out while connecting.\n", mID);
            mPendingEvents.push_back(NetEvent::CreateError(NetworkError_ConnectionTimeout, mID));
            DisconnectNow(false);
        }
        else if (mSendTimer.GetElapsedSeconds() > mSendInterval)
        {
            if (mLogger != nullptr)
                mLogger->LogVerbose("[time sync] Send Connect %08x%.02x\n", mConnectToken, unsigned(mConnectCounter));
            SendControlPacket(Packet::CreateConnect(mConnectToken, mConnectCounter));
            ++mConnectCounter;
        }
        break;
    case ConnectionState_ConnectAck:
        if (mSendTimer.GetElapsedSeconds() > kConnectAckResendSeconds || mAckRequested)
        {
            mAckRequested = false;
            mSendTimer.Reset();
            SendControlPacket(Packet::CreateConnectAck(mEchoToken, mEchoCounter));
            if (mLogger != nullptr)
                mLogger->LogVerbose("[time sync] Send Ack %08x%.02x\n", mEchoToken, unsigned(mEchoCounter));
        }
        // The send above may have failed and ended the connection; then no time-out error must
        // follow.
        if (mState == ConnectionState_ConnectAck && mStateTimer.GetElapsedSeconds() > kTimeoutSeconds)
        {
            if (mLogger != nullptr)
                mLogger->LogVerbose("[zarn_net] Connection %d: Timed out while waiting for ConnectAck.\n", mID);
            mPendingEvents.push_back(NetEvent::CreateError(NetworkError_ConnectionTimeout, mID));
            DisconnectNow(false);
        }
        break;
    case ConnectionState_Connected:
        SendUpdate();
        break;
    case ConnectionState_Disconnect:
        // Runs out when the peer never answers; a Disconnect from the peer ends this state
        // earlier, in Receive.
        if (mStateTimer.GetElapsedSeconds() > kDisconnectSeconds)
            DisconnectNow(false);
        else if (mSendTimer.GetElapsedSeconds() > mSendInterval)
            SendControlPacket(Packet::CreateDisconnect());
        break;
    case ConnectionState_Disconnected:
        alive = mStateTimer.GetElapsedSeconds() <= 1.0;
        break;
    default:
        break;
    }
    // A handshake time-out above has already set Disconnected, so one silence gives one error. The
    // Disconnect state is left out because it has its own limit.
    if (mState != ConnectionState_Disconnect && mState != ConnectionState_Disconnected &&
        mReceiveTimer.GetElapsedSeconds() > kTimeoutSeconds)
    {
        if (mLogger != nullptr)
            mLogger->LogVerbose(
                "[zarn_net] ConnectionID %d: Client timed out. Haven't received a message for %1.1f seconds\n", mID,
                kTimeoutSeconds);
        // Queued before DisconnectNow, so the owner reads the cause before the Disconnected event.
        mPendingEvents.push_back(NetEvent::CreateError(NetworkError_ConnectionTimeout, mID));
        DisconnectNow(false);
    }
    events.insert(events.end(), std::make_move_iterator(mPendingEvents.begin()),
                  std::make_move_iterator(mPendingEvents.end()));
    // Moving leaves the emptied events in place; without this the next call would hand them out
    // again.
    mPendingEvents.clear();
    mStatistics.SetQueueLength(int32_t(mOutgoing.GetCount()));
    return alive;
}

void Connection::SendReliable(uint8_t channel, const void* data, uint32_t size)
{
    if (mState == ConnectionState_Connected)
    {
        // Only queues the message; it goes out in the bursts of SendUpdate.
        MessageSplitter::SplitReliable(mMessageIds, channel, data, size, mOutgoing);
        return;
    }
    if (mLogger != nullptr)
        mLogger->Log("[zarn_net] Connection %d: Trying to send reliable data to connection, but it is not connected "
                     "(yet?)",
                     mID);
}

void Connection::SendUnreliable(uint8_t channel, const void* data, uint32_t size, int32_t replaceKey)
{
    if (mState == ConnectionState_Connected)
        MessageSplitter::SplitUnreliable(mMessageIds, channel, data, size, mOutgoing, replaceKey);
}
