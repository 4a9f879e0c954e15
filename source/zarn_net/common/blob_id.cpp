/*
 * Packs a blob id and its incarnation into one 16-bit word and splits it again: incarnation 5 and
 * id 100 give 5 x 8192 + 100 = 41060, whose top three bits are 5 and low thirteen 100.
 */
#include "zarn_net/common/blob_id.h"

#include "zarn_net/common/net_assert.h"
#include "zarn_net/common/network_ids.h"
#include "zarn_sys/binary_writer.h"

namespace zarn
{

// Not constexpr, so a constant BlobID above the limit fails to compile instead of reporting at run
// time.
void ReportBadBlobID(uint32_t /*value*/)
{
    ReportNetAssert(__FILE__, __LINE__);
}

void WriteBlobIDAndFlags(BinaryWriter& writer, BlobID blobID, uint8_t incarnation)
{
    writer.WriteUInt16(uint16_t(incarnation * 8192u + blobID));
}

bool ReadBlobIDAndFlags(BinaryReader& reader, BlobID& blobID, uint8_t& incarnation)
{
    uint16_t word = 0;
    if (!ReadStreamUInt16(reader, word))
        return false;
    blobID = BlobID(uint16_t(word & BlobID::kMaxValue));
    incarnation = uint8_t(word >> 13);
    return true;
}

} // namespace zarn
