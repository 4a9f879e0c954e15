#pragma once
// The RadialProgress component as the simulation knows it so far: its type, its pool and its place in the update
// phases. What it draws, plays or holds belongs to the component proper.

#include "simlib/component.h"

class cRadialProgressComponent : public cComponent
{
public:
    ZARN_COMPONENT_TYPE("RadialProgress", 0x833C9AACu)
};
