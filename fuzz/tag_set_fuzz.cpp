// A peer's entity tag set: whatever the bytes, LoadTags reads at most 30 tags or refuses the set, with no
// failed check for an index the registry lacks, and a set it read saves and reads back to tags of its own
// (a peer's hash list may name registered tags, of which only 15 are sent on).
// Input: one byte choosing the registry (twenty names, or none), then the tag set.

#include "networklib/network_tag_registry.h"
#include "util/tag_set.h"
#include "zarn_net/common/net_assert.h"
#include "zarn_sys/assert.h"
#include "zarn_sys/bit_stream.h"
#include "zarn_sys/vector_stream.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

namespace
{

const NetworkTagRegistry& TagRegistry(uint8_t choice)
{
    static const NetworkTagRegistry* registries[2] = {};
    if (registries[0] == nullptr)
    {
        auto* named = new NetworkTagRegistry();
        for (int i = 0; i < 20; ++i)
            named->AddTagName(("tag" + std::to_string(i)).c_str());
        named->Finalize();
        auto* empty = new NetworkTagRegistry();
        empty->Finalize();
        registries[0] = named;
        registries[1] = empty;
    }
    return *registries[choice & 1];
}

std::vector<uint32_t> Sorted(const cTagSet& tags)
{
    std::vector<uint32_t> hashes = tags.GetHashes();
    std::sort(hashes.begin(), hashes.end());
    return hashes;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;
    const NetworkTagRegistry& registry = TagRegistry(data[0]);
    const unsigned checks = zarn::GetCheckFailureCount() + zarn::GetNetAssertCount();
    const std::vector<uint8_t> bytes(data + 1, data + size);
    zarn::StdVectorStream stream(bytes);
    zarn::BitStreamReader reader(stream);
    cTagSet tags;
    const bool loaded = registry.LoadTags(tags, reader);
    if (zarn::GetCheckFailureCount() + zarn::GetNetAssertCount() != checks || tags.GetHashes().size() > 30)
        std::abort();
    if (!loaded)
        return 0;
    std::vector<uint8_t> out;
    {
        zarn::StdVectorStream outStream(out);
        zarn::BitStreamWriter writer(outStream);
        registry.SaveTags(tags, writer);
    }
    const std::vector<uint8_t>& written = out;
    zarn::StdVectorStream inStream(written);
    zarn::BitStreamReader back(inStream);
    cTagSet again;
    if (!registry.LoadTags(again, back))
        std::abort();
    const std::vector<uint32_t> all = Sorted(tags);
    for (uint32_t hash : again.GetHashes())
        if (!std::binary_search(all.begin(), all.end(), hash))
            std::abort();
    return 0;
}
