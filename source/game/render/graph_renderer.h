#pragma once
// Debug drawing of one render stage, in the form the simulation draws through it.

#include "mathlib/vector.h"

#include <cstdint>

class GraphRenderer
{
public:
    virtual ~GraphRenderer() = default;

    // colour is 0xAARRGGBB.
    virtual void DrawLine(const zarn::Vector3& from, const zarn::Vector3& to, uint32_t colour)
    {
        (void)from;
        (void)to;
        (void)colour;
    }
};
