#pragma once
// The Follower component: its entity follows another, the leader, named by GUID. The follower hangs on one
// build symbol of the leader's animation, stands every tick at that symbol's world position plus an offset,
// and is hidden while the symbol is not shown (or the leader is gone). The leader lists its followers, so that
// moving the leader moves them at once. An entity's ParticleEmitter hears whether the followed symbol is
// hidden. Not networked.

#include "mathlib/vector.h"
#include "simlib/component.h"
#include "util/string_hash.h"

#include <cstdint>

class cEntity;
class cParticleEmitterComponent;

class cFollowerComponent : public cComponent
{
public:
    ZARN_COMPONENT_TYPE("Follower", 0x3F8E281Eu)

    ~cFollowerComponent() override;

    // cComponent.
    void PostUpdate() override;
    void OnAddedToEntity() override;

    // Follows the leader (GUID 0: none) at the symbol (hash 0: registered with the leader, not attached to
    // its animation). A leader whose own leaders lead back to this entity is refused: each would move the
    // other without end.
    void FollowSymbol(uint32_t leaderGUID, const HashedString& symbol, const zarn::Vector3& offset);
    void SetOffset(const zarn::Vector3& offset);
    // Shows the entity again where it stands; the retire path of the entity calls it too.
    void StopFollowing();
    void SetParticleEmitter(cParticleEmitterComponent* emitter) { mEmitter = emitter; }
    // Finds the leader by its GUID again, registering with it or letting a gone one go.
    void ResolveLeader();
    // Places the entity at the followed symbol.
    void UpdateFollowPosition();

    bool IsLeaderHidden() const { return mLeaderHidden; }
    uint32_t GetLeaderGUID() const { return mLeaderGUID; }
    cEntity* GetLeader() const { return mLeader; }
    const HashedString& GetSymbol() const { return mSymbol; }
    const zarn::Vector3& GetOffset() const { return mOffset; }
    cParticleEmitterComponent* GetParticleEmitter() const { return mEmitter; }

private:
    void SetLeaderHidden(bool hidden);
    void SetDrawnByLeader(bool drawnByLeader);
    void DetachFromLeader();
    // Whether following the GUID would put this entity on its own chain of leaders.
    bool LeadsBackHere(uint32_t leaderGUID) const;

    HashedString mSymbol;
    zarn::Vector3 mOffset;
    uint32_t mLeaderGUID = 0;
    cEntity* mLeader = nullptr;
    bool mLeaderHidden = false;
    bool mDirty = false;
    // Set while this follower places itself, so that a loop through parents and leaders ends here.
    bool mPlacing = false;
    cParticleEmitterComponent* mEmitter = nullptr;
};
