/*
 * Packs and unpacks the leading type; the mask on writing makes 5 travel as 1.
 */
#include "zarn_net/clients/client_messages.h"

#include "zarn_sys/bit_stream.h"

namespace zarn
{

void WriteMessageType(BitStreamWriter& writer, uint32_t type)
{
    writer.WriteUInt32(type & 3u, 2);
}

bool ReadMessageType(BitStreamReader& reader, uint32_t& type)
{
    return reader.ReadUInt32(type, 2);
}

} // namespace zarn
