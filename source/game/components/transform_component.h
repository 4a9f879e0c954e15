#pragma once
// The Transform component, in the form the simulation relies on: it gives its entity a world node and the
// transform interface, and keeps the entity's cached position and its place in the spatial hash up to date
// when it moves. The position is the whole of the transform here; rotation, scale and the parent's transform
// belong to the component proper.

#include "game/components/entity_transform.h"
#include "simlib/component.h"
#include "simlib/entity.h"
#include "simlib/entity_manager.h"

class cTransformComponent : public cComponent, public IEntityTransform
{
public:
    ZARN_COMPONENT_TYPE("Transform", 0x36E2166Cu)

    void OnAddedToEntity() override
    {
        GetEntity()->CreateWorldNode();
        GetEntity()->SetTransform(this);
    }

    void SetPosition(float x, float y, float z)
    {
        mPosition = {x, y, z};
        cEntity* entity = GetEntity();
        if (entity == nullptr)
            return;
        entity->UpdateCachedWorldPosition();
        if (entity->IsLocal() && entity->GetManager() != nullptr)
            entity->GetManager()->UpdateSpatialPosition(entity);
    }

    zarn::Matrix4 GetLocalMatrix() const override
    {
        zarn::Matrix4 m;
        zarn::Matrix4::MakeTranslation(m, mPosition);
        return m;
    }
    zarn::Matrix4 GetInverseLocalMatrix() const override
    {
        zarn::Matrix4 m;
        zarn::Matrix4::MakeTranslation(m, -mPosition);
        return m;
    }
    zarn::Matrix4 GetWorldMatrix() const override { return GetLocalMatrix(); }
    zarn::Matrix4 GetInverseWorldMatrix() const override { return GetInverseLocalMatrix(); }
    float GetLargestScale() const override { return 1.0f; }
    zarn::Vector3 GetLocalPosition() const override { return mPosition; }
    zarn::Vector3 GetWorldPosition() const override { return mPosition; }
    // The camera turned: a billboard takes its rotation again. Counted until rotations exist here.
    void ReapplyRotation() { ++mRotationReapplications; }
    uint32_t GetRotationReapplications() const { return mRotationReapplications; }

    bool IsUI() const override { return false; }
    bool IsWorldSpace() const override { return true; }

private:
    zarn::Vector3 mPosition;
    uint32_t mRotationReapplications = 0;
};
