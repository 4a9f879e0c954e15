// The passes one simulation step makes over every live particle: ageing, in-order compaction of the dead, motion
// (spin, friction, gravity and the bouncing ground) with the box of the live particles kept in the same loop (their
// new positions are still in registers there, and the arrays are not read a second time). An emitter holds up to
// thousands of particles and a frame steps every emitter, so each pass is one loop over the particle arrays (one
// array per axis), four particles a step in SSE registers (eight in AVX's for motion in the air; the compiler
// makes no vector code of these loops at the optimisation the game is built with), each lane with the operations
// of the scalar loop that takes the last few: the arrays come as pointers that alias nothing, the settings are read
// once before the loop, and every decision within a particle's step (bounce, rest, death) is computed for all
// particles and chosen by selects, not branches.

#include "game/components/particle_emitter_component.h"
#include "game/render/particle_emitter_node.h"
#include "mathlib/intersections.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstring>
#include <utility>

#if defined(__SSE2__) || defined(_M_X64)
#include <emmintrin.h>
#endif

namespace
{

bool IsIdentityRotation(const zarn::Matrix4& m)
{
    return m[0] == 1.0f && m[1] == 0.0f && m[2] == 0.0f && m[4] == 0.0f && m[5] == 1.0f && m[6] == 0.0f &&
           m[8] == 0.0f && m[9] == 0.0f && m[10] == 1.0f;
}

#if defined(__SSE2__) || defined(_M_X64)
// The box of the particles a step has moved, four at a time from particle 0, kept by the step's own loop while
// their new positions are in registers: each lane holds its own running minima and maxima, as RangeOf keeps them
// (the candidate first), and the largest widths and heights of its pair of particles, as LargestOf keeps them.
// The few particles past the last four are left to the fold (see StepAndBound).
struct BoxLanes
{
    __m128 lowX, lowY, lowZ;
    __m128 highX, highY, highZ;
    // width, height, width, height.
    __m128 largest;
    const float* sizes;
};

// The loops keep their lanes in a copy of their own: through the caller's pointer every one would be stored again
// after each four particles, as it might alias the particle arrays.
[[gnu::always_inline]] inline void Enclose(BoxLanes& box, size_t i, __m128 x, __m128 y, __m128 z)
{
    box.lowX = _mm_min_ps(x, box.lowX);
    box.lowY = _mm_min_ps(y, box.lowY);
    box.lowZ = _mm_min_ps(z, box.lowZ);
    box.highX = _mm_max_ps(x, box.highX);
    box.highY = _mm_max_ps(y, box.highY);
    box.highZ = _mm_max_ps(z, box.highZ);
    box.largest = _mm_max_ps(_mm_loadu_ps(box.sizes + 2 * i), box.largest);
    box.largest = _mm_max_ps(_mm_loadu_ps(box.sizes + 2 * i + 4), box.largest);
}

// The new positions of particles i..i+3, which a box then encloses.
template <bool Boxed>
[[gnu::always_inline]] inline void PutPositions(float* __restrict px, float* __restrict py, float* __restrict pz,
                                                size_t i, __m128 x, __m128 y, __m128 z, BoxLanes& box)
{
    _mm_storeu_ps(px + i, x);
    _mm_storeu_ps(py + i, y);
    _mm_storeu_ps(pz + i, z);
    if constexpr (Boxed)
        Enclose(box, i, x, y, z);
}

// Lanes of floats in one vector register: four in SSE's, eight in AVX's. A loop written with the compiler's
// vector operators is one text for both widths, and takes AVX's registers where it is inlined into a function
// compiled for them. Eight lanes pass through the always-inlined helpers below by value, and are only ever inlined
// into such code: no call of them crosses the calling convention that differs for them without AVX (the compiler
// would warn of it at the end of the file, where it makes the template instances).
#pragma GCC diagnostic ignored "-Wpsabi"
typedef float FloatLanes4 __attribute__((vector_size(4 * sizeof(float))));
typedef float FloatLanes8 __attribute__((vector_size(8 * sizeof(float))));

template <class V> [[gnu::always_inline]] inline V LoadLanes(const float* at)
{
    V lanes;
    std::memcpy(&lanes, at, sizeof(V));
    return lanes;
}

template <class V> [[gnu::always_inline]] inline void StoreLanes(float* at, V lanes)
{
    std::memcpy(at, &lanes, sizeof(V));
}

// Every lane the value, sign of a zero included (x - 0 is x).
template <class V> [[gnu::always_inline]] inline V Broadcast(float value)
{
    return value - V{};
}

// The box takes eight lanes as two fours, the first four first: its lanes see the particles in the order the
// four-lane loop gives them.
[[gnu::always_inline]] inline void EncloseLanes(BoxLanes& box, size_t i, FloatLanes4 x, FloatLanes4 y,
                                                FloatLanes4 z)
{
    Enclose(box, i, x, y, z);
}

[[gnu::always_inline]] inline void EncloseLanes(BoxLanes& box, size_t i, FloatLanes8 x, FloatLanes8 y,
                                                FloatLanes8 z)
{
    Enclose(box, i, __builtin_shufflevector(x, x, 0, 1, 2, 3), __builtin_shufflevector(y, y, 0, 1, 2, 3),
            __builtin_shufflevector(z, z, 0, 1, 2, 3));
    Enclose(box, i + 4, __builtin_shufflevector(x, x, 4, 5, 6, 7), __builtin_shufflevector(y, y, 4, 5, 6, 7),
            __builtin_shufflevector(z, z, 4, 5, 6, 7));
}

// MoveFreely's loop over whole registers of particles from i, each lane with the scalar loop's operations in its
// order; answers where it stopped.
template <class V, bool Turned, bool Boxed>
[[gnu::always_inline]] inline size_t
MoveFreelyLanes(size_t i, size_t end, float dt, const zarn::Vector3& gravityStep, const zarn::Matrix4& billboard,
                float* __restrict rotation, const float* __restrict rotationSpeed, const float* __restrict friction,
                float* __restrict vx, float* __restrict vy, float* __restrict vz, float* __restrict px,
                float* __restrict py, float* __restrict pz, BoxLanes& box)
{
    constexpr size_t kLanes = sizeof(V) / sizeof(float);
    const V step = Broadcast<V>(dt);
    const V gx = Broadcast<V>(gravityStep.x), gy = Broadcast<V>(gravityStep.y), gz = Broadcast<V>(gravityStep.z);
    const V r0 = Broadcast<V>(billboard[0]), r1 = Broadcast<V>(billboard[1]), r2 = Broadcast<V>(billboard[2]);
    const V r4 = Broadcast<V>(billboard[4]), r5 = Broadcast<V>(billboard[5]), r6 = Broadcast<V>(billboard[6]);
    const V r8 = Broadcast<V>(billboard[8]), r9 = Broadcast<V>(billboard[9]), r10 = Broadcast<V>(billboard[10]);
    for (; i + kLanes <= end; i += kLanes)
    {
        StoreLanes(rotation + i, LoadLanes<V>(rotation + i) + step * LoadLanes<V>(rotationSpeed + i));
        const V k = LoadLanes<V>(friction + i) * step;
        const V ox = LoadLanes<V>(vx + i);
        const V oy = LoadLanes<V>(vy + i);
        const V oz = LoadLanes<V>(vz + i);
        const V x = (ox - ox * k) + gx;
        const V y = (oy - oy * k) + gy;
        const V z = (oz - oz * k) + gz;
        StoreLanes(vx + i, x);
        StoreLanes(vy + i, y);
        StoreLanes(vz + i, z);
        const V dx = x * step;
        const V dy = y * step;
        const V dz = z * step;
        V nx, ny, nz;
        if constexpr (Turned)
        {
            nx = LoadLanes<V>(px + i) + ((r0 * dx + r1 * dy) + r2 * dz);
            ny = LoadLanes<V>(py + i) + ((r4 * dx + r5 * dy) + r6 * dz);
            nz = LoadLanes<V>(pz + i) + ((r8 * dx + r9 * dy) + r10 * dz);
        }
        else
        {
            nx = LoadLanes<V>(px + i) + dx;
            ny = LoadLanes<V>(py + i) + dy;
            nz = LoadLanes<V>(pz + i) + dz;
        }
        StoreLanes(px + i, nx);
        StoreLanes(py + i, ny);
        StoreLanes(pz + i, nz);
        if constexpr (Boxed)
            EncloseLanes(box, i, nx, ny, nz);
    }
    return i;
}
#else
struct BoxLanes
{
};
#endif

// Motion without a ground: friction, then gravity, then the displacement turned by the billboard, Lanes particles a
// step (eight only in code compiled for AVX), then four, then one by one. With a box (Boxed), the moved particles
// start at 0 and the box encloses them.
template <size_t Lanes, bool Turned, bool Boxed>
[[gnu::always_inline]] inline void
MoveFreely(size_t first, size_t end, float dt, const zarn::Vector3& gravityStep, const zarn::Matrix4& billboard,
           float* __restrict rotation, const float* __restrict rotationSpeed, const float* __restrict friction,
           float* __restrict vx, float* __restrict vy, float* __restrict vz, float* __restrict px, float* __restrict py,
           float* __restrict pz, BoxLanes* box)
{
    const float gx = gravityStep.x;
    const float gy = gravityStep.y;
    const float gz = gravityStep.z;
    const float m0 = billboard[0], m1 = billboard[1], m2 = billboard[2];
    const float m4 = billboard[4], m5 = billboard[5], m6 = billboard[6];
    const float m8 = billboard[8], m9 = billboard[9], m10 = billboard[10];
    size_t i = first;
#if defined(__SSE2__) || defined(_M_X64)
    {
        BoxLanes enclosed{};
        if constexpr (Boxed)
            enclosed = *box;
        if constexpr (Lanes == 8)
            i = MoveFreelyLanes<FloatLanes8, Turned, Boxed>(i, end, dt, gravityStep, billboard, rotation,
                                                              rotationSpeed, friction, vx, vy, vz, px, py, pz, enclosed);
        i = MoveFreelyLanes<FloatLanes4, Turned, Boxed>(i, end, dt, gravityStep, billboard, rotation, rotationSpeed,
                                                          friction, vx, vy, vz, px, py, pz, enclosed);
        if constexpr (Boxed)
            *box = enclosed;
    }
#else
    (void)box;
#endif
    for (; i < end; ++i)
    {
        rotation[i] += dt * rotationSpeed[i];
        const float k = friction[i] * dt;
        const float x = vx[i] - vx[i] * k + gx;
        const float y = vy[i] - vy[i] * k + gy;
        const float z = vz[i] - vz[i] * k + gz;
        vx[i] = x;
        vy[i] = y;
        vz[i] = z;
        const float dx = x * dt;
        const float dy = y * dt;
        const float dz = z * dt;
        if constexpr (Turned)
        {
            px[i] += m0 * dx + m1 * dy + m2 * dz;
            py[i] += m4 * dx + m5 * dy + m6 * dz;
            pz[i] += m8 * dx + m9 * dy + m10 * dz;
        }
        else
        {
            px[i] += dx;
            py[i] += dy;
            pz[i] += dz;
        }
    }
}

// Every comparison keeps the running value when the candidate is not smaller (larger): a NaN coordinate never
// enters, and the result does not depend on the order of the candidates.
[[gnu::always_inline]] inline void Lower(float& running, float candidate)
{
    running = candidate < running ? candidate : running;
}
[[gnu::always_inline]] inline void Raise(float& running, float candidate)
{
    running = candidate > running ? candidate : running;
}

// The smallest and largest of the values, folded into low and high. The compiler makes no vector code of a
// floating-point minimum without fast math, so with SSE2 four values go at a time, each lane with its own running
// minimum and maximum, folded at the end.
void RangeOf(const float* values, size_t count, float& low, float& high)
{
    size_t i = 0;
#if defined(__SSE2__) || defined(_M_X64)
    if (count >= 4)
    {
        __m128 lows = _mm_set1_ps(low);
        __m128 highs = _mm_set1_ps(high);
        for (; i + 4 <= count; i += 4)
        {
            // _mm_min_ps(a, b) is a < b ? a : b, lane by lane: the candidate first, as in Lower.
            const __m128 v = _mm_loadu_ps(values + i);
            lows = _mm_min_ps(v, lows);
            highs = _mm_max_ps(v, highs);
        }
        float l[4];
        float h[4];
        _mm_storeu_ps(l, lows);
        _mm_storeu_ps(h, highs);
        for (int lane = 0; lane < 4; ++lane)
        {
            Lower(low, l[lane]);
            Raise(high, h[lane]);
        }
    }
#endif
    for (; i < count; ++i)
    {
        Lower(low, values[i]);
        Raise(high, values[i]);
    }
}

// The largest width and height, folded into width and height.
void LargestOf(const zarn::Vector2* sizes, size_t count, float& width, float& height)
{
    size_t i = 0;
#if defined(__SSE2__) || defined(_M_X64)
    static_assert(sizeof(zarn::Vector2) == 2 * sizeof(float));
    if (count >= 2)
    {
        // Lanes: width, height, width, height.
        const float* values = &sizes[0].x;
        __m128 largest = _mm_setr_ps(width, height, width, height);
        for (; i + 2 <= count; i += 2)
            largest = _mm_max_ps(_mm_loadu_ps(values + 2 * i), largest);
        float l[4];
        _mm_storeu_ps(l, largest);
        for (int lane = 0; lane < 4; lane += 2)
        {
            Raise(width, l[lane]);
            Raise(height, l[lane + 1]);
        }
    }
#endif
    for (; i < count; ++i)
    {
        Raise(width, sizes[i].x);
        Raise(height, sizes[i].y);
    }
}

// Where a particle's step meets the ground plane y = ground. The plane is tested when the particle moves or
// falls; its step's displacement meets the plane when it goes down towards it (collided, however far ahead), and
// the particle bounces when the plane lies within the step (a little beyond, 1.05 of it), at the fraction
// answered.
[[gnu::always_inline]] inline float TestGround(float vx, float vy, float vz, float qy, float dt, float gx, float gy,
                                               float gz, float ground, bool& tested, bool& collided, bool& bounced)
{
    const float ux = vx + gx;
    const float uy = vy + gy;
    const float uz = vz + gz;
    tested = ux * ux + uy * uy + uz * uz > 0.0f;
    // The step's displacement along the ground normal, and where along it the plane lies.
    const float towards = vy * dt;
    const float t = (ground - qy) / towards;
    collided = tested & (std::fabs(towards) > zarn::kIntersectionEpsilon) & (towards <= 0.0f) & (t >= 0.0f);
    bounced = collided & (t <= 1.05f);
    return t;
}

#if defined(__SSE2__) || defined(_M_X64)
[[gnu::always_inline]] inline __m128 Select(__m128 mask, __m128 chosen, __m128 otherwise)
{
    return _mm_or_ps(_mm_and_ps(mask, chosen), _mm_andnot_ps(mask, otherwise));
}

[[gnu::always_inline]] inline __m128 Magnitude(__m128 v)
{
    return _mm_andnot_ps(_mm_set1_ps(-0.0f), v);
}

// TestGround for four particles, a lane each: its answers as lane masks.
struct GroundLanes
{
    __m128 t;
    __m128 tested;
    __m128 collided;
    __m128 bounced;
};
[[gnu::always_inline]] inline GroundLanes TestGroundLanes(__m128 vx, __m128 vy, __m128 vz, __m128 qy, __m128 dt,
                                                          __m128 gx, __m128 gy, __m128 gz, __m128 ground)
{
    const __m128 ux = _mm_add_ps(vx, gx);
    const __m128 uy = _mm_add_ps(vy, gy);
    const __m128 uz = _mm_add_ps(vz, gz);
    const __m128 zero = _mm_setzero_ps();
    GroundLanes lanes;
    lanes.tested =
        _mm_cmpgt_ps(_mm_add_ps(_mm_add_ps(_mm_mul_ps(ux, ux), _mm_mul_ps(uy, uy)), _mm_mul_ps(uz, uz)), zero);
    const __m128 towards = _mm_mul_ps(vy, dt);
    lanes.t = _mm_div_ps(_mm_sub_ps(ground, qy), towards);
    lanes.collided = _mm_and_ps(
        _mm_and_ps(lanes.tested, _mm_cmpgt_ps(Magnitude(towards), _mm_set1_ps(zarn::kIntersectionEpsilon))),
        _mm_and_ps(_mm_cmple_ps(towards, zero), _mm_cmpge_ps(lanes.t, zero)));
    lanes.bounced = _mm_and_ps(lanes.collided, _mm_cmple_ps(lanes.t, _mm_set1_ps(1.05f)));
    return lanes;
}
#endif

// The arrays and settings a step over the ground reads.
struct GroundStep
{
    float dt;
    float gx, gy, gz;
    float ground;
    float bounce;
    // Less than about half a step's gravity.
    float restLimit;
    float restHeight;
};

// Steps over the ground plane (a bouncing emitter's billboard is the identity: its particles move in world axes).
// A particle that meets the plane within its step bounces off it with its speed scaled by the bounce factor and
// moves for the rest of the step. One that is not moving up near the ground comes to rest on it when this step
// would move it by less than about half a step's gravity, and dies when it is below it. Without MayBounce the
// caller knows that none of these particles bounces, and the reflection (a square root and a division, most of
// the cost of a step) is left out; with it, the reflection is computed for every particle and kept by those that
// bounce.
template <bool MayBounce, bool Boxed>
[[gnu::always_inline]] inline void
StepOverGround(size_t begin, size_t end, const GroundStep& g, float* __restrict rotation,
               const float* __restrict rotationSpeed, const float* __restrict friction, float* __restrict velocityX,
               float* __restrict velocityY, float* __restrict velocityZ, float* __restrict positionX,
               float* __restrict positionY, float* __restrict positionZ, float* __restrict lifetimeLeft,
               float* __restrict age, BoxLanes* box)
{
    const float dt = g.dt;
    size_t i = begin;
#if defined(__SSE2__) || defined(_M_X64)
    {
        BoxLanes enclosed{};
        if constexpr (Boxed)
            enclosed = *box;
        // Four particles a step, each lane with the scalar loop's operations in its order.
        const __m128 step = _mm_set1_ps(dt);
        const __m128 gx = _mm_set1_ps(g.gx), gy = _mm_set1_ps(g.gy), gz = _mm_set1_ps(g.gz);
        const __m128 ground = _mm_set1_ps(g.ground);
        const __m128 one = _mm_set1_ps(1.0f);
        const __m128 zero = _mm_setzero_ps();
        for (; i + 4 <= end; i += 4)
        {
            _mm_storeu_ps(rotation + i,
                          _mm_add_ps(_mm_loadu_ps(rotation + i), _mm_mul_ps(step, _mm_loadu_ps(rotationSpeed + i))));
            const __m128 r = _mm_loadu_ps(friction + i);
            const __m128 ox = _mm_loadu_ps(velocityX + i);
            const __m128 oy = _mm_loadu_ps(velocityY + i);
            const __m128 oz = _mm_loadu_ps(velocityZ + i);
            const __m128 qx = _mm_loadu_ps(positionX + i);
            const __m128 qy = _mm_loadu_ps(positionY + i);
            const __m128 qz = _mm_loadu_ps(positionZ + i);
            const GroundLanes lanes = TestGroundLanes(ox, oy, oz, qy, step, gx, gy, gz, ground);
            __m128 vx = ox, vy = oy, vz = oz;
            __m128 px = qx, py = qy, pz = qz;
            __m128 f = one;
            if constexpr (MayBounce)
            {
                const __m128 bounced = lanes.bounced;
                const __m128 t = Select(bounced, lanes.t, zero);
                const __m128 h = _mm_sub_ps(one, _mm_mul_ps(_mm_mul_ps(t, r), step));
                const __m128 wx = _mm_add_ps(_mm_mul_ps(ox, h), _mm_mul_ps(gx, t));
                const __m128 wy = _mm_add_ps(_mm_mul_ps(oy, h), _mm_mul_ps(gy, t));
                const __m128 wz = _mm_add_ps(_mm_mul_ps(oz, h), _mm_mul_ps(gz, t));
                const __m128 speed =
                    _mm_sqrt_ps(_mm_add_ps(_mm_add_ps(_mm_mul_ps(wx, wx), _mm_mul_ps(wy, wy)), _mm_mul_ps(wz, wz)));
                const __m128 inverse = _mm_div_ps(one, speed);
                const __m128 ux = _mm_mul_ps(wx, inverse);
                const __m128 uy = _mm_mul_ps(wy, inverse);
                const __m128 uz = _mm_mul_ps(wz, inverse);
                const __m128 d = _mm_mul_ps(_mm_set1_ps(2.0f), uy);
                const __m128 reflected = _mm_mul_ps(speed, _mm_set1_ps(g.bounce));
                const __m128 s = _mm_mul_ps(t, step);
                vx = Select(bounced, _mm_mul_ps(ux, reflected), ox);
                vy = Select(bounced, _mm_mul_ps(_mm_sub_ps(uy, d), reflected), oy);
                vz = Select(bounced, _mm_mul_ps(uz, reflected), oz);
                px = Select(bounced, _mm_add_ps(qx, _mm_mul_ps(ox, s)), qx);
                py = Select(bounced, _mm_add_ps(qy, _mm_mul_ps(oy, s)), qy);
                pz = Select(bounced, _mm_add_ps(qz, _mm_mul_ps(oz, s)), qz);
                f = Select(bounced, _mm_sub_ps(one, t), one);
            }
            const __m128 k = _mm_mul_ps(_mm_mul_ps(r, f), step);
            vx = _mm_add_ps(_mm_sub_ps(vx, _mm_mul_ps(vx, k)), _mm_mul_ps(gx, f));
            vy = _mm_add_ps(_mm_sub_ps(vy, _mm_mul_ps(vy, k)), _mm_mul_ps(gy, f));
            vz = _mm_add_ps(_mm_sub_ps(vz, _mm_mul_ps(vz, k)), _mm_mul_ps(gz, f));
            const __m128 fdt = _mm_mul_ps(f, step);
            const __m128 dx = _mm_mul_ps(vx, fdt);
            __m128 dy = _mm_mul_ps(vy, fdt);
            const __m128 dz = _mm_mul_ps(vz, fdt);

            const __m128 nearGround =
                _mm_and_ps(_mm_andnot_ps(lanes.collided, lanes.tested),
                           _mm_and_ps(_mm_cmple_ps(vy, _mm_set1_ps(0.001f)), _mm_cmple_ps(py, _mm_set1_ps(g.restHeight))));
            const __m128 rests = _mm_and_ps(nearGround, _mm_cmple_ps(Magnitude(dy), _mm_set1_ps(g.restLimit)));
            const __m128 dies = _mm_and_ps(_mm_andnot_ps(rests, nearGround), _mm_cmplt_ps(py, ground));
            vy = _mm_andnot_ps(rests, vy);
            dy = _mm_andnot_ps(rests, dy);
            py = Select(rests, ground, py);
            _mm_storeu_ps(lifetimeLeft + i, _mm_andnot_ps(dies, _mm_add_ps(_mm_loadu_ps(lifetimeLeft + i), zero)));
            _mm_storeu_ps(age + i, Select(dies, one, _mm_add_ps(_mm_loadu_ps(age + i), zero)));

            _mm_storeu_ps(velocityX + i, vx);
            _mm_storeu_ps(velocityY + i, vy);
            _mm_storeu_ps(velocityZ + i, vz);
            const __m128 nx = _mm_add_ps(px, dx);
            const __m128 ny = _mm_add_ps(py, dy);
            const __m128 nz = _mm_add_ps(pz, dz);
            PutPositions<Boxed>(positionX, positionY, positionZ, i, nx, ny, nz, enclosed);
        }
        if constexpr (Boxed)
            *box = enclosed;
    }
#else
    (void)box;
#endif
    for (; i < end; ++i)
    {
        rotation[i] += dt * rotationSpeed[i];
        const float r = friction[i];
        const zarn::Vector3 v{velocityX[i], velocityY[i], velocityZ[i]};
        const zarn::Vector3 q{positionX[i], positionY[i], positionZ[i]};
        bool tested = false;
        bool collided = false;
        bool hits = false;
        const float tPlane = TestGround(v.x, v.y, v.z, q.y, dt, g.gx, g.gy, g.gz, g.ground, tested, collided, hits);
        const bool bounced = MayBounce && hits;

        const float t = bounced ? tPlane : 0.0f;
        const float h = 1.0f - t * r * dt;
        const float wx = v.x * h + g.gx * t;
        const float wy = v.y * h + g.gy * t;
        const float wz = v.z * h + g.gz * t;
        const float speed = std::sqrt(wx * wx + wy * wy + wz * wz);
        const float inverse = 1.0f / speed;
        const float ux = wx * inverse;
        const float uy = wy * inverse;
        const float uz = wz * inverse;
        const float d = 2.0f * uy;
        const float reflected = speed * g.bounce;
        const float s = t * dt;

        float vx = bounced ? ux * reflected : v.x;
        float vy = bounced ? (uy - d) * reflected : v.y;
        float vz = bounced ? uz * reflected : v.z;
        const float px = bounced ? q.x + v.x * s : q.x;
        float py = bounced ? q.y + v.y * s : q.y;
        const float pz = bounced ? q.z + v.z * s : q.z;
        const float f = bounced ? 1.0f - t : 1.0f;

        const float k = r * f * dt;
        vx = vx - vx * k + g.gx * f;
        vy = vy - vy * k + g.gy * f;
        vz = vz - vz * k + g.gz * f;
        const float fdt = f * dt;
        const float dx = vx * fdt;
        float dy = vy * fdt;
        const float dz = vz * fdt;

        const bool nearGround = tested & !collided & (vy <= 0.001f) & (py <= g.restHeight);
        const bool rests = nearGround & (std::fabs(dy) <= g.restLimit);
        const bool dies = nearGround & !rests & (py < g.ground);
        vy = rests ? 0.0f : vy;
        dy = rests ? 0.0f : dy;
        py = rests ? g.ground : py;
        // Every particle's lifetime and age are stored again: a store of the kept value alone would be made
        // conditional, and a conditional store keeps the loop out of vector code. Adding zero keeps the value (a
        // negative zero, which is dead either way, becomes a positive one).
        lifetimeLeft[i] = dies ? 0.0f : lifetimeLeft[i] + 0.0f;
        age[i] = dies ? 1.0f : age[i] + 0.0f;

        velocityX[i] = vx;
        velocityY[i] = vy;
        velocityZ[i] = vz;
        positionX[i] = px + dx;
        positionY[i] = py + dy;
        positionZ[i] = pz + dz;
    }
}

// A bounce is a rare event in a particle's life, so the particles go in blocks: a first pass finds whether any
// of the block bounces this step, and only a block with a bounce pays for the reflection. The blocks are whole
// fours, so a box sees its lanes' particles as RangeOf would.
template <bool Boxed>
[[gnu::always_inline]] inline void
MoveOverGround(size_t first, size_t end, const GroundStep& g, float* __restrict rotation,
               const float* __restrict rotationSpeed, const float* __restrict friction, float* __restrict velocityX,
               float* __restrict velocityY, float* __restrict velocityZ, float* __restrict positionX,
               float* __restrict positionY, float* __restrict positionZ, float* __restrict lifetimeLeft,
               float* __restrict age, BoxLanes* box)
{
    constexpr size_t kBlock = 64;
    for (size_t block = first; block < end; block += kBlock)
    {
        const size_t blockEnd = std::min(block + kBlock, end);
        int32_t bouncing = 0;
        size_t i = block;
#if defined(__SSE2__) || defined(_M_X64)
        {
            const __m128 step = _mm_set1_ps(g.dt);
            const __m128 gx = _mm_set1_ps(g.gx), gy = _mm_set1_ps(g.gy), gz = _mm_set1_ps(g.gz);
            const __m128 ground = _mm_set1_ps(g.ground);
            __m128 any = _mm_setzero_ps();
            for (; i + 4 <= blockEnd; i += 4)
                any = _mm_or_ps(any, TestGroundLanes(_mm_loadu_ps(velocityX + i), _mm_loadu_ps(velocityY + i),
                                                     _mm_loadu_ps(velocityZ + i), _mm_loadu_ps(positionY + i), step,
                                                     gx, gy, gz, ground)
                                         .bounced);
            bouncing += _mm_movemask_ps(any);
        }
#endif
        for (; i < blockEnd; ++i)
        {
            bool tested = false;
            bool collided = false;
            bool bounced = false;
            TestGround(velocityX[i], velocityY[i], velocityZ[i], positionY[i], g.dt, g.gx, g.gy, g.gz, g.ground, tested,
                       collided, bounced);
            bouncing += bounced ? 1 : 0;
        }
        if (bouncing == 0)
            StepOverGround<false, Boxed>(block, blockEnd, g, rotation, rotationSpeed, friction, velocityX, velocityY,
                                         velocityZ, positionX, positionY, positionZ, lifetimeLeft, age, box);
        else
            StepOverGround<true, Boxed>(block, blockEnd, g, rotation, rotationSpeed, friction, velocityX, velocityY,
                                        velocityZ, positionX, positionY, positionZ, lifetimeLeft, age, box);
    }
}

[[gnu::always_inline]] inline uint32_t Age(uint32_t count, float dt, float* __restrict lifetimeLeft,
                                           float* __restrict age, const float* __restrict lifetime)
{
    uint32_t dead = 0;
    uint32_t i = 0;
#if defined(__SSE2__) || defined(_M_X64)
    {
        const __m128 step = _mm_set1_ps(dt);
        const __m128 one = _mm_set1_ps(1.0f);
        const __m128 zero = _mm_setzero_ps();
        // Each lane counts down by one (a true comparison is all ones) for each of its particles that ran out.
        __m128i outOfLife = _mm_setzero_si128();
        for (; i + 4 <= count; i += 4)
        {
            const __m128 left = _mm_sub_ps(_mm_loadu_ps(lifetimeLeft + i), step);
            _mm_storeu_ps(lifetimeLeft + i, left);
            _mm_storeu_ps(age + i, _mm_sub_ps(one, _mm_div_ps(left, _mm_loadu_ps(lifetime + i))));
            outOfLife = _mm_add_epi32(outOfLife, _mm_castps_si128(_mm_cmple_ps(left, zero)));
        }
        alignas(16) int32_t lanes[4];
        _mm_store_si128(reinterpret_cast<__m128i*>(lanes), outOfLife);
        dead = uint32_t(-(lanes[0] + lanes[1] + lanes[2] + lanes[3]));
    }
#endif
    for (; i < count; ++i)
    {
        const float left = lifetimeLeft[i] - dt;
        lifetimeLeft[i] = left;
        age[i] = 1.0f - left / lifetime[i];
        dead += left <= 0.0f ? 1u : 0u;
    }
    return dead;
}

// Spin, friction, gravity and the ground for particles first..end-1; with a box, from particle 0. Motion without a
// ground goes Lanes particles a step.
template <size_t Lanes, bool Boxed>
[[gnu::always_inline]] inline void MoveParticles(ParticleStore& s, float dt, uint32_t first, uint32_t end,
                                                 const zarn::Matrix4& billboard, const zarn::Vector3& gravityStep,
                                                 float bounce, float groundHeight, BoxLanes* box)
{
    float* vx = s.mVelocity.mX.get();
    float* vy = s.mVelocity.mY.get();
    float* vz = s.mVelocity.mZ.get();
    float* px = s.mPosition.mX.get();
    float* py = s.mPosition.mY.get();
    float* pz = s.mPosition.mZ.get();
    if (bounce >= 0.0f)
    {
        const GroundStep g{dt,
                           gravityStep.x,
                           gravityStep.y,
                           gravityStep.z,
                           groundHeight,
                           bounce,
                           0.45f * std::fabs(gravityStep.y),
                           groundHeight + 0.05f};
        MoveOverGround<Boxed>(first, end, g, s.mRotation.get(), s.mRotationSpeed.get(), s.mFriction.get(), vx, vy, vz,
                              px, py, pz, s.mLifetimeLeft.get(), s.mAge.get(), box);
    }
    else if (IsIdentityRotation(billboard))
        MoveFreely<Lanes, false, Boxed>(first, end, dt, gravityStep, billboard, s.mRotation.get(), s.mRotationSpeed.get(),
                                 s.mFriction.get(), vx, vy, vz, px, py, pz, box);
    else
        MoveFreely<Lanes, true, Boxed>(first, end, dt, gravityStep, billboard, s.mRotation.get(), s.mRotationSpeed.get(),
                                s.mFriction.get(), vx, vy, vz, px, py, pz, box);
}

#if defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__))
#define ZARN_PARTICLE_AVX_STEPS 1
// The same passes in AVX's three-operand forms of the same 16-byte instructions, where the processor has them:
// the compiler then copies no register before an operation that would overwrite it. Motion in the air takes eight
// particles a step in AVX's 32-byte registers. AVX has no fused multiply-add, so every product and sum rounds as in
// the SSE code.
template <bool Boxed>
__attribute__((target("avx"))) void MoveParticlesAvx(ParticleStore& s, float dt, uint32_t first, uint32_t end,
                                                     const zarn::Matrix4& billboard, const zarn::Vector3& gravityStep,
                                                     float bounce, float groundHeight, BoxLanes* box)
{
    MoveParticles<8, Boxed>(s, dt, first, end, billboard, gravityStep, bounce, groundHeight, box);
}

__attribute__((target("avx"))) uint32_t AgeAvx(uint32_t count, float dt, float* __restrict lifetimeLeft,
                                               float* __restrict age, const float* __restrict lifetime)
{
    return Age(count, dt, lifetimeLeft, age, lifetime);
}

bool DetectAvxSteps()
{
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx") != 0;
}

// A step made before this is initialised takes the SSE forms, which compute the same bits.
const bool sAvxSteps = DetectAvxSteps();
bool sAvxStepsAllowed = true;

bool UseAvxSteps()
{
    return sAvxSteps && sAvxStepsAllowed;
}
#endif

template <bool Boxed>
void Move(ParticleStore& s, float dt, uint32_t first, uint32_t end, const zarn::Matrix4& billboard,
          const zarn::Vector3& gravityStep, float bounce, float groundHeight, BoxLanes* box)
{
#if ZARN_PARTICLE_AVX_STEPS
    if (UseAvxSteps())
    {
        MoveParticlesAvx<Boxed>(s, dt, first, end, billboard, gravityStep, bounce, groundHeight, box);
        return;
    }
#endif
    MoveParticles<4, Boxed>(s, dt, first, end, billboard, gravityStep, bounce, groundHeight, box);
}

} // namespace

uint32_t cParticleEmitterComponent::AgeParticles(float dt)
{
#if ZARN_PARTICLE_AVX_STEPS
    if (UseAvxSteps())
        return AgeAvx(mNumParticles, dt, mStore.mLifetimeLeft.get(), mStore.mAge.get(), mStore.mLifetime.get());
#endif
    return Age(mNumParticles, dt, mStore.mLifetimeLeft.get(), mStore.mAge.get(), mStore.mLifetime.get());
}

void cParticleEmitterComponent::SetAvxStepsAllowed(bool allowed)
{
#if ZARN_PARTICLE_AVX_STEPS
    sAvxStepsAllowed = allowed;
#else
    (void)allowed;
#endif
}

bool cParticleEmitterComponent::HasAvxSteps()
{
#if ZARN_PARTICLE_AVX_STEPS
    return sAvxSteps;
#else
    return false;
#endif
}

void cParticleEmitterComponent::Compact()
{
    // Nothing moves before the first dead particle.
    uint32_t writeIdx = 0;
    while (writeIdx < mNumParticles && !(mStore.mLifetimeLeft[writeIdx] <= 0.0f))
        ++writeIdx;
    for (uint32_t readIdx = writeIdx; readIdx < mNumParticles; ++readIdx)
    {
        if (mStore.mLifetimeLeft[readIdx] <= 0.0f)
            continue;
        mStore.Move(writeIdx, readIdx);
        ++writeIdx;
    }
    mNumParticles = writeIdx;
}

void cParticleEmitterComponent::StepParticles(float dt, uint32_t first, uint32_t end, const zarn::Matrix4& billboard,
                                              const zarn::Vector3& gravityStep)
{
    Move<false>(mStore, dt, first, end, billboard, gravityStep, mBounce, mGroundHeight, nullptr);
}

void cParticleEmitterComponent::StepAndBound(float dt, const zarn::Matrix4& billboard, const zarn::Vector3& gravityStep)
{
    const uint32_t count = mNumParticles;
    float minX = FLT_MAX, minY = FLT_MAX, minZ = FLT_MAX;
    float maxX = -FLT_MAX, maxY = -FLT_MAX, maxZ = -FLT_MAX;
    float largestWidth = FLT_MIN;
    float largestHeight = FLT_MIN;
    // The particles the step's own loop left out of the box: all but the last few, folded here lane by lane.
    uint32_t boxed = 0;
#if defined(__SSE2__) || defined(_M_X64)
    BoxLanes box{_mm_set1_ps(minX),
                 _mm_set1_ps(minY),
                 _mm_set1_ps(minZ),
                 _mm_set1_ps(maxX),
                 _mm_set1_ps(maxY),
                 _mm_set1_ps(maxZ),
                 _mm_setr_ps(largestWidth, largestHeight, largestWidth, largestHeight),
                 reinterpret_cast<const float*>(mStore.mSize.get())};
    Move<true>(mStore, dt, 0, count, billboard, gravityStep, mBounce, mGroundHeight, &box);
    boxed = count & ~3u;
    alignas(16) float lanes[7][4];
    _mm_store_ps(lanes[0], box.lowX);
    _mm_store_ps(lanes[1], box.lowY);
    _mm_store_ps(lanes[2], box.lowZ);
    _mm_store_ps(lanes[3], box.highX);
    _mm_store_ps(lanes[4], box.highY);
    _mm_store_ps(lanes[5], box.highZ);
    _mm_store_ps(lanes[6], box.largest);
    for (int lane = 0; lane < 4; ++lane)
    {
        Lower(minX, lanes[0][lane]);
        Lower(minY, lanes[1][lane]);
        Lower(minZ, lanes[2][lane]);
        Raise(maxX, lanes[3][lane]);
        Raise(maxY, lanes[4][lane]);
        Raise(maxZ, lanes[5][lane]);
    }
    for (int lane = 0; lane < 4; lane += 2)
    {
        Raise(largestWidth, lanes[6][lane]);
        Raise(largestHeight, lanes[6][lane + 1]);
    }
#else
    Move<false>(mStore, dt, 0, count, billboard, gravityStep, mBounce, mGroundHeight, nullptr);
#endif

    zarn::AABB bounds;
    bounds.min = {FLT_MAX, FLT_MAX, FLT_MAX};
    bounds.max = {-FLT_MAX, -FLT_MAX, -FLT_MAX};
    if (count > 0)
    {
        RangeOf(mStore.mPosition.mX.get() + boxed, count - boxed, minX, maxX);
        RangeOf(mStore.mPosition.mY.get() + boxed, count - boxed, minY, maxY);
        RangeOf(mStore.mPosition.mZ.get() + boxed, count - boxed, minZ, maxZ);
        LargestOf(mStore.mSize.get() + boxed, count - boxed, largestWidth, largestHeight);
        bounds.min = {minX, minY, minZ};
        bounds.max = {maxX, maxY, maxZ};
        const float s = mScaleCurve != nullptr && mScaleCurve->mCount > 0 ? mScaleCurve->mMaximum : 1.0f;
        const float v = mAspectOverVelocityCurve != nullptr && mAspectOverVelocityCurve->mCount > 0 &&
                                mAspectOverVelocitySpeedMax > 0.0f
                            ? mAspectOverVelocityCurve->mMaximum * mAspectOverVelocityMax
                            : 1.0f;
        const float margin = s * std::max(largestWidth, largestHeight) * v * 1.414f * 0.5f;
        bounds.min.x -= margin;
        bounds.min.y -= margin;
        bounds.max.x += margin;
        bounds.max.y += margin;
    }
    if (mGroundProjected)
    {
        std::swap(bounds.min.y, bounds.min.z);
        std::swap(bounds.max.y, bounds.max.z);
    }
    mBounds = bounds;
    if (mNode != nullptr)
    {
        mNode->SetParticleBounds(bounds);
        // The world root places and culls the entity by these bounds: it must learn that they moved.
        mNode->InvalidateBounds();
    }
}
