#pragma once
// One place of a cell's run in the entities' spatial grid (see spatial_hash.h), which the entity filed there
// points at.

#include "mathlib/vector.h"

class cEntity;

struct SpatialSlot
{
    // Null where an entity has left.
    cEntity* entity;
    zarn::Vector3 position;
};
