#pragma once
// The ParticleEmitter component: one emitter's particles simulated on the CPU. Time from the update is
// quantised to the emitter's own frame rate and simulated in the post-update in steps of at most 1/60 s:
// emission from a rate, a rate curve over the loop and a burst, spawning in a box, on a grid or on an arc,
// ageing, in-order compaction, motion with friction, gravity and an optional bouncing ground, and the box of
// the live particles. Its render node reads the particle arrays and the drawing settings directly.

#include "game/components/entity_bounds_provider.h"
#include "mathlib/aabb.h"
#include "mathlib/matrix4.h"
#include "mathlib/vector.h"
#include "simlib/component.h"
#include "simlib/curve.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

class ParticleEmitterNode;

// The most particles one emitter holds; it also sizes the index buffer all particle nodes share.
constexpr uint32_t MAX_PARTICLES = 4096;

// A setting drawn per particle: with random off only the minimum counts, with it on a value between the two.
template <class T> struct ParticleRange
{
    T mMin{};
    T mMax{};
    bool mRandom = false;
};

// One attribute of every particle: a view of its part of the store's block.
template <class T> class ParticleArray
{
public:
    T* get() const { return mData; }
    T& operator[](size_t index) const { return mData[index]; }

private:
    friend struct ParticleStore;
    T* mData = nullptr;
};

// A vector per particle, kept as one array per axis: the passes over every particle then work on whole vector
// registers of one axis at a time.
struct ParticleVectors
{
    zarn::Vector3 Get(uint32_t index) const { return {mX[index], mY[index], mZ[index]}; }
    void Set(uint32_t index, const zarn::Vector3& value)
    {
        mX[index] = value.x;
        mY[index] = value.y;
        mZ[index] = value.z;
    }

    ParticleArray<float> mX;
    ParticleArray<float> mY;
    ParticleArray<float> mZ;
};

// Live particles in parallel arrays at the lowest indices, in order of birth; every array holds capacity, all of
// them in one zeroed block.
struct ParticleStore
{
    void Allocate(uint32_t capacity);
    // Every attribute of particle from copied to particle to.
    void Move(uint32_t to, uint32_t from);

    uint32_t mCapacity = 0;
    ParticleArray<float> mAge;
    ParticleArray<float> mFriction;
    ParticleVectors mPosition;
    ParticleVectors mVelocity;
    // Width (negative when spawned mirrored) and height.
    ParticleArray<zarn::Vector2> mSize;
    ParticleArray<float> mRotation;
    ParticleArray<float> mRotationSpeed;
    ParticleArray<float> mLifetimeLeft;
    ParticleArray<float> mLifetime;

private:
    std::unique_ptr<std::byte[]> mBlock;
};

class cParticleEmitterComponent : public cComponent, public IEntityBoundsProvider
{
public:
    ZARN_COMPONENT_TYPE("ParticleEmitter", 0xE7781BC8u)

    // What the last emitter position holds while there is none.
    static constexpr float kNoPosition = 1e9f;
    static constexpr float kMaxStep = 1.0f / 60.0f;
    // The most simulation time one post-update works through. A huge step or time multiplier from a script
    // would otherwise make millions of sub-steps in one tick; what is over is dropped.
    static constexpr float kMaxPendingTime = 1.0f;

    cParticleEmitterComponent();
    ~cParticleEmitterComponent() override;

    // cComponent.
    void Update(float dt) override;
    void PostUpdate() override;
    void OnAddedToEntity() override;

    // IEntityBoundsProvider: the box of the live particles and the ray test against it.
    bool HitTest(bool worldQuery, const zarn::Vector2& point, zarn::Vector3& hit) override;
    void GetBounds(zarn::AABB& out, int32_t a, int32_t b) override;
    bool RayTest(bool worldRay, const zarn::Vector2& point, zarn::Vector3& hit);
    const zarn::AABB& GetBounds() const { return mBounds; }

    // Whether the passes over the particles take AVX's instructions where the processor has them (by default
    // they do); the particles come out the same either way.
    static void SetAvxStepsAllowed(bool allowed);
    static bool HasAvxSteps();

    // Clamped to 1..MAX_PARTICLES; a new capacity drops every particle.
    void SetMaxParticles(uint32_t num);
    void AdvanceTime(float dt);
    void Reset();
    void SetFollowSymbolHidden(bool hidden) { mFollowSymbolHidden = hidden; }
    bool IsFollowSymbolHidden() const { return mFollowSymbolHidden; }
    void SetSpawnAABB(const zarn::Vector3& minimum, const zarn::Vector3& maximum);
    void SetSpawnPoint(const zarn::Vector3& point);
    // Counts already clamped to 1..50; new counts empty the spawn points.
    void SetSpawnGrid(bool on, int32_t countY, int32_t countX);
    // Degrees (the tangential factor aside), clamped as scripts may pass anything.
    void SetSpawnArc(float speedDegrees, float offsetDegrees, float a, float b, float tangentialFactor);
    bool IsDone(bool loopingCurveCounts) const;
    // The curves, made empty on first use; a curve without keys has no effect.
    Curve& ScaleCurve();
    ColorCurve& ColourCurve();
    Curve& AspectOverVelocityCurve();
    Curve& EmissionRateCurve();
    void SetUseLocalReferenceFrame(bool on);
    void SetGroundProjected(bool on);

    ParticleEmitterNode* GetNode() const { return mNode.get(); }
    const ParticleStore& GetStore() const { return mStore; }
    uint32_t GetNumParticles() const { return mNumParticles; }
    uint32_t GetMaxParticles() const { return mMaxParticles; }
    float GetAccumulator() const { return mAccumulator; }
    float GetPendingTime() const { return mPendingTime; }
    float GetEmitterTime() const { return mEmitterTime; }
    const std::vector<std::pair<float, float>>& GetSpawnPoints() const { return mSpawnPoints; }
    const std::vector<std::pair<float, float>>& GetArcVelocities() const { return mArcVelocities; }
    const Curve* GetScaleCurve() const { return mScaleCurve.get(); }
    const ColorCurve* GetColourCurve() const { return mColourCurve.get(); }
    const Curve* GetAspectOverVelocityCurve() const { return mAspectOverVelocityCurve.get(); }
    const Curve* GetEmissionRateCurve() const { return mEmissionRateCurve.get(); }
    float GetArcCurrentAngle() const { return mArcCurrentAngle; }
    float GetArcAngularSpeed() const { return mArcAngularSpeed; }
    float GetArcLowAngle() const { return mArcLowAngle; }
    float GetArcHighAngle() const { return mArcHighAngle; }
    float GetArcStartOffset() const { return mArcStartOffset; }
    int32_t GetGridCountX() const { return mGridCountX; }
    int32_t GetGridCountY() const { return mGridCountY; }
    bool IsSpawnOnGrid() const { return mSpawnOnGrid; }
    bool UsesLocalReferenceFrame() const { return mLocalReferenceFrame; }
    bool IsGroundProjected() const { return mGroundProjected; }
    const zarn::Vector3& GetFacingSign() const { return mFacingSign; }

    // Settings the Lua class and the render node read and write as they stand.
    bool mUseEntityFacing = false;
    int32_t mSpawnFacing = 8;
    zarn::Vector3 mSpawnPoint;
    zarn::Vector3 mSpawnExtent;
    float mPositionRandomness = 0.0f;
    float mAlignDirectionAmount = 0.0f;
    zarn::Vector3 mBoxMin;
    zarn::Vector3 mBoxMax;
    bool mRandomPlacementInBox = false;
    int32_t mLevelOfDetail = 255;
    float mEmissionRate = 0.0f;
    ParticleRange<zarn::Vector3> mSpawnVelocity;
    ParticleRange<float> mSpawnSize{1.0f, 1.0f, false};
    ParticleRange<float> mSpawnRotation;
    ParticleRange<float> mSpawnRotationSpeed;
    ParticleRange<float> mSpawnLifetime;
    ParticleRange<float> mSpawnAspect{1.0f, 1.0f, false};
    float mSpawnColour[2][4] = {{1.0f, 1.0f, 1.0f, 1.0f}, {1.0f, 1.0f, 1.0f, 1.0f}};
    bool mSpawnColourRandom = false;
    int32_t mSpawnPositionMode = 0;
    int32_t mSpawnShape = 0;
    float mArcTangentialFactor = 0.0f;
    float mScaleMin = 0.0f;
    float mScaleMax = 1.0f;
    float mScaleMultiplier = 1.0f;
    float mAspectOverVelocityMin = 0.0f;
    float mAspectOverVelocityMax = 1.0f;
    float mAspectOverVelocitySpeedMax = 10.0f;
    float mAspectOverVelocityRotationFactor = 1.0f;
    float mDeltaTimeMultiplier = 1.0f;
    float mWorldEmitterRotation = 0.0f;
    float mFrictionFirst = 0.0f;
    float mFrictionSecond = 0.0f;
    float mEmissionLoopPeriod = 5.0f;
    bool mEmissionLoop = true;
    float mVelocityInherit = 0.0f;
    zarn::Vector3 mEmitterVelocity;
    zarn::Vector3 mGravity;
    // Negative: particles do not collide with the ground.
    float mBounce = -1.0f;
    float mGroundHeight = 0.0f;
    int32_t mBurstCount = 0;
    float mBurstTime = 0.0f;
    int32_t mBurstFired = 0;
    float mFrameRate = 30.0f;

private:
    // One step of at most 1/60 s with the emitter at the given position.
    void Simulate(float dt, const zarn::Vector3& emitterPosition);
    void UpdateFacingSign();
    void Spawn(uint32_t count, float dt, const zarn::Matrix4& billboard, float sx, float sy,
               const zarn::Vector3& previousPosition, const zarn::Vector3& currentPosition);
    // Spin, friction, gravity and the ground for particles first..end-1.
    void StepParticles(float dt, uint32_t first, uint32_t end, const zarn::Matrix4& billboard,
                       const zarn::Vector3& gravityStep);
    // The same for every live particle, then the box of the live particles, made as the step moves them.
    void StepAndBound(float dt, const zarn::Matrix4& billboard, const zarn::Vector3& gravityStep);
    // Ages every live particle by dt; answers how many have run out of lifetime.
    uint32_t AgeParticles(float dt);
    void FillGrid();
    void FillArcRing(uint32_t points, float dt);
    void Compact();
    zarn::Matrix4 NodeWorldMatrix() const;

    std::unique_ptr<ParticleEmitterNode> mNode;
    float mEmitterTime = 0.0f;
    uint32_t mNumParticles = 0;
    float mAccumulator = 0.0f;
    uint32_t mMaxParticles = 0;
    ParticleStore mStore;
    bool mSpawnOnGrid = false;
    int32_t mGridCountY = 1;
    int32_t mGridCountX = 1;
    std::vector<std::pair<float, float>> mSpawnPoints;
    std::vector<std::pair<float, float>> mArcVelocities;
    float mArcAngularSpeed = 0.0f;
    float mArcStartOffset = 0.0f;
    float mArcLowAngle = 0.0f;
    float mArcHighAngle = 0.0f;
    bool mArcRandomAngle = false;
    float mArcCurrentAngle = 0.0f;
    std::unique_ptr<Curve> mScaleCurve;
    std::unique_ptr<ColorCurve> mColourCurve;
    std::unique_ptr<Curve> mAspectOverVelocityCurve;
    std::unique_ptr<Curve> mEmissionRateCurve;
    zarn::Vector3 mLastEmitterPosition{kNoPosition, kNoPosition, kNoPosition};
    float mTimeRemainder = 0.0f;
    float mPendingTime = 0.0f;
    zarn::Vector3 mFacingSign{1.0f, 1.0f, 1.0f};
    bool mLocalReferenceFrame = false;
    bool mGroundProjected = false;
    bool mFollowSymbolHidden = false;
    zarn::AABB mBounds;
};
