#pragma once
// The TwitchOptions component as the simulation knows it so far: its type, its pool and its place in the update
// phases. What it draws, plays or holds belongs to the component proper.

#include "simlib/component.h"

class cTwitchOptionsComponent : public cComponent
{
public:
    ZARN_COMPONENT_TYPE("TwitchOptions", 0x4EB52701u)
};
