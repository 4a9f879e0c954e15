// The entity's own section (its tags, unless the update is minimal, then its visible flag) under a peer's
// arbitrary bytes, read back to back into one entity as updates arrive. A read either fails cleanly or leaves
// an entity whose tags and debug text can still be used.
// Input: one byte whose low bit marks the updates minimal, then the sections.

#include "networklib/network_tag_registry.h"
#include "simlib/entity.h"
#include "simlib/entity_host.h"
#include "simlib/entity_manager.h"
#include "util/string_builder.h"
#include "util/string_hash.h"
#include "zarn_sys/bit_stream.h"
#include "zarn_sys/vector_stream.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace
{

constexpr int kMaxSections = 16;

// A network game's host: it has the tag registry the sections are read with, knowing three tags.
class NetworkHost : public IEntityHost
{
public:
    NetworkHost()
    {
        for (const char* name : {"player", "monster", "fx"})
            mTags.AddTagName(name);
        mTags.Finalize();
    }
    NetworkTagRegistry* GetTagRegistry() override { return &mTags; }

private:
    NetworkTagRegistry mTags;
};

cEntityManager& TheManager()
{
    static NetworkHost sHost;
    static cEntityManager sManager(nullptr, &sHost);
    return sManager;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;
    cEntityManager& manager = TheManager();
    cEntity* entity = manager.CreateEntity();
    if (entity == nullptr)
        return 0;
    const bool minimal = (data[0] & 1) != 0;
    const std::vector<uint8_t> bytes(data + 1, data + size);
    zarn::StdVectorStream stream(bytes);
    zarn::BitStreamReader reader(stream);
    for (int section = 0; section < kMaxSections && entity->Deserialize(reader, minimal); ++section)
    {
        StringBuilder text(64);
        entity->GetDebugString(text);
        entity->HasTagHash(HashString("player"));
    }
    entity->Retire();
    manager.PostUpdate();
    return 0;
}
