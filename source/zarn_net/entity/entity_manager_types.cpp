/*
 * Packs an entity's network type into two bits and its control state into one, and reads them
 * back; a failed read returns false and leaves the output as it was.
 */
#include "zarn_net/entity/entity_manager_types.h"

#include "zarn_net/common/net_assert.h"
#include "zarn_sys/bit_stream.h"

namespace zarn
{

void SerializeNetworkType(NetworkType type, BitStreamWriter& writer)
{
    ZARN_NET_ASSERT(HasNetworkTypeFlag(type, NetworkTypeFlags::NetworkEnabled));
    writer.WriteBits((uint8_t(type) >> 1) & 3u, 2);
}

bool DeserializeNetworkType(BitStreamReader& reader, NetworkType& out)
{
    uint8_t code = 0;
    if (!reader.ReadUInt8(code, 2))
        return false;
    // Two bits give 0 to 3, so the result is 1, 3, 5 or 7, each a valid enumerator; None cannot
    // come out of a read.
    out = NetworkType(code * 2 + 1);
    return true;
}

void SerializeEntityState(EntityControlState state, BitStreamWriter& writer)
{
    writer.WriteBits(uint8_t(state) & 1u, 1);
}

bool DeserializeEntityState(BitStreamReader& reader, EntityControlState& out)
{
    bool inTransfer = false;
    if (!reader.ReadBool(inTransfer))
        return false;
    out = inTransfer ? EntityControlState::InTransfer : EntityControlState::Active;
    return true;
}

void AnnotateStream(BitStreamWriter& /*writer*/, uint32_t /*color*/, const char* /*format*/, ...) {}

} // namespace zarn
