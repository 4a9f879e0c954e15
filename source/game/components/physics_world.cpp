#include "game/components/physics_world.h"

#include "game/components/network_component.h"
#include "game/components/physics_component.h"
#include "game/components/transform_component.h"
#include "game/render/scene_graph_node.h"
#include "simlib/entity.h"
#include "simlib/entity_manager.h"
#include "simlib/sim_log.h"
#include "simlib/simulation.h"
#include "util/logger.h"

#include <cmath>
#include <cstring>
#include <unordered_map>

namespace
{

bool IsFinite(const zarn::Vector2& p)
{
    return std::isfinite(p.x) && std::isfinite(p.y);
}

// Points meet by exact equality, so they are keyed by their bits (with -0 as 0, which equals it).
uint64_t PointKey(float x, float z)
{
    x = x == 0.0f ? 0.0f : x;
    z = z == 0.0f ? 0.0f : z;
    uint32_t bx = 0;
    uint32_t bz = 0;
    std::memcpy(&bx, &x, sizeof(bx));
    std::memcpy(&bz, &z, sizeof(bz));
    return uint64_t(bx) << 32 | bz;
}

// Each copy follows a chain: the component to its entity, the entity to its transform, world node and Network
// component, each somewhere else in memory. Past the caches every link is a wait of its own; the list's order is
// known, so each link is asked for a few components before it is needed, once the link before it has had time to
// come. Asking reads only the pointers of components that the copy reads anyway. The bodies need no asking: the
// walk of the body list that made the list has just read them.
constexpr size_t kComponentAhead = 12;
constexpr size_t kLinksAhead = 6;
constexpr size_t kTargetsAhead = 3;
// The parts a copy reads: the entity's first four lines (its flags, its node, parent and Network component, its
// transform and grid, its cached position; it is aligned to its lines), the transform up to the end of its local
// matrix, the Network component's flags and current entry, all of the component and the lines of the base node a
// move writes.
static_assert(alignof(cEntity) == 64);
constexpr size_t kEntityLines = 4;
constexpr size_t kTransformBytes = 200;
constexpr size_t kNetworkBytes = 112;

// Every line of the bytes, wherever in its line the object starts; the count is fixed, so the loop unrolls.
template <size_t Bytes> [[gnu::always_inline]] inline void PrefetchBytes(const void* object)
{
    const char* at = static_cast<const char*>(object);
    for (size_t offset = 0; offset < Bytes; offset += 64)
        __builtin_prefetch(at + offset);
    __builtin_prefetch(at + Bytes - 1);
}

[[gnu::always_inline]] inline void PrefetchCopyBack(cPhysicsComponent* const* components, size_t count, size_t i)
{
    if (i + kComponentAhead < count)
        PrefetchBytes<sizeof(cPhysicsComponent)>(components[i + kComponentAhead]);
    if (i + kLinksAhead < count)
        if (const cEntity* entity = components[i + kLinksAhead]->GetEntity())
            for (size_t line = 0; line < kEntityLines; ++line)
                __builtin_prefetch(reinterpret_cast<const char*>(entity) + 64 * line);
    if (i + kTargetsAhead < count)
    {
        if (const cEntity* entity = components[i + kTargetsAhead]->GetEntity())
        {
            if (const cTransformComponent* transform = entity->GetTransformComponent())
                PrefetchBytes<kTransformBytes>(transform);
            if (const SceneGraphNode* node = entity->GetWorldNode())
                PrefetchBytes<SceneGraphNode::kMovedBytes>(node);
            if (const cNetworkComponent* network = entity->GetNetworkComponent())
                PrefetchBytes<kNetworkBytes>(network);
        }
    }
}

} // namespace

void PhysicsContactListener::PreSolve(b2Contact* contact, const b2Manifold*)
{
    cEntity* a = PhysicsBodyData::GetEntity(PhysicsBodyData::Of(contact->GetFixtureA()->GetBody()));
    cEntity* b = PhysicsBodyData::GetEntity(PhysicsBodyData::Of(contact->GetFixtureB()->GetBody()));
    if (a == nullptr || b == nullptr || a->IsRetired() || b->IsRetired())
        return;
    bool report = false;
    if (cPhysicsComponent* physicsA = a->GetPhysicsComponent())
    {
        physicsA->OnContact(b);
        report = physicsA->HasCollisionCallback();
    }
    if (cPhysicsComponent* physicsB = b->GetPhysicsComponent())
    {
        physicsB->OnContact(a);
        report = report || physicsB->HasCollisionCallback();
    }
    if (report)
        mWorld->DeferCollision(a->GetGUID(), b->GetGUID());
}

PhysicsWorld::PhysicsWorld(cSimulation* owner) : mOwner(owner), mWorld(std::make_unique<b2World>(b2Vec2(0.0f, 0.0f)))
{
    mWorld->SetContactListener(&mListener);
    mWorld->SetAllowSleeping(true);
}

PhysicsWorld::~PhysicsWorld()
{
    DestroyWallBody();
    // The entity bodies went with their components, which the simulation destroys first.
    mWorld.reset();
}

void PhysicsWorld::Step(int32_t n)
{
    if (n < 1)
        return;
    for (int32_t i = 0; i < n; ++i)
    {
        mWorld->Step(kStepSeconds, kVelocityIterations, kPositionIterations);
        ++mStepCount;
        ApplyDeferredMasses();
    }

    // The components first, then each one's body as it is when its turn comes: a body moved by the copy of
    // an earlier one (a child carried by its parent) is copied where it is now, and a body rebuilt meanwhile
    // is not read through a pointer of the old one. The list keeps its room from step to step; it is taken out
    // of the member while in use, so that a step made from a copy's consequences has a list of its own.
    std::vector<cPhysicsComponent*> components;
    components.swap(mStepComponents);
    components.clear();
    for (b2Body* body = mWorld->GetBodyList(); body != nullptr; body = body->GetNext())
        if (body->IsEnabled())
            if (cPhysicsComponent* component = PhysicsBodyData::GetComponent(PhysicsBodyData::Of(body)))
                components.push_back(component);
    const size_t count = components.size();
    for (size_t i = 0; i < count; ++i)
    {
        PrefetchCopyBack(components.data(), count, i);
        cPhysicsComponent* component = components[i];
        const b2Body* body = component->GetBody();
        if (body != nullptr && body->IsEnabled())
            component->SyncFromBody({body->GetPosition().x, 0.0f, body->GetPosition().y});
    }
    components.clear();
    if (mStepComponents.capacity() < components.capacity())
        mStepComponents.swap(components);
    ReportCollisions();
}

void PhysicsWorld::DeferMassUpdate(cPhysicsComponent* component)
{
    mDeferredMasses.push_back(component);
}

void PhysicsWorld::DeferCollision(uint32_t guidA, uint32_t guidB)
{
    mCollisions.emplace_back(guidA, guidB);
}

void PhysicsWorld::ApplyDeferredMasses()
{
    for (size_t i = 0; i < mDeferredMasses.size(); ++i)
        mDeferredMasses[i]->UpdateMassData();
    mDeferredMasses.clear();
}

void PhysicsWorld::ReportCollisions()
{
    if (mCollisions.empty())
        return;
    std::vector<std::pair<uint32_t, uint32_t>> collisions;
    collisions.swap(mCollisions);
    const cEntityManager* entities = mOwner != nullptr ? mOwner->GetEntityManager() : nullptr;
    for (const auto& [guidA, guidB] : collisions)
    {
        // An entity retired by an earlier report of this step takes part in no later one.
        if (entities == nullptr || entities->FindEntity(guidA) == nullptr || entities->FindEntity(guidB) == nullptr)
            continue;
        mOwner->OnPhysicsCollision(guidA, guidB);
    }
    collisions.clear();
    // Reports made by the scripts' answers would only come with a later step; the buffer is kept.
    if (mCollisions.empty())
        mCollisions.swap(collisions);
}

void PhysicsWorld::SetCollisionEdges(const std::vector<zarn::Vector2>& points, uint16_t category, cEntity* entity)
{
    for (const zarn::Vector2& p : points)
    {
        if (!IsFinite(p))
        {
            SimLogText(LogLevel_Error, LogChannel_General, "SetCollisionEdges: a point is not a finite number");
            return;
        }
    }
    mSegments.clear();
    for (size_t i = 0; i + 1 < points.size(); i += 2)
        mSegments.push_back({points[i].x, points[i].y, points[i + 1].x, points[i + 1].y});
    RebuildWalls(category, entity);
    mWalkableArea.Assign(points);
    mWalkableBounds = {mWalkableArea.GetMinX(), mWalkableArea.GetMinY(), mWalkableArea.GetMaxX(),
                       mWalkableArea.GetMaxY()};
}

void PhysicsWorld::SetCollisionLoop(const std::vector<zarn::Vector2>& points, uint16_t category, cEntity* entity)
{
    for (const zarn::Vector2& p : points)
    {
        if (!IsFinite(p))
        {
            SimLogText(LogLevel_Error, LogChannel_General, "SetCollisionLoop: a point is not a finite number");
            return;
        }
    }
    mSegments.clear();
    for (size_t i = 0; i < points.size(); ++i)
    {
        const zarn::Vector2& a = points[i];
        const zarn::Vector2& b = points[(i + 1) % points.size()];
        mSegments.push_back({a.x, a.y, b.x, b.y});
    }
    RebuildWalls(category, entity);
}

void PhysicsWorld::ForgetWallEntity(const cEntity* entity)
{
    PhysicsBodyData* data = PhysicsBodyData::Of(mWallBody);
    if (data != nullptr && entity != nullptr && data->entity == entity)
        data->entity = nullptr;
}

void PhysicsWorld::DestroyWallBody()
{
    if (mWallBody == nullptr)
        return;
    delete PhysicsBodyData::Of(mWallBody);
    mWorld->DestroyBody(mWallBody);
    mWallBody = nullptr;
}

void PhysicsWorld::RebuildWalls(uint16_t category, cEntity* entity)
{
    DestroyWallBody();
    b2BodyDef definition;
    definition.type = b2_staticBody;
    mWallBody = mWorld->CreateBody(&definition);

    // The neighbour of a point for segment i is the far end of the first other segment, in list order, that
    // starts or ends there. The segments touching each point are listed once, in order, so that every
    // lookup is a short walk instead of a scan of all the walls.
    std::unordered_map<uint64_t, std::vector<uint32_t>> touching;
    touching.reserve(mSegments.size() * 2);
    for (uint32_t i = 0; i < uint32_t(mSegments.size()); ++i)
    {
        const WallSegment& s = mSegments[i];
        std::vector<uint32_t>& atStart = touching[PointKey(s.x0, s.z0)];
        atStart.push_back(i);
        std::vector<uint32_t>& atEnd = touching[PointKey(s.x1, s.z1)];
        if (atEnd.empty() || atEnd.back() != i)
            atEnd.push_back(i);
    }
    const auto neighbour = [&](uint32_t i, float x, float z) -> b2Vec2
    {
        for (uint32_t j : touching[PointKey(x, z)])
        {
            if (j == i)
                continue;
            const WallSegment& s = mSegments[j];
            if (s.x0 == x && s.z0 == z)
                return {s.x1, s.z1};
            return {s.x0, s.z0};
        }
        return {x, z};
    };

    b2FixtureDef fixture;
    fixture.density = 0.0f;
    fixture.filter.categoryBits = category;
    fixture.filter.maskBits = 0xFFFF;
    fixture.filter.groupIndex = 0;
    for (uint32_t i = 0; i < uint32_t(mSegments.size()); ++i)
    {
        const WallSegment& s = mSegments[i];
        b2EdgeShape edge;
        // Only the right-hand side seen from start to end collides.
        edge.SetOneSided(neighbour(i, s.x0, s.z0), {s.x0, s.z0}, {s.x1, s.z1}, neighbour(i, s.x1, s.z1));
        fixture.shape = &edge;
        mWallBody->CreateFixture(&fixture);
    }
    mWallBody->GetUserData().pointer = reinterpret_cast<uintptr_t>(new PhysicsBodyData{1.0f, nullptr, entity});
    mSegments.clear();
}

bool PhysicsWorld::IsWalkableAt(float x, float z) const
{
    return mWalkableArea.ContainsPoint({x, z});
}

float PhysicsWorld::FindClosestPointOnWalkableBoundary(float x, float z, zarn::Vector2& out) const
{
    return mWalkableArea.ClosestEdgePoint({x, z}, out);
}

bool PhysicsWorld::BodyContainsPoint(const b2Body* body, float x, float z)
{
    if (body == nullptr)
        return false;
    for (const b2Fixture* fixture = body->GetFixtureList(); fixture != nullptr; fixture = fixture->GetNext())
        if (fixture->GetShape()->TestPoint(body->GetTransform(), {x, z}))
            return true;
    return false;
}

// Box2D times its step, each island's solve and each time-of-impact search for its b2Profile and its TOI
// statistics, which nothing in the engine reads. On this platform every reading is a clock call; a world of a
// thousand bodies apart is a thousand islands and some six thousand readings a step, a twentieth of a crowded
// frame. The library calls its timer through its symbol table, so these definitions take the place of its own:
// the timer reads no clock, and the profile and the statistics stay zero.
b2Timer::b2Timer() = default;

void b2Timer::Reset()
{
}

float b2Timer::GetMilliseconds() const
{
    return 0.0f;
}
