// The Physics and HitBox section readers under a peer's arbitrary bytes: whatever the bits, a read fails
// cleanly or applies values that neither Box2D (whose assertions abort) nor the sanitizers object to. A peer
// sends one section after another, so the sections are read back to back into the same component, and after
// each read the world steps beside a resting neighbour body and a hit-box query runs.
// Input: one byte choosing the reader (low bit) and the shape the Physics body starts with, then the sections.

#include "game/components/hitbox_component.h"
#include "game/components/physics_component.h"
#include "game/components/physics_world.h"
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

// Enough reads for a short input to reach the growth steps of a new size; a long one stops at its end.
constexpr int kMaxSections = 16;

// Built once: a simulation is costly, and each input retires the entity it made.
struct Scene
{
    cSimulation* simulation = nullptr;
    cPhysicsComponent* neighbour = nullptr;
};

Scene& TheScene()
{
    static Scene scene = []
    {
        Scene made;
        made.simulation =
            fuzzsupport::MakeComponentSimulation<cTransformComponent, cPhysicsComponent, cHitBoxComponent>();
        cEntityManager& manager = *made.simulation->GetEntityManager();
        cEntity* neighbour = manager.CreateEntity();
        manager.GetOrCreateComponent<cTransformComponent>(neighbour);
        made.neighbour = manager.GetOrCreateComponent<cPhysicsComponent>(neighbour);
        made.neighbour->SetMass(1);
        made.neighbour->SetShape(cPhysicsComponent::kCircle, 0.5f);
        manager.GetOrCreateComponent<cHitBoxComponent>(neighbour)->SetShape(cHitBoxComponent::kCircle, 0.5f);
        return made;
    }();
    return scene;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;
    Scene& scene = TheScene();
    cEntityManager& manager = *scene.simulation->GetEntityManager();
    // The neighbour starts every input at rest in the same place, so that a crash replays from its input alone.
    scene.neighbour->Teleport({0.75f, 0.0f, 0.0f});
    scene.neighbour->SetVelocity({0.0f, 0.0f, 0.0f});
    cEntity* entity = manager.CreateEntity();
    if (entity == nullptr)
        return 0;
    manager.GetOrCreateComponent<cTransformComponent>(entity);
    const bool physicsReader = (data[0] & 1) != 0;
    cPhysicsComponent* physics = manager.GetOrCreateComponent<cPhysicsComponent>(entity);
    physics->SetMass(1);
    physics->SetShape(1 + (data[0] >> 1) % 5, 1.0f);
    cHitBoxComponent* hitBox = manager.GetOrCreateComponent<cHitBoxComponent>(entity);

    const std::vector<uint8_t> bytes(data + 1, data + size);
    zarn::StdVectorStream stream(bytes);
    zarn::BitStreamReader reader(stream);
    for (int section = 0; section < kMaxSections; ++section)
    {
        const bool read = physicsReader ? physics->Deserialize(reader) : hitBox->Deserialize(reader);
        if (!read)
            break;
        manager.PrePhysicsUpdate();
        scene.simulation->GetPhysicsWorld()->Step(1);
        std::vector<HitBoxResult> results;
        hitBox->FindHitBoxesInCircle(0, 0, hitBox->GetSize(), hitBox->GetSize(), results);
    }
    entity->Retire();
    manager.PostUpdate();
    return 0;
}
