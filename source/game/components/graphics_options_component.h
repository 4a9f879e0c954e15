#pragma once
// The GraphicsOptions component as the simulation knows it so far: its type, its pool and its place in the update
// phases. What it draws, plays or holds belongs to the component proper.

#include "simlib/component.h"

class cGraphicsOptionsComponent : public cComponent
{
public:
    ZARN_COMPONENT_TYPE("GraphicsOptions", 0xAB1F3B13u)
};
