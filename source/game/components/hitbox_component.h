#pragma once
// The HitBox component, in the form the simulation knows it: a replicated component the entity keeps at hand.

#include "simlib/networked_component.h"

class cHitBoxComponent : public cNetworkedComponent
{
public:
    ZARN_COMPONENT_TYPE("HitBox", 0x23C21AB8u)

    void Serialize(zarn::BitStreamWriter&) override {}
    bool Deserialize(zarn::BitStreamReader&) override { return true; }
};
