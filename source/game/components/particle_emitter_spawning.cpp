// How the emitter places and starts each new particle (box or point, grid, arc, spawn ranges, inherited and
// aligned velocity), and the grid and arc spawn-point generators.

#include "game/components/particle_emitter_component.h"
#include "util/angles.h"

#include <cmath>
#include <cstdlib>
#include <utility>

namespace
{

constexpr float kPi = 3.14159265f;
constexpr float kEpsilon = 1.1920929e-7f;

// The draws come from the C library generator, fifteen bits at a time as on the platform the effects were
// tuned on (its RAND_MAX is 32767), so that 0 <= r <= 1.
int32_t Rand15()
{
    return std::rand() & 0x7FFF;
}

float Random01()
{
    return float(Rand15()) / 32767.0f;
}

float RangeValue(const ParticleRange<float>& range)
{
    if (!range.mRandom)
        return range.mMin;
    const float r = Random01();
    return (1.0f - r) * range.mMax + r * range.mMin;
}

zarn::Vector3 RangeValue(const ParticleRange<zarn::Vector3>& range)
{
    if (!range.mRandom)
        return range.mMin;
    zarn::Vector3 value;
    float r = Random01();
    value.x = (1.0f - r) * range.mMax.x + r * range.mMin.x;
    r = Random01();
    value.y = (1.0f - r) * range.mMax.y + r * range.mMin.y;
    r = Random01();
    value.z = (1.0f - r) * range.mMax.z + r * range.mMin.z;
    return value;
}

// A direction: the matrix's translation does not apply.
zarn::Vector3 Rotate(const zarn::Matrix4& m, const zarn::Vector3& v)
{
    return {m[0] * v.x + m[1] * v.y + m[2] * v.z, m[4] * v.x + m[5] * v.y + m[6] * v.z,
            m[8] * v.x + m[9] * v.y + m[10] * v.z};
}

bool IsZero(float value)
{
    return std::fabs(value) <= kEpsilon;
}

} // namespace

void cParticleEmitterComponent::Spawn(uint32_t count, float dt, const zarn::Matrix4& billboard, float sx, float sy,
                                      const zarn::Vector3& previousPosition, const zarn::Vector3& currentPosition)
{
    const float fx = mFacingSign.x;
    const float fy = mFacingSign.y;
    const float fz = mFacingSign.z;

    zarn::Matrix4 rotation;
    zarn::Matrix4::MakeRotationZ(rotation, mWorldEmitterRotation * fx);
    zarn::Matrix4 scale;
    zarn::Matrix4::MakeScaleXYZ(scale, sx, sy, 1.0f);
    zarn::Matrix4 m1;
    zarn::Matrix4::Multiply(m1, scale, rotation);
    zarn::Matrix4 m2;
    zarn::Matrix4::Multiply(m2, billboard, m1);

    float initialScale = 1.0f;
    if (mSpawnPositionMode != 0)
    {
        const float s0 = mScaleCurve != nullptr && mScaleCurve->mCount > 0 ? mScaleCurve->Evaluate(0.0f) : 1.0f;
        initialScale = mScaleMin + (mScaleMax - mScaleMin) * s0 * mScaleMultiplier;
    }
    const bool hasAspectCurve = mAspectOverVelocityCurve != nullptr && mAspectOverVelocityCurve->mCount > 0;
    const bool interpolate = !mLocalReferenceFrame && previousPosition.x != kNoPosition;

    for (uint32_t i = 0; i < count && mNumParticles < mMaxParticles; ++i)
    {
        const uint32_t n = mNumParticles;
        float x = 0.0f;
        float y = 0.0f;
        float z = 0.0f;
        float dx = 0.0f;
        float dy = 0.0f;
        const auto direction = [&]
        {
            // A spawn offset of exactly (0, 0) has no direction; it gets none instead of NaN.
            const float length = std::sqrt(x * x + y * y);
            dx = length > 0.0f ? x / length : 0.0f;
            dy = length > 0.0f ? y / length : 0.0f;
        };
        if (mSpawnOnGrid)
        {
            if (mSpawnPoints.empty())
                FillGrid();
            const auto [u, v] = mSpawnPoints.back();
            mSpawnPoints.pop_back();
            x = (mSpawnPoint.x + mSpawnExtent.x * u) * fx;
            y = (mSpawnPoint.y + mSpawnExtent.y * v) * fy;
            z = mSpawnPoint.z * fz;
            direction();
        }
        else
        {
            zarn::Vector3 b = mBoxMin;
            if (mRandomPlacementInBox)
            {
                float r = Random01();
                b.x = (1.0f - r) * mBoxMax.x + r * mBoxMin.x;
                r = Random01();
                b.y = (1.0f - r) * mBoxMax.y + r * mBoxMin.y;
                r = Random01();
                b.z = (1.0f - r) * mBoxMax.z + r * mBoxMin.z;
            }
            x = b.x * fx;
            y = b.y * fy;
            z = b.z * fz;
            if (mSpawnShape == 1)
            {
                const float hx = mSpawnExtent.x * 0.5f;
                const float hy = mSpawnExtent.y * 0.5f;
                const float cx = mSpawnPoint.x + hx;
                const float cy = mSpawnPoint.y + hy;
                float jitter = 0.0f;
                if (mArcAngularSpeed == 0.0f)
                {
                    jitter = Random01() * mPositionRandomness;
                    float angle = mArcLowAngle;
                    if (mArcRandomAngle)
                    {
                        const float r = Random01();
                        angle = (1.0f - r) * mArcHighAngle + r * mArcLowAngle;
                    }
                    x = cx + hx * std::cos(angle) + jitter;
                    y = cy + hy * std::sin(angle);
                }
                else
                {
                    if (mSpawnPoints.empty())
                        FillArcRing(count - i, dt);
                    jitter = Random01() * mPositionRandomness;
                    x = mSpawnPoints.back().first;
                    y = mSpawnPoints.back().second;
                    mSpawnPoints.pop_back();
                }
                direction();
                x -= dx * jitter;
                y -= dy * jitter;
            }
            else
            {
                direction();
            }
        }

        zarn::Vector3 emitter = currentPosition;
        float k = 1.0f;
        bool catchUp = false;
        if (interpolate)
        {
            k = float(i + 1) / float(count);
            if (k < 1.0f)
            {
                const float t = std::max(k, 0.0f);
                emitter = previousPosition * (1.0f - t) + currentPosition * t;
                catchUp = true;
            }
        }
        mStore.mPosition.Set(n, emitter + Rotate(m2, {x, y, z}));

        const zarn::Vector3 v0 = RangeValue(mSpawnVelocity);
        float vx = fx * (mEmitterVelocity.x * mVelocityInherit + v0.x);
        float vy = fy * (mEmitterVelocity.y * mVelocityInherit + v0.y);
        float vz = fz * (mEmitterVelocity.z * mVelocityInherit + v0.z);
        if (!IsZero(mArcTangentialFactor) && mSpawnShape == 1 && !mArcVelocities.empty())
        {
            vx += mArcVelocities.back().first;
            vy += mArcVelocities.back().second;
            mArcVelocities.pop_back();
        }
        if (!IsZero(mAlignDirectionAmount))
        {
            const float m = std::min(1.0f, std::max(-1.0f, dy));
            const float a = std::acos(m) * mAlignDirectionAmount;
            const float length = std::sqrt((dy - m) * (dy - m) + dx * dx);
            // An offset on the y axis has no sideways part to align along: only the lift remains.
            const float ux = length > 0.0f ? dx / length * std::sin(a) : 0.0f;
            const float uy = (length > 0.0f ? (dy - m) / length * std::sin(a) : 0.0f) + std::cos(a);
            vx = fy * v0.y * ux - fx * v0.x * uy + mVelocityInherit * mEmitterVelocity.x;
            vy = fx * v0.x * ux + fy * v0.y * uy + mVelocityInherit * mEmitterVelocity.y;
            vz = mVelocityInherit * mEmitterVelocity.z;
        }
        const zarn::Vector3 velocity = Rotate(m1, {vx, vy, vz});
        mStore.mVelocity.Set(n, velocity);

        mStore.mRotation[n] = (RangeValue(mSpawnRotation) + mWorldEmitterRotation * kPi / 180.0f) * fx;
        mStore.mRotationSpeed[n] = RangeValue(mSpawnRotationSpeed) * fx;
        const float size = RangeValue(mSpawnSize);
        const float aspect = RangeValue(mSpawnAspect);
        const float width = size * sx * fx;
        const float height = aspect * size * sy;
        mStore.mSize[n] = {width, height};
        const float lifetime = RangeValue(mSpawnLifetime);
        mStore.mLifetimeLeft[n] = lifetime;
        mStore.mLifetime[n] = lifetime;
        mStore.mAge[n] = 0.0f;
        mStore.mFriction[n] = mFrictionFirst + Random01() * (mFrictionSecond - mFrictionFirst);

        if (mSpawnPositionMode == 1 || mSpawnPositionMode == 2)
        {
            float extra = 0.0f;
            float stretch = 1.0f;
            const float w = zarn::Length(velocity);
            if (hasAspectCurve && mAspectOverVelocityMax > 0.0f && w > 0.0f)
            {
                extra = std::atan2(velocity.y / w, velocity.x / w) * mAspectOverVelocityRotationFactor * fx;
                stretch = mAspectOverVelocityCurve->Evaluate(std::min(1.0f, w / mAspectOverVelocitySpeedMax)) *
                              (mAspectOverVelocityMax - mAspectOverVelocityMin) +
                          mAspectOverVelocityMin;
            }
            const float phi = extra + mStore.mRotation[n];
            const float half =
                (std::fabs(std::cos(phi)) * height * stretch * 0.5f + std::sin(phi) * width * 0.5f) * initialScale;
            if (mSpawnPositionMode == 1 && mSpawnPoint.y > y - half)
                mStore.mPosition.mY[n] += mSpawnPoint.y - (y - half);
            const float top = mSpawnPoint.y + mSpawnExtent.y;
            if (mSpawnPositionMode == 2 && y + half > top)
                mStore.mPosition.mY[n] -= (y + half) - top;
        }

        if (catchUp)
        {
            const float s = (1.0f - k) * dt;
            mStore.mLifetimeLeft[n] -= s;
            mStore.mAge[n] = 1.0f - mStore.mLifetimeLeft[n] / mStore.mLifetime[n];
            const zarn::Vector3 gravityStep{mGravity.x * fx * 10.0f * s, mGravity.y * fy * 10.0f * s,
                                            mGravity.z * fz * 10.0f * s};
            StepParticles(s, n, n + 1, billboard, gravityStep);
        }
        ++mNumParticles;
    }
}

void cParticleEmitterComponent::FillGrid()
{
    const int32_t countX = mGridCountX;
    const int32_t countY = mGridCountY;
    const float stepX = float(std::max(countX - 1, 1));
    const float stepY = float(std::max(countY - 1, 1));
    mSpawnPoints.reserve(mSpawnPoints.size() + size_t((countY - 1) * (countX - 1) + countX * countY));
    for (int32_t j = 0; j < countX; ++j)
        for (int32_t k = 0; k < countY; ++k)
            mSpawnPoints.emplace_back(float(j) / stepX, float(k) / stepY);
    for (int32_t j = 0; j + 1 < countX; ++j)
        for (int32_t k = 0; k + 1 < countY; ++k)
            mSpawnPoints.emplace_back(float(j) / stepX + 0.5f / stepX, float(k) / stepY + 0.5f / stepY);
    for (size_t m = mSpawnPoints.size(); m-- > 1;)
        std::swap(mSpawnPoints[m], mSpawnPoints[size_t(Rand15()) % (m + 1)]);
}

void cParticleEmitterComponent::FillArcRing(uint32_t points, float dt)
{
    const uint32_t n = std::max(points, 1u);
    const bool tangential = !IsZero(mArcTangentialFactor);
    mSpawnPoints.reserve(mSpawnPoints.size() + n);
    if (tangential)
        mArcVelocities.reserve(mArcVelocities.size() + n);
    const float angleStep = dt * mArcAngularSpeed / float(n);
    float span = mArcHighAngle - mArcLowAngle;
    if (std::fabs(span) <= kEpsilon)
        span = 2.0f * kPi;
    const float hx = mSpawnExtent.x * 0.5f;
    const float hy = mSpawnExtent.y * 0.5f;
    const float cx = mSpawnPoint.x + hx;
    const float cy = mSpawnPoint.y + hy;
    float theta = mArcCurrentAngle;
    for (uint32_t i = 0; i < n; ++i)
    {
        mSpawnPoints.emplace_back(cx + hx * std::cos(theta), cy + hy * std::sin(theta));
        if (tangential)
        {
            const float speed = mArcAngularSpeed * mArcTangentialFactor;
            const float ox = IsZero(hy) ? 0.0f : -std::sin(theta) * hx / hy * speed;
            const float oy = IsZero(hx) ? 0.0f : std::cos(theta) * hy / hx * speed;
            mArcVelocities.emplace_back(ox, oy);
        }
        theta += angleStep;
        if (span < 2.0f * kPi)
        {
            if (theta > mArcHighAngle)
                theta -= span;
            if (theta < mArcLowAngle)
                theta += span;
        }
        else
        {
            theta = WrapAngle(theta);
        }
        mArcCurrentAngle = theta;
    }
}
