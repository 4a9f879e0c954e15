#pragma once
// One piece of application data on one of a connection's 64 channels, reliable or not, as it travels inside a
// Messages packet. Payloads above 1024 bytes travel as 1024-byte parts of one split message, named by a
// per-channel message id, and are put together again by the receiver.
//
// Wire form, most significant bit first, from a byte boundary to a byte boundary:
//   reliable (1), split form (1), channel (6);
//   split form only: message id (16), multi-part (1); multi-part only: part count - 1 (10), part index (10);
//   length - 1 (10), left out for a multi-part part that is not the last (its length is 1024);
//   zero bits to the byte boundary, then the data bytes.

#include <cstdint>
#include <memory>

namespace zarn
{
class BitStreamReader;
class BitStreamWriter;
} // namespace zarn

enum class MessageReadResult
{
    // A message was read.
    Read,
    // A whole message was read but breaks the limits (a part index not below its count): it was dropped, and
    // the next one may follow.
    Dropped,
    // Too few bits were left for a message: nothing more can be read.
    End,
};
class Message
{
public:
    static constexpr uint32_t kMaxLength = 1024;
    static constexpr uint8_t kChannelCount = 64;
    static constexpr uint16_t kMaxPartCount = 1024;

    // Each checks its limits (channel below 64, length at most 1024, part index below a part count of at most
    // 1024); a message that breaks them is a failed check and is not made.
    static std::unique_ptr<Message> CreateReliablePart(uint8_t channel, const void* data, uint32_t length,
                                                       uint16_t messageId, uint16_t partIndex, uint16_t partCount);
    // Replace key 0 is none; it never travels.
    static std::unique_ptr<Message> CreateUnreliable(uint8_t channel, const void* data, uint32_t length,
                                                     int32_t replaceKey);
    // The parts of one payload share its replace key.
    static std::unique_ptr<Message> CreateUnreliablePart(uint8_t channel, const void* data, uint32_t length,
                                                         uint16_t messageId, uint16_t partIndex, uint16_t partCount,
                                                         int32_t replaceKey = 0);

    uint8_t GetChannel() const { return mChannel; }
    const uint8_t* GetData() const { return mData; }
    uint32_t GetLength() const { return mLength; }
    bool IsReliable() const { return mReliable; }
    bool IsSplitForm() const { return mSplitForm; }
    int32_t GetReplaceKey() const { return mReplaceKey; }
    uint16_t GetPartIndex() const { return mPartIndex; }
    uint16_t GetPartCount() const { return mPartCount; }
    uint16_t GetMessageId() const { return mMessageId; }
    bool IsLastPart() const { return mPartIndex + 1 == mPartCount; }
    // The bytes the message takes in a packet, known before it is written.
    uint16_t GetWireSize() const { return mWireSize; }

private:
    friend MessageReadResult ReadMessage(zarn::BitStreamReader& reader, std::unique_ptr<Message>& out);
    Message() = default;
    // Checks the limits and sets every field but the data; null when the limits are broken.
    static std::unique_ptr<Message> Make(uint8_t channel, uint32_t length, bool reliable, bool splitForm,
                                         uint16_t messageId, uint16_t partIndex, uint16_t partCount,
                                         int32_t replaceKey);
    static std::unique_ptr<Message> Create(uint8_t channel, const void* data, uint32_t length, bool reliable,
                                           bool splitForm, uint16_t messageId, uint16_t partIndex, uint16_t partCount,
                                           int32_t replaceKey);

    uint8_t mChannel = 0;
    bool mReliable = false;
    bool mSplitForm = false;
    uint16_t mPartIndex = 0;
    uint16_t mPartCount = 1;
    uint16_t mMessageId = 0;
    uint16_t mWireSize = 0;
    uint32_t mLength = 0;
    int32_t mReplaceKey = 0;
    uint8_t mData[kMaxLength];
};

// The next message id of each channel, reliable and unreliable apart; ids wrap from 65535 to 0.
class MessageIds
{
public:
    uint16_t NextReliable(uint8_t channel) { return mIds[channel & 63]++; }
    uint16_t NextUnreliable(uint8_t channel) { return mIds[64 + (channel & 63)]++; }
    uint16_t PeekReliable(uint8_t channel) const { return mIds[channel & 63]; }
    uint16_t PeekUnreliable(uint8_t channel) const { return mIds[64 + (channel & 63)]; }

private:
    uint16_t mIds[128] = {};
};

// Writes the whole wire form: header, padding and data.
void WriteMessageHeader(const Message& message, zarn::BitStreamWriter& writer);

// Reads one message from the next byte boundary on.
MessageReadResult ReadMessage(zarn::BitStreamReader& reader, std::unique_ptr<Message>& out);
