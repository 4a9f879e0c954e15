#pragma once
// The Map component as the simulation knows it so far: its type, its pool and its place in the update
// phases. What it draws, plays or holds belongs to the component proper.

#include "simlib/component.h"

class cMapComponent : public cComponent
{
public:
    ZARN_COMPONENT_TYPE("Map", 0xFDF0D3A1u)
};
