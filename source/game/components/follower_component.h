#pragma once
// The Follower component, in the form the simulation drives it: the leader it follows (by GUID) and whether
// that leader hides it. Attachment to the leader's animation symbols belongs to the component proper.

#include "simlib/component.h"
#include "simlib/entity.h"
#include "simlib/entity_manager.h"

#include <cstdint>

class cFollowerComponent : public cComponent
{
public:
    ZARN_COMPONENT_TYPE("Follower", 0x3F8E281Eu)

    ~cFollowerComponent() override { StopFollowing(); }

    void Follow(cEntity* leader)
    {
        StopFollowing();
        if (leader == nullptr)
            return;
        mLeaderGUID = leader->GetGUID();
        leader->AddFollower(this);
    }

    // Drops the leader; the leader forgets this follower too, so it never calls back into a released one.
    void StopFollowing()
    {
        if (cEntity* leader = FindLeader())
            leader->RemoveFollower(this);
        mLeaderGUID = cEntity::INVALID;
        mLeaderHidden = false;
    }

    // Looks the leader up again (a retired one is not found) and registers with it once more.
    void ResolveLeader()
    {
        cEntity* leader = FindLeader();
        if (leader == nullptr)
        {
            mLeaderGUID = cEntity::INVALID;
            mLeaderHidden = false;
            return;
        }
        leader->RemoveFollower(this);
        leader->AddFollower(this);
    }

    // The live leader entity, or null.
    cEntity* GetLeader() const { return FindLeader(); }
    // The leader moved. Placing the follower at its leader's symbol belongs to the component proper.
    void UpdateFollowPosition() {}

    uint32_t GetLeaderGUID() const { return mLeaderGUID; }
    bool IsLeaderHidden() const { return mLeaderHidden; }
    void SetLeaderHidden(bool hidden) { mLeaderHidden = hidden; }

private:
    cEntity* FindLeader() const
    {
        if (mLeaderGUID == cEntity::INVALID || GetEntity() == nullptr || GetEntity()->GetManager() == nullptr)
            return nullptr;
        return GetEntity()->GetManager()->FindEntity(mLeaderGUID);
    }

    uint32_t mLeaderGUID = cEntity::INVALID;
    bool mLeaderHidden = false;
};
