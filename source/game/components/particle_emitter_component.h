#pragma once
// The ParticleEmitter component as the simulation knows it so far: its type, its pool and its place in the update
// phases. What it draws, plays or holds belongs to the component proper.

#include "simlib/component.h"

class cParticleEmitterComponent : public cComponent
{
public:
    ZARN_COMPONENT_TYPE("ParticleEmitter", 0xE7781BC8u)

    // The entity's Follower tells whether the symbol it follows is hidden.
    void SetFollowSymbolHidden(bool hidden) { mFollowSymbolHidden = hidden; }
    bool IsFollowSymbolHidden() const { return mFollowSymbolHidden; }

private:
    bool mFollowSymbolHidden = false;
};
