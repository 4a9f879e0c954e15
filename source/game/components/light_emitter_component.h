#pragma once
// The Light component as the simulation knows it so far: its type, its pool and its place in the update
// phases. What it draws, plays or holds belongs to the component proper.

#include "simlib/component.h"

class cLightEmitterComponent : public cComponent
{
public:
    ZARN_COMPONENT_TYPE("LightEmitter", 0xB7134338u)
};
