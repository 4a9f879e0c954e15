/*
 * Packs player slots and player requests into bits, and unpacks requests again. The slot table
 * goes out as one roster in which a slot's position is its player ID. WritePlayerRequest and
 * ReadPlayerRequest have to agree field for field, because nothing in the bytes marks where a
 * field begins.
 */
#include "zarn_net/players/player_manager.h"

#include "zarn_net/clients/client_messages.h"
#include "zarn_sys/vector_stream.h"

#include <algorithm>

namespace zarn
{

void WritePlayerRoster(const std::vector<PlayerSlot>& slots, BitStreamWriter& writer)
{
    const size_t count = std::min<size_t>(slots.size(), 255);
    writer.WriteUInt32(uint32_t(count), 8);
    for (size_t i = 0; i < count; ++i)
    {
        const PlayerSlot& slot = slots[i];
        // An empty slot still costs its one bit, so that the slots after it keep their positions.
        writer.WriteBool(slot.IsUsed());
        if (!slot.IsUsed())
            continue;
        SerializeID8(slot.clientID, writer);
        SerializeInputID(slot.inputID, writer);
        // The counter outgrows its 8 bits only after a machine added 255 players in one stay; past that its
        // players share the last order, which still tells them from its first ones.
        writer.WriteUInt32(uint32_t(std::clamp(slot.joinOrder, 0, 255)), 8);
    }
    writer.Flush();
}

void WritePlayerRequest(uint32_t type, PlayerID player, InputID input, std::vector<uint8_t>& out)
{
    StdVectorStream stream(out);
    BitStreamWriter writer(stream);
    WriteMessageType(writer, type);
    if (type == PlayerRequestType_ChangePlayerInputID)
        SerializeID8(player, writer);
    SerializeInputID(input, writer);
    writer.Flush();
}

bool ReadPlayerRequest(const std::vector<uint8_t>& bytes, PlayerRequest& out)
{
    StdVectorStream stream(bytes);
    BitStreamReader reader(stream);
    PlayerRequest request;
    if (!ReadMessageType(reader, request.type))
        return false;
    if (request.type == PlayerRequestType_ChangePlayerInputID && !DeserializeID8(reader, request.player))
        return false;
    // A type above RemovePlayer is read as a bare type and still succeeds, so the caller has to
    // turn unknown types away.
    if (request.type <= PlayerRequestType_RemovePlayer && !DeserializeInputID(reader, request.input))
        return false;
    // The caller's request changes only once every field has been read.
    out = request;
    return true;
}

} // namespace zarn
