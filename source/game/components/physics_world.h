#pragma once
// The simulation's physics world: a Box2D world lying in the ground plane (Box2D's x is the world x, Box2D's y
// the world z; height is the Transform's alone), with the level's one-sided walls on one static body, the
// walkable area for position queries, the fixed step that copies the bodies' positions back into their
// entities, and the report of contacts to the scripts.
//
// Box2D locks its world while it steps and aborts on any body change made then. So contacts are only noted
// while it steps: the masses they hand on are applied after each step, and the scripts hear of the
// collisions once the steps and the copy back are done, free to move, resize or remove what they like.

#include "mathlib/polygon2d.h"
#include "mathlib/vector.h"

#include <box2d/box2d.h>

#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

class cEntity;
class cPhysicsComponent;
class cSimulation;

// The user data of every body.
struct PhysicsBodyData
{
    float weight = 1.0f;
    // Null for the wall body.
    cPhysicsComponent* component = nullptr;
    // The Map entity for the wall body.
    cEntity* entity = nullptr;

    static cPhysicsComponent* GetComponent(const PhysicsBodyData* data)
    {
        return data != nullptr ? data->component : nullptr;
    }
    static cEntity* GetEntity(const PhysicsBodyData* data) { return data != nullptr ? data->entity : nullptr; }
    static PhysicsBodyData* Of(const b2Body* body)
    {
        // Box2D hands out user data only through a body it may change.
        return body != nullptr
                   ? reinterpret_cast<PhysicsBodyData*>(const_cast<b2Body*>(body)->GetUserData().pointer)
                   : nullptr;
    }
};

struct WallSegment
{
    float x0, z0, x1, z1;
};

class PhysicsWorld;

// Notes each touching contact for its world; Box2D calls it from inside the step.
class PhysicsContactListener final : public b2ContactListener
{
public:
    explicit PhysicsContactListener(PhysicsWorld* world) : mWorld(world) {}
    void PreSolve(b2Contact* contact, const b2Manifold* oldManifold) override;

private:
    PhysicsWorld* mWorld;
};

class PhysicsWorld
{
public:
    static constexpr float kStepSeconds = 0.016666668f;
    static constexpr int32_t kVelocityIterations = 8;
    static constexpr int32_t kPositionIterations = 3;

    // The walkable area's bounds rectangle.
    struct Bounds
    {
        float minX, minZ, maxX, maxZ;
    };

    explicit PhysicsWorld(cSimulation* owner);
    virtual ~PhysicsWorld();
    PhysicsWorld(const PhysicsWorld&) = delete;
    PhysicsWorld& operator=(const PhysicsWorld&) = delete;

    // n steps of 1/60 s, then the enabled bodies' positions into their entities, then the collisions to the
    // scripts. Nothing for n below 1.
    void Step(int32_t n);

    // Walls from (x, z) points taken two at a time as segments (an odd last point is ignored); the same points
    // become the walkable area.
    void SetCollisionEdges(const std::vector<zarn::Vector2>& points, uint16_t category, cEntity* entity);
    // Walls from each point to the next, the last to the first. The walkable area stays.
    void SetCollisionLoop(const std::vector<zarn::Vector2>& points, uint16_t category, cEntity* entity);
    // The entity is going: walls that stand for it stand for none from now on, as walls without an entity do,
    // so their contacts never name whatever entity takes its place in the pool. The walls themselves stay.
    void ForgetWallEntity(const cEntity* entity);

    bool IsWalkableAt(float x, float z) const;
    // The squared distance to the nearest point of the walkable area's edges, written to out.
    float FindClosestPointOnWalkableBoundary(float x, float z, zarn::Vector2& out) const;
    const Bounds& GetWalkableBounds() const { return mWalkableBounds; }
    // Any of the body's fixtures, in fixture-list order.
    static bool BodyContainsPoint(const b2Body* body, float x, float z);

    b2World& GetWorld() { return *mWorld; }
    const b2Body* GetWallBody() const { return mWallBody; }
    cSimulation* GetOwner() const { return mOwner; }
    // World steps taken so far.
    uint64_t GetStepCount() const { return mStepCount; }

    // From the contact listener, inside a step: a component whose effective mass changed, applied to its body
    // after the step; a pair of entities whose collision the scripts hear of afterwards.
    void DeferMassUpdate(cPhysicsComponent* component);
    void DeferCollision(uint32_t guidA, uint32_t guidB);

private:
    void RebuildWalls(uint16_t category, cEntity* entity);
    void DestroyWallBody();
    void ApplyDeferredMasses();
    void ReportCollisions();

    cSimulation* mOwner;
    PhysicsContactListener mListener{this};
    std::unique_ptr<b2World> mWorld;
    b2Body* mWallBody = nullptr;
    zarn::Polygon2D mWalkableArea;
    Bounds mWalkableBounds{3.4028235e38f, 3.4028235e38f, -3.4028235e38f, -3.4028235e38f};
    std::vector<WallSegment> mSegments;
    std::vector<cPhysicsComponent*> mDeferredMasses;
    std::vector<std::pair<uint32_t, uint32_t>> mCollisions;
    // The components a step copies its bodies back to; kept for its room.
    std::vector<cPhysicsComponent*> mStepComponents;
    uint64_t mStepCount = 0;
};
