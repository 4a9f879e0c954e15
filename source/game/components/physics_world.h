#pragma once
// The simulation's Box2D world: no gravity (the game is seen from above), stepped at the tick rate. Until the
// Physics component owns bodies, a body's user data holds the GUID of the entity it belongs to. Contacts are
// collected while Box2D steps and reported once the steps are done: a script answering a collision may
// create or destroy bodies, which Box2D refuses while its world is locked inside a step.

#include "simlib/entity.h"
#include "simlib/entity_manager.h"
#include "simlib/simulation.h"

#include <box2d/box2d.h>

#include <cstdint>
#include <utility>
#include <vector>

class PhysicsWorld final : private b2ContactListener
{
public:
    static constexpr int32_t kVelocityIterations = 8;
    static constexpr int32_t kPositionIterations = 3;

    explicit PhysicsWorld(cSimulation* simulation) : mSimulation(simulation), mWorld(b2Vec2(0.0f, 0.0f))
    {
        mWorld.SetContactListener(this);
    }
    PhysicsWorld(const PhysicsWorld&) = delete;
    PhysicsWorld& operator=(const PhysicsWorld&) = delete;

    // n steps of one tick each, then the contacts that began, for the two entities' GUIDs.
    void Step(int32_t steps)
    {
        for (int32_t i = 0; i < steps; ++i)
        {
            mWorld.Step(cSimulation::kTickSeconds, kVelocityIterations, kPositionIterations);
            ++mStepCount;
        }
        ReportContacts();
    }

    b2World& GetWorld() { return mWorld; }
    uint64_t GetStepCount() const { return mStepCount; }
    static uint32_t GetBodyGuid(b2Body* body) { return uint32_t(body->GetUserData().pointer); }

private:
    void BeginContact(b2Contact* contact) override
    {
        mContacts.emplace_back(GetBodyGuid(contact->GetFixtureA()->GetBody()),
                               GetBodyGuid(contact->GetFixtureB()->GetBody()));
    }

    void ReportContacts()
    {
        std::vector<std::pair<uint32_t, uint32_t>> contacts;
        contacts.swap(mContacts);
        cEntityManager* entities = mSimulation->GetEntityManager();
        for (const auto& [guidA, guidB] : contacts)
        {
            // An entity retired earlier in the tick, or by an earlier report, takes part in no collision.
            const cEntity* a = entities != nullptr ? entities->FindEntity(guidA) : nullptr;
            const cEntity* b = entities != nullptr ? entities->FindEntity(guidB) : nullptr;
            if (a == nullptr || b == nullptr || a->IsRetired() || b->IsRetired())
                continue;
            mSimulation->OnPhysicsCollision(guidA, guidB);
        }
    }

    cSimulation* mSimulation;
    b2World mWorld;
    uint64_t mStepCount = 0;
    std::vector<std::pair<uint32_t, uint32_t>> mContacts;
};
