// The "network_banlist" file as a damaged or forged save would hold it: no crash, no read outside the bytes, no
// memory set aside beyond the limits; a refused file leaves what was held, an accepted one stays within the
// limits and writes back to bytes that read to the same items.

#include "networklib/network_storage_file.h"
#include "support/silent_net_logger.h"

#include <cstdint>
#include <cstdlib>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    SilentNetLogger logger;
    networkstorage::Items items = {{"held", {1, 2, 3}}};
    if (!networkstorage::Read(data, size, items, logger))
    {
        if (items.size() != 1 || items.count("held") != 1)
            std::abort();
        return 0;
    }
    if (items.size() > networkstorage::kMaxItems)
        std::abort();
    for (const auto& [key, bytes] : items)
        if (key.size() > networkstorage::kMaxKeyLength || bytes.size() > networkstorage::kMaxItemSize)
            std::abort();
    std::vector<uint8_t> written;
    networkstorage::Write(items, written);
    networkstorage::Items again;
    if (!networkstorage::Read(written.data(), written.size(), again, logger) || again != items)
        std::abort();
    return 0;
}
