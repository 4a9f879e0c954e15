/*
 * Packs an owner and a local index into one value and carries it through bit streams, 24 bits each
 * way.
 */
#include "zarn_net/entity/entity_id.h"

#include "zarn_net/common/net_assert.h"
#include "zarn_sys/bit_stream.h"

EntityID::EntityID(ClientID owner, uint32_t localIndex)
{
    if (!ZARN_NET_ASSERT(localIndex >= 1 && localIndex <= 0xFFFFu && owner >= 0 && owner < InvalidClientID))
        return;
    // Owner 2 with index 5 gives 0x20005; a failed check leaves 0.
    mValue = (uint32_t(owner) << 16) | localIndex;
}

namespace zarn
{

void SerializeEntityID(EntityID id, BitStreamWriter& writer)
{
    writer.WriteBits(id.Value(), EntityIDBits);
}

bool DeserializeEntityID(BitStreamReader& reader, EntityID& out)
{
    uint32_t value = 0;
    if (!reader.ReadUInt32(value, EntityIDBits))
        return false;
    out = EntityID::FromValue(value);
    return true;
}

} // namespace zarn
