// The identifier readers on a peer's bytes: the input's first byte picks the order of the bit-stream reads,
// the rest is read until a read fails. A failed read must leave its output as preset; a successful one must
// give a value of its field's width.

#include "zarn_net/common/blob_id.h"
#include "zarn_net/common/network_ids.h"
#include "zarn_net/entity/entity_id.h"
#include "zarn_net/entity/entity_manager_types.h"
#include "zarn_sys/binary_reader.h"
#include "zarn_sys/bit_stream.h"
#include "zarn_sys/vector_stream.h"

#include <cstdint>
#include <cstdlib>
#include <vector>

namespace
{

// One read of the kind chosen; false once the data ran out.
bool ReadOne(zarn::BitStreamReader& reader, int kind)
{
    // Each case presets its output, so a failed read that wrote to it shows as a changed value and
    // aborts; the comma expression only gives that branch a bool.
    switch (kind)
    {
    case 0:
    {
        // 1000 lies outside the 0 to 255 accepted below, so no valid id can be mistaken for the
        // preset.
        int32_t id = 1000;
        if (!zarn::DeserializeID8(reader, id))
            return id == 1000 ? false : (std::abort(), false);
        if (id < 0 || id > 255)
            std::abort();
        return true;
    }
    case 1:
    {
        // Any uint16_t is within the field's width, so only the failure path has something to
        // check.
        uint16_t value = 7;
        if (!zarn::DeserializeUInt16(reader, value))
            return value == 7 ? false : (std::abort(), false);
        return true;
    }
    case 2:
    {
        InputID input = 12345;
        if (!zarn::DeserializeInputID(reader, input))
            return input == 12345 ? false : (std::abort(), false);
        return true;
    }
    case 3:
    {
        // The preset is above the 24-bit limit checked below, so it cannot equal an accepted
        // entity value.
        EntityID entity = EntityID::FromValue(0xFFFFFFFFu);
        if (!zarn::DeserializeEntityID(reader, entity))
            return entity.Value() == 0xFFFFFFFFu ? false : (std::abort(), false);
        if (entity.Value() > 0xFFFFFFu)
            std::abort();
        return true;
    }
    case 4:
    {
        zarn::NetworkType type = zarn::NetworkType::None;
        if (!zarn::DeserializeNetworkType(reader, type))
            return type == zarn::NetworkType::None ? false : (std::abort(), false);
        // A type that was read successfully must have the NetworkEnabled flag set, which rules out
        // a read that succeeds without it.
        if (!zarn::HasNetworkTypeFlag(type, zarn::NetworkTypeFlags::NetworkEnabled))
            std::abort();
        return true;
    }
    case 5:
    {
        uint8_t value = 3;
        if (!zarn::DeserializeUInt8(reader, value))
            return value == 3 ? false : (std::abort(), false);
        return true;
    }
    // Reached for kind 6, since the caller passes 0 to 6.
    default:
    {
        auto state = zarn::EntityControlState::InTransfer;
        if (!zarn::DeserializeEntityState(reader, state))
            return state == zarn::EntityControlState::InTransfer ? false : (std::abort(), false);
        return true;
    }
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // Without a first byte there is no order, and data + 1 would lie past the end.
    if (size == 0)
        return 0;
    const uint8_t order = data[0];
    const std::vector<uint8_t> bytes(data + 1, data + size);
    {
        zarn::StdVectorStream stream(bytes);
        zarn::BitStreamReader reader(stream);
        // One reader serves all kinds, so each read starts where the last one stopped. An order of
        // 250 gives kinds 5, 6, 0, 1 and so on.
        for (int step = 0; ReadOne(reader, (order + step) % 7); ++step)
        {
        }
    }
    {
        // A new stream over the same bytes starts this pass from the beginning, wherever the bit
        // reads ended.
        zarn::StdVectorStream stream(bytes);
        zarn::BinaryReader reader(stream);
        for (;;)
        {
            // Preset anew each round, so a failure is compared with 3 and 9, not with the previous
            // round's values.
            BlobID blob(3);
            uint8_t incarnation = 9;
            if (!zarn::ReadBlobIDAndFlags(reader, blob, incarnation))
            {
                if (blob != 3 || incarnation != 9)
                    std::abort();
                break;
            }
            if (blob > BlobID::kMaxValue || incarnation > 7)
                std::abort();
        }
    }
    return 0;
}
