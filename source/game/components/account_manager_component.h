#pragma once
// The AccountManager component as the simulation knows it so far: its type, its pool and its place in the update
// phases. What it draws, plays or holds belongs to the component proper.

#include "simlib/component.h"

class cAccountManagerComponent : public cComponent
{
public:
    ZARN_COMPONENT_TYPE("AccountManager", 0x49B209A0u)
};
