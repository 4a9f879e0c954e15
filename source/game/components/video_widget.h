#pragma once
// The VideoWidget component as the simulation knows it so far: its type, its pool and its place in the update
// phases. What it draws, plays or holds belongs to the component proper.

#include "simlib/component.h"

class cVideoWidget : public cComponent
{
public:
    ZARN_COMPONENT_TYPE("VideoWidget", 0x3A06347Fu)
};
