#pragma once
// What a pass hands every node it collects and draws: its camera's projection and view, their product and
// the frustum of that product. Nodes only read it.

#include "mathlib/frustum.h"
#include "mathlib/matrix4.h"

struct SceneRenderView
{
    // Identity matrices and an all-zero frustum until a pass fills them.
    zarn::Matrix4 mProjection;
    zarn::Matrix4 mView;
    zarn::Matrix4 mViewProjection;
    zarn::Frustum mFrustum;

    // From projection and view: their product and its frustum.
    void Set(const zarn::Matrix4& projection, const zarn::Matrix4& view)
    {
        mProjection = projection;
        mView = view;
        zarn::Matrix4::Multiply(mViewProjection, projection, view);
        mFrustum = zarn::Frustum(mViewProjection);
    }
};
