#pragma once
// The Model component as the simulation knows it so far: its type, its pool and its place in the update
// phases. What it draws, plays or holds belongs to the component proper.

#include "simlib/networked_component.h"

class cModelComponent : public cNetworkedComponent
{
public:
    ZARN_COMPONENT_TYPE("Model", 0x49BC1DE9u)

    void Serialize(zarn::BitStreamWriter&) override {}
    bool Deserialize(zarn::BitStreamReader&) override { return true; }
};
