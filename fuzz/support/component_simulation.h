#pragma once
// A simulation without scripts whose entity manager holds pools and update lists for the components named,
// as the component-section fuzz targets build once and reuse for every input.

#include "simlib/entity_manager.h"
#include "simlib/simulation.h"

#include <cstdint>

namespace fuzzsupport
{

template <class... Components> cSimulation* MakeComponentSimulation(uint32_t poolSize = 16)
{
    auto* simulation = new cSimulation(nullptr);
    cEntityManager& manager = *simulation->GetEntityManager();
    ComponentFactory& factory = manager.GetComponentFactory();
    (factory.RegisterPool<Components>(poolSize), ...);
    (manager.CreateUpdateList(Components::ComponentID()), ...);
    return simulation;
}

} // namespace fuzzsupport
