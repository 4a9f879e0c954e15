/*
 * Places a UI entity in window space and keeps its matrices, scene node and scissor rectangle in
 * step. The setters store a value and call UpdateTransform, which rebuilds this component first
 * and then walks down its descendants, because a child's world matrix is built from its parent's.
 * UpdateOwnTransform turns anchors, scale mode and window size into local and world matrices and
 * hands the local one to the node. UpdateScreenScissor follows, since it needs the finished world
 * matrix. Angles are stored in radians and taken in degrees.
 */
#include "game/components/ui_transform_component.h"

#include "game/components/descendant_walk.h"
#include "game/render/scene_graph_node.h"
#include "simlib/entity.h"
#include "simlib/simulation.h"
#include "simlib/simulation_game.h"
#include "util/angles.h"
#include "util/string_builder.h"
#include "zarn/system_event.h"

#include <cmath>

namespace
{

constexpr float kRadiansPerDegree = 0.017453292f;
// The screen margins that anchors and the margin-aware scale modes leave; the game keeps none.
constexpr float kMarginX = 0.0f;
constexpr float kMarginY = 0.0f;

// Truncated toward zero, then its low 16 bits. A value beyond the integers keeps the nearest one, and NaN
// gives 0: a plain conversion of either would be undefined behaviour.
int16_t LowBits16(float number)
{
    // 2^62: every double within it converts exactly.
    constexpr double kLimit = 4611686018427387904.0;
    double value = number;
    if (std::isnan(value))
        return 0;
    if (value > kLimit)
        value = kLimit;
    else if (value < -kLimit)
        value = -kLimit;
    // Going through unsigned types makes the wrap well defined for negative numbers. 70000.5
    // truncates to 70000 and gives 4464, 40000 gives -25536, and -1.5 gives -1. A value held at
    // either limit gives 0, as the low 16 bits of 2^62 are all zero.
    return int16_t(uint16_t(uint64_t(int64_t(value)) & 0xFFFFu));
}

struct Point4
{
    float x;
    float y;
    float z;
    float w;
};

// m x (x, y, z, w), without a divide.
Point4 Transform(const zarn::Matrix4& m, float x, float y, float z, float w)
{
    // The matrix is stored row by row, with the translation in elements 3, 7 and 11. A w of 1
    // therefore applies the translation and a w of 0 leaves it out.
    return {m[0] * x + m[1] * y + m[2] * z + m[3] * w, m[4] * x + m[5] * y + m[6] * z + m[7] * w,
            m[8] * x + m[9] * y + m[10] * z + m[11] * w, m[12] * x + m[13] * y + m[14] * z + m[15] * w};
}

SceneScissorRect ToNodeRect(const cUITransformComponent::ScissorRect& rect)
{
    SceneScissorRect out;
    out.x = rect.x;
    out.y = rect.y;
    out.w = rect.width;
    out.h = rect.height;
    return out;
}

} // namespace

cUITransformComponent::~cUITransformComponent()
{
    // The node keeps its own copy of the rectangle, so nothing of this component is left behind in it.
}

void cUITransformComponent::GetDebugString(StringBuilder& builder)
{
    builder.AppendCStr("Pos=(");
    builder.AppendFloat(mPosition.x);
    builder.AppendCStr(",");
    builder.AppendFloat(mPosition.y);
    builder.AppendCStr(") ");
    builder.AppendCStr("Scale=(");
    builder.AppendFloat(mScale.x);
    builder.AppendCStr(",");
    builder.AppendFloat(mScale.y);
    builder.AppendCStr(") ");
    builder.AppendCStr("Rot=");
    // The stored angle is in radians; 1.5708 is printed as about 90.
    builder.AppendFloat(mRotation * 180.0f / 3.1415927f);
}

// The argument is not needed because the update asks the entity for its parent. The whole subtree
// is redone, as its world matrices depend on the new parent.
void cUITransformComponent::OnParentChanged(cEntity*)
{
    UpdateTransform();
}

void cUITransformComponent::OnAddedToEntity()
{
    cEntity* entity = GetEntity();
    cSimulation* simulation = entity->GetSimulation();
    cSimulationGame* game = simulation != nullptr ? simulation->GetSimulationGame() : nullptr;
    if (SystemEventDispatcher* dispatcher = game != nullptr ? game->GetSystemEventDispatcher() : nullptr)
        dispatcher->RegisterListener(this, SystemEvent_WindowResized);
    // The node has to exist before UpdateTransform, which skips a missing node; in the other order
    // the node would not receive this first matrix.
    entity->CreateUINode();
    entity->SetTransform(this);
    UpdateTransform();
}

bool cUITransformComponent::OnSystemEvent(const SystemEvent& event)
{
    // Anchors and scale modes are worked out from the window size, so their results are stale
    // after a resize.
    if (event.mType == SystemEvent_WindowResized)
        UpdateTransform();
    return true;
}

void cUITransformComponent::SetPosition(float x, float y)
{
    // Leaves z as it was, and the translation still uses it.
    mPosition.x = x;
    mPosition.y = y;
    UpdateTransform();
}

void cUITransformComponent::SetScale(float x, float y)
{
    // This scale lasts only while no automatic scale mode is set: with one of those, the update
    // below overwrites mScale at once.
    mScale = {x, y};
    UpdateTransform();
}

void cUITransformComponent::SetRotation(float degrees)
{
    mRotation = WrapAngle(degrees * kRadiansPerDegree);
    UpdateTransform();
}

// Stores all the values before a single update, so the descendants are walked once instead of once
// per setter.
void cUITransformComponent::SetTransform(float x, float y, float scaleX, float scaleY, float degrees)
{
    mPosition.x = x;
    mPosition.y = y;
    mScale = {scaleX, scaleY};
    mRotation = WrapAngle(degrees * kRadiansPerDegree);
    UpdateTransform();
}

void cUITransformComponent::SetFacing(int32_t facing)
{
    mFacing = facing;
    UpdateTransform();
}

void cUITransformComponent::SetHAnchor(int32_t anchor)
{
    mHAnchor = anchor;
    UpdateTransform();
}

void cUITransformComponent::SetVAnchor(int32_t anchor)
{
    mVAnchor = anchor;
    UpdateTransform();
}

void cUITransformComponent::SetScaleMode(int32_t mode)
{
    mScaleMode = mode;
    UpdateTransform();
}

void cUITransformComponent::SetMaxPropUpscale(float ceiling)
{
    mMaxPropUpscale = ceiling;
    UpdateTransform();
}

// Stores a request, not the outcome: an anchor or an automatic scale mode turns inheritance off
// during the update even when this is true.
void cUITransformComponent::InheritTransform(bool inherit)
{
    mInheritTransform = inherit;
    UpdateTransform();
}

void cUITransformComponent::SetScissor(int32_t x, int32_t y, int32_t width, int32_t height)
{
    // Both rectangles are created together, so a non-null mScissor guarantees a non-null
    // mScreenScissor, and UpdateScreenScissor relies on that.
    if (!mScissor)
    {
        mScissor = std::make_unique<ScissorRect>();
        mScreenScissor = std::make_unique<ScissorRect>();
    }
    // Must be reset before UpdateTransform, or the new rectangle would not be passed to the node.
    // The fields keep 16 bits each, so 40000 is stored as -25536.
    mScissorCleared = false;
    mScissor->x = int16_t(uint16_t(uint32_t(x) & 0xFFFFu));
    mScissor->y = int16_t(uint16_t(uint32_t(y) & 0xFFFFu));
    mScissor->width = int16_t(uint16_t(uint32_t(width) & 0xFFFFu));
    mScissor->height = int16_t(uint16_t(uint32_t(height) & 0xFFFFu));
    UpdateTransform();
}

void cUITransformComponent::ClearScissor()
{
    // The rectangle stays allocated, and this flag stops later updates from sending it to the node
    // again. It holds until the next SetScissor.
    mScissorCleared = true;
    cEntity* entity = GetEntity();
    if (entity == nullptr)
        return;
    if (SceneGraphNode* node = entity->GetUINode())
    {
        node->ClearScissorRect();
        for (SceneGraphNode* child = node->GetFirstChild(); child != nullptr; child = child->GetNextSibling())
            child->ClearScissorRect();
    }
    // The recursion goes through children that have a UI transform and sets their flags too, so a
    // child's own scissor stays off until it is set again. Entities below a child without the
    // component are not reached this way.
    for (cEntity* child : entity->GetChildren())
        if (cUITransformComponent* transform = child->GetComponent<cUITransformComponent>())
            transform->ClearScissor();
}

// The stencil setters write to the node alone and keep no copy here, so a call made before the
// node exists has no effect.
void cUITransformComponent::SetStencilContext(bool context)
{
    if (SceneGraphNode* node = GetEntity() != nullptr ? GetEntity()->GetUINode() : nullptr)
        node->mStencilContext = context;
}

void cUITransformComponent::SetStencilTest(bool test)
{
    if (SceneGraphNode* node = GetEntity() != nullptr ? GetEntity()->GetUINode() : nullptr)
        node->mStencilTest = test;
}

void cUITransformComponent::SetStencilWrite(int32_t mode)
{
    SceneGraphNode* node = GetEntity() != nullptr ? GetEntity()->GetUINode() : nullptr;
    if (node == nullptr)
        return;
    // 1 writes, 2 clears, and any other number turns stencil writing off.
    node->mStencilWriteMode = mode == 1   ? StencilWriteMode::Write
                              : mode == 2 ? StencilWriteMode::Clear
                                          : StencilWriteMode::Off;
}

void cUITransformComponent::TransformPoint(float p[4]) const
{
    const cEntity* entity = GetEntity();
    zarn::Matrix4 m = mLocal;
    // Takes a point from this entity's space to its parent's. mLocal does that when the parent is
    // inherited; otherwise the world matrix is brought back through the parent's inverse. With a
    // parent at x = 100 and a non-inheriting entity at x = 30, the origin (0, 0, 0, 1) comes out
    // at x = -70.
    if (entity != nullptr && entity->GetParent() != nullptr && !mInheritTransform)
        zarn::Matrix4::Multiply(m, entity->GetParent()->GetInverseWorldTransform(), mWorld);
    const Point4 out = Transform(m, p[0], p[1], p[2], p[3]);
    p[0] = out.x;
    p[1] = out.y;
    p[2] = out.z;
    p[3] = out.w;
}

void cUITransformComponent::GetWindowSize(float& width, float& height) const
{
    // Both sizes stay zero when there is no entity, simulation or view size, so callers have
    // defined values without testing for failure.
    width = 0.0f;
    height = 0.0f;
    const cEntity* entity = GetEntity();
    const cSimulation* simulation = entity != nullptr ? entity->GetSimulation() : nullptr;
    int32_t viewWidth = 0;
    int32_t viewHeight = 0;
    if (simulation == nullptr || !simulation->GetViewSize(viewWidth, viewHeight))
        return;
    // The window manager's size in whole pixels.
    width = float(uint32_t(viewWidth));
    height = float(uint32_t(viewHeight));
}

void cUITransformComponent::UpdateTransform()
{
    // Descendants are left alone when there is no entity. Otherwise this component's matrices must
    // be ready before the walk, since the first children multiply by them.
    if (!UpdateOwnTransform())
        return;
    WalkDescendants(
        this,
        [](cUITransformComponent*, cEntity* child) -> cUITransformComponent*
        {
            cUITransformComponent* transform = child->GetComponent<cUITransformComponent>();
            if (transform != nullptr)
                transform->UpdateOwnTransform();
            return transform;
        },
        // The screen scissor is made from the world matrix once the children are placed.
        [](cUITransformComponent* done) { done->UpdateScreenScissor(); });
}

bool cUITransformComponent::UpdateOwnTransform()
{
    cEntity* entity = GetEntity();
    if (entity == nullptr)
        return false;
    bool inherit = mInheritTransform;
    float width = 0.0f;
    float height = 0.0f;
    GetWindowSize(width, height);

    float ax = 0.0f;
    float ay = 0.0f;
    // One anchor is enough to detach the transform from its parent; the axis without one gets
    // offset 0, the left or bottom edge. In a 1280 by 720 window a centred pair gives (640, 360),
    // and right with top gives (1280, 720), because y runs upward. The position is added to this
    // offset later.
    if (mHAnchor != kAnchorNone || mVAnchor != kAnchorNone)
    {
        // An anchored transform is placed against the window, whatever its parent does.
        inherit = false;
        switch (mHAnchor)
        {
        case kAnchorCentre: ax = width * 0.5f; break;
        case kAnchorLeft: ax = width * kMarginX; break;
        case kAnchorRight: ax = width - width * kMarginX; break;
        default: break;
        }
        switch (mVAnchor)
        {
        case kAnchorCentre: ay = height * 0.5f; break;
        case kAnchorTop: ay = height - height * kMarginY; break;
        case kAnchorBottom: ay = height * kMarginY; break;
        default: break;
        }
    }

    // The handled modes replace mScale and drop inheritance, because they scale against the window
    // and a parent's scale would be applied on top. The default case keeps the scale that was set.
    switch (mScaleMode)
    {
    case ScaleMode_FitBounds:
    {
        zarn::AABB bounds;
        entity->GetBounds(bounds, 0, 0);
        const float boundsWidth = bounds.max.x - bounds.min.x;
        const float boundsHeight = bounds.max.y - bounds.min.y;
        // Bounds 640 wide in a 1280 wide window give a scale of 2. An empty extent gives 1 and so
        // avoids a division by zero.
        mScale.x = boundsWidth > 0.0f ? width / boundsWidth : 1.0f;
        mScale.y = boundsHeight > 0.0f ? height / boundsHeight : 1.0f;
        inherit = false;
        break;
    }
    case ScaleMode_Proportional:
    {
        const float byHeight = (1.0f - 2.0f * kMarginY) * height / kReferenceHeight;
        const float byWidth = (1.0f - 2.0f * kMarginX) * width / kReferenceWidth;
        // The smaller ratio keeps the whole reference area inside the window. The ceiling limits
        // enlargement only: ratios 1.5 and 1.2 give 1.2, cut to 1.1 by a ceiling of 1.1, while 0.8
        // stays 0.8 even under a ceiling of 0.5.
        float s = byHeight < byWidth ? byHeight : byWidth;
        if (s >= 1.0f && s > mMaxPropUpscale)
            s = mMaxPropUpscale;
        mScale = {s, s};
        inherit = false;
        break;
    }
    case ScaleMode_StretchInsideMargins:
        // With both margins at zero this equals ScaleMode_Stretch; the two part only if the margin
        // constants change.
        mScale = {(1.0f - 2.0f * kMarginX) * width / kReferenceWidth,
                  (1.0f - 2.0f * kMarginY) * height / kReferenceHeight};
        inherit = false;
        break;
    case ScaleMode_Stretch:
        mScale = {width / kReferenceWidth, height / kReferenceHeight};
        inherit = false;
        break;
    default:
        break;
    }

    // T x R x S.
    zarn::Matrix4 translation;
    zarn::Matrix4::MakeTranslationXYZ(translation, ax + mPosition.x, ay + mPosition.y, mPosition.z);
    zarn::Matrix4 rotation;
    // MakeRotationZ is given degrees, so the stored radians are converted back. A point is scaled
    // first, then rotated, then moved.
    zarn::Matrix4::MakeRotationZ(rotation, mRotation / kRadiansPerDegree);
    zarn::Matrix4 scale;
    zarn::Matrix4::MakeScaleXYZ(scale, mScale.x, mScale.y, 1.0f);
    zarn::Matrix4::Multiply(mLocal, translation, rotation);
    zarn::Matrix4::Multiply(mLocal, mLocal, scale);
    zarn::Matrix4::Inverse(mInvLocal, mLocal);

    cEntity* parent = entity->GetParent();
    if (parent != nullptr && inherit)
    {
        zarn::Matrix4::Multiply(mWorld, parent->GetWorldTransform(), mLocal);
        // The inverse of a product reverses its order: the inverse of parent x local is inverse
        // local x inverse parent. Swapping the operands would give a wrong matrix whenever the two
        // do not commute.
        zarn::Matrix4::Multiply(mInvWorld, mInvLocal, parent->GetInverseWorldTransform());
        mWorldPosition = zarn::Matrix4::TransformPoint(mWorld, zarn::Vector3(0.0f, 0.0f, 0.0f));
    }
    else
    {
        mWorld = mLocal;
        mInvWorld = mInvLocal;
        mWorldPosition = mPosition;
    }
    // Called only after the world matrix and world position have been settled for this pass.
    entity->UpdateCachedWorldPosition();

    SceneGraphNode* node = entity->GetUINode();
    if (node != nullptr)
    {
        // The node gets the inheritance in force after anchors and scale mode, not the requested
        // flag, together with the local matrix. The two belong together: the flag says whether
        // that matrix is relative to the parent.
        if (node->mInheritTransform != inherit)
            node->mInheritTransform = inherit;
        node->SetTransform(mLocal);
    }
    return true;
}

void cUITransformComponent::UpdateScreenScissor()
{
    SceneGraphNode* node = GetEntity()->GetUINode();
    if (mScissor)
    {
        // Two opposite corners are taken through the world matrix. With a world scale of 2 and an
        // offset of 50, x = 10 and width 100 give corners at 70 and 270, so the screen rectangle
        // starts at 70 and is 200 wide. A mirrored axis gives a negative size.
        const Point4 p0 = Transform(mWorld, float(mScissor->x), float(mScissor->y), 0.0f, 1.0f);
        const Point4 p1 = Transform(mWorld, float(mScissor->x) + float(mScissor->width),
                                           float(mScissor->y) + float(mScissor->height), 0.0f, 1.0f);
        // The world matrix already places the entity in window pixels from the bottom-left corner, which is
        // the space the pick is handed its point in, so the corners need no further offset.
        mScreenScissor->x = LowBits16(p0.x);
        mScreenScissor->y = LowBits16(p0.y);
        mScreenScissor->width = LowBits16(p1.x - p0.x);
        mScreenScissor->height = LowBits16(p1.y - p0.y);
        // The node receives the rectangle in the entity's own units; the screen version stays in
        // this component. A cleared scissor is still recomputed above but not sent.
        if (!mScissorCleared && node != nullptr)
            node->SetScissorRect(ToNodeRect(*mScissor));
    }
}
