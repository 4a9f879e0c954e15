#pragma once
// What the visual component of an entity gives it: its extent and its hit test.

#include "mathlib/aabb.h"
#include "mathlib/vector.h"

#include <cstdint>

class IEntityBoundsProvider
{
public:
    virtual ~IEntityBoundsProvider() = default;
    // worldQuery: the point is a screen point to be tested in the world, else a point in UI space. hit receives
    // the position of the hit.
    virtual bool HitTest(bool worldQuery, const zarn::Vector2& point, zarn::Vector3& hit) = 0;
    // The two arguments are the providing component's own and passed through unchanged.
    virtual void GetBounds(zarn::AABB& out, int32_t a, int32_t b) = 0;
};
