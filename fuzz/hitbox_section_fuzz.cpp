// The HitBox section reader under a peer's arbitrary bytes. A peer sends one section after another, so they
// are read back to back into the same component; after each read that succeeds, the hit boxes are searched
// around it with the shape and size it now has, as the game's attacks search them. Nothing may crash, and a
// refused section leaves a component the searches still handle.

#include "game/components/hitbox_component.h"
#include "game/components/transform_component.h"
#include "simlib/entity.h"
#include "simlib/entity_manager.h"
#include "simlib/simulation.h"
#include "support/component_simulation.h"
#include "zarn_sys/bit_stream.h"
#include "zarn_sys/vector_stream.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace
{

constexpr int kMaxSections = 16;

struct Scene
{
    cSimulation* simulation = nullptr;
};

// Built once, with a neighbour of each shape for the searches to find.
Scene& TheScene()
{
    static Scene scene = []
    {
        Scene made;
        made.simulation = fuzzsupport::MakeComponentSimulation<cTransformComponent, cHitBoxComponent>();
        cEntityManager& manager = *made.simulation->GetEntityManager();
        for (int32_t shape : {cHitBoxComponent::kCircle, cHitBoxComponent::kRectangle})
        {
            cEntity* neighbour = manager.CreateEntity();
            manager.GetOrCreateComponent<cTransformComponent>(neighbour)->SetLocalPosition(0.5f, 0.0f, 0.25f);
            manager.GetOrCreateComponent<cHitBoxComponent>(neighbour)->SetShape(shape, 0.75f);
        }
        return made;
    }();
    return scene;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    Scene& scene = TheScene();
    cEntityManager& manager = *scene.simulation->GetEntityManager();
    cEntity* entity = manager.CreateEntity();
    if (entity == nullptr)
        return 0;
    manager.GetOrCreateComponent<cTransformComponent>(entity);
    cHitBoxComponent* hitBox = manager.GetOrCreateComponent<cHitBoxComponent>(entity);

    const std::vector<uint8_t> bytes(data, data + size);
    zarn::StdVectorStream stream(bytes);
    zarn::BitStreamReader reader(stream);
    std::vector<HitBoxResult> results;
    for (int section = 0; section < kMaxSections && hitBox->Deserialize(reader); ++section)
    {
        const float reach = hitBox->GetSize();
        results.clear();
        hitBox->FindHitBoxesInCircle(0, 0, reach, reach, results);
        hitBox->FindHitBoxesInRect(-reach, -reach, reach, reach, reach, results);
    }
    entity->Retire();
    manager.PostUpdate();
    return 0;
}
