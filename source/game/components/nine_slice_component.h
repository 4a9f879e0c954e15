#pragma once
// The NineSlice component as the simulation knows it so far: its type, its pool and its place in the update
// phases. What it draws, plays or holds belongs to the component proper.

#include "simlib/component.h"

class cNineSliceComponent : public cComponent
{
public:
    ZARN_COMPONENT_TYPE("NineSlice", 0xB56C97C0u)
};
