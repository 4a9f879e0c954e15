/*
 * Keeps one Box2D body matched to the component's fields: the fields hold the state, and the body
 * is destroyed and rebuilt from them when its geometry changes. Setters store a value, then push
 * it on through RebuildBody, UpdateMassData, ApplyMotorVelocity or UpdateBodyEnabled, and
 * EnableBody gives a body entering the world its filter and starting velocity. Growth takes one
 * size step and one rebuild per pre-physics call. PreWorldStep and PostWorldStep bracket the move
 * step and must get the same tick. While the world is locked by a step, mass changes are deferred
 * and rebuilds leave the body alone.
 */
#include "game/components/physics_component.h"

#include "game/components/physics_world.h"
#include "game/components/transform_component.h"
#include "networklib/network_manager.h"
#include "simlib/entity.h"
#include "simlib/entity_manager.h"
#include "simlib/sim_log.h"
#include "simlib/simulation.h"
#include "util/logger.h"
#include "util/string_builder.h"

#include <box2d/box2d.h>

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace
{

// An effective mass below this, negative ones included, makes the body static in UpdateMassData.
constexpr float kMassEpsilon = 1.1920929e-7f;
// Rounded shapes keep their boxes a little inside their circles.
constexpr float kBoxInset = 0.015f;
// Box2D refuses (by aborting) a polygon whose area it cannot tell from zero.
constexpr float kMinimumBoxArea = 1e-6f;
// The square of 0.01 units, compared with a squared distance so that no root is needed.
constexpr float kSleepDistanceSquared = 0.0001f;
constexpr float kMaxSpeedSquared = cPhysicsComponent::kMaxSpeed * cPhysicsComponent::kMaxSpeed;
// The square of 2 units, the longest delta MoveBy still treats as a move.
constexpr float kMaxMoveBySquared = 4.0f;
constexpr float kStepsPerSecond = 60.0f;
constexpr float kFullDamping = 25.0f;

bool IsFinite(const zarn::Vector3& v)
{
    return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z);
}

float LengthSquared(const zarn::Vector3& v)
{
    return v.x * v.x + v.y * v.y + v.z * v.z;
}

// Beyond this Box2D's mass and inertia of a body overflow to infinity, and it aborts on the NaN that follows.
constexpr float kMaxSize = 1e6f;

// The sign is left alone: -5 passes here and AddFixtures later builds it as nothing. A NaN or an
// infinity fails the first test.
bool IsUsableSize(float size)
{
    return std::isfinite(size) && std::fabs(size) <= kMaxSize;
}

// A setter given a number that is not finite changes nothing: Box2D would spread it through the world or
// abort on it.
bool Refuse(const char* operation)
{
    SimLog(LogLevel_Error, LogChannel_General, "[Physics] %s ignored: a value is not a usable number", operation);
    // The constant true lets a setter write "value is bad && Refuse(name)" as its early-return
    // condition, so the message is logged only when the value is bad.
    return true;
}

// Closes three quarters of the gap per call, at most 0.85, and lands exactly on the target once
// the gap is 0.2 or less; without that last jump the size would only creep toward it. From 0 to 2
// the sizes are 0.85, 1.70, 1.925 and 2. A target at or below the current size is returned at
// once.
float GrowStep(float current, float target)
{
    const float gap = target - current;
    if (gap <= 0.2f)
        return target;
    return current + std::min(gap * 0.75f, 0.85f);
}

// Maps the component's 0 to 1 range onto Box2D's damping: 0.5 gives 12.5, and anything above 1
// gives 25.
float LinearDamping(float damping)
{
    return std::clamp(damping, 0.0f, 1.0f) * kFullDamping;
}

void AddCircle(b2Body* body, float radius, float x, float y)
{
    b2CircleShape circle;
    circle.m_radius = std::max(radius, 0.0f);
    circle.m_p.Set(x, y);
    b2FixtureDef fixture;
    fixture.shape = &circle;
    fixture.density = 1.0f;
    body->CreateFixture(&fixture);
}

// Half extents; a box too thin to have an area is left out.
void AddBox(b2Body* body, float halfWidth, float halfHeight)
{
    // The negated comparison also turns away NaN, which a plain "<= 0" test would let through. The
    // area is that of the full box, hence the factor 4 on the half extents.
    if (!(halfWidth > 0.0f && halfHeight > 0.0f) || 4.0f * halfWidth * halfHeight < kMinimumBoxArea)
        return;
    b2PolygonShape box;
    box.SetAsBox(halfWidth, halfHeight);
    b2FixtureDef fixture;
    fixture.shape = &box;
    fixture.density = 1.0f;
    body->CreateFixture(&fixture);
}

} // namespace

// Sizes between the steps drop to the lower one: 2 gives 1.5, 1.4 gives 0.9, and 0.5 stays 0.5.
// Negative sizes come back unchanged.
float PhysicsDepthForSize(float size)
{
    if (size >= 1.5f)
        return 1.5f;
    if (size >= 0.9f)
        return 0.9f;
    return size;
}

cPhysicsComponent::~cPhysicsComponent()
{
    // Whatever listed it, the pass must never reach a destroyed component.
    if (cEntityManager* manager = GetManager())
        manager->RemovePrePhysicsComponent(this);
    mOnPrePhysicsList = false;
    // This goes through mWorld, so the physics world has to outlive every component that still has
    // a body.
    DestroyBody();
}

cTransformComponent* cPhysicsComponent::GetTransform() const
{
    return GetEntity() != nullptr ? GetEntity()->GetTransformComponent() : nullptr;
}

cEntityManager* cPhysicsComponent::GetManager() const
{
    return GetEntity() != nullptr ? GetEntity()->GetManager() : nullptr;
}

uint32_t cPhysicsComponent::GetCurrentTick() const
{
    const cSimulation* simulation = GetEntity() != nullptr ? GetEntity()->GetSimulation() : nullptr;
    return simulation != nullptr ? simulation->GetTick() : 0;
}

bool cPhysicsComponent::IsEntityLive() const
{
    return GetEntity() != nullptr && !GetEntity()->IsRetired();
}

// Box2D locks its world during a step, contact callbacks included, and bodies may not be created,
// destroyed, enabled or moved then. A component without a world counts as unlocked, so callers
// also test mBody or mWorld.
bool cPhysicsComponent::Locked() const
{
    return mWorld != nullptr && mWorld->GetWorld().IsLocked();
}

void cPhysicsComponent::JoinPrePhysics()
{
    if (mOnPrePhysicsList)
        return;
    if (cEntityManager* manager = GetManager())
    {
        manager->AddPrePhysicsComponent(this);
        // Set only once a manager has taken the component; without one the flag stays false and a
        // later call tries again.
        mOnPrePhysicsList = true;
    }
}

void cPhysicsComponent::LeavePrePhysics()
{
    if (!mOnPrePhysicsList)
        return;
    if (cEntityManager* manager = GetManager())
        manager->RemovePrePhysicsComponent(this);
    mOnPrePhysicsList = false;
}

// The entity must already be attached, since it is read without a check. Until mWorld is set here
// RebuildBody creates nothing, so a shape given earlier is only stored.
void cPhysicsComponent::OnAddedToEntity()
{
    cSimulation* simulation = GetEntity()->GetSimulation();
    mWorld = simulation != nullptr ? simulation->GetPhysicsWorld() : nullptr;
}

void cPhysicsComponent::Update(float)
{
    // Most bodies touch nothing and run no motor: their update reads this component alone, not the entity and
    // simulation for the tick nor the body for its flags.
    if (mContactStamp != 0 && mContactStamp != GetCurrentTick())
    {
        // A stamp from another tick means no wall contact has been reported in this one, so the
        // mass taken from a pusher is given back.
        mContactStamp = 0;
        RestoreEffectiveMass();
    }
    // Applied again on each update because collisions change the body's velocity and the entity
    // may have turned since the last time.
    if (mBody != nullptr && HasActiveMotor() && mBody->IsEnabled())
        ApplyMotorVelocity();
}

void cPhysicsComponent::RestoreEffectiveMass()
{
    if (mEffectiveMass == mMass)
        return;
    mEffectiveMass = mMass;
    if (mBody != nullptr)
        UpdateMassData();
}

void cPhysicsComponent::GetDebugString(StringBuilder& builder)
{
    builder.AppendCStr("Collision Group: ");
    builder.AppendInt(mCollisionGroup);
    builder.AppendCStr(" Mask: ");
    // Set bits are printed as their values, not their positions: a mask of 5 prints "1,4,".
    for (int32_t bit = 0; bit < 16; ++bit)
    {
        if ((mCollisionMask & (1u << bit)) == 0)
            continue;
        builder.AppendInt(int32_t(1) << bit);
        builder.AppendCStr(",");
    }
    builder.AppendCStr(" (");
    builder.AppendCStr(mEnabled ? "ENABLED" : "DISABLED");
    builder.AppendCStr(")");
    builder.AppendCStr(" Vel: ");
    builder.AppendFloat(std::sqrt(LengthSquared(mMotorVelocity)));
    builder.AppendCStr(" Passthrough: ");
    builder.AppendCStr(mPassingThroughObjects ? "Y" : "N");
}

// Pass-through does not survive a change of ownership in either direction. Clearing it on an
// enabled body also restarts its growth from nothing.
void cPhysicsComponent::OnBecameLocal(bool)
{
    if (!mPassingThroughObjects)
        return;
    if (gNetworkManager != nullptr)
        gNetworkManager->GetLogger()->LogSuperVerbose(
            "[Physics] Entity became local set to pass through objects.  Resetting to disabled.");
    SetPassThrough(false);
}

void cPhysicsComponent::OnBecameRemote()
{
    if (!mPassingThroughObjects)
        return;
    if (gNetworkManager != nullptr)
        gNetworkManager->GetLogger()->LogSuperVerbose(
            "[Physics] Entity became remote last set to pass through objects.  Resetting to disabled.");
    SetPassThrough(false);
}

// Shape and size.

void cPhysicsComponent::SetShape(int32_t shape, float size)
{
    if (!IsUsableSize(size) && Refuse("SetShape"))
        return;
    // Taken before mShape is overwritten. A new size rebuilds anyway, so the shape change needs a
    // rebuild of its own only when the size is the same.
    const bool changed = shape != mShape;
    mShape = shape;
    if (size != mTargetSize)
    {
        SetTargetSize(size);
        RebuildBody();
    }
    else if (changed)
    {
        RebuildBody();
    }
}

void cPhysicsComponent::SetSize(float size)
{
    if (!IsUsableSize(size) && Refuse("SetSize"))
        return;
    if (size == mTargetSize)
        return;
    SetTargetSize(size);
    RebuildBody();
}

// Decides between growing and jumping to a size, and leaves the rebuild to the caller. An enabled
// body of size 1 given 3 stays at 1 and joins the pre-physics pass; given 0.5 it takes 0.5 at
// once. While growing at 1.85 toward 3, a new target of 2 keeps the growth going, but 1.5 ends it
// and becomes the current size.
bool cPhysicsComponent::SetTargetSize(float size)
{
    if (!IsUsableSize(size) && Refuse("SetTargetSize"))
        return false;
    const float before = mCurrentSize;
    if (IsGrowing())
    {
        if (!(size > mCurrentSize))
        {
            LeavePrePhysics();
            mCurrentSize = size;
        }
    }
    else if (size != mCurrentSize)
    {
        // Growth exists to push neighbours apart gradually, so a body that is absent, disabled or
        // passing through objects takes the larger size directly.
        if (size > mCurrentSize && !mPassingThroughObjects && mBody != nullptr && mBody->IsEnabled())
            JoinPrePhysics();
        else
            mCurrentSize = size;
    }
    // Stored last, because IsGrowing above has to compare against the old target.
    mTargetSize = size;
    return mCurrentSize != before;
}

// Uses the target size, so the reported depth does not change while the body grows, unlike the
// fixtures, which follow the current size.
float cPhysicsComponent::GetDepth() const
{
    if (mShape == kRoundRect || mShape == kRoundLine || mShape == kRoundColumn)
        return PhysicsDepthForSize(mTargetSize);
    return mTargetSize;
}

// Rebuilding ends in UpdateBodyEnabled, which itself calls this method for a body of size 0. The
// nesting stops there because a step toward a positive target leaves a size above 0, and the inner
// call then takes the EnableBody path.
void cPhysicsComponent::GrowSize()
{
    mCurrentSize = GrowStep(mCurrentSize, mTargetSize);
    RebuildBody();
}

void cPhysicsComponent::PrePhysicsUpdate()
{
    // Only listed components are called here.
    mOnPrePhysicsList = true;
    GrowSize();
    // Once grown the component leaves the pass; a size that can no longer grow leaves it too, whatever its sign,
    // rather than being rebuilt every tick.
    if (!IsGrowing())
        LeavePrePhysics();
}

void cPhysicsComponent::DestroyBody()
{
    if (mBody == nullptr)
        return;
    // Disabling first makes Box2D end the body's contacts while its user data still exists; a
    // contact listener told of them later would read freed memory. The data is owned by this
    // component and allocated in RebuildBody.
    mBody->SetEnabled(false);
    delete PhysicsBodyData::Of(mBody);
    mWorld->GetWorld().DestroyBody(mBody);
    mBody = nullptr;
}

void cPhysicsComponent::AddFixtures()
{
    // A negative size builds as nothing: Box2D aborts on a negative radius.
    const float s = std::max(mCurrentSize, 0.0f);
    const float h = PhysicsDepthForSize(s);
    // Clamped at 0 so that a part thinner than the inset gives a zero extent, which AddBox leaves
    // out.
    const auto inset = [](float extent) { return std::max(extent - kBoxInset, 0.0f); };
    switch (mShape)
    {
    case kCircle:
        AddCircle(mBody, s, 0.0f, 0.0f);
        break;
    case kRoundSquare:
    {
        // Two crossed boxes with a circle in each corner. At size 1, r and d are both 0.5, so the
        // circles at (±0.5, ±0.5) reach out to exactly 1. From size 2 up the corner radius stays
        // 1: at size 4, d is 3.
        const float r = std::min(1.0f, s / 2.0f);
        const float d = s - r;
        if (s - kBoxInset > 0.0f && d - kBoxInset > 0.0f)
        {
            AddBox(mBody, inset(s), inset(d));
            AddBox(mBody, inset(d), inset(s));
        }
        AddCircle(mBody, r, d, d);
        AddCircle(mBody, r, d, -d);
        AddCircle(mBody, r, -d, d);
        AddCircle(mBody, r, -d, -d);
        break;
    }
    case kRoundRect:
    {
        // Same build as the square but only h deep. At size 2, h is 1.5, r is 0.75 and d is 1.25,
        // so the corners reach x = 1.25 + 0.75 = 2 and z = 0.75 + 0.75 = 1.5.
        const float r = h / 2.0f;
        const float d = s - r;
        AddBox(mBody, inset(s), inset(r));
        AddBox(mBody, inset(d), inset(h));
        AddCircle(mBody, r, d, r);
        AddCircle(mBody, r, d, -r);
        AddCircle(mBody, r, -d, r);
        AddCircle(mBody, r, -d, -r);
        break;
    }
    case kRoundLine:
    case kRoundColumn:
    {
        // A capsule: two end circles of radius h joined by a box, along x for the line and along z
        // for the column. At size 4, h is 1.5 and the centres sit at ±2.5. Where size and depth
        // are equal, as at 0.5 or 1.5, e is 0 and a single circle takes its place.
        const float e = s - h;
        if (!(e > 0.0f))
        {
            AddCircle(mBody, s, 0.0f, 0.0f);
            break;
        }
        const bool line = mShape == kRoundLine;
        AddCircle(mBody, h, line ? e : 0.0f, line ? 0.0f : e);
        AddCircle(mBody, h, line ? -e : 0.0f, line ? 0.0f : -e);
        if (e - kBoxInset > 0.0f)
        {
            if (line)
                AddBox(mBody, inset(e), inset(h));
            else
                AddBox(mBody, inset(h), inset(e));
        }
        break;
    }
    default:
        break;
    }
}

void cPhysicsComponent::RebuildBody()
{
    // An unknown shape number becomes kNoShape, which removes the body and builds no new one.
    if (mShape < kCircle || mShape > kRoundColumn)
        mShape = kNoShape;
    // Inside a step the old body stays in place with its old fixtures, though the size and shape
    // fields may already hold new values.
    if (mWorld == nullptr || Locked())
        return;

    // The old body's position carries over, so growing or reshaping happens in place; a first body
    // starts where the entity is. Velocity is not carried over: EnableBody sets it to zero or to
    // the motor's.
    b2Vec2 position(0.0f, 0.0f);
    if (mBody != nullptr)
    {
        position = mBody->GetPosition();
        DestroyBody();
    }
    else if (GetEntity() != nullptr)
    {
        const zarn::Vector3& p = GetEntity()->GetCachedWorldPosition();
        if (std::isfinite(p.x) && std::isfinite(p.z))
            position.Set(p.x, p.z);
    }
    if (mShape == kNoShape)
        return;

    b2BodyDef definition;
    definition.type = b2_dynamicBody;
    definition.allowSleep = true;
    definition.awake = true;
    definition.bullet = false;
    definition.enabled = true;
    definition.gravityScale = 1.0f;
    // Fixed from the start: with rotation free, each fixture added recomputes the turning inertia about the
    // centre of mass, and for a long shape (a peer may send a size of 100,000) the float subtraction comes
    // out 0, which Box2D asserts against.
    definition.fixedRotation = true;
    definition.userData.pointer = reinterpret_cast<uintptr_t>(new PhysicsBodyData{1.0f, this, GetEntity()});
    mBody = mWorld->GetWorld().CreateBody(&definition);
    // Kept out of the world while it is assembled. UpdateBodyEnabled does nothing for a body
    // already enabled, so leaving it enabled would skip the filter and starting velocity that
    // EnableBody sets.
    mBody->SetEnabled(false);
    AddFixtures();
    for (b2Fixture* fixture = mBody->GetFixtureList(); fixture != nullptr; fixture = fixture->GetNext())
    {
        fixture->SetFriction(mFriction);
        fixture->SetRestitution(mRestitution);
    }
    // Has to follow the fixtures, since each one added makes Box2D recompute the mass from its
    // density.
    UpdateMassData();
    mBody->SetTransform(position, 0.0f);
    UpdateBodyEnabled();
}

// Mass and surface.

void cPhysicsComponent::UpdateMassData()
{
    if (mBody == nullptr)
        return;
    // Inside a step Box2D refuses any change of mass; the world applies it once the step is done.
    if (Locked())
    {
        mWorld->DeferMassUpdate(this);
        return;
    }
    if (mEffectiveMass < kMassEpsilon)
    {
        if (mBody->GetType() != b2_staticBody)
            mBody->SetType(b2_staticBody);
        return;
    }
    // The type comes before the mass: a switch to dynamic makes Box2D recompute the mass from the
    // fixtures, which would overwrite a value set earlier.
    if (mBody->GetType() != b2_dynamicBody)
        mBody->SetType(b2_dynamicBody);
    b2MassData data;
    // Read, change and write back, so that the centre of mass worked out from the fixtures is kept
    // and only the mass differs.
    mBody->GetMassData(&data);
    data.mass = mEffectiveMass;
    mBody->SetMassData(&data);
}

void cPhysicsComponent::ApplyMass()
{
    if (mBody != nullptr && mBody->IsEnabled())
    {
        const bool isStatic = mBody->GetType() == b2_staticBody;
        // True only when the new mass moves the body across the static and dynamic border; a
        // change from 2 to 5 goes straight to UpdateMassData below.
        if (isStatic != (mEffectiveMass == 0.0f))
        {
            // A body changes between static and dynamic only while out of the world.
            mBody->SetEnabled(false);
            UpdateMassData();
            if (mEnabled && IsEntityLive())
                EnableBody();
            return;
        }
    }
    UpdateMassData();
}

// mMass is the body's own mass and mEffectiveMass the one Box2D uses, which a contact may have
// raised. With 1 and 5, setting 3 changes only mMass, while setting 8 changes both. With 5 and 5,
// setting 2 lowers both. A mass of 0 drops the contact and makes the body static at once.
void cPhysicsComponent::SetMass(float mass)
{
    if (!std::isfinite(mass) && Refuse("SetMass"))
        return;
    if (mass == mMass)
        return;
    if (mass == 0.0f)
    {
        mContactStamp = 0;
        mMass = 0.0f;
        if (mEffectiveMass != 0.0f)
        {
            mEffectiveMass = 0.0f;
            ApplyMass();
        }
        return;
    }
    if ((mMass >= mEffectiveMass || mass > mEffectiveMass) && mass != mEffectiveMass)
    {
        mMass = mass;
        mEffectiveMass = mass;
        ApplyMass();
        return;
    }
    // A heavier mass taken from a contact stays until the contact ends.
    mMass = mass;
}

// Touching something without physics, or in an exempt group, counts as pressing against a wall and
// stamps the tick. Only a stamped body adopts a heavier neighbour's effective mass: at mass 1
// against a wall, pushed by 10, it weighs 10 until Update finds the stamp stale. Because effective
// masses are compared, the weight passes along a row of stamped bodies.
void cPhysicsComponent::OnContact(cEntity* other)
{
    if ((mCollisionGroup & kMassExemptGroups) != 0)
        return;
    const cPhysicsComponent* otherPhysics = other != nullptr ? other->GetPhysicsComponent() : nullptr;
    if (otherPhysics == nullptr || (otherPhysics->mCollisionGroup & kMassExemptGroups) != 0)
    {
        mContactStamp = GetCurrentTick();
        return;
    }
    if (mContactStamp != 0 && otherPhysics->mEffectiveMass > mEffectiveMass)
    {
        mEffectiveMass = otherPhysics->mEffectiveMass;
        if (mBody != nullptr)
            UpdateMassData();
    }
}

void cPhysicsComponent::SetFriction(float friction)
{
    if (!std::isfinite(friction) && Refuse("SetFriction"))
        return;
    if (friction == mFriction)
        return;
    // Stored as well as applied, because RebuildBody gives the stored friction and restitution to
    // the new fixtures.
    mFriction = friction;
    if (mBody != nullptr)
        for (b2Fixture* fixture = mBody->GetFixtureList(); fixture != nullptr; fixture = fixture->GetNext())
            fixture->SetFriction(friction);
}

void cPhysicsComponent::SetRestitution(float restitution)
{
    if (!std::isfinite(restitution) && Refuse("SetRestitution"))
        return;
    if (restitution == mRestitution)
        return;
    mRestitution = restitution;
    if (mBody != nullptr)
        for (b2Fixture* fixture = mBody->GetFixtureList(); fixture != nullptr; fixture = fixture->GetNext())
            fixture->SetRestitution(restitution);
}

void cPhysicsComponent::SetDamping(float damping)
{
    if (!std::isfinite(damping) && Refuse("SetDamping"))
        return;
    mDamping = damping;
    // The damping reaches the body only when no motor is active; with one, this sets the body's
    // damping to 0 and the stored value waits.
    ApplyMotorVelocity();
}

// Velocities.

void cPhysicsComponent::SetVelocity(const zarn::Vector3& v)
{
    if (!IsFinite(v) && Refuse("SetVelocity"))
        return;
    // Only a warning: the speed is not clamped, here or in SetMotorVelocity.
    if (LengthSquared(v) > kMaxSpeedSquared)
        SimLog(LogLevel_Normal, LogChannel_General, "Warning: Physics speed (%.2f) exceeds maximum of %.2f.",
               double(std::sqrt(LengthSquared(v))), double(kMaxSpeed));
    if (mBody != nullptr && mBody->GetType() != b2_staticBody)
        mBody->SetLinearVelocity({v.x, v.z});
    // With an active motor this replaces the velocity just set, so SetVelocity lasts only on a
    // body without one.
    ApplyMotorVelocity();
}

zarn::Vector3 cPhysicsComponent::GetVelocity() const
{
    if (mBody == nullptr)
        return {};
    const b2Vec2& v = mBody->GetLinearVelocity();
    return {v.x, 0.0f, v.y};
}

void cPhysicsComponent::SetMotorVelocity(const zarn::Vector3& v)
{
    if (!IsFinite(v) && Refuse("SetMotorVelocity"))
        return;
    if (LengthSquared(v) > kMaxSpeedSquared)
        SimLog(LogLevel_Normal, LogChannel_General, "Warning: Physics speed (%.2f) exeeds maximum of %.2f.",
               double(std::sqrt(LengthSquared(v))), double(kMaxSpeed));
    mMotorVelocity = v;
    ApplyMotorVelocity();
}

void cPhysicsComponent::ApplyMotorVelocity()
{
    if (mBody == nullptr || Locked())
        return;
    if (HasActiveMotor())
    {
        // The motor runs in the entity's own frame: turned (and scaled) with it.
        const zarn::Matrix4 m = GetEntity()->GetLocalTransform();
        const zarn::Vector3& v = mMotorVelocity;
        // Only the x and z rows of the matrix are used, as the body moves in that plane. The
        // motor's y still counts when the entity is tilted. Finite inputs can overflow in these
        // sums, hence the check before Box2D gets them.
        const float x = m[0] * v.x + m[1] * v.y + m[2] * v.z;
        const float z = m[8] * v.x + m[9] * v.y + m[10] * v.z;
        if (mBody->GetType() != b2_staticBody && std::isfinite(x) && std::isfinite(z))
            mBody->SetLinearVelocity({x, z});
        // Damping would slow the body below its motor speed between two applications.
        mBody->SetLinearDamping(0.0f);
    }
    else
    {
        mBody->SetLinearDamping(LinearDamping(mDamping));
    }
}

// A motor along x alone reports a signed speed, so -3 stays -3; with a y or z part the result is a
// length and never negative.
float cPhysicsComponent::GetMotorSpeed() const
{
    if (mMotorVelocity.y == 0.0f && mMotorVelocity.z == 0.0f)
        return mMotorVelocity.x;
    return std::sqrt(LengthSquared(mMotorVelocity));
}

void cPhysicsComponent::SetPaused(bool paused)
{
    if (paused == mPaused)
        return;
    // Set before SetVelocity, whose closing ApplyMotorVelocity asks HasActiveMotor: with the old
    // value it would start the motor again. Unpausing restarts the motor, but a velocity set by
    // other means is not brought back.
    mPaused = paused;
    if (paused)
        SetVelocity({0.0f, 0.0f, 0.0f});
    else
        ApplyMotorVelocity();
}

// Taking part in the world.

void cPhysicsComponent::SetEnabled(bool enabled)
{
    if (enabled == mEnabled)
        return;
    mEnabled = enabled;
    UpdateBodyEnabled();
}

void cPhysicsComponent::SetDontRemoveOnSleep(bool flag)
{
    if (flag == mDontRemoveOnSleep)
        return;
    mDontRemoveOnSleep = flag;
    UpdateBodyEnabled();
}

// Brings the body in or out of the world to match mEnabled and the entity's state. Callers that
// need a fresh entry disable the body first, since an enabled one that should be enabled is left
// alone.
void cPhysicsComponent::UpdateBodyEnabled()
{
    if (mBody == nullptr || Locked())
        return;
    if (!mEnabled || !IsEntityLive())
    {
        if (mBody->IsEnabled())
            mBody->SetEnabled(false);
        if (IsGrowing())
        {
            LeavePrePhysics();
            // A retired entity's body is done with; a disabled one is built at its full size, ready for when
            // it comes back.
            mCurrentSize = mEnabled ? 0.0f : mTargetSize;
            // The rebuild calls this method again. It ends there because the current size now
            // equals the target, so the growing branch is not entered twice.
            if (!mEnabled)
                RebuildBody();
        }
        if (mContactStamp != 0)
        {
            mContactStamp = 0;
            RestoreEffectiveMass();
        }
        return;
    }
    if (mBody->IsEnabled())
        return;
    if (mBody->GetType() != b2_staticBody)
        mBody->SetAwake(true);
    // A body of size 0 grows back from nothing; with nothing to grow toward it simply comes back.
    if (mCurrentSize != 0.0f || !(mTargetSize > 0.0f))
    {
        EnableBody();
        return;
    }
    // The nested rebuild has already enabled the new body. A target of 0.2 or less is reached by
    // this one step, and the component never joins the pass.
    GrowSize();
    if (IsGrowing())
        JoinPrePhysics();
}

// Bits must be in both masks, and pass-through narrows them further: 0x00FF with a local 0xFFFF
// gives 0x00FF, or 0x00E0 while passing through.
uint16_t cPhysicsComponent::GetEffectiveMask() const
{
    uint16_t mask = uint16_t(mLocalCollisionMask & mCollisionMask);
    if (mPassingThroughObjects)
        mask &= kPassThroughMask;
    return mask;
}

void cPhysicsComponent::ApplyFilter()
{
    b2Filter filter;
    filter.categoryBits = mCollisionGroup;
    filter.maskBits = GetEffectiveMask();
    // With index 0 Box2D decides by category and mask bits alone, and two fixtures collide only if
    // each one's mask accepts the other's category.
    filter.groupIndex = 0;
    for (b2Fixture* fixture = mBody->GetFixtureList(); fixture != nullptr; fixture = fixture->GetNext())
        fixture->SetFilterData(filter);
}

void cPhysicsComponent::EnableBody()
{
    mBody->SetEnabled(true);
    ApplyFilter();
    if (HasActiveMotor())
        ApplyMotorVelocity();
    else
        SetVelocity({0.0f, 0.0f, 0.0f});
}

// Taking the body out and back drops its contacts, so pairs are judged anew under the new filter.
// EnableBody also stops a body that has no active motor, which is why the mask setters come here
// only when the effective mask really changes.
void cPhysicsComponent::ReenableAfterFilterChange()
{
    if (mBody == nullptr || !mBody->IsEnabled() || Locked())
        return;
    mBody->SetEnabled(false);
    if (mEnabled && IsEntityLive())
        EnableBody();
}

// Collision filter.

void cPhysicsComponent::SetCollisionGroup(uint16_t group)
{
    if (group == mCollisionGroup)
        return;
    if (group > COLLISION_GROUP_MAX)
        ReportAssertFailure("group <= COLLISION_GROUP_MAX", __LINE__, __FILE__);
    mCollisionGroup = group;
    ReenableAfterFilterChange();
}

void cPhysicsComponent::SetCollisionMask(uint16_t mask)
{
    if (mask == mCollisionMask)
        return;
    if (mask > COLLISION_MASK_MAX)
        ReportAssertFailure("mask <= COLLISION_MASK_MAX", __LINE__, __FILE__);
    // Compares effective masks, not raw ones: while passing through objects, a change outside the
    // bits 0x00E0 leaves the body undisturbed.
    const uint16_t before = GetEffectiveMask();
    mCollisionMask = mask;
    if (GetEffectiveMask() != before)
        ReenableAfterFilterChange();
}

void cPhysicsComponent::SetLocalCollisionMask(uint16_t mask)
{
    if (mask == mLocalCollisionMask)
        return;
    const uint16_t before = GetEffectiveMask();
    mLocalCollisionMask = mask;
    if (GetEffectiveMask() != before)
        ReenableAfterFilterChange();
}

void cPhysicsComponent::SetPassThrough(bool passThrough)
{
    if (passThrough)
    {
        const uint16_t before = GetEffectiveMask();
        mPassingThroughObjects = true;
        // Nothing is left to push apart gradually, so the growth ends at full size. The rebuild
        // applies the narrower mask, and no separate re-enabling is needed.
        if (IsGrowing())
        {
            LeavePrePhysics();
            mCurrentSize = mTargetSize;
            RebuildBody();
        }
        else if (GetEffectiveMask() != before)
        {
            ReenableAfterFilterChange();
        }
        return;
    }
    if (!mPassingThroughObjects)
        return;
    // Cleared before the rebuild below so that the new body gets its full mask. A disabled body
    // needs nothing more, as EnableBody reads the mask when it returns.
    mPassingThroughObjects = false;
    if (mBody == nullptr || !mBody->IsEnabled())
        return;
    // Back among the others it grows from nothing, pushing what overlaps it apart over a few ticks.
    mCurrentSize = 0.0f;
    GrowSize();
    if (IsGrowing())
        JoinPrePhysics();
}

// Moves.

void cPhysicsComponent::Move(float dx, float dy, float dz)
{
    (void)dy;
    if (!(std::isfinite(dx) && std::isfinite(dz)) && Refuse("Move"))
        return;
    // -1 means no request is pending. Later calls add up, so two moves of 0.5 along x become one
    // of 1; dy is ignored.
    if (mMoveTick == -1)
    {
        mMoveRequest = {dx, 0.0f, dz};
    }
    else
    {
        mMoveRequest.x += dx;
        mMoveRequest.z += dz;
    }
    const uint32_t tick = GetCurrentTick();
    // Asks the simulation for the extra step in which PreWorldStep picks up this request; it
    // matches only if the ticks are equal.
    if (cSimulation* simulation = GetEntity() != nullptr ? GetEntity()->GetSimulation() : nullptr)
        simulation->SetExtraPhysicsStepTick(int32_t(tick));
    mMoveTick = int32_t(tick);
    if (mBody == nullptr || Locked())
        return;
    if (mBody->GetType() != b2_staticBody)
    {
        mBody->SetAwake(true);
    }
    else if (mBody->IsEnabled())
    {
        // Waking does nothing for a static body, so it leaves the world and comes back, which
        // makes Box2D look for its contacts again.
        mBody->SetEnabled(false);
        UpdateBodyEnabled();
    }
}

void cPhysicsComponent::MoveBy(const zarn::Vector3& delta)
{
    if (!IsFinite(delta) && Refuse("MoveBy"))
        return;
    // A delta of exactly 2 units is still a move. The height counts toward the length although
    // Move drops it. The jump starts from the entity's cached position and discards any pending
    // request.
    if (LengthSquared(delta) <= kMaxMoveBySquared)
        Move(delta.x, delta.y, delta.z);
    else if (GetEntity() != nullptr)
        SetBodyPosition(GetEntity()->GetCachedWorldPosition() + delta);
}

void cPhysicsComponent::MoveRelFacing(float distance)
{
    const cTransformComponent* transform = GetTransform();
    if (transform == nullptr)
        return;
    // Facing is in degrees: 0 moves along +x and 90 along -z.
    const float a = float(transform->GetFacingRotation()) * 3.1415927f / 180.0f;
    Move(std::cos(a) * distance, 0.0f, -std::sin(a) * distance);
}

void cPhysicsComponent::PreWorldStep(uint32_t tick)
{
    if (!(mMass > 0.0f && mBody != nullptr && mBody->IsEnabled()))
    {
        mMoveTick = -1;
        mMoveRequest = {};
        return;
    }
    const b2Vec2 saved = mBody->GetLinearVelocity();
    const bool isStatic = mBody->GetType() == b2_staticBody;
    if (mMoveTick == int32_t(tick))
    {
        // The request is covered in exactly one step. Requests that add up beyond a float's range stay put.
        const b2Vec2 velocity(mMoveRequest.x * kStepsPerSecond, mMoveRequest.z * kStepsPerSecond);
        // A request of 0.5 units becomes a speed of 30. Damping is switched off below so that the
        // step covers the whole distance.
        if (!isStatic && velocity.IsValid())
            mBody->SetLinearVelocity(velocity);
        mBody->SetLinearDamping(0.0f);
    }
    else if (!isStatic && (saved.x != 0.0f || saved.y != 0.0f))
    {
        // Everything else holds still during the move step.
        mBody->SetLinearVelocity({0.0f, 0.0f});
    }
    // From here until PostWorldStep this field holds the body's earlier velocity instead of a
    // request, so it may be overwritten only after the request has been used.
    mMoveRequest = {saved.x, 0.0f, saved.y};
}

void cPhysicsComponent::PostWorldStep(uint32_t tick)
{
    if (mMass > 0.0f && mBody != nullptr && mBody->IsEnabled())
    {
        const b2Vec2 saved(mMoveRequest.x, mMoveRequest.z);
        const bool isStatic = mBody->GetType() == b2_staticBody;
        // A motor gets its earlier velocity back. A moved body without a motor stops, so the move
        // leaves no momentum, and its damping returns. A body held still regains its velocity only
        // if the step left it at zero; one that was pushed keeps what the push gave it.
        if (HasActiveMotor())
        {
            if (!isStatic)
                mBody->SetLinearVelocity(saved);
        }
        else if (mMoveTick == int32_t(tick))
        {
            if (!isStatic)
                mBody->SetLinearVelocity({0.0f, 0.0f});
            mBody->SetLinearDamping(LinearDamping(mDamping));
        }
        else
        {
            const b2Vec2& now = mBody->GetLinearVelocity();
            if (now.x == 0.0f && now.y == 0.0f && (saved.x != 0.0f || saved.y != 0.0f) && !isStatic)
                mBody->SetLinearVelocity(saved);
        }
    }
    mMoveTick = -1;
    mMoveRequest = {};
}

// Placement.

void cPhysicsComponent::SyncFromBody(const zarn::Vector3& p)
{
    cTransformComponent* transform = GetTransform();
    if (transform == nullptr || GetEntity() == nullptr)
        return;
    // Without snapping, the transform keeps its own height and follows the body only in x and z.
    const zarn::Vector3 target = mSnapToGround ? p : zarn::Vector3(p.x, transform->GetCachedWorldPosition().y, p.z);
    const bool isStatic = mBody == nullptr || mBody->GetType() == b2_staticBody;
    // A change of up to 0.01 units is not written to the transform, and the body is put to sleep.
    if (LengthSquared(target - GetEntity()->GetCachedWorldPosition()) <= kSleepDistanceSquared)
    {
        if (!isStatic)
            mBody->SetAwake(false);
        return;
    }
    if (!isStatic)
        mBody->SetAwake(true);
    transform->SetWorldPosition(target.x, target.y, target.z);
}

void cPhysicsComponent::SetBodyPosition(const zarn::Vector3& p)
{
    if (!IsFinite(p) && Refuse("SetBodyPosition"))
        return;
    // Drops a pending move, which would otherwise be added on top of the new place.
    mMoveTick = -1;
    if (cTransformComponent* transform = GetTransform())
        transform->SetWorldPosition(p.x, p.y, p.z);
    if (mBody == nullptr || Locked())
        return;
    if (mBody->GetType() != b2_staticBody)
        mBody->SetAwake(true);
    mBody->SetTransform({p.x, p.z}, 0.0f);
    // Must follow SetTransform, because the rebuild takes its position from the old body. Growth
    // ends here at full size.
    if (IsGrowing())
    {
        LeavePrePhysics();
        mCurrentSize = mTargetSize;
        RebuildBody();
    }
    else if (mBody->GetType() == b2_staticBody && mBody->IsEnabled())
    {
        mBody->SetEnabled(false);
        UpdateBodyEnabled();
    }
}

void cPhysicsComponent::Teleport(const zarn::Vector3& p)
{
    cTransformComponent* transform = GetTransform();
    // The value is tested last, so a bad one is logged only for a local entity.
    if (GetEntity() == nullptr || !GetEntity()->IsLocal() || (!IsFinite(p) && Refuse("Teleport")))
        return;
    SetBodyPosition(p);
    if (transform != nullptr)
        transform->TeleportTo(p.x, p.y, p.z);
}

void cPhysicsComponent::SetPosition(const zarn::Vector3& p)
{
    cTransformComponent* transform = GetTransform();
    if (GetEntity() == nullptr || !GetEntity()->IsLocal() || (!IsFinite(p) && Refuse("SetPosition")))
        return;
    SetBodyPosition(p);
    if (transform != nullptr)
        transform->SetWorldPosition(p.x, p.y, p.z);
}

void cPhysicsComponent::SetHeight(float y)
{
    if (GetEntity() == nullptr || !GetEntity()->IsLocal() || (!std::isfinite(y) && Refuse("SetHeight")))
        return;
    // Keeps x and z from the cached position. Going through SetBodyPosition means that a change of
    // height also cancels a pending move and ends any growth.
    zarn::Vector3 p = GetEntity()->GetCachedWorldPosition();
    p.y = y;
    SetBodyPosition(p);
    if (cTransformComponent* transform = GetTransform())
        transform->SetWorldPosition(p.x, p.y, p.z);
}

bool cPhysicsComponent::IsPointInBody(float x, float, float z) const
{
    // The height is ignored, and a component without a body contains no point.
    return mBody != nullptr && PhysicsWorld::BodyContainsPoint(mBody, x, z);
}
