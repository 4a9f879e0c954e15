/*
 * Encodes the host's client records as a roster and decodes it again, and does the same for the
 * message that gives one machine its id. The roster reader fills its output as it goes, so a false
 * result can still come with the entries decoded before the bytes ran out. A refused count leaves
 * the output empty.
 */
#include "zarn_net/clients/client_manager.h"

#include "zarn_net/clients/client_messages.h"
#include "zarn_sys/vector_stream.h"

#include <set>

namespace zarn
{

void WriteClientRoster(const std::vector<ClientRecord>& records, BitStreamWriter& writer)
{
    const size_t count = std::min<size_t>(records.size(), 255);
    writer.WriteUInt32(uint32_t(count), 8);
    for (size_t i = 0; i < count; ++i)
    {
        SerializeID8(records[i].clientID, writer);
        records[i].endpoint.Write(writer);
    }
    writer.Flush();
}

bool ReadClientRoster(const std::vector<uint8_t>& bytes, uint32_t maxClients, std::vector<ClientRosterEntry>& out)
{
    out.clear();
    StdVectorStream stream(bytes);
    BitStreamReader reader(stream);
    uint32_t count = 0;
    if (!reader.ReadUInt32(count, 8))
        return false;
    // An entry is at least its id and its endpoint's length byte.
    constexpr int64_t kMinimumEntryBits = 16;
    // Checked before any entry is decoded: a count of 4 needs 64 bits, so with two bytes left the
    // roster is refused with no entries.
    if (count > maxClients || int64_t(count) * kMinimumEntryBits > reader.GetBitsAvailable())
        return false;
    std::set<ClientID> seen;
    for (uint32_t i = 0; i < count; ++i)
    {
        ClientRosterEntry entry;
        if (!DeserializeID8(reader, entry.clientID) || !entry.endpoint.Read(reader))
            return false;
        // The entry has been read whole by now, so skipping it leaves the reader at the next one.
        // Of two entries with the same id the first wins.
        if (entry.clientID == InvalidClientID || !entry.endpoint.IsSteamID() || !seen.insert(entry.clientID).second)
            continue;
        out.push_back(std::move(entry));
    }
    return true;
}

void WriteAssignedClientID(ClientID client, std::vector<uint8_t>& out)
{
    StdVectorStream stream(out);
    BitStreamWriter writer(stream);
    WriteMessageType(writer, 0);
    SerializeID8(client, writer);
    writer.Flush();
}

bool ReadAssignedClientID(const std::vector<uint8_t>& bytes, ClientID& out)
{
    StdVectorStream stream(bytes);
    BitStreamReader reader(stream);
    uint32_t type = 0;
    if (!ReadMessageType(reader, type) || type != 0)
        return false;
    ClientID client = InvalidClientID;
    if (!DeserializeID8(reader, client))
        return false;
    out = client;
    return true;
}

} // namespace zarn
