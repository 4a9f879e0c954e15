#pragma once
// What the Transform and UITransform components give their entity: its matrices, positions and the space it
// lives in. Matrices follow the math library's convention.

#include "mathlib/matrix4.h"
#include "mathlib/vector.h"

class IEntityTransform
{
public:
    virtual ~IEntityTransform() = default;
    virtual zarn::Matrix4 GetLocalMatrix() const = 0;
    virtual zarn::Matrix4 GetInverseLocalMatrix() const = 0;
    virtual zarn::Matrix4 GetWorldMatrix() const = 0;
    virtual zarn::Matrix4 GetInverseWorldMatrix() const = 0;
    virtual float GetLargestScale() const = 0;
    virtual zarn::Vector3 GetLocalPosition() const = 0;
    virtual zarn::Vector3 GetWorldPosition() const = 0;
    virtual bool IsUI() const = 0;
    virtual bool IsWorldSpace() const = 0;
};
