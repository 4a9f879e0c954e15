#pragma once
// The Physics component, in the form the entity manager drives it: a body that is enabled while its entity
// lives, a size eased toward its target in the pre-physics pass, and the placement calls the Transform makes,
// which here move the entity's Transform at once. The Box2D body belongs to the component proper.

#include "game/components/transform_component.h"
#include "mathlib/vector.h"
#include "simlib/entity.h"
#include "simlib/entity_manager.h"
#include "simlib/networked_component.h"

class cPhysicsComponent : public cNetworkedComponent
{
public:
    ZARN_COMPONENT_TYPE("Physics", 0xEA2FFC07u)

    ~cPhysicsComponent() override
    {
        if (cEntityManager* manager = GetManager())
            manager->RemovePrePhysicsComponent(this);
    }

    void Serialize(zarn::BitStreamWriter&) override {}
    bool Deserialize(zarn::BitStreamReader&) override { return true; }
    void OnWake() override { UpdateBodyEnabled(); }
    void OnSleep() override { UpdateBodyEnabled(); }

    // The body is enabled while the entity is not retired, and waits in the pre-physics pass while its size
    // is not at its target.
    void UpdateBodyEnabled()
    {
        mBodyEnabled = GetEntity() != nullptr && !GetEntity()->IsRetired();
        cEntityManager* manager = GetManager();
        if (manager == nullptr)
            return;
        if (mBodyEnabled && mSize != mTargetSize)
            manager->AddPrePhysicsComponent(this);
        else
            manager->RemovePrePhysicsComponent(this);
    }

    // Reaches the target in one step and leaves the pre-physics pass.
    void PrePhysicsUpdate()
    {
        mSize = mTargetSize;
        if (cEntityManager* manager = GetManager())
            manager->RemovePrePhysicsComponent(this);
    }

    void SetTargetSize(float size)
    {
        mTargetSize = size;
        UpdateBodyEnabled();
    }

    // Around an extra world step within a tick: the body takes the component's state and gives it back.
    void PreWorldStep() {}
    void PostWorldStep() {}

    void SetBodyPosition(const zarn::Vector3& p)
    {
        if (cTransformComponent* transform = GetTransform())
            transform->SetWorldPosition(p.x, p.y, p.z);
    }
    void MoveBy(const zarn::Vector3& delta)
    {
        if (GetEntity() != nullptr)
            SetBodyPosition(GetEntity()->GetCachedWorldPosition() + delta);
    }
    // A jump, counted by the Transform.
    void Teleport(const zarn::Vector3& p)
    {
        cTransformComponent* transform = GetTransform();
        if (transform == nullptr || !GetEntity()->IsLocal())
            return;
        SetBodyPosition(p);
        transform->TeleportTo(p.x, p.y, p.z);
    }
    void SetPosition(const zarn::Vector3& p)
    {
        if (GetTransform() != nullptr && GetEntity()->IsLocal())
            SetBodyPosition(p);
    }
    void SetHeight(float y)
    {
        if (GetTransform() == nullptr || !GetEntity()->IsLocal())
            return;
        zarn::Vector3 p = GetEntity()->GetCachedWorldPosition();
        p.y = y;
        SetBodyPosition(p);
    }

    bool IsBodyEnabled() const { return mBodyEnabled; }
    float GetSize() const { return mSize; }

private:
    cTransformComponent* GetTransform() const
    {
        return GetEntity() != nullptr ? GetEntity()->GetTransformComponent() : nullptr;
    }
    cEntityManager* GetManager() const { return GetEntity() != nullptr ? GetEntity()->GetManager() : nullptr; }

    bool mBodyEnabled = false;
    float mSize = 1.0f;
    float mTargetSize = 1.0f;
};
