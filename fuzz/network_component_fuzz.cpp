// A peer's Network component data: whatever the bytes, Deserialize of the full form (with or without history)
// or of the minimal form either fails cleanly or leaves the component within its limits (at most 1024 script
// bytes, a PlayerID a game can have or none), with no failed check, and the ticks that play it back and the
// transform and animation state that apply it neither crash nor trip the sanitizers. Updates follow one another
// into the same component, as a peer's do.
// Input: one byte choosing the form (low bit: minimal), then the updates.

#include "game/components/anim_state_component.h"
#include "game/components/network_component.h"
#include "game/components/transform_component.h"
#include "simlib/entity.h"
#include "simlib/entity_manager.h"
#include "simlib/simulation.h"
#include "support/component_simulation.h"
#include "zarn_net/common/net_assert.h"
#include "zarn_sys/assert.h"
#include "zarn_sys/bit_stream.h"
#include "zarn_sys/vector_stream.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

namespace
{

constexpr int kMaxUpdates = 16;

// Built once: a simulation is costly, and each input retires the entity it made.
cSimulation& TheSimulation()
{
    static cSimulation* simulation = fuzzsupport::MakeComponentSimulation<cTransformComponent, cNetworkComponent,
                                                                             cAnimStateComponent>();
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
    cNetworkComponent* network = manager.GetOrCreateComponent<cNetworkComponent>(entity);
    network->SetTypeHostAuth();
    if ((data[0] & 1) != 0)
        network->SetMinimalNetworking();
    cAnimStateComponent* anim = manager.GetOrCreateComponent<cAnimStateComponent>(entity);
    network->OnBecameRemote();
    const unsigned checks = zarn::GetCheckFailureCount() + zarn::GetNetAssertCount();

    const std::vector<uint8_t> bytes(data + 1, data + size);
    zarn::StdVectorStream stream(bytes);
    zarn::BitStreamReader reader(stream);
    for (int update = 0; update < kMaxUpdates; ++update)
    {
        if (!network->Deserialize(reader))
            break;
        if (network->GetLuaState().size() > cNetworkComponent::kMaxLuaStateBytes)
            std::abort();
        const int32_t player = network->GetPlayerID();
        if (player != InvalidPlayerID && (player < 0 || player >= cNetworkComponent::kMaxPlayers))
            std::abort();
        if (network->HasDeserializationData())
        {
            network->StartDeserialization();
            uint32_t word = 0;
            while (network->GetDeserializer()->ReadUInt32(word, 32))
            {
            }
            network->EndDeserialization();
        }
        for (int tick = 0; tick < 3; ++tick)
        {
            network->Update(1.0f / 60.0f);
            entity->GetTransformComponent()->ApplyRemoteHistory();
            anim->Update(1.0f / 60.0f);
        }
    }
    if (zarn::GetCheckFailureCount() + zarn::GetNetAssertCount() != checks)
        std::abort();
    entity->Retire();
    manager.PostUpdate();
    return 0;
}
