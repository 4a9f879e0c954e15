/*
 * Turns what a manager and its entities do into text that a test can compare. The fixture owns a
 * host and a manager that reports to it, and both the host and the journal components append to
 * one shared list, so the order of component notices and script calls can be checked together.
 * That list outlives a single test, so the fixture empties it on construction, and tests clear it
 * again after their own setup to see one step alone. The host also supplies the scene roots under
 * which entity nodes hang.
 */
#pragma once
// Fixtures of the entity tests: a host that records what entities ask of their simulation, components that
// write their calls to a journal, and a manager with the pools of both registered.

#include "game/components/anim_state_component.h"
#include "game/components/entity_bounds_provider.h"
#include "game/components/follower_component.h"
#include "game/components/network_component.h"
#include "game/components/physics_component.h"
#include "game/components/transform_component.h"
#include "game/components/ui_transform_component.h"
#include "game/render/camera.h"
#include "game/render/graph_renderer.h"
#include "game/render/partitioned_scene_graph_node.h"
#include "networklib/network_tag_registry.h"
#include "simlib/component.h"
#include "simlib/entity.h"
#include "simlib/entity_host.h"
#include "simlib/entity_manager.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace entitytest
{

// Every call of a journal component and of the recording host, in order.
inline std::vector<std::string>& Journal()
{
    // Being a static inside an inline function, there is one list for the whole program, built on
    // first use. Callers get a reference and clear or append in place.
    static std::vector<std::string> sLines;
    return sLines;
}

// Calls that ask for something to happen are written down; the getters just answer from the public
// fields, which a test may set.
class RecordingHost : public IEntityHost
{
public:
    uint32_t GetGameState() const override { return gameState; }
    void PushEntityEvent(const char* name, uint32_t guid) override
    {
        Journal().push_back("event " + std::string(name) + " " + std::to_string(guid));
    }
    void RemoveEntity(uint32_t guid) override
    {
        Journal().push_back("RemoveEntity " + std::to_string(guid));
        // The line is written before the hook runs, so whatever the hook causes is journaled after
        // it. An empty std::function throws when called, hence the check.
        if (onRemoveEntity)
            onRemoveEntity(guid);
    }
    void CallEntityFunction(EntityHook hook, uint32_t guid, const int64_t* arguments, int count) override
    {
        // Guid first, then the arguments: guid 1 with arguments 3 and 200 gives
        // "OnEntityPermanentFlagsChanged 1 3 200". With a count of 0 the arguments pointer is not
        // read.
        const char* function = EntityHookName(hook);
        std::string line = std::string(function) + " " + std::to_string(guid);
        for (int i = 0; i < count; ++i)
            line += " " + std::to_string(arguments[i]);
        Journal().push_back(line);
        if (onCall)
            onCall(function, guid);
    }
    // The two roots are members, so they are there as long as the host is. The drawer, camera and
    // tag registry stay null until a test sets them.
    PartitionedSceneGraphNode* GetWorldRoot() override { return &worldRoot; }
    SceneGraphNode* GetUIRoot() override { return &uiRoot; }
    GraphRenderer* GetWorldDebugDrawer() override { return worldDrawer; }
    cCamera* GetActiveCamera() override { return camera; }
    NetworkTagRegistry* GetTagRegistry() override { return tagRegistry; }

    uint32_t gameState = 0;
    std::function<void(uint32_t)> onRemoveEntity;
    std::function<void(const char*, uint32_t)> onCall;
    PartitionedSceneGraphNode worldRoot{nullptr, HashedString("ROOT")};
    SceneGraphNode uiRoot{nullptr, HashedString("UI_ROOT")};
    GraphRenderer* worldDrawer = nullptr;
    cCamera* camera = nullptr;
    NetworkTagRegistry* tagRegistry = nullptr;
};

// Writes "<type>.<operation> <guid>" to the journal for each call the manager or the entity makes.
class JournalComponent : public cComponent
{
public:
    void Update(float) override { Note("Update"); }
    void PausedUpdate(float) override { Note("PausedUpdate"); }
    void PostUpdate() override { Note("PostUpdate"); }
    void DebugPauseUpdate(float) override { Note("DebugPauseUpdate"); }
    void OnWake() override { Note("OnWake"); }
    void OnParentChanged(cEntity* parent) override
    {
        // The concatenated temporary lives to the end of the full expression, so the pointer from
        // c_str() is still valid while Note runs.
        Note(parent != nullptr ? ("OnParentChanged " + std::to_string(parent->GetGUID())).c_str()
                               : "OnParentChanged none");
    }
    void OnAddedToEntity() override { Note("OnAddedToEntity"); }
    void OnPreReloadAssets() override { Note("OnPreReloadAssets"); }
    void OnPostReloadAssets() override { Note("OnPostReloadAssets"); }
    // The flag belongs to the operation and so comes before the guid: "A.OnBecameLocal 1 1" is
    // flag 1 on entity 1.
    void OnBecameLocal(bool flag) override { Note(flag ? "OnBecameLocal 1" : "OnBecameLocal 0"); }
    void OnBecameRemote() override { Note("OnBecameRemote"); }
    void DrawDebug(GraphRenderer*, GraphRenderer*) override { Note("DrawDebug"); }

private:
    // Needs the component's entity to be set already, even for OnAddedToEntity.
    void Note(const std::string& operation)
    {
        Journal().push_back(std::string(GetTypeName()) + "." + operation + " " +
                            std::to_string(GetEntity()->GetGUID()));
    }
};

class CompA : public JournalComponent
{
public:
    ZARN_COMPONENT_TYPE("A", 0x00000010u)
};
class CompB : public JournalComponent
{
public:
    ZARN_COMPONENT_TYPE("B", 0x00000020u)
};
class CompC : public JournalComponent
{
public:
    // The largest id that is still positive as a signed 32-bit number.
    ZARN_COMPONENT_TYPE("C", 0x7FFFFFFFu)
};
// Above 0x7FFFFFFF: sorts last only when ids compare as unsigned.
class CompD : public JournalComponent
{
public:
    ZARN_COMPONENT_TYPE("D", 0x80000001u)
};
// A type with a pool but no update list.
class CompUnlisted : public JournalComponent
{
public:
    ZARN_COMPONENT_TYPE("Unlisted", 0x00000030u)
};

// A manager with pools and update lists for the journal components and the engine's components.
class ManagerTest : public ::testing::Test
{
protected:
    ManagerTest()
    {
        Journal().clear();
        ComponentFactory& factory = manager.GetComponentFactory();
        factory.RegisterPool<CompA>(4);
        factory.RegisterPool<CompB>(4);
        factory.RegisterPool<CompC>(4);
        factory.RegisterPool<CompD>(4);
        factory.RegisterPool<CompUnlisted>(4);
        factory.RegisterPool<cTransformComponent>(16);
        factory.RegisterPool<cUITransformComponent>(16);
        factory.RegisterPool<cNetworkComponent>(16);
        factory.RegisterPool<cFollowerComponent>(16);
        factory.RegisterPool<cPhysicsComponent>(16);
        factory.RegisterPool<cAnimStateComponent>(16);
        for (uint32_t id : {CompA::ComponentID(), CompB::ComponentID(), CompC::ComponentID(), CompD::ComponentID(),
                            cTransformComponent::ComponentID(), cUITransformComponent::ComponentID(),
                            cNetworkComponent::ComponentID(), cFollowerComponent::ComponentID(),
                            cPhysicsComponent::ComponentID(), cAnimStateComponent::ComponentID()})
            manager.CreateUpdateList(id);
    }

    template <class T> T* Add(cEntity* entity) { return manager.GetOrCreateComponent<T>(entity); }

    // An awake entity: created and taken through a pending pass.
    cEntity* Awake()
    {
        cEntity* entity = manager.CreateEntity();
        manager.PostUpdate();
        return entity;
    }

    template <class Entities> std::vector<uint32_t> Guids(const Entities& entities)
    {
        // Keeps the order of the range and dereferences each element, so the range must hold no
        // null.
        std::vector<uint32_t> guids;
        for (const cEntity* entity : entities)
            guids.push_back(entity->GetGUID());
        return guids;
    }

    // Declared before the manager, which takes its address: members are destroyed in reverse, so
    // the host is still there while the manager is torn down.
    RecordingHost host;
    cEntityManager manager{nullptr, &host};
};

} // namespace entitytest
