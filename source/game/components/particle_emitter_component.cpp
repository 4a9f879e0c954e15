/*
 * Runs a particle emitter: it turns frame time into simulation steps and spawns, ages, moves and
 * bounds the particles in them. Update and AdvanceTime only bank time; PostUpdate spends it in
 * steps of at most kMaxStep, each handed to Simulate with the emitter's place along its path.
 * Particle data lives in parallel arrays of one block, with the first mNumParticles slots in use.
 * Attaching picks world or interface rendering from the entity's transform, so the transform must
 * be there first. Changing the capacity, the reference frame or the ground projection drops the
 * live particles.
 */
#include "game/components/particle_emitter_component.h"

#include "game/components/follower_component.h"
#include "game/components/transform_component.h"
#include "game/render/camera.h"
#include "game/render/particle_emitter_node.h"
#include "game/render/scene_graph_node.h"
#include "mathlib/intersections.h"
#include "simlib/entity.h"
#include "simlib/entity_host.h"
#include "simlib/entity_manager.h"
#include "systemlib/profiler.h"
#include "util/logger.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <type_traits>

namespace
{

constexpr float kPi = 3.14159265f;

// An undefined value fails both comparisons and comes back unchanged.
float Clamp01(float value)
{
    return value < 0.0f ? 0.0f : (value > 1.0f ? 1.0f : value);
}

// The transposed rotation of the active camera's view: camera-aligned offsets become world directions.
zarn::Matrix4 CameraBillboard(IEntityHost* host)
{
    zarn::Matrix4 billboard;
    cCamera* camera = host != nullptr ? host->GetActiveCamera() : nullptr;
    // Without a host or camera the default matrix is returned, so callers need no check of their
    // own.
    if (camera == nullptr)
        return billboard;
    const zarn::Matrix4& view = camera->GetViewMatrix();
    // Swapping row and column inverts a pure rotation: billboard[1] takes view[4]. Elements 3, 7
    // and 11, the translation, are left alone because the result turns directions, not points.
    for (int row = 0; row < 3; ++row)
        for (int column = 0; column < 3; ++column)
            billboard[row * 4 + column] = view[column * 4 + row];
    return billboard;
}

} // namespace

void ParticleStore::Allocate(uint32_t capacity)
{
    // Each array starts on a line, and five lines further round a 4 KiB page than the one before it. Arrays one
    // after another would start at the same place in their pages when their size is a multiple of a page (a full
    // emitter's), and a pass over them, loading particle i + 4 of one array just after it stored particle i of the
    // next, would then have the processor take each load for one of those stores until it checked the whole address.
    constexpr size_t kLine = 64;
    constexpr size_t kStagger = 5 * kLine;
    // Rounded up to whole lines, then staggered: 1000 floats take 4000 bytes, round to 4032 and
    // reserve 4352. The stride stays a multiple of 64, so aligning the first array aligns them
    // all.
    const size_t floats = (size_t(capacity) * sizeof(float) + kLine - 1) / kLine * kLine + kStagger;
    const size_t pairs = (size_t(capacity) * sizeof(zarn::Vector2) + kLine - 1) / kLine * kLine + kStagger;
    // Must equal the number of place calls below that use floats; an array added there and not
    // counted here would run past the block.
    constexpr size_t kFloatArrays = 12;
    mBlock = std::make_unique<std::byte[]>(kFloatArrays * floats + pairs + kLine);
    // Skips to the next line boundary: an address 16 bytes past one moves on by 48, an aligned one
    // by 0. The extra kLine in the allocation pays for this.
    std::byte* at = mBlock.get() + (kLine - reinterpret_cast<uintptr_t>(mBlock.get()) % kLine) % kLine;
    const auto place = [&at](auto& array, size_t bytes) {
        array.mData = reinterpret_cast<std::remove_reference_t<decltype(array[0])>*>(at);
        at += bytes;
    };
    mCapacity = capacity;
    place(mAge, floats);
    place(mFriction, floats);
    place(mPosition.mX, floats);
    place(mPosition.mY, floats);
    place(mPosition.mZ, floats);
    place(mVelocity.mX, floats);
    place(mVelocity.mY, floats);
    place(mVelocity.mZ, floats);
    place(mSize, pairs);
    place(mRotation, floats);
    place(mRotationSpeed, floats);
    place(mLifetimeLeft, floats);
    place(mLifetime, floats);
}

// Copies one particle over another, field by field. A new per-particle array has to be added here
// too, or the slot would keep the value of the particle it replaced.
void ParticleStore::Move(uint32_t to, uint32_t from)
{
    mAge[to] = mAge[from];
    mFriction[to] = mFriction[from];
    mPosition.Set(to, mPosition.Get(from));
    mVelocity.Set(to, mVelocity.Get(from));
    mSize[to] = mSize[from];
    mRotation[to] = mRotation[from];
    mRotationSpeed[to] = mRotationSpeed[from];
    mLifetimeLeft[to] = mLifetimeLeft[from];
    mLifetime[to] = mLifetime[from];
}

cParticleEmitterComponent::cParticleEmitterComponent()
{
    // An inside-out box, so that growing it by minimum and maximum takes the first point as both
    // corners.
    mBounds.min = {FLT_MAX, FLT_MAX, FLT_MAX};
    mBounds.max = {-FLT_MAX, -FLT_MAX, -FLT_MAX};
}

cParticleEmitterComponent::~cParticleEmitterComponent()
{
    cEntity* entity = GetEntity();
    // Another provider may have replaced this one since; only our own registration is withdrawn,
    // so that the entity is not left pointing at a destroyed emitter.
    if (entity != nullptr && entity->GetBoundsProvider() == this)
        entity->SetBoundsProvider(nullptr);
}

void cParticleEmitterComponent::OnAddedToEntity()
{
    cEntity* entity = GetEntity();
    IEntityHost* host = entity->GetManager() != nullptr ? entity->GetManager()->GetHost() : nullptr;
    mNode = std::make_unique<ParticleEmitterNode>(host != nullptr ? host->GetGame() : nullptr, this);
    // The choice is made once, here. The stage set with it also tells Simulate whether to align
    // particles to the camera.
    if (entity->GetTransformComponent() != nullptr)
    {
        entity->CreateWorldNode();
        if (SceneGraphNode* parent = entity->GetWorldNode())
            parent->AddChild(mNode.get(), -1);
        mNode->mRenderStage = 5;
    }
    else
    {
        entity->CreateUINode();
        if (SceneGraphNode* parent = entity->GetUINode())
            parent->AddChild(mNode.get(), -1);
        mNode->mRenderStage = SceneGraphNode::kUIRenderStage;
    }
    entity->SetBoundsProvider(this);
    if (cFollowerComponent* follower = entity->GetFollowerComponent())
        follower->SetParticleEmitter(this);
    // Marks that there is no previous position, so the first step does not spread particles along
    // a line from some stale place.
    mLastEmitterPosition = {kNoPosition, kNoPosition, kNoPosition};
}

void cParticleEmitterComponent::Update(float dt)
{
    // Time is banked in whole frames of mFrameRate and the rest carried over. At a rate of 30, a
    // dt of 0.05 is 1.5 frames: one frame, about 0.033, is banked and about 0.017 waits for the
    // next tick.
    const float x = dt * mDeltaTimeMultiplier + mTimeRemainder;
    const float quantised = std::trunc(mFrameRate * x) / mFrameRate;
    mTimeRemainder = x - quantised;
    mPendingTime += quantised;
    // Time above the cap is dropped, which bounds the steps PostUpdate has to run after a long
    // stall.
    if (mPendingTime > kMaxPendingTime)
        mPendingTime = kMaxPendingTime;
    // An infinite step leaves an undefined remainder that would freeze the emitter for good.
    if (!std::isfinite(mTimeRemainder))
        mTimeRemainder = 0.0f;
}

void cParticleEmitterComponent::AdvanceTime(float dt)
{
    // Unlike Update, this applies neither the multiplier nor the rounding to frames. The carried
    // remainder is spent here and cleared, so that it is not counted twice.
    mPendingTime += dt + mTimeRemainder;
    mTimeRemainder = 0.0f;
    if (mPendingTime > kMaxPendingTime)
        mPendingTime = kMaxPendingTime;
}

zarn::Matrix4 cParticleEmitterComponent::NodeWorldMatrix() const
{
    zarn::Matrix4 world;
    // Folds in each local transform from the emitter's node up to the root. The matrix is operand
    // and result at once, so Multiply has to allow that.
    for (const SceneGraphNode* node = mNode.get(); node != nullptr; node = node->GetParent())
        zarn::Matrix4::Multiply(world, node->GetLocalTransform(), world);
    return world;
}

void cParticleEmitterComponent::PostUpdate()
{
    const zarn::Matrix4 world = NodeWorldMatrix();
    zarn::Vector3 current;
    // Elements 3, 7 and 11 are the translation. Ground projection swaps the second and third
    // coordinates; in the local frame the emitter stays at the default position and its movement
    // is left to the node.
    if (!mLocalReferenceFrame)
        current = mGroundProjected ? zarn::Vector3{world[3], world[11], world[7]}
                                   : zarn::Vector3{world[3], world[7], world[11]};
    const bool noLast = mLastEmitterPosition.x == kNoPosition;
    // Spawning is spread over the path since the last step. If the pending time splits into three
    // equal steps, they run at 1/3, 2/3 and the end of the way from start to current.
    const zarn::Vector3 start = (noLast || mLocalReferenceFrame) ? current : mLastEmitterPosition;
    const float pendingAtEntry = mPendingTime;
    float sum = 0.0f;
    bool stepped = false;
    while (mPendingTime > 0.0f)
    {
        const float step = std::min(mPendingTime, kMaxStep);
        sum += step;
        zarn::Vector3 position = current;
        if (!mLocalReferenceFrame)
            position = start + (current - start) * Clamp01(sum / pendingAtEntry);
        Simulate(step, position);
        // Follows Simulate because Spawn receives mLastEmitterPosition as the step's starting
        // point. The last step equals the time left exactly, so the subtraction reaches zero and
        // the loop ends.
        mPendingTime -= step;
        if (!mLocalReferenceFrame)
            mLastEmitterPosition = position;
        stepped = true;
    }
    // Rounding in the fraction may stop just short of the end, so the exact position is stored. A
    // tick without a step keeps the old one, and the next step then covers the whole distance.
    if (!mLocalReferenceFrame && stepped)
        mLastEmitterPosition = current;
}

void cParticleEmitterComponent::Simulate(float dt, const zarn::Vector3& emitterPosition)
{
    mEmitterTime += dt;
    // A loop folds the time back into its period and rearms the burst: with a period of 2, a time
    // of 2.3 becomes 0.3.
    if (mEmissionLoop)
    {
        if (mEmitterTime > mEmissionLoopPeriod)
            mBurstFired = 0;
        mEmitterTime = std::fmod(mEmitterTime, mEmissionLoopPeriod);
    }

    float rate = mEmissionRate;
    // The curve scales the rate and is read at a fraction of the loop period: 0.5 seconds into a
    // period of 2 reads it at 0.25.
    if (mEmissionRateCurve != nullptr && mEmissionRateCurve->mCount > 0)
        rate *= mEmissionRateCurve->Evaluate(mEmitterTime / mEmissionLoopPeriod);
    // A negative (or undefined) rate emits nothing rather than wrapping into a huge unsigned count.
    if (!(rate > 0.0f))
        rate = 0.0f;

    const uint32_t available = mMaxParticles - mNumParticles;
    // Fractions of a particle carry over: a rate of 30 over 0.05 gives 1.5, so one spawns and 0.5
    // is kept for the next step. Particles that find no room stay owed as well: 5.2 with two free
    // slots leaves 3.2.
    const float accumulated = rate * dt + mAccumulator;
    const float whole = std::floor(accumulated);
    uint32_t count = 0;
    // Compared as floats before the conversion, since a value too large for uint32_t has no
    // defined result.
    if (whole >= float(available))
        count = available;
    else if (whole > 0.0f)
        count = uint32_t(whole);
    mAccumulator = accumulated - float(count);

    // The burst comes on top of the steady rate and outside the accumulator. It counts as fired
    // even when cut short: with 10 free slots, 3 steady and 20 burst particles give 10, and the
    // other burst particles are not made up later.
    if (mBurstCount > 0 && mBurstFired < mBurstCount && mEmitterTime >= mBurstTime)
    {
        count += uint32_t(mBurstCount);
        mBurstFired = mBurstCount;
        count = std::min(available, count);
    }

    IEntityHost* host =
        GetEntity() != nullptr && GetEntity()->GetManager() != nullptr ? GetEntity()->GetManager()->GetHost() : nullptr;
    const bool uiStage = mNode != nullptr && mNode->mRenderStage == SceneGraphNode::kUIRenderStage;
    // Interface emitters and those with mBounce at zero or above keep the default axes; the others
    // are laid out facing the camera.
    const zarn::Matrix4 billboard = (uiStage || mBounce >= 0.0f) ? zarn::Matrix4() : CameraBillboard(host);

    const zarn::Matrix4 world = NodeWorldMatrix();
    // The lengths of the first two rows without their translation. Under a uniform scale of 2 both
    // are 2, however the node is turned.
    const float sx = std::sqrt(world[0] * world[0] + world[1] * world[1] + world[2] * world[2]);
    const float sy = std::sqrt(world[4] * world[4] + world[5] * world[5] + world[6] * world[6]);

    if (count > 0)
    {
        ZARN_PROFILE_SCOPE("CREATE");
        // The sign is refreshed only in steps that spawn, ahead of Spawn; in other steps gravity
        // below goes on using the last one.
        UpdateFacingSign();
        Spawn(count, dt, billboard, sx, sy, mLastEmitterPosition, emitterPosition);
    }

    // New particles are already in the store, so they go through this step's ageing and motion
    // too. Compacting before StepAndBound keeps removed particles out of the motion and the
    // bounds.
    if (AgeParticles(dt) > 0)
        Compact();

    // The change of velocity in this step: a gravity of -1 with sign 1 and a dt of 0.02 gives
    // -0.2. A mirrored emitter has its sideways gravity mirrored as well.
    const zarn::Vector3 gravityStep{mGravity.x * mFacingSign.x * 10.0f * dt, mGravity.y * mFacingSign.y * 10.0f * dt,
                                    mGravity.z * mFacingSign.z * 10.0f * dt};
    StepAndBound(dt, billboard, gravityStep);
}

void cParticleEmitterComponent::UpdateFacingSign()
{
    cEntity* entity = GetEntity();
    if (entity == nullptr || entity->GetTransformComponent() == nullptr)
    {
        mFacingSign.x = 1.0f;
        return;
    }
    // Stands when no source below supplies a facing, and gives the sign 1.
    int32_t facing = 8;
    cFollowerComponent* follower = entity->GetFollowerComponent();
    // Sources in rising priority: mSpawnFacing or the grandparent's facing, if mUseEntityFacing is
    // set, then the leader of the follower, which is the entity's own or else its parent's. A
    // leader with a transform overrides the rest.
    if (follower == nullptr)
    {
        cEntity* parent = entity->GetParent();
        if (parent == nullptr)
        {
            mFacingSign.x = 1.0f;
            return;
        }
        if (mUseEntityFacing)
        {
            cEntity* grandparent = parent->GetParent();
            if (grandparent == nullptr)
                facing = mSpawnFacing;
            else if (cTransformComponent* transform = grandparent->GetTransformComponent())
                facing = transform->GetFacing();
        }
        follower = parent->GetFollowerComponent();
    }
    if (follower != nullptr)
    {
        cEntity* leader = follower->GetLeader();
        if (leader != nullptr && leader->GetTransformComponent() != nullptr)
            facing = leader->GetTransformComponent()->GetFacing();
    }
    // Only the x sign is chosen here. Facings not listed, such as 1 and 3, leave the earlier sign,
    // so a turn through them does not flip the emitter.
    switch (facing)
    {
    case 0:
    case 4:
    case 6:
    case 8:
        mFacingSign.x = 1.0f;
        break;
    case 2:
    case 5:
    case 7:
        mFacingSign.x = -1.0f;
        break;
    default:
        break;
    }
}

void cParticleEmitterComponent::SetMaxParticles(uint32_t num)
{
    if (num > MAX_PARTICLES)
    {
        ReportAssertFailure("num <= MAX_PARTICLES", __LINE__, __FILE__);
        num = MAX_PARTICLES;
    }
    // At least one slot is kept, so a request for 0 allocates 1. Asking for the present capacity
    // returns early and spares the live particles.
    const uint32_t n = std::max(num, 1u);
    if (n == mMaxParticles)
        return;
    mMaxParticles = n;
    // The new block holds none of the old particles, so the count must go to zero with it.
    mNumParticles = 0;
    mStore.Allocate(n);
}

void cParticleEmitterComponent::Reset()
{
    mEmitterTime = 0.0f;
    mNumParticles = 0;
    mBurstFired = 0;
    mAccumulator = 0.0f;
    mTimeRemainder = 0.0f;
    mPendingTime = 0.0f;
    // A positive offset counts up from the low angle and a negative one down from the high angle:
    // on an arc from 0 to 90 degrees, 30 starts at 30 and -30 at 60.
    mArcCurrentAngle = mArcStartOffset + (mArcStartOffset >= 0.0f ? mArcLowAngle : mArcHighAngle);
    mLastEmitterPosition = {kNoPosition, kNoPosition, kNoPosition};
}

void cParticleEmitterComponent::SetSpawnPoint(const zarn::Vector3& point)
{
    mSpawnPoint = point;
    // The box shrinks to the point, so code that reads the box or its extent agrees with the
    // point.
    mBoxMin = point;
    mBoxMax = point;
    mSpawnExtent = {};
    mRandomPlacementInBox = false;
}

void cParticleEmitterComponent::SetSpawnAABB(const zarn::Vector3& minimum, const zarn::Vector3& maximum)
{
    // The spawn point becomes the minimum corner and the extent reaches from there: -1 to 2 gives
    // 3. The corners are not sorted, so swapped ones give a negative extent.
    mSpawnPoint = minimum;
    mBoxMin = minimum;
    mBoxMax = maximum;
    mSpawnExtent = maximum - minimum;
    mRandomPlacementInBox = true;
}

void cParticleEmitterComponent::SetSpawnGrid(bool on, int32_t countY, int32_t countX)
{
    mSpawnOnGrid = on;
    if (!on)
        return;
    // The Y count comes first in the arguments. Cached points are dropped only for new counts, so
    // switching the grid off and on again keeps them.
    if (countY != mGridCountY || countX != mGridCountX)
    {
        mGridCountY = countY;
        mGridCountX = countX;
        mSpawnPoints.clear();
    }
}

void cParticleEmitterComponent::SetSpawnArc(float speedDegrees, float offsetDegrees, float a, float b,
                                            float tangentialFactor)
{
    const float toRadians = kPi / 180.0f;
    const float speed = std::clamp(speedDegrees, -1440.0f, 1440.0f) * toRadians;
    a = std::clamp(a, -360.0f, 360.0f);
    b = std::clamp(b, -360.0f, 360.0f);
    // The two ends may come in either order. For 90 and 0 the span is 90, so an offset of 60 is
    // cut to 45, half the span.
    const float low = std::min(a, b);
    const float high = std::max(a, b);
    const float span = std::min(high - low, 360.0f);
    const float offset = std::clamp(std::clamp(offsetDegrees, -180.0f, 180.0f), -span * 0.5f, span * 0.5f) * toRadians;

    mArcLowAngle = low * toRadians;
    mArcHighAngle = high * toRadians;
    mArcRandomAngle = true;

    // Repeating a call with the same values leaves the cached points and the running angle alone.
    // The angle restarts only with a new offset, so changing the speed does not make it jump.
    bool changed = false;
    if (mArcAngularSpeed != speed)
    {
        mArcAngularSpeed = speed;
        changed = true;
    }
    if (mArcStartOffset != offset)
    {
        mArcStartOffset = offset;
        changed = true;
        mArcCurrentAngle = offset + (offset > 0.0f ? mArcLowAngle : mArcHighAngle);
    }
    if (mArcTangentialFactor != tangentialFactor)
    {
        mArcTangentialFactor = tangentialFactor;
        mSpawnPoints.clear();
        mArcVelocities.clear();
    }
    else if (changed)
    {
        mSpawnPoints.clear();
        mArcVelocities.clear();
    }
}

bool cParticleEmitterComponent::IsDone(bool loopingCurveCounts) const
{
    // A positive rate means more may come, even if its curve is at zero now.
    if (mEmissionRate > 0.0f)
        return false;
    const bool keyedCurve = mEmissionRateCurve != nullptr && mEmissionRateCurve->mCount > 0;
    // A keyed curve also counts as unfinished, unless the caller passes true and the emitter loops
    // with its time inside the period.
    if (keyedCurve && !(loopingCurveCounts && mEmissionLoop && mEmitterTime <= mEmissionLoopPeriod))
        return false;
    if (mBurstCount != 0 && mBurstFired < mBurstCount)
        return false;
    // With nothing left to emit, the emitter is done once its last particle has gone.
    return mNumParticles == 0;
}

Curve& cParticleEmitterComponent::ScaleCurve()
{
    if (mScaleCurve == nullptr)
    {
        mScaleCurve = std::make_unique<Curve>();
        // The first value is 1, a neutral factor, so creating the curve does not by itself shrink
        // the particles to nothing.
        mScaleCurve->mValues[0] = 1.0f;
    }
    return *mScaleCurve;
}

ColorCurve& cParticleEmitterComponent::ColourCurve()
{
    if (mColourCurve == nullptr)
        mColourCurve = std::make_unique<ColorCurve>();
    return *mColourCurve;
}

Curve& cParticleEmitterComponent::AspectOverVelocityCurve()
{
    if (mAspectOverVelocityCurve == nullptr)
    {
        mAspectOverVelocityCurve = std::make_unique<Curve>();
        mAspectOverVelocityCurve->mValues[0] = 1.0f;
    }
    return *mAspectOverVelocityCurve;
}

Curve& cParticleEmitterComponent::EmissionRateCurve()
{
    if (mEmissionRateCurve == nullptr)
    {
        mEmissionRateCurve = std::make_unique<Curve>();
        // Simulate and IsDone pass over this curve while its mCount is 0, so asking for it does
        // not yet change the emission.
        mEmissionRateCurve->mValues[0] = 1.0f;
    }
    return *mEmissionRateCurve;
}

void cParticleEmitterComponent::SetUseLocalReferenceFrame(bool on)
{
    if (on == mLocalReferenceFrame)
        return;
    // Live particles and the last position were recorded in the old frame and would be misplaced
    // in the new one.
    Reset();
    mLocalReferenceFrame = on;
}

void cParticleEmitterComponent::SetGroundProjected(bool on)
{
    if (on == mGroundProjected)
        return;
    // The stored last position has its second and third coordinates in the old order, so it cannot
    // serve as the start of the next path.
    Reset();
    mGroundProjected = on;
}

bool cParticleEmitterComponent::RayTest(bool worldRay, const zarn::Vector2& point, zarn::Vector3& hit)
{
    cEntity* entity = GetEntity();
    // Interface emitters are tested along z: a point (40, 25) becomes a ray from (40, 25, -100)
    // towards positive z.
    zarn::Vector3 origin{point.x, point.y, -100.0f};
    zarn::Vector3 direction{0.0f, 0.0f, 1.0f};
    if (entity != nullptr && entity->GetTransformComponent() != nullptr)
    {
        IEntityHost* host = entity->GetManager() != nullptr ? entity->GetManager()->GetHost() : nullptr;
        cCamera* camera = host != nullptr ? host->GetActiveCamera() : nullptr;
        // An emitter with a transform answers only world queries, through the camera, and one
        // without only interface queries. A mismatch returns false and leaves hit untouched.
        if (!worldRay || camera == nullptr)
            return false;
        camera->ScreenToWorldRay(point, origin, direction);
    }
    else if (worldRay)
    {
        return false;
    }
    return zarn::RayIntersectsAABB(origin, direction, mBounds, hit);
}

bool cParticleEmitterComponent::HitTest(bool worldQuery, const zarn::Vector2& point, zarn::Vector3& hit)
{
    // The test is against the box around the particles, so a point in a gap between them still
    // counts.
    return RayTest(worldQuery, point, hit);
}

void cParticleEmitterComponent::GetBounds(zarn::AABB& out, int32_t, int32_t)
{
    out = mBounds;
}
