#pragma once
// The Physics component: one Box2D body of the simulation's physics world for its entity. The body is built
// from a few rounded primitives of the component's size; a mass of 0 makes it static. It carries a 15-bit
// collision group and mask, a motor velocity in the entity's own frame that keeps it moving, per-tick move
// requests integrated in a step of their own, a growth toward a larger size that pushes neighbours apart
// gradually, a pass-through mode, and a rule by which a body pressed against a wall takes on the mass of a
// heavier body pushing it. After each step the body's position goes back into the entity's Transform. The
// component replicates as the section "Physics Component".
//
// Box2D's x is the world x and its y the world z. Numbers that are not finite never reach Box2D: setters
// given one leave the component as it was.

#include "mathlib/vector.h"
#include "simlib/networked_component.h"

#include <cstdint>

class b2Body;
class cEntity;
class cEntityManager;
class cTransformComponent;
class PhysicsWorld;

// The depth of rounded shapes and hit rectangles of a size: a step function, not a clamp.
float PhysicsDepthForSize(float size);

class cPhysicsComponent : public cNetworkedComponent
{
public:
    ZARN_COMPONENT_TYPE("Physics", 0xEA2FFC07u)

    static constexpr uint16_t COLLISION_GROUP_MAX = 0x7FFF;
    static constexpr uint16_t COLLISION_MASK_MAX = 0x7FFF;
    // Bodies of these groups neither adopt masses nor count as pressed against a wall.
    static constexpr uint16_t kMassExemptGroups = 0x2200;
    // The categories a body passing through objects still collides with.
    static constexpr uint16_t kPassThroughMask = 0x00E0;
    static constexpr float kMaxSpeed = 120.0f;

    enum Shape : int32_t
    {
        kNoShape = 0,
        kCircle = 1,
        kRoundSquare = 2,
        kRoundRect = 3,
        kRoundLine = 4,
        kRoundColumn = 5,
    };

    cPhysicsComponent() = default;
    ~cPhysicsComponent() override;

    // cComponent.
    void Update(float dt) override;
    void GetDebugString(StringBuilder& builder) override;
    void OnSleep() override { UpdateBodyEnabled(); }
    void OnWake() override { UpdateBodyEnabled(); }
    void OnBecameLocal(bool flag) override;
    void OnBecameRemote() override;
    void OnAddedToEntity() override;
    void Serialize(zarn::BitStreamWriter& writer) override;
    bool Deserialize(zarn::BitStreamReader& reader) override;

    // Shape and size.
    void SetShape(int32_t shape, float size);
    void SetSize(float size);
    // True when the current size changed.
    bool SetTargetSize(float size);
    float GetDepth() const;
    void RebuildBody();

    // Mass and surface.
    void SetMass(float mass);
    void UpdateMassData();
    void SetFriction(float friction);
    void SetRestitution(float restitution);
    void SetDamping(float damping);

    // Velocities: world x and z of the body; a motor's in the entity's own frame.
    void SetVelocity(const zarn::Vector3& velocity);
    zarn::Vector3 GetVelocity() const;
    void SetMotorVelocity(const zarn::Vector3& velocity);
    void ApplyMotorVelocity();
    // Inline: the update walk asks it of each body ahead of its update.
    bool HasActiveMotor() const
    {
        return !mPaused && (mMotorVelocity.x != 0.0f || mMotorVelocity.y != 0.0f || mMotorVelocity.z != 0.0f);
    }
    float GetMotorSpeed() const;
    void SetPaused(bool paused);

    // Taking part in the world.
    void SetEnabled(bool enabled);
    void SetDontRemoveOnSleep(bool flag);
    void UpdateBodyEnabled();
    void EnableBody();

    // Collision filter.
    void SetCollisionGroup(uint16_t group);
    void SetCollisionMask(uint16_t mask);
    void SetLocalCollisionMask(uint16_t mask);
    void SetPassThrough(bool passThrough);

    // Moves: a request for this tick, integrated by the simulation's move step.
    void Move(float dx, float dy, float dz);
    // A move of at most 2 units, a jump of the body beyond.
    void MoveBy(const zarn::Vector3& delta);
    void MoveRelFacing(float distance);
    void PreWorldStep(uint32_t tick);
    void PostWorldStep(uint32_t tick);

    // Placement. Teleport, SetPosition and SetHeight act only on a local entity.
    void SetBodyPosition(const zarn::Vector3& p);
    void Teleport(const zarn::Vector3& p);
    void SetPosition(const zarn::Vector3& p);
    void SetHeight(float y);
    bool IsPointInBody(float x, float y, float z) const;

    // The world's calls.
    void PrePhysicsUpdate();
    void SyncFromBody(const zarn::Vector3& p);
    // A touching contact, inside the step: the body's new mass, if it takes one, waits for the step's end.
    void OnContact(cEntity* other);

    int32_t GetShape() const { return mShape; }
    float GetTargetSize() const { return mTargetSize; }
    float GetCurrentSize() const { return mCurrentSize; }
    float GetMass() const { return mMass; }
    float GetEffectiveMass() const { return mEffectiveMass; }
    float GetFriction() const { return mFriction; }
    float GetRestitution() const { return mRestitution; }
    float GetDamping() const { return mDamping; }
    const zarn::Vector3& GetMotorVelocity() const { return mMotorVelocity; }
    const zarn::Vector3& GetMoveRequest() const { return mMoveRequest; }
    int32_t GetMoveTick() const { return mMoveTick; }
    b2Body* GetBody() const { return mBody; }
    PhysicsWorld* GetWorld() const { return mWorld; }
    bool IsPaused() const { return mPaused; }
    bool IsEnabled() const { return mEnabled; }
    bool GetDontRemoveOnSleep() const { return mDontRemoveOnSleep; }
    bool IsPassingThroughObjects() const { return mPassingThroughObjects; }
    uint16_t GetCollisionMask() const { return mCollisionMask; }
    uint16_t GetLocalCollisionMask() const { return mLocalCollisionMask; }
    uint16_t GetCollisionGroup() const { return mCollisionGroup; }
    uint16_t GetEffectiveMask() const;
    uint32_t GetContactStamp() const { return mContactStamp; }
    bool HasCollisionCallback() const { return mCollisionCallback; }
    void SetCollisionCallback(bool enabled) { mCollisionCallback = enabled; }
    bool GetSnapToGround() const { return mSnapToGround; }
    void SetSnapToGround(bool snap) { mSnapToGround = snap; }
    bool IsOnPrePhysicsList() const { return mOnPrePhysicsList; }

private:
    cTransformComponent* GetTransform() const;
    cEntityManager* GetManager() const;
    uint32_t GetCurrentTick() const;
    bool IsEntityLive() const;
    bool IsGrowing() const { return mTargetSize > mCurrentSize; }
    void GrowSize();
    void JoinPrePhysics();
    void LeavePrePhysics();
    void ApplyMass();
    void RestoreEffectiveMass();
    void ReenableAfterFilterChange();
    void AddFixtures();
    void ApplyFilter();
    void DestroyBody();
    bool Locked() const;

    float mTargetSize = 1.0f;
    float mCurrentSize = 1.0f;
    float mMass = 0.0f;
    float mEffectiveMass = 0.0f;
    float mFriction = 0.0f;
    float mRestitution = 0.0f;
    float mDamping = 1.0f;
    PhysicsWorld* mWorld = nullptr;
    int32_t mShape = kNoShape;
    zarn::Vector3 mMotorVelocity;
    zarn::Vector3 mMoveRequest;
    int32_t mMoveTick = -1;
    b2Body* mBody = nullptr;
    bool mPaused = false;
    bool mEnabled = true;
    bool mDontRemoveOnSleep = false;
    bool mPassingThroughObjects = false;
    uint16_t mCollisionMask = 0;
    uint16_t mLocalCollisionMask = 0xFFFF;
    uint16_t mCollisionGroup = 1;
    uint32_t mContactStamp = 0;
    bool mCollisionCallback = false;
    bool mSnapToGround = true;
    // Whether the entity manager's pre-physics pass holds this component: kept here rather than read from the
    // sizes, so that a component leaves the pass whenever it is in it (a size changed in the tick the
    // component goes would otherwise leave it listed).
    bool mOnPrePhysicsList = false;
};
