#pragma once
// The UITransform component: the transform of an interface entity. It places the entity in window pixels (x to
// the right, y up) by position, scale and rotation, anchors it to a window edge or the centre, can take its
// scale from the window size against a 1280 x 720 reference, composes with its parent's transform unless an
// anchor or a scale mode is in force, and keeps the local and world matrices with their inverses. It gives its
// entity the UI scene node that the widgets draw under, and carries that node's scissor and stencil settings.
// Main thread only.

#include "game/components/entity_transform.h"
#include "simlib/component.h"
#include "zarn/system_event_dispatcher.h"

#include <cstdint>
#include <memory>

class cUITransformComponent final : public cComponent, public IEntityTransform, public SystemEventListener
{
public:
    ZARN_COMPONENT_TYPE("UITransform", 0xD74DAE38u)

    // Horizontal anchors; the vertical ones use the same numbers for centre, top, bottom and none.
    static constexpr int32_t kAnchorCentre = 0;
    static constexpr int32_t kAnchorLeft = 1;
    static constexpr int32_t kAnchorTop = 1;
    static constexpr int32_t kAnchorRight = 2;
    static constexpr int32_t kAnchorBottom = 2;
    static constexpr int32_t kAnchorNone = 3;
    enum ScaleMode : int32_t
    {
        ScaleMode_None = 0,
        ScaleMode_FitBounds = 1,
        ScaleMode_Proportional = 2,
        ScaleMode_StretchInsideMargins = 3,
        ScaleMode_Stretch = 4,
    };
    static constexpr float kReferenceWidth = 1280.0f;
    static constexpr float kReferenceHeight = 720.0f;
    static constexpr int32_t kNoFacing = 8;

    // Four signed 16-bit values; -1 in each until set.
    struct ScissorRect
    {
        int16_t x = -1;
        int16_t y = -1;
        int16_t width = -1;
        int16_t height = -1;
        bool operator==(const ScissorRect&) const = default;
    };

    cUITransformComponent() = default;
    ~cUITransformComponent() override;

    void GetDebugString(StringBuilder& builder) override;
    void OnParentChanged(cEntity* newParent) override;
    // Listens for window resizes, gives the entity its UI node and this transform, then updates.
    void OnAddedToEntity() override;

    // A window resize updates the transform; every event is taken.
    bool OnSystemEvent(const SystemEvent& event) override;

    zarn::Matrix4 GetLocalMatrix() const override { return mLocal; }
    zarn::Matrix4 GetInverseLocalMatrix() const override { return mInvLocal; }
    zarn::Matrix4 GetWorldMatrix() const override { return mWorld; }
    zarn::Matrix4 GetInverseWorldMatrix() const override { return mInvWorld; }
    float GetLargestScale() const override { return mScale.y > mScale.x ? mScale.y : mScale.x; }
    zarn::Vector3 GetLocalPosition() const override { return mPosition; }
    zarn::Vector3 GetWorldPosition() const override { return mWorldPosition; }
    bool IsUI() const override { return true; }
    bool IsWorldSpace() const override { return false; }

    // Each of these updates the transform.
    void SetPosition(float x, float y);
    void SetScale(float x, float y);
    void SetRotation(float degrees);
    void SetTransform(float x, float y, float scaleX, float scaleY, float degrees);
    void SetFacing(int32_t facing);
    void SetHAnchor(int32_t anchor);
    void SetVAnchor(int32_t anchor);
    // A mode outside 1..4 acts as none.
    void SetScaleMode(int32_t mode);
    void SetMaxPropUpscale(float ceiling);
    void InheritTransform(bool inherit);
    // Makes the scissor rectangle (local units) when there is none and hands it to the UI node; each value
    // keeps its low 16 bits.
    void SetScissor(int32_t x, int32_t y, int32_t width, int32_t height);
    // Takes the rectangle off the UI node and its direct children and clears the child transforms' scissors;
    // the values are kept, and picking still limits the children to the window rectangle. No update.
    void ClearScissor();

    // The UI node's stencil settings, when the entity has one; no update.
    void SetStencilContext(bool context);
    void SetStencilTest(bool test);
    // 1 writes the reference value, 2 writes zero, anything else writes nothing.
    void SetStencilWrite(int32_t mode);

    // Maps p (x, y, z, w) from this transform's local space into its parent's, without a perspective divide.
    void TransformPoint(float p[4]) const;
    void UpdateTransform();

    int32_t GetFacing() const { return mFacing; }
    const zarn::Vector3& GetPosition() const { return mPosition; }
    float GetScaleX() const { return mScale.x; }
    float GetScaleY() const { return mScale.y; }
    // Radians in (-pi, pi).
    float GetRotation() const { return mRotation; }
    int32_t GetHAnchor() const { return mHAnchor; }
    int32_t GetVAnchor() const { return mVAnchor; }
    int32_t GetScaleMode() const { return mScaleMode; }
    float GetMaxPropUpscale() const { return mMaxPropUpscale; }
    bool GetInheritTransform() const { return mInheritTransform; }
    // Null until the first SetScissor.
    const ScissorRect* GetScissor() const { return mScissor.get(); }
    // The rectangle in window pixels, rewritten by every update; null until the first SetScissor.
    const ScissorRect* GetScreenScissor() const { return mScreenScissor.get(); }
    bool IsScissorCleared() const { return mScissorCleared; }

private:
    // The matrices, the world position and the node of this transform alone; false without an entity.
    bool UpdateOwnTransform();
    // The scissor in window pixels from the world matrix, given to the node unless it was cleared.
    void UpdateScreenScissor();
    // The window size the layout is made for: the window manager's, whole pixels.
    void GetWindowSize(float& width, float& height) const;
    void ApplyScissorToNode();

    int32_t mHAnchor = kAnchorNone;
    int32_t mVAnchor = kAnchorNone;
    int32_t mScaleMode = ScaleMode_None;
    zarn::Vector3 mPosition;
    zarn::Vector3 mWorldPosition;
    zarn::Vector2 mScale{1.0f, 1.0f};
    float mRotation = 0.0f;
    int32_t mFacing = kNoFacing;
    zarn::Matrix4 mLocal;
    zarn::Matrix4 mInvLocal;
    zarn::Matrix4 mWorld;
    zarn::Matrix4 mInvWorld;
    float mMaxPropUpscale = 3.0f;
    std::unique_ptr<ScissorRect> mScissor;
    std::unique_ptr<ScissorRect> mScreenScissor;
    bool mScissorCleared = false;
    bool mInheritTransform = true;
};
