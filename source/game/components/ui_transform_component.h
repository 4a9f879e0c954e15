#pragma once
// The UITransform component, in the form the simulation relies on: it gives its entity a UI node and the
// transform interface, and keeps the scissor rectangle that UI picking honours. Layout belongs to the
// component proper.

#include "game/components/entity_transform.h"
#include "simlib/component.h"
#include "simlib/entity.h"

#include <cstdint>

class cUITransformComponent : public cComponent, public IEntityTransform
{
public:
    ZARN_COMPONENT_TYPE("UITransform", 0xD74DAE38u)

    struct ScissorRect
    {
        bool enabled = false;
        int16_t x = 0;
        int16_t y = 0;
        int16_t width = 0;
        int16_t height = 0;
    };

    void OnAddedToEntity() override
    {
        GetEntity()->CreateUINode();
        GetEntity()->SetTransform(this);
    }

    void SetPosition(float x, float y)
    {
        mPosition = {x, y, 0.0f};
        if (GetEntity() != nullptr)
            GetEntity()->UpdateCachedWorldPosition();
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
    bool IsUI() const override { return true; }
    bool IsWorldSpace() const override { return false; }

    ScissorRect mScissor;

private:
    zarn::Vector3 mPosition;
};
