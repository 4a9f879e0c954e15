#pragma once
// What the event manager reads of the entity an event concerns: whether it exists on this machine, which
// machine controls it, and how far its animation history has been recorded (on the machine that controls it)
// or played back (elsewhere). The game's form reads the simulation's replicated entities; tests put entities
// of their own in its place.

#include "zarn_net/common/network_ids.h"
#include "zarn_net/entity/entity_id.h"

#include <cstdint>
#include <memory>

class cSimulationGame;

struct NetworkEventEntity
{
    // The machine that controls the entity; 255 when none is known.
    ClientID owner = InvalidClientID;
    bool minimal = false;
    // The entity's Network component records a history with 8-bit sequence numbers: the latest recorded one,
    // and the one shown now (the recorded one on the controlling machine, the played-back one elsewhere).
    bool hasHistory = false;
    uint8_t latestHistorySeqNr = 0;
    uint8_t currentHistorySeqNr = 0;
    // The simulation's GUID of the entity, when the finder knows it: the event's handler then need not look the
    // entity up again.
    bool hasGUID = false;
    uint32_t guid = 0;
};

class NetworkEventEntities
{
public:
    virtual ~NetworkEventEntities() = default;
    // False when the entity is not on this machine (yet), or there are no replicated entities.
    virtual bool Find(EntityID entity, NetworkEventEntity& out) const = 0;
};

// The replicated entities of the game's current simulation, looked up at each call.
std::unique_ptr<NetworkEventEntities> MakeSimulationEventEntities(cSimulationGame* game);
