// Blob messages from a peer applied, one after the other, to a received blob: no read outside a message or a
// held version, no failed check, a bounded history, and a blob that only ever moves to newer versions.
// Input: records of a length byte and that many bytes; a record's first byte picks FullData (even) or
// DeltaData (odd) and whether the blob word is replaced by the blob's own (bit 1), so that most records reach
// the blob; the rest of the record follows the type byte as sent.

#include "zarn_net/common/net_assert.h"
#include "zarn_net/connectionmanager/blobs/blob_messages.h"
#include "zarn_net/connectionmanager/blobs/blob_versioning.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

using namespace zarn;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    BlobVersioning blob(BlobID{5}, 1, BlobSendFunction{}, std::make_shared<NetLogger>(), true, 0.05f,
                        BlobDeltaType::Raw);
    const unsigned asserts = GetNetAssertCount();
    size_t at = 0;
    while (at < size)
    {
        const size_t length = std::min<size_t>(data[at], size - at - 1);
        const uint8_t* record = data + at + 1;
        at += 1 + length;
        if (length == 0)
            continue;
        std::vector<uint8_t> message(record, record + length);
        message[0] = (record[0] & 1) != 0 ? uint8_t(BlobMessageType::DeltaData) : uint8_t(BlobMessageType::FullData);
        if ((record[0] & 2) != 0 && message.size() >= 3)
        {
            message[1] = 0x05;
            message[2] = 0x20;
        }
        const bool hadData = blob.HasData();
        const uint16_t before = blob.GetCurrentVersion();
        const bool applied = blob.ApplyMessage(message.data(), message.size());
        if (applied && hadData && CompareSeqNr16(blob.GetCurrentVersion(), before) <= 0)
            std::abort();
        if (!applied && (blob.HasData() != hadData || blob.GetCurrentVersion() != before))
            std::abort();
        // The newest versions, and the base the last message taken named besides them.
        if (blob.GetVersionCount() > BlobVersioning::kReceivedVersionsKept + 1 ||
            blob.GetLatestData().size() > kMaxDecodedBlobBytes)
            std::abort();
    }
    if (GetNetAssertCount() != asserts)
        std::abort();
    return 0;
}
