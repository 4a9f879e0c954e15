// The stored banned list as a damaged or forged save would hold it: no crash, no read outside the bytes and no
// memory set aside for a count the bytes cannot back; every entry read bans an endpoint, and the list read
// writes back to bytes that read to the same list.

#include "platform/steam/steam_client.h"
#include "zarn_net/lobby/banned_list.h"

#include <cstdint>
#include <cstdlib>
#include <vector>

extern "C" int LLVMFuzzerInitialize(int* /*argc*/, char*** /*argv*/)
{
    steam::Init();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::vector<uint8_t> bytes(data, data + size);
    std::vector<BannedListEntry> list = {{IPEndpoint::FromSteamID(1), "stale"}};
    ReadBannedList(bytes.data(), bytes.size(), list);
    // Each entry takes at least two length bytes after the count.
    if (list.size() > (size < 4 ? 0 : (size - 4) / 2))
        std::abort();
    for (const BannedListEntry& entry : list)
        if (entry.endpoint.IsEmpty())
            std::abort();
    std::vector<uint8_t> written;
    WriteBannedList(list, written);
    std::vector<BannedListEntry> again;
    if (!ReadBannedList(written.data(), written.size(), again) || again.size() != list.size())
        std::abort();
    for (size_t i = 0; i < list.size(); ++i)
        if (again[i].endpoint != list[i].endpoint || again[i].name != list[i].name)
            std::abort();
    return 0;
}
