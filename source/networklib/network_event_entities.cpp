/*
 * Answers each lookup by walking from the game to its simulation, that simulation's entity manager
 * and then the entity, and gives false at the first missing link. Between calls the finder keeps
 * only the game pointer, so it follows a change of simulation without being made anew.
 */
#include "networklib/network_event_entities.h"

#include "game/components/network_component.h"
#include "simlib/entity.h"
#include "simlib/network_entity_manager.h"
#include "simlib/simulation.h"
#include "simlib/simulation_game.h"

namespace
{

class SimulationEventEntities final : public NetworkEventEntities
{
public:
    explicit SimulationEventEntities(cSimulationGame* game) : mGame(game) {}

    bool Find(EntityID id, NetworkEventEntity& out) const override
    {
        const cSimulation* simulation = mGame != nullptr ? mGame->GetSimulation() : nullptr;
        const cNetworkEntityManager* entities = simulation != nullptr ? simulation->GetNetworkEntityManager() : nullptr;
        const cEntity* entity = entities != nullptr ? entities->GetEntity(id) : nullptr;
        if (entity == nullptr)
            return false;
        // Clears what an earlier lookup left in a reused out, since an entity without a network
        // component returns before the remaining fields are set. When the result is false, out is
        // untouched.
        out = NetworkEventEntity();
        out.owner = entities->GetOwnerClientID(id);
        out.hasGUID = true;
        out.guid = entity->GetGUID();
        const cNetworkComponent* network = entity->GetNetworkComponent();
        if (network == nullptr)
            return true;
        out.minimal = network->IsMinimal();
        out.hasHistory = network->GetSerializeHistory();
        if (out.hasHistory)
        {
            out.latestHistorySeqNr = network->GetSerializeHistorySeqNr();
            out.currentHistorySeqNr = network->GetCurrentHistorySeqNr();
        }
        return true;
    }

private:
    cSimulationGame* mGame;
};

} // namespace

std::unique_ptr<NetworkEventEntities> MakeSimulationEventEntities(cSimulationGame* game)
{
    return std::make_unique<SimulationEventEntities>(game);
}
