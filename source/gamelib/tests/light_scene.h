#pragma once
// Entities with Transform and Light components for the light pass's tests, without a simulation.

#include "game/components/light_emitter_component.h"
#include "game/components/transform_component.h"
#include "simlib/entity.h"
#include "simlib/entity_manager.h"

#include <cstdint>

namespace gametest
{

class LightScene
{
public:
    LightScene()
    {
        ComponentFactory& factory = mEntities.GetComponentFactory();
        factory.RegisterPool<cTransformComponent>(16);
        factory.RegisterPool<cLightEmitterComponent>(16);
        for (uint32_t id : {cTransformComponent::ComponentID(), cLightEmitterComponent::ComponentID()})
            mEntities.CreateUpdateList(id);
    }
    ~LightScene() { mEntities.Clear(); }
    LightScene(const LightScene&) = delete;
    LightScene& operator=(const LightScene&) = delete;

    // A light of the layer standing at the ground point.
    cLightEmitterComponent* NewLight(float x, float z, int32_t layer = 2)
    {
        cEntity* entity = mEntities.CreateEntity();
        mEntities.GetOrCreateComponent<cTransformComponent>(entity)->SetLocalPosition(x, 0, z);
        cLightEmitterComponent* light = mEntities.GetOrCreateComponent<cLightEmitterComponent>(entity);
        light->SetLightLayer(layer);
        return light;
    }

    cEntityManager mEntities{nullptr};
};

} // namespace gametest
