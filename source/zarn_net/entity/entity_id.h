#pragma once
// A replicated entity's network-wide name: the owning machine's ClientID in bits 16 to 23 and a local index
// of 1 to 65535 in bits 0 to 15; 24 bits on the wire, 0 is none.

#include "zarn_net/common/network_ids.h"

#include <compare>
#include <cstddef>
#include <cstdint>

class EntityID
{
public:
    constexpr EntityID() = default;
    // An index of 0 or above 65535, or an owner that is no ClientID (255 or more, or negative), is a failed
    // check and gives the invalid id.
    EntityID(ClientID owner, uint32_t localIndex);
    // The 24-bit value as read from the wire.
    static constexpr EntityID FromValue(uint32_t value)
    {
        EntityID id;
        id.mValue = value;
        return id;
    }

    constexpr uint32_t Value() const { return mValue; }
    constexpr ClientID GetOwner() const { return ClientID(mValue >> 16); }
    constexpr uint32_t GetLocalIndex() const { return mValue & 0xFFFFu; }
    constexpr bool IsValid() const { return mValue != 0; }
    friend constexpr auto operator<=>(EntityID, EntityID) = default;

private:
    uint32_t mValue = 0;
};

namespace zarn
{

constexpr EntityID InvalidEntityID{};
// The width of an EntityID on the wire; every size worked out from that width uses it.
constexpr int32_t EntityIDBits = 24;

// The value must be below 2^24; the bit writer refuses anything wider.
void SerializeEntityID(EntityID id, BitStreamWriter& writer);
bool DeserializeEntityID(BitStreamReader& reader, EntityID& out);

// The bytes an entity with n bytes of data takes in a data blob: its data and a header of a 24-bit EntityID,
// an 8-bit transfer number and a 10-bit length, padded to whole bytes.
constexpr size_t EntityDataSizeInBlob(size_t n)
{
    return n + size_t(EntityIDBits + 25) / 8;
}

} // namespace zarn
