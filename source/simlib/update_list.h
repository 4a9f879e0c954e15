#pragma once
// The components of one type as the entity manager's phases see them. One record per registered type, made by
// the manager and kept until the manager goes.

#include <cstdint>
#include <vector>

class cComponent;

struct UpdateList
{
    uint32_t mComponentID = 0;
    // Every attached component of the type, ordered by the owning entity's GUID.
    std::vector<cComponent*> mAll;
    // The components whose entity is awake, unordered; each component's awake index is its position here.
    std::vector<cComponent*> mAwake;
    // Phases visit mAwake when set, mAll otherwise.
    bool mOnlyForAwakeEntities = true;
};
