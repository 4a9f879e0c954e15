// The ParticleEmitter component on an entity without a Transform (so its frame is the identity and nothing
// is billboarded): capacity, emission and its accumulator, bursts in a loop, the quantised frame rate, in-order
// compaction, grid spawns, the bouncing ground, the mends for bad rates and steps, and the Lua class; and, on
// an entity with one, what the world root culls the emitter by.

#include "component_test_support.h"

#include "game/render/particle_emitter_node.h"
#include "game/render/partitioned_scene_graph_node.h"
#include "mathlib/intersections.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace
{

using componenttest::ComponentTest;

constexpr float kTick = 1.0f / 60.0f;

class ParticleEmitterTest : public ComponentTest
{
protected:
    cParticleEmitterComponent* NewEmitter()
    {
        cParticleEmitterComponent* emitter = Add<cParticleEmitterComponent>(NewEntity());
        emitter->mSpawnLifetime = {100.0f, 100.0f, false};
        return emitter;
    }
    // One simulation step of 1/60 s, whatever the frame rate.
    static void Step(cParticleEmitterComponent* emitter)
    {
        emitter->AdvanceTime(kTick);
        emitter->PostUpdate();
    }
    // A crowd from one burst at the next step, spread over a box, with velocities up and down and frictions,
    // lifetimes and sizes of their own, under gravity, over a ground at 0.25 that bounces by bounce (none when
    // negative).
    static void MakeCrowd(cParticleEmitterComponent* emitter, uint32_t crowd, const ParticleRange<float>& lifetime,
                          float bounce)
    {
        emitter->SetMaxParticles(crowd);
        emitter->SetSpawnAABB({-4.0f, -0.6f, -4.0f}, {4.0f, 3.0f, 4.0f});
        emitter->mSpawnVelocity = {{-2.0f, -6.0f, -2.0f}, {2.0f, 4.0f, 2.0f}, true};
        emitter->mSpawnLifetime = lifetime;
        emitter->mSpawnRotationSpeed = {-2.0f, 2.0f, true};
        emitter->mSpawnSize = {0.2f, 1.5f, true};
        emitter->mFrictionSecond = 0.8f;
        emitter->mGravity = {0.05f, -1.0f, 0.0f};
        emitter->mBounce = bounce;
        emitter->mGroundHeight = 0.25f;
        emitter->mBurstCount = int32_t(crowd);
        emitter->mEmissionLoop = false;
    }
    // One game tick: the quantised update, then the post-update.
    static void Tick(cParticleEmitterComponent* emitter)
    {
        emitter->Update(kTick);
        emitter->PostUpdate();
    }
};

TEST_F(ParticleEmitterTest, CapacityIsClampedAndOnlyANewCapacityDropsTheParticles)
{
    cParticleEmitterComponent* emitter = NewEmitter();
    emitter->mEmissionRate = 600.0f;
    for (int i = 0; i < 5; ++i)
        Step(emitter);
    EXPECT_EQ(emitter->GetNumParticles(), 0u) << "no capacity before the first SetMaxParticles";

    emitter->SetMaxParticles(100);
    Step(emitter);
    const uint32_t live = emitter->GetNumParticles();
    EXPECT_EQ(live, 60u) << "what could not be emitted waited in the accumulator";
    emitter->SetMaxParticles(100);
    EXPECT_EQ(emitter->GetNumParticles(), live) << "the same capacity keeps the particles";

    zarntest::ClearCapturedLog();
    emitter->SetMaxParticles(5000);
    EXPECT_EQ(emitter->GetMaxParticles(), MAX_PARTICLES);
    EXPECT_EQ(emitter->GetNumParticles(), 0u);
    EXPECT_NE(zarntest::CapturedLogText().find("num <= MAX_PARTICLES"), std::string::npos);
    emitter->SetMaxParticles(0);
    EXPECT_EQ(emitter->GetMaxParticles(), 1u);
}

// The store's arrays share one block: at every capacity (a new one after a larger or a smaller one) each array
// starts out zero over its whole capacity and keeps what is written to it, however much the others hold.
TEST_F(ParticleEmitterTest, EveryArrayOfTheStoreHoldsItsOwnValuesOverItsWholeCapacity)
{
    cParticleEmitterComponent* emitter = NewEmitter();
    for (const uint32_t capacity : {MAX_PARTICLES, 1u, 3u, 16u, 301u, MAX_PARTICLES - 1, 17u})
    {
        SCOPED_TRACE(std::to_string(capacity) + " particles");
        emitter->SetMaxParticles(capacity);
        const ParticleStore& store = emitter->GetStore();
        ASSERT_EQ(store.mCapacity, capacity);
        float* const arrays[] = {store.mAge.get(),         store.mFriction.get(),     store.mPosition.mX.get(),
                                 store.mPosition.mY.get(), store.mPosition.mZ.get(),  store.mVelocity.mX.get(),
                                 store.mVelocity.mY.get(), store.mVelocity.mZ.get(),  &store.mSize.get()[0].x,
                                 &store.mSize.get()[0].y,  store.mRotation.get(),     store.mRotationSpeed.get(),
                                 store.mLifetimeLeft.get(), store.mLifetime.get()};
        // The two halves of the sizes interleave: element k of an array is at k * stride.
        const auto stride = [&](size_t array) { return array == 8 || array == 9 ? size_t(2) : size_t(1); };
        for (size_t a = 0; a < std::size(arrays); ++a)
            for (uint32_t k = 0; k < capacity; ++k)
            {
                ASSERT_EQ(arrays[a][k * stride(a)], 0.0f) << "array " << a << ", particle " << k;
                arrays[a][k * stride(a)] = float(a * 10000 + k);
            }
        for (size_t a = 0; a < std::size(arrays); ++a)
            for (uint32_t k = 0; k < capacity; ++k)
                ASSERT_EQ(arrays[a][k * stride(a)], float(a * 10000 + k)) << "array " << a << ", particle " << k;
    }
}

TEST_F(ParticleEmitterTest, EmissionBeyondTheRoomWaitsInTheAccumulatorUntilParticlesDie)
{
    cParticleEmitterComponent* emitter = NewEmitter();
    emitter->SetMaxParticles(10);
    // In its own frame the emitter does not move, so no spawn is advanced along a path.
    emitter->SetUseLocalReferenceFrame(true);
    emitter->mEmissionRate = 1000.0f;
    emitter->mSpawnLifetime = {0.025f, 0.025f, false};
    Step(emitter);
    EXPECT_EQ(emitter->GetNumParticles(), 10u);
    EXPECT_NEAR(emitter->GetAccumulator(), 1000.0f / 60.0f - 10.0f, 1e-3f);
    // Full: the second step adds nothing and the first ten die at its end.
    Step(emitter);
    EXPECT_EQ(emitter->GetNumParticles(), 0u);
    EXPECT_NEAR(emitter->GetAccumulator(), 2000.0f / 60.0f - 10.0f, 1e-3f);
    Step(emitter);
    EXPECT_EQ(emitter->GetNumParticles(), 10u) << "at most the free room in one step";
    EXPECT_NEAR(emitter->GetAccumulator(), 3000.0f / 60.0f - 20.0f, 1e-3f);
}

TEST_F(ParticleEmitterTest, NegativeOrUndefinedRatesEmitNothing)
{
    for (float rate : {-100.0f, std::nanf(""), -1e30f})
    {
        cParticleEmitterComponent* emitter = NewEmitter();
        emitter->SetMaxParticles(64);
        emitter->mEmissionRate = rate;
        for (int i = 0; i < 10; ++i)
            Step(emitter);
        EXPECT_EQ(emitter->GetNumParticles(), 0u) << rate;
        // The accumulator is not driven down either: a positive rate later emits at once.
        emitter->mEmissionRate = 60.0f;
        Step(emitter);
        EXPECT_EQ(emitter->GetNumParticles(), 1u) << rate;
    }
}

TEST_F(ParticleEmitterTest, ABurstFiresOnceInEveryLoopAtItsTime)
{
    cParticleEmitterComponent* emitter = NewEmitter();
    emitter->SetMaxParticles(64);
    emitter->mSpawnLifetime = {0.5f, 0.5f, false};
    emitter->mEmissionLoopPeriod = 2.0f;
    emitter->mBurstCount = 5;
    emitter->mBurstTime = 1.0f;
    std::vector<int> burstSteps;
    uint32_t previous = 0;
    for (int step = 1; step <= 240; ++step)
    {
        Step(emitter);
        const uint32_t live = emitter->GetNumParticles();
        if (live > previous)
        {
            EXPECT_EQ(live - previous, 5u) << step;
            burstSteps.push_back(step);
        }
        previous = live;
    }
    ASSERT_EQ(burstSteps.size(), 2u);
    EXPECT_NEAR(burstSteps[0], 60, 1);
    EXPECT_NEAR(burstSteps[1], 180, 2);
}

TEST_F(ParticleEmitterTest, AtThirtyFramesASecondParticlesMoveEverySecondTickInTwoSteps)
{
    cParticleEmitterComponent* emitter = NewEmitter();
    emitter->SetMaxParticles(64);
    // One particle per full 1/60 s step.
    emitter->mEmissionRate = 60.0f;
    const uint32_t expected[] = {0, 2, 2, 4, 4, 6};
    for (uint32_t count : expected)
    {
        Tick(emitter);
        EXPECT_EQ(emitter->GetNumParticles(), count);
        EXPECT_EQ(emitter->GetPendingTime(), 0.0f);
    }
}

TEST_F(ParticleEmitterTest, HugeStepsAndMultipliersMakeABoundedNumberOfSteps)
{
    cParticleEmitterComponent* emitter = NewEmitter();
    emitter->SetMaxParticles(64);
    emitter->mEmissionLoop = false;
    emitter->mDeltaTimeMultiplier = 1e30f;
    emitter->Update(kTick);
    EXPECT_LE(emitter->GetPendingTime(), cParticleEmitterComponent::kMaxPendingTime);
    emitter->PostUpdate();
    EXPECT_LE(emitter->GetEmitterTime(), cParticleEmitterComponent::kMaxPendingTime + 1e-4f);

    emitter->mDeltaTimeMultiplier = 1.0f;
    emitter->AdvanceTime(std::numeric_limits<float>::infinity());
    emitter->PostUpdate();
    EXPECT_EQ(emitter->GetPendingTime(), 0.0f);
    // And it goes on running afterwards.
    emitter->mEmissionRate = 60.0f;
    Step(emitter);
    EXPECT_EQ(emitter->GetNumParticles(), 1u);
}

TEST_F(ParticleEmitterTest, DeadParticlesLeaveWithoutReorderingTheSurvivors)
{
    std::srand(7);
    cParticleEmitterComponent* emitter = NewEmitter();
    emitter->SetMaxParticles(16);
    emitter->mSpawnLifetime = {0.05f, 0.5f, true};
    emitter->mBurstCount = 12;
    emitter->mEmissionLoop = false;
    Step(emitter);
    const ParticleStore& store = emitter->GetStore();
    ASSERT_EQ(emitter->GetNumParticles(), 12u);
    std::vector<float> born(store.mLifetime.get(), store.mLifetime.get() + 12);
    float elapsed = kTick;
    for (int step = 0; step < 40; ++step)
    {
        Step(emitter);
        elapsed += kTick;
        std::vector<float> expected;
        for (float lifetime : born)
            if (lifetime - elapsed > 1e-5f)
                expected.push_back(lifetime);
        std::vector<float> live(store.mLifetime.get(), store.mLifetime.get() + emitter->GetNumParticles());
        if (std::fabs(elapsed - 0.05f) < 0.02f)
            continue; // around a lifetime the float ageing may round either way
        EXPECT_EQ(live, expected) << step;
    }
}

TEST_F(ParticleEmitterTest, AThreeByTwoGridSpawnsItsEightPointsOnceThenRefills)
{
    cParticleEmitterComponent* emitter = NewEmitter();
    emitter->SetMaxParticles(16);
    emitter->mSpawnExtent = {4.0f, 2.0f, 0.0f};
    emitter->SetSpawnGrid(true, 2, 3);
    emitter->mBurstCount = 8;
    emitter->mEmissionLoop = false;
    Step(emitter);
    ASSERT_EQ(emitter->GetNumParticles(), 8u);
    std::multiset<std::pair<float, float>> spawned;
    for (uint32_t i = 0; i < 8; ++i)
        spawned.emplace(emitter->GetStore().mPosition.mX[i], emitter->GetStore().mPosition.mY[i]);
    const std::multiset<std::pair<float, float>> expected = {{0, 0}, {0, 2}, {2, 0}, {2, 2},
                                                             {4, 0}, {4, 2}, {1, 1}, {3, 1}};
    EXPECT_EQ(spawned, expected);
    EXPECT_TRUE(emitter->GetSpawnPoints().empty());

    emitter->mEmissionRate = 60.0f;
    Step(emitter);
    EXPECT_EQ(emitter->GetNumParticles(), 9u);
    EXPECT_EQ(emitter->GetSpawnPoints().size(), 7u) << "the ninth spawn refilled the grid";
}

TEST_F(ParticleEmitterTest, TheGroundBouncesFallingParticlesUntilTheyRestAndKillsThoseDeepBelow)
{
    struct Case
    {
        float height;
        float speed;
        bool survives;
    } cases[] = {
        {1.0f, 0.0f, true},     // falls, bounces with half its speed, settles on the ground
        {-1.0f, -60.0f, false}, // below the ground and going down fast: no crossing, killed
    };
    for (const Case& c : cases)
    {
        cParticleEmitterComponent* emitter = NewEmitter();
        emitter->SetMaxParticles(4);
        emitter->SetSpawnPoint({0.0f, c.height, 0.0f});
        emitter->mSpawnVelocity = {{0.0f, c.speed, 0.0f}, {0.0f, c.speed, 0.0f}, false};
        emitter->mGravity = {0.0f, -1.0f, 0.0f};
        emitter->mBounce = 0.5f;
        emitter->mBurstCount = 1;
        emitter->mEmissionLoop = false;
        const ParticleStore& store = emitter->GetStore();
        Step(emitter);
        ASSERT_EQ(emitter->GetNumParticles(), 1u);
        float lowest = c.height;
        float fastestDown = 0.0f;
        float firstUp = 0.0f;
        for (int step = 0; step < 600 && emitter->GetNumParticles() > 0; ++step)
        {
            const float before = store.mVelocity.mY[0];
            Step(emitter);
            if (emitter->GetNumParticles() == 0)
                break;
            lowest = std::min(lowest, store.mPosition.mY[0]);
            fastestDown = std::min(fastestDown, before);
            if (firstUp == 0.0f && before < 0.0f && store.mVelocity.mY[0] > 0.0f)
                firstUp = store.mVelocity.mY[0];
        }
        if (!c.survives)
        {
            EXPECT_EQ(emitter->GetNumParticles(), 0u);
            continue;
        }
        ASSERT_EQ(emitter->GetNumParticles(), 1u);
        EXPECT_GE(lowest, -0.05f);
        EXPECT_GT(firstUp, 0.0f);
        EXPECT_NEAR(firstUp, -fastestDown * 0.5f, -fastestDown * 0.15f) << "reflected with about half its speed";
        EXPECT_EQ(store.mPosition.mY[0], 0.0f) << "resting exactly on the ground";
        EXPECT_EQ(store.mVelocity.mY[0], 0.0f);
    }
}

// The rules one particle follows in a step over a bouncing ground, as a plain model of one particle at a time.
// The emitter steps its particles in blocks, in vector lanes and with the bounce chosen by selects; each of them
// must move exactly as this model moves it, whatever its neighbours do.
struct ModelParticle
{
    zarn::Vector3 p;
    zarn::Vector3 v;
    float rotation;
    float spin;
    float friction;
    float left;
    float lifetime;
    float age;
    zarn::Vector2 size;
};

// Without a ground (bounce below 0) the particle only spins, slows, falls and moves.
void ModelStep(ModelParticle& m, float dt, const zarn::Vector3& g, float ground, float bounce)
{
    m.rotation += dt * m.spin;
    const zarn::Vector3 up{0.0f, 1.0f, 0.0f};
    float f = 1.0f;
    bool tested = false;
    bool collided = false;
    if (bounce >= 0.0f && zarn::Length(m.v + g) > 0.0f)
    {
        tested = true;
        float t = 0.0f;
        collided = zarn::RayIntersectsPlane(m.p, m.v * dt, {0.0f, ground, 0.0f}, up, 0.0f, t, false);
        if (collided && t >= 0.0f && t <= 1.05f)
        {
            const zarn::Vector3 w = m.v * (1.0f - t * m.friction * dt) + g * t;
            const float speed = zarn::Length(w);
            const zarn::Vector3 unit = w * (1.0f / speed);
            m.p = m.p + m.v * (t * dt);
            m.v = (unit - up * (2.0f * zarn::Dot(unit, up))) * (speed * bounce);
            f = 1.0f - t;
        }
    }
    m.v = m.v - m.v * (m.friction * f * dt);
    m.v = m.v + g * f;
    zarn::Vector3 displacement = m.v * (f * dt);
    if (tested && !collided && zarn::Dot(m.v, up) <= 0.001f && m.p.y <= ground + 0.05f)
    {
        if (std::fabs(displacement.y) <= 0.45f * std::fabs(g.y))
        {
            m.v.y = 0.0f;
            displacement.y = 0.0f;
            m.p.y = ground;
        }
        else if (m.p.y < ground)
        {
            m.left = 0.0f;
            m.age = 1.0f;
        }
    }
    m.p = m.p + displacement;
}

std::vector<ModelParticle> Snapshot(const cParticleEmitterComponent& emitter)
{
    const ParticleStore& s = emitter.GetStore();
    std::vector<ModelParticle> particles;
    for (uint32_t i = 0; i < emitter.GetNumParticles(); ++i)
        particles.push_back({s.mPosition.Get(i), s.mVelocity.Get(i), s.mRotation[i], s.mRotationSpeed[i],
                             s.mFriction[i], s.mLifetimeLeft[i], s.mLifetime[i], s.mAge[i], s.mSize[i]});
    return particles;
}

TEST_F(ParticleEmitterTest, EveryParticleOfACrowdMovesAsIfItWereAlone)
{
    const struct
    {
        const char* name;
        float bounce;
        // Least numbers of bounces, rests and deaths on the ground the crowd must go through.
        int bounces;
        int rests;
        int deaths;
    } cases[] = {
        {"over a bouncing ground", 0.6f, 20, 20, 5},
        {"in the air", -1.0f, 0, 0, 0},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        // 301 particles from one burst, spread over a box, with velocities up and down, frictions, lifetimes and
        // sizes of their own: at each step some fall, some bounce, some rest and some run out of time, in blocks that
        // mix them, and the live count passes through sizes that are not a multiple of four. Half a second in, the
        // ground rises under the crowd: those then below it and falling fast die.
        constexpr uint32_t kCrowd = 301;
        cParticleEmitterComponent* emitter = NewEmitter();
        std::srand(7);
        MakeCrowd(emitter, kCrowd, {0.5f, 6.0f, true}, c.bounce);
        Step(emitter);
        ASSERT_EQ(emitter->GetNumParticles(), kCrowd);

        const zarn::Vector3 g{emitter->mGravity.x * 10.0f * kTick, emitter->mGravity.y * 10.0f * kTick,
                              emitter->mGravity.z * 10.0f * kTick};
        int bounces = 0;
        int rests = 0;
        int deaths = 0;
        for (int step = 0; step < 400 && emitter->GetNumParticles() > 0; ++step)
        {
            if (step == 30)
                emitter->mGroundHeight = 1.0f;
            std::vector<ModelParticle> model;
            for (ModelParticle m : Snapshot(*emitter))
            {
                m.left -= kTick;
                m.age = 1.0f - m.left / m.lifetime;
                if (m.left <= 0.0f)
                    continue;
                const float vy = m.v.y;
                ModelStep(m, kTick, g, emitter->mGroundHeight, emitter->mBounce);
                bounces += vy < 0.0f && m.v.y > 0.0f ? 1 : 0;
                rests += m.p.y == emitter->mGroundHeight && m.v.y == 0.0f ? 1 : 0;
                deaths += m.left == 0.0f ? 1 : 0;
                model.push_back(m);
            }
            Step(emitter);
            const std::vector<ModelParticle> stepped = Snapshot(*emitter);
            ASSERT_EQ(stepped.size(), model.size()) << "step " << step;
            zarn::AABB box;
            box.min = {FLT_MAX, FLT_MAX, FLT_MAX};
            box.max = {-FLT_MAX, -FLT_MAX, -FLT_MAX};
            float largest = FLT_MIN;
            for (size_t i = 0; i < model.size(); ++i)
            {
                const ModelParticle& a = stepped[i];
                const ModelParticle& b = model[i];
                ASSERT_TRUE(a.p == b.p && a.v == b.v && a.rotation == b.rotation && a.left == b.left && a.age == b.age)
                    << "step " << step << ", particle " << i << " of " << model.size() << ": at (" << a.p.x
                    << ", " << a.p.y << ", " << a.p.z << ") moving (" << a.v.x << ", " << a.v.y << ", " << a.v.z
                    << "), expected at (" << b.p.x << ", " << b.p.y << ", " << b.p.z << ") moving (" << b.v.x << ", "
                    << b.v.y << ", " << b.v.z << ")";
                box.min = {std::min(box.min.x, b.p.x), std::min(box.min.y, b.p.y), std::min(box.min.z, b.p.z)};
                box.max = {std::max(box.max.x, b.p.x), std::max(box.max.y, b.p.y), std::max(box.max.z, b.p.z)};
                largest = std::max({largest, b.size.x, b.size.y});
            }
            if (model.empty())
                continue;
            // The box of the live particles, grown by half the diagonal of the largest one.
            const float margin = largest * 1.414f * 0.5f;
            const zarn::AABB& bounds = emitter->GetBounds();
            EXPECT_EQ(bounds.min.x, box.min.x - margin) << "step " << step;
            EXPECT_EQ(bounds.min.y, box.min.y - margin) << "step " << step;
            EXPECT_EQ(bounds.min.z, box.min.z) << "step " << step;
            EXPECT_EQ(bounds.max.x, box.max.x + margin) << "step " << step;
            EXPECT_EQ(bounds.max.y, box.max.y + margin) << "step " << step;
            EXPECT_EQ(bounds.max.z, box.max.z) << "step " << step;
        }
        // The crowd went through every case.
        EXPECT_GE(bounces, c.bounces);
        EXPECT_GE(rests, c.rests);
        EXPECT_GE(deaths, c.deaths);
    }
}

// The passes over the particles take AVX's instruction forms where the processor has them, and its eight-lane
// registers for motion in the air. Two crowds spawned alike, one stepped in those forms and one in SSE's, in the air,
// turned to a camera or over a bouncing ground that rises under them, at counts around the fours and eights the loops
// take and the blocks the ground's step goes in: every particle's
// every value, the live count and the box stay the same bits step after step, while particles die and leave.
TEST_F(ParticleEmitterTest, TheAvxAndTheSseStepsLeaveTheSameBits)
{
    if (!cParticleEmitterComponent::HasAvxSteps())
        GTEST_SKIP() << "no AVX on this processor";
    struct Restore
    {
        ~Restore() { cParticleEmitterComponent::SetAvxStepsAllowed(true); }
    } restore;
    const struct
    {
        const char* name;
        float bounce;
        bool turned;
    } cases[] = {
        {"in the air", -1.0f, false},
        {"turned to the camera", -1.0f, true},
        {"over a bouncing ground", 0.6f, false},
    };
    SetCameraHeading(30.0f);
    for (const auto& c : cases)
        for (const uint32_t crowd : {1u, 3u, 4u, 5u, 7u, 8u, 9u, 12u, 15u, 16u, 17u, 63u, 64u, 65u, 66u, 67u, 130u, 301u})
        {
            SCOPED_TRACE(std::string(c.name) + ", " + std::to_string(crowd) + " particles");
            cParticleEmitterComponent* emitters[2];
            for (int avx = 0; avx < 2; ++avx)
            {
                cEntity* entity = c.turned ? NewTransform()->GetEntity() : NewEntity();
                emitters[avx] = Add<cParticleEmitterComponent>(entity);
                MakeCrowd(emitters[avx], crowd, {0.2f, 1.0f, true}, c.bounce);
            }
            int steps = 0;
            for (int step = 0; step < 70 && (step == 0 || emitters[0]->GetNumParticles() > 0); ++step)
            {
                if (step == 30)
                    for (cParticleEmitterComponent* emitter : emitters)
                        emitter->mGroundHeight = 1.0f;
                for (int avx = 0; avx < 2; ++avx)
                {
                    // The same spawns for both.
                    std::srand(11);
                    cParticleEmitterComponent::SetAvxStepsAllowed(avx == 1);
                    Step(emitters[avx]);
                }
                const uint32_t count = emitters[0]->GetNumParticles();
                ASSERT_EQ(emitters[1]->GetNumParticles(), count) << "step " << step;
                const ParticleStore& a = emitters[0]->GetStore();
                const ParticleStore& b = emitters[1]->GetStore();
                const std::pair<const char*, std::pair<const void*, const void*>> arrays[] = {
                    {"age", {a.mAge.get(), b.mAge.get()}},
                    {"friction", {a.mFriction.get(), b.mFriction.get()}},
                    {"x", {a.mPosition.mX.get(), b.mPosition.mX.get()}},
                    {"y", {a.mPosition.mY.get(), b.mPosition.mY.get()}},
                    {"z", {a.mPosition.mZ.get(), b.mPosition.mZ.get()}},
                    {"vx", {a.mVelocity.mX.get(), b.mVelocity.mX.get()}},
                    {"vy", {a.mVelocity.mY.get(), b.mVelocity.mY.get()}},
                    {"vz", {a.mVelocity.mZ.get(), b.mVelocity.mZ.get()}},
                    {"rotation", {a.mRotation.get(), b.mRotation.get()}},
                    {"rotation speed", {a.mRotationSpeed.get(), b.mRotationSpeed.get()}},
                    {"lifetime left", {a.mLifetimeLeft.get(), b.mLifetimeLeft.get()}},
                    {"lifetime", {a.mLifetime.get(), b.mLifetime.get()}},
                };
                for (const auto& [name, pair] : arrays)
                    ASSERT_EQ(std::memcmp(pair.first, pair.second, count * sizeof(float)), 0)
                        << name << " at step " << step;
                ASSERT_EQ(std::memcmp(a.mSize.get(), b.mSize.get(), count * sizeof(zarn::Vector2)), 0) << step;
                ASSERT_EQ(std::memcmp(&emitters[0]->GetBounds(), &emitters[1]->GetBounds(), sizeof(zarn::AABB)), 0)
                    << "box at step " << step;
                ++steps;
            }
            EXPECT_GT(steps, 10);
            EXPECT_EQ(emitters[0]->GetNumParticles(), 0u) << "every particle died on the way";
        }
}

// Smoke rising from a fire whose base is out of view: the world root culls its children by their bounds,
// which must follow the particles, not stay where the entity stood before it had any.
TEST_F(ParticleEmitterTest, TheWorldRootDrawsParticlesInViewWhileTheEmittersPlaceIsOutOfIt)
{
    cEntity* entity = NewEntity();
    Add<cTransformComponent>(entity);
    cParticleEmitterComponent* emitter = Add<cParticleEmitterComponent>(entity);
    PartitionedSceneGraphNode root(nullptr, HashedString("ROOT"));
    SceneGraphNode* entityNode = entity->GetWorldNode();
    ASSERT_NE(entityNode, nullptr);
    ASSERT_TRUE(root.AddPartitionedChild(entityNode, 0));
    // Placed once, as a frame does, while it has no particles yet.
    root.ProcessReinserts(zarn::Matrix4());

    emitter->SetMaxParticles(16);
    emitter->mEmissionRate = 600.0f;
    emitter->mSpawnLifetime = {100.0f, 100.0f, false};
    // Smoke a few units over the ground, as a camp fire's rises.
    emitter->mSpawnVelocity.mMin = emitter->mSpawnVelocity.mMax = {0.0f, 150.0f, 0.0f};
    for (int i = 0; i < 3; ++i)
        Step(emitter);
    ASSERT_GT(emitter->GetNumParticles(), 0u);
    const zarn::AABB plume = emitter->GetBounds();
    ASSERT_GT(plume.min.y, 3.0f) << "the particles rose above the emitter";

    // A camera looking along +z at the plume from in front of it, seeing no lower than its bottom.
    const float centreY = 0.5f * (plume.min.y + plume.max.y);
    const float half = 0.5f * (plume.max.y - plume.min.y) + 1.0f;
    ASSERT_LT(half, centreY) << "the view would reach down to the emitter";
    zarn::Vector3 direction{0.0f, 0.0f, 1.0f};
    zarn::Vector3 up{0.0f, 1.0f, 0.0f};
    zarn::Matrix4 view;
    zarn::Matrix4::MakeView(view, {0.0f, centreY, -50.0f}, direction, up);
    zarn::Matrix4 projection;
    zarn::Matrix4::MakeOrthographic(projection, -half, half, half, -half, 1.0f, 100.0f);
    const SceneRenderView camera(projection, view);
    std::vector<SceneRenderItem> items;
    uint8_t counter = 1;
    root.CollectRenderItems(camera, zarn::Matrix4(), items, projection, view, 1280.0f, 720.0f,
                            SceneRenderItem::kNoInheritedKey, nullptr, 0, false, 0, &counter);
    const bool drawn = std::any_of(items.begin(), items.end(),
                                   [&](const SceneRenderItem& item) { return item.mNode == emitter->GetNode(); });
    EXPECT_TRUE(drawn) << "the root culled the emitter by bounds at y " << entityNode->mWorldBounds.min.y << ".."
                       << entityNode->mWorldBounds.max.y;
}

TEST_F(ParticleEmitterTest, TheLuaClassClampsAndChecksWhatScriptsPass)
{
    ASSERT_EQ(Run("e = TheSim:CreateEntity():AddParticleEmitter() return e:IsDone()"), "true");
    const struct
    {
        const char* code;
        const char* result;
    } cases[] = {
        {"e:SetSortOrder(-5) return e:GetSortOrder()", "-3"},
        {"e:SetSortOrder(1e300) return e:GetSortOrder()", "3"},
        {"e:SetLayer(12) return e:GetLayer()", "8"},
        {"e:SetLayer(0/0) return e:GetLayer()", "0"},
        {"e:SetEmissionRate(2.5) return e:GetEmissionRate()", "2.5"},
        {"e:SetWorldEmitterRotation(30) return e:GetWorldEmitterRotation()", "30.0"},
        {"return e:GetCurrentNumParticles()", "0"},
        {"e:SetShown(false) return e:IsShown()", "false"},
        {"e:SetEmissionRate(0) e:SetCurveEmissionRate(0, 1, 1, 2) return e:IsDone(), e:IsDone(true)", "false|true"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Run(c.code), c.result) << c.code;

    const struct
    {
        const char* code;
        const char* message;
    } errors[] = {
        {"e:SetSpawnSize()", "Expected 1 or 2 parameters"},
        {"e:SetSpawnTTL(1, 2, 3)", "Expected 1 or 2 parameters"},
        {"e:SetSpawnVel(1, 2)", "Expected 3 or 6 parameters"},
        {"e:SetSpawnColor(1, 1, 1)", "Expected 4 or 8 parameters"},
        {"e:SetTexture('missing.tex')", "Invalid texture file passed to ModelNode::SetTexture!"},
        {"e:SetMaxParticles(1.5)", "number has no integer representation"},
        {"e:SetShown(1)", "Expected boolean"},
    };
    for (const auto& c : errors)
        EXPECT_NE(Run(c.code).find(c.message), std::string::npos) << c.code << ": " << Run(c.code);

    cEntity* entity = Manager().FindEntity(0);
    ASSERT_NE(entity, nullptr);
    auto* emitter = entity->GetComponent<cParticleEmitterComponent>();
    ASSERT_NE(emitter, nullptr);
    EXPECT_EQ(Run("e:SetSpawnOnGrid(true, 0, 99)"), "");
    EXPECT_EQ(emitter->GetGridCountY(), 1);
    EXPECT_EQ(emitter->GetGridCountX(), 50);
    EXPECT_EQ(Run("e:SetSpawnOnGrid(true, 1e300, 0/0)"), "");
    EXPECT_EQ(emitter->GetGridCountY(), 1) << "outside the 32-bit range counts as the smallest";
    EXPECT_EQ(emitter->GetGridCountX(), 1);
    EXPECT_EQ(Run("e:SetSpawnOnGrid(false, 5, 5)"), "");
    EXPECT_FALSE(emitter->IsSpawnOnGrid());
    EXPECT_EQ(emitter->GetGridCountX(), 1) << "turning the grid off keeps its counts";

    EXPECT_EQ(Run("e:SetSpawnSize(2, 1)"), "");
    EXPECT_EQ(emitter->mSpawnSize.mMin, 1.0f);
    EXPECT_EQ(emitter->mSpawnSize.mMax, 2.0f);
    EXPECT_TRUE(emitter->mSpawnSize.mRandom);
    EXPECT_EQ(Run("e:SetSpawnVel(1, -1, 2, 3, 0, 0)"), "");
    EXPECT_EQ(emitter->mSpawnVelocity.mMin, (zarn::Vector3{-1.0f, 2.0f, 0.0f}));
    EXPECT_EQ(emitter->mSpawnVelocity.mMax, (zarn::Vector3{1.0f, 3.0f, 0.0f}));

    ASSERT_NE(emitter->GetNode(), nullptr);
    for (const auto& [mode, stored] :
         std::vector<std::pair<const char*, int32_t>>{{"4", 4}, {"-2", 0}, {"99", 9}, {"1e300", 9}, {"0/0", 0}})
    {
        EXPECT_EQ(Run(std::string("e:SetBlendMode(") + mode + ")"), "");
        EXPECT_EQ(emitter->GetNode()->mBlendMode, stored) << mode;
    }
    EXPECT_EQ(Run("e:SetMaxParticles(-3)"), "");
    EXPECT_EQ(emitter->GetMaxParticles(), 1u) << "a negative count is the least";
    EXPECT_EQ(Run("e:SetMaxParticles(1 << 40)"), "");
    EXPECT_EQ(emitter->GetMaxParticles(), MAX_PARTICLES) << "a count past 32 bits does not wrap";

    EXPECT_EQ(Run("e:SetSpawnArc(2000, 0, 0, 720)"), "");
    EXPECT_FLOAT_EQ(emitter->GetArcAngularSpeed(), 1440.0f * 3.14159265f / 180.0f);
    EXPECT_FLOAT_EQ(emitter->GetArcHighAngle(), 2.0f * 3.14159265f);
    EXPECT_FLOAT_EQ(emitter->GetArcLowAngle(), 0.0f);
}

TEST_F(ParticleEmitterTest, AStaleProxyReportsAndReturnsNothing)
{
    ASSERT_EQ(Run("ent = TheSim:CreateEntity() e = ent:AddParticleEmitter() d = ent:AddDebugRender()"), "");
    ASSERT_EQ(Run("ent:Retire()"), "");
    mSimulation->Update(cSimulation::kTickSeconds, true, true);
    zarntest::ClearCapturedLog();
    EXPECT_EQ(Run("return e:GetEmissionRate()"), "");
    EXPECT_EQ(Run("return d:Line(0, 0, 1, 1, 1, 0, 0, 1)"), "");
    EXPECT_NE(zarntest::CapturedLogText().find("Stale Component Reference"), std::string::npos);
}

} // namespace
