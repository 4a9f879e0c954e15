#pragma once
// The DebugRender component as the simulation knows it so far: its type, its pool and its place in the update
// phases. What it draws, plays or holds belongs to the component proper.

#include "simlib/component.h"

class cDebugRenderComponent : public cComponent
{
public:
    ZARN_COMPONENT_TYPE("DebugRender", 0x3D51DAD4u)
};
