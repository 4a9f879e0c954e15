#pragma once
// The MapLayerManager component as the simulation knows it so far: its type, its pool and its place in the update
// phases. What it draws, plays or holds belongs to the component proper.

#include "simlib/component.h"

class cMapLayerManagerComponent : public cComponent
{
public:
    ZARN_COMPONENT_TYPE("MapLayerManager", 0xFE8CD8B8u)
};
