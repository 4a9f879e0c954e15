/*
 * Keeps an entity at a symbol of its leader's animation. FollowSymbol and StopFollowing record
 * what is wanted and then run PostUpdate, which first brings mLeader in line with mLeaderGUID
 * (ResolveLeader) and then places the entity (UpdateFollowPosition). mLeaderGUID is the wish and
 * mLeader the entity found for it, so the two can differ while no such entity exists. While
 * mLeader is set, its follower list holds this component, so letting it go has to begin with
 * removing this follower there. mDirty marks a symbol or offset not yet handed to the leader's
 * animation.
 */
#include "game/components/follower_component.h"

#include "game/components/anim_state_component.h"
#include "game/components/particle_emitter_component.h"
#include "game/components/physics_component.h"
#include "game/components/transform_component.h"
#include "simlib/entity.h"
#include "simlib/entity_manager.h"
#include "simlib/sim_log.h"
#include "util/logger.h"

namespace
{

// Longer chains of leaders are not walked to their end; none that long is made on purpose.
constexpr int kMaxLeaderChain = 1024;

// Placing a follower moves it, which places its own followers in turn, several stack frames a level: a chain
// of followers longer than this is placed that far at once, and its farther followers at their own update,
// so that no chain a script makes runs the stack out.
constexpr int kMaxNestedPlacing = 16;
// Shared by all followers of a thread: it counts the placings now running inside one another.
thread_local int sNestedPlacing = 0;

} // namespace

cFollowerComponent::~cFollowerComponent()
{
    // Whatever state the leader is in, it must not keep a pointer to a follower that is gone.
    if (mLeader != nullptr)
    {
        mLeader->RemoveFollower(this);
        cEntity* entity = GetEntity();
        // The entity's own components may be going already once it is retired.
        if (entity != nullptr && !entity->IsRetired() && !mLeader->IsRetired())
            if (cAnimStateComponent* leaderAnim = mLeader->GetAnimStateComponent())
                if (cAnimStateComponent* ownAnim = entity->GetAnimStateComponent())
                    leaderAnim->DetachFollower(ownAnim);
        mLeader = nullptr;
    }
}

void cFollowerComponent::OnAddedToEntity()
{
    cEntity* entity = GetEntity();
    if (cAnimStateComponent* animState = entity->GetAnimStateComponent())
    {
        // A leader may have been named before this component was added, so its effects on the
        // animation are applied now.
        animState->SetDrawnByLeader(mLeaderGUID != 0);
        if (mLeader != nullptr)
            animState->RefreshFacing();
    }
    mEmitter = static_cast<cParticleEmitterComponent*>(entity->GetComponent(cParticleEmitterComponent::ComponentID()));
    // SetLeaderHidden tells the emitter only of changes, so an emitter found now has to be given
    // the present state.
    if (mLeaderHidden && mEmitter != nullptr)
        mEmitter->SetFollowSymbolHidden(true);
}

void cFollowerComponent::PostUpdate()
{
    cEntity* entity = GetEntity();
    if (entity == nullptr)
        return;
    if (entity->GetTransformComponent() != nullptr)
        ResolveLeader();
    if (mLeader != nullptr)
        UpdateFollowPosition();
}

void cFollowerComponent::SetDrawnByLeader(bool drawnByLeader)
{
    if (cAnimStateComponent* animState = GetEntity() != nullptr ? GetEntity()->GetAnimStateComponent() : nullptr)
        animState->SetDrawnByLeader(drawnByLeader);
}

bool cFollowerComponent::LeadsBackHere(uint32_t leaderGUID) const
{
    const cEntity* entity = GetEntity();
    const cEntityManager* manager = entity != nullptr ? entity->GetManager() : nullptr;
    uint32_t guid = leaderGUID;
    // Walks by GUID rather than by mLeader, so links not resolved yet count too. If entity 1
    // follows 2 and 2 asks to follow 1, the walk goes to 1 and then to 2, which is this entity.
    // The step limit also ends a loop this entity is not part of.
    for (int step = 0; step < kMaxLeaderChain && guid != 0; ++step)
    {
        if (entity != nullptr && guid == entity->GetGUID())
            return true;
        const cEntity* leader = manager != nullptr ? manager->FindEntity(guid) : nullptr;
        const cFollowerComponent* follower = leader != nullptr ? leader->GetFollowerComponent() : nullptr;
        if (follower == nullptr)
            return false;
        guid = follower->mLeaderGUID;
    }
    return false;
}

void cFollowerComponent::FollowSymbol(uint32_t leaderGUID, const HashedString& symbol, const zarn::Vector3& offset)
{
    if (leaderGUID != 0 && LeadsBackHere(leaderGUID))
    {
        SimLog(LogLevel_Error, LogChannel_General,
               "FollowSymbol refused: entity %u cannot follow entity %u, whose leaders lead back to it",
               GetEntity()->GetGUID(), leaderGUID);
        return;
    }
    if (leaderGUID != mLeaderGUID)
    {
        mLeaderGUID = leaderGUID;
        SetDrawnByLeader(leaderGUID != 0);
    }
    mSymbol = symbol;
    if (offset != mOffset)
        mOffset = offset;
    // With an unchanged leader ResolveLeader returns early, and only this flag makes the placing
    // attach the new symbol.
    mDirty = true;
    PostUpdate();
}

void cFollowerComponent::SetOffset(const zarn::Vector3& offset)
{
    if (offset == mOffset)
        return;
    mOffset = offset;
    // Takes effect at the next placing, not here.
    mDirty = true;
}

void cFollowerComponent::StopFollowing()
{
    if (mLeaderGUID != 0)
    {
        mLeaderGUID = 0;
        SetDrawnByLeader(false);
    }
    mSymbol = HashedString();
    mOffset = {};
    mDirty = true;
    PostUpdate();
    // Without a Transform the update resolves nothing: the leader is let go here all the same.
    if (mLeader != nullptr)
    {
        DetachFromLeader();
        mLeader = nullptr;
        SetLeaderHidden(false);
    }
}

void cFollowerComponent::SetLeaderHidden(bool hidden)
{
    if (hidden == mLeaderHidden)
        return;
    mLeaderHidden = hidden;
    if (mEmitter != nullptr)
        mEmitter->SetFollowSymbolHidden(hidden);
    if (cEntity* entity = GetEntity())
        entity->UpdateNodeVisibility();
}

// Needs a leader and leaves mLeader as it is: the caller has to clear or replace it.
void cFollowerComponent::DetachFromLeader()
{
    mLeader->RemoveFollower(this);
    cAnimStateComponent* ownAnim = GetEntity()->GetAnimStateComponent();
    cAnimStateComponent* leaderAnim = mLeader->GetAnimStateComponent();
    if (ownAnim != nullptr && leaderAnim != nullptr)
        leaderAnim->DetachFollower(ownAnim);
}

void cFollowerComponent::ResolveLeader()
{
    cEntity* entity = GetEntity();
    if (entity == nullptr)
        return;
    if (mLeader != nullptr)
    {
        // A changed GUID or a retired leader goes on to the detach; otherwise the registration
        // stands.
        if (!mLeader->IsRetired() && mLeader->GetGUID() == mLeaderGUID)
            return;
        // A retired leader is let go as well: it must not keep this follower on its list.
        DetachFromLeader();
    }
    cAnimStateComponent* ownAnim = entity->GetAnimStateComponent();
    if (mLeaderGUID != 0)
    {
        cEntityManager* manager = entity->GetManager();
        mLeader = manager != nullptr ? manager->FindEntity(mLeaderGUID) : nullptr;
        if (mLeader != nullptr)
        {
            mLeader->AddFollower(this);
            if (ownAnim != nullptr)
            {
                if (cAnimStateComponent* leaderAnim = mLeader->GetAnimStateComponent())
                {
                    if (mSymbol.GetHash() != 0)
                        leaderAnim->AttachFollower(ownAnim, mSymbol, mOffset);
                    else
                        leaderAnim->DetachFollower(ownAnim);
                }
                ownAnim->RefreshFacing();
            }
        }
        else
        {
            // mLeader stays null while the GUID is kept, so later updates look again and pick the
            // leader up once it exists.
            SetLeaderHidden(true);
            if (ownAnim != nullptr)
                ownAnim->RefreshFacing();
        }
    }
    else
    {
        // There was no leader to let go, so nothing has to be undone.
        if (mLeader == nullptr)
            return;
        mLeader = nullptr;
        SetLeaderHidden(false);
        if (ownAnim != nullptr)
            ownAnim->RefreshFacing();
    }
    mDirty = false;
}

void cFollowerComponent::UpdateFollowPosition()
{
    cEntity* entity = GetEntity();
    cTransformComponent* transform = entity != nullptr ? entity->GetTransformComponent() : nullptr;
    // These returns come before the counter is raised, so it stays balanced.
    if (!ZARN_ASSERT(transform != nullptr) || mLeader == nullptr || mPlacing || sNestedPlacing >= kMaxNestedPlacing)
        return;
    cAnimStateComponent* leaderAnim = mLeader->GetAnimStateComponent();
    if (leaderAnim == nullptr)
    {
        SetLeaderHidden(true);
        mDirty = false;
        return;
    }
    mPlacing = true;
    ++sNestedPlacing;
    cAnimStateComponent* ownAnim = entity->GetAnimStateComponent();
    if (mDirty && ownAnim != nullptr)
    {
        if (mSymbol.GetHash() != 0)
            leaderAnim->AttachFollower(ownAnim, mSymbol, mOffset);
        else
            leaderAnim->DetachFollower(ownAnim);
        mDirty = false;
    }
    zarn::Matrix4 symbol;
    const bool shown = leaderAnim->GetSymbolPosition(mSymbol, mOffset, symbol);
    // The translation of the matrix sits in elements 3, 7 and 11.
    const zarn::Vector3 p{symbol[3], symbol[7], symbol[11]};
    // Physics is moved by a difference: from (1, 0, 2) to a symbol at (4, 0, 2) that is (3, 0, 0).
    if (cPhysicsComponent* physics = entity->GetPhysicsComponent())
        physics->MoveBy(p - entity->GetCachedWorldPosition());
    else
        transform->SetWorldPosition(p.x, p.y, p.z);
    // The entity is placed even when the symbol is not shown, and is revealed only after the move,
    // so it does not appear at its old place.
    SetLeaderHidden(!shown);
    --sNestedPlacing;
    mPlacing = false;
}
