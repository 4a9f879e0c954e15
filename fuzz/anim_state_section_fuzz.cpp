// The AnimState section reader under a peer's arbitrary bytes: whatever the bits, a read fails cleanly or leaves
// the component and its node in a state the sanitizers accept, with override maps no larger than their cap. A
// peer sends one section after another, so the sections are read back to back into the same component; after
// each read the component advances a tick, writes its own section and describes itself.
// Input: one byte choosing whether the entity replicates its history (low bit: the overrides travel), then the
// sections.

#include "game/components/anim_state_component.h"
#include "game/components/network_component.h"
#include "game/components/transform_component.h"
#include "simlib/entity.h"
#include "simlib/entity_manager.h"
#include "simlib/simulation.h"
#include "support/component_simulation.h"
#include "util/string_builder.h"
#include "zarn_sys/bit_stream.h"
#include "zarn_sys/vector_stream.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

namespace
{

// Enough reads for a short input to grow the maps toward their cap; a long one stops at its end.
constexpr int kMaxSections = 16;

// Built once: a simulation is costly, and each input retires the entity it made.
cSimulation& TheSimulation()
{
    static cSimulation* simulation =
        fuzzsupport::MakeComponentSimulation<cTransformComponent, cNetworkComponent, cAnimStateComponent>();
    return *simulation;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;
    cEntityManager& manager = *TheSimulation().GetEntityManager();
    cEntity* entity = manager.CreateEntity();
    if (entity == nullptr)
        return 0;
    manager.GetOrCreateComponent<cTransformComponent>(entity);
    manager.GetOrCreateComponent<cNetworkComponent>(entity)->SetSerializeHistory((data[0] & 1) != 0);
    cAnimStateComponent* anim = manager.GetOrCreateComponent<cAnimStateComponent>(entity);

    const std::vector<uint8_t> bytes(data + 1, data + size);
    zarn::StdVectorStream stream(bytes);
    zarn::BitStreamReader reader(stream);
    for (int section = 0; section < kMaxSections; ++section)
    {
        if (!anim->Deserialize(reader))
            break;
        const AnimNode& node = *anim->GetNode();
        if (node.GetLayerOverrides().size() > cAnimStateComponent::kMaxReceivedOverrides ||
            node.GetSymbolOverrides().size() > cAnimStateComponent::kMaxReceivedOverrides)
            std::abort();
        anim->Update(1.0f / 60.0f);
        std::vector<uint8_t> written;
        zarn::StdVectorStream out(written);
        zarn::BitStreamWriter writer(out);
        anim->Serialize(writer);
        writer.Flush();
        StringBuilder text(0);
        anim->GetDebugString(text);
    }
    entity->Retire();
    manager.PostUpdate();
    return 0;
}
