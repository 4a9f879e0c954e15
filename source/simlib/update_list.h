#pragma once
// The components of one type as the entity manager's phases see them. One record per registered type, made by
// the manager and kept until the manager goes.

#include "simlib/guid_ordered_list.h"

#include <cstdint>
#include <utility>
#include <vector>

class cComponent;

struct UpdateList
{
    uint32_t mComponentID = 0;
    // Every attached component of the type, ordered by the owning entity's GUID.
    GuidOrderedList<cComponent*> mAll;
    // The components whose entity is awake, unordered; each component's awake index is its position here.
    std::vector<cComponent*> mAwake;
    // Phases visit mAwake when set, mAll otherwise.
    bool mOnlyForAwakeEntities = true;
    // Scratch of the manager's pending pass: the components of the type leaving with their entities.
    std::vector<std::pair<uint32_t, cComponent*>> mLeaving;
};
