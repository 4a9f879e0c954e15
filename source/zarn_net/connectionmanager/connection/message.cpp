/*
 * Makes messages, writes them to a bit stream and reads them back. The creating functions and
 * ReadMessage both go through Make, so sent and received messages meet the same limits; Create
 * then copies the caller's bytes, while ReadMessage fills the message straight from the stream.
 * The writer, the reader and the sizes computed in Make describe one layout, so a change to a
 * header field has to be made in all three.
 */
#include "zarn_net/connectionmanager/connection/message.h"

#include "zarn_net/common/net_assert.h"
#include "zarn_sys/bit_stream.h"

#include <cstring>

std::unique_ptr<Message> Message::Make(uint8_t channel, uint32_t length, bool reliable, bool splitForm,
                                       uint16_t messageId, uint16_t partIndex, uint16_t partCount, int32_t replaceKey)
{
    if (!ZARN_NET_ASSERT(channel < kChannelCount && length <= kMaxLength))
        return nullptr;
    if (splitForm && !ZARN_NET_ASSERT(partCount >= 1 && partCount <= kMaxPartCount && partIndex < partCount))
        return nullptr;
    std::unique_ptr<Message> message(new Message);
    message->mChannel = channel;
    message->mReliable = reliable;
    message->mSplitForm = splitForm;
    // A message not of split form gets id 0 and part 0 of 1 whatever the caller passed, which also
    // makes IsLastPart true for it.
    message->mMessageId = splitForm ? messageId : 0;
    message->mPartIndex = splitForm ? partIndex : 0;
    message->mPartCount = splitForm ? partCount : 1;
    message->mReplaceKey = replaceKey;
    message->mLength = length;
    // The constants are the header bits rounded up to whole bytes: 8 + 10 = 18 bits make 3, a
    // split form of one part has 8 + 17 + 10 = 35 bits and makes 5, a last part has 8 + 17 + 20 +
    // 10 = 55 bits and makes 7. A part before the last has no length field, so 45 bits make 6.
    if (!splitForm)
        message->mWireSize = uint16_t(length + 3);
    else if (partCount < 2)
        message->mWireSize = uint16_t(length + 5);
    else if (message->IsLastPart())
        message->mWireSize = uint16_t(length + 7);
    else
        message->mWireSize = uint16_t(kMaxLength + 6);
    return message;
}

std::unique_ptr<Message> Message::Create(uint8_t channel, const void* data, uint32_t length, bool reliable,
                                         bool splitForm, uint16_t messageId, uint16_t partIndex, uint16_t partCount,
                                         int32_t replaceKey)
{
    if (!ZARN_NET_ASSERT(length == 0 || data != nullptr))
        return nullptr;
    std::unique_ptr<Message> message =
        Make(channel, length, reliable, splitForm, messageId, partIndex, partCount, replaceKey);
    if (message != nullptr && length > 0)
        std::memcpy(message->mData, data, length);
    return message;
}

std::unique_ptr<Message> Message::CreateReliablePart(uint8_t channel, const void* data, uint32_t length,
                                                     uint16_t messageId, uint16_t partIndex, uint16_t partCount)
{
    return Create(channel, data, length, true, true, messageId, partIndex, partCount, 0);
}

std::unique_ptr<Message> Message::CreateUnreliable(uint8_t channel, const void* data, uint32_t length,
                                                   int32_t replaceKey)
{
    return Create(channel, data, length, false, false, 0, 0, 1, replaceKey);
}

std::unique_ptr<Message> Message::CreateUnreliablePart(uint8_t channel, const void* data, uint32_t length,
                                                       uint16_t messageId, uint16_t partIndex, uint16_t partCount,
                                                       int32_t replaceKey)
{
    return Create(channel, data, length, false, true, messageId, partIndex, partCount, replaceKey);
}

void WriteMessageHeader(const Message& message, zarn::BitStreamWriter& writer)
{
    ZARN_NET_ASSERT(message.GetWireSize() != 0);
    writer.WriteBool(message.IsReliable());
    writer.WriteBool(message.IsSplitForm());
    writer.WriteBits(message.GetChannel(), 6);
    if (message.IsSplitForm())
    {
        writer.WriteBits(message.GetMessageId(), 16);
        // A split form of one part spends one bit instead of the 20 bits of count and index; the
        // reader then falls back to part 0 of 1.
        if (message.GetPartCount() < 2)
            writer.WriteBool(false);
        else
        {
            writer.WriteBool(true);
            // The count goes out less one, so that 1024 parts fit in ten bits as 1023.
            writer.WriteBits(message.GetPartCount() - 1u, 10);
            writer.WriteBits(message.GetPartIndex(), 10);
            // The receiver takes 1024 as the length of such a part, so exactly that many bytes
            // must follow the header.
            if (!message.IsLastPart())
            {
                writer.Flush();
                writer.WriteBytes(message.GetData(), Message::kMaxLength);
                return;
            }
        }
    }
    // An empty message cannot be made by the splitters; its length field would not fit.
    writer.WriteBits(message.GetLength() > 0 ? message.GetLength() - 1u : 0u, 10);
    writer.Flush();
    writer.WriteBytes(message.GetData(), message.GetLength());
}

MessageReadResult ReadMessage(zarn::BitStreamReader& reader, std::unique_ptr<Message>& out)
{
    // The caller's pointer is emptied first, so it holds a message only when the result is Read.
    out.reset();
    reader.AlignToByte();
    bool reliable = false;
    bool splitForm = false;
    uint8_t channel = 0;
    // Packet data carries no message count, so running out of bits here is also how a reading loop
    // finds its end.
    if (!reader.ReadBool(reliable) || !reader.ReadBool(splitForm) || !reader.ReadUInt8(channel, 6))
        return MessageReadResult::End;
    uint16_t messageId = 0;
    uint16_t partCount = 1;
    uint16_t partIndex = 0;
    uint32_t length = 0;
    uint16_t field = 0;
    bool multiPart = false;
    if (splitForm)
    {
        if (!reader.ReadUInt16(messageId) || !reader.ReadBool(multiPart))
            return MessageReadResult::End;
        if (multiPart)
        {
            uint16_t countField = 0;
            if (!reader.ReadUInt16(countField, 10) || !reader.ReadUInt16(partIndex, 10))
                return MessageReadResult::End;
            partCount = uint16_t(countField + 1);
        }
    }
    // An index past the count also lands here and gets length 1024, since it differs from the last
    // index. With count 3, index 2 reads a length field, while 0, 1 and 7 do not.
    if (multiPart && partIndex != partCount - 1)
        length = Message::kMaxLength;
    else
    {
        if (!reader.ReadUInt16(field, 10))
            return MessageReadResult::End;
        length = uint32_t(field) + 1;
    }
    // A part index at or past its count cannot belong to any message: its bytes are skipped and it is dropped.
    if (partIndex >= partCount)
    {
        reader.AlignToByte();
        // The length is at most 1023 + 1 = 1024 on either path above, so the buffer holds it.
        // Consuming the bytes leaves the reader at the start of the next message.
        uint8_t skipped[Message::kMaxLength];
        return reader.ReadBytes(skipped, length) ? MessageReadResult::Dropped : MessageReadResult::End;
    }
    // A reliable message that came without split form is made as split form, part 0 of 1 under id
    // 0, because MessageReconstruction::AddPart refuses a message of any other form.
    std::unique_ptr<Message> message =
        Message::Make(channel, length, reliable, reliable || splitForm, messageId, partIndex, partCount, 0);
    reader.AlignToByte();
    // When the data is cut short, the half-filled message is freed here and never reaches the
    // caller.
    if (message == nullptr || !reader.ReadBytes(message->mData, length))
        return MessageReadResult::End;
    out = std::move(message);
    return MessageReadResult::Read;
}
