#pragma once
// What entities and their manager need from the simulation and the game around them: the game state, the
// scripts' entity entry points, the scene roots, the debug drawers, the active camera and the network
// registries. The simulation provides it; a manager without one runs as if the game were playing with no
// scripts, no scene and no network. Every operation has that "nothing there" behaviour by default.

#include "simlib/entity.h"

#include <cstdint>

class AnimNodeHost;
class cCamera;
class cGame;
class GraphRenderer;
class NetworkComponentRegistry;
class NetworkTagRegistry;
class PartitionedSceneGraphNode;
class SceneGraphNode;

// The script globals an entity calls on itself, by name, with its GUID first.
enum class EntityHook : uint8_t
{
    Wake,                  // "OnEntityWake"(guid)
    BecameLocal,           // "OnEntityBecameLocal"(guid, flag)
    BecameRemote,          // "OnEntityBecameRemote"(guid, flag)
    PermanentFlagsChanged, // "OnEntityPermanentFlagsChanged"(guid, old flags, new flags)
    Count
};
constexpr size_t kEntityHookCount = size_t(EntityHook::Count);
const char* EntityHookName(EntityHook hook);

class IEntityHost
{
public:
    virtual ~IEntityHost() = default;

    // The game object's state: 0 running, 1 debug-paused, 2 read as paused, 3 constructed.
    virtual uint32_t GetGameState() const { return 0; }

    // The scripts' "PushEntityEvent"(guid, name, data): nil data, or the value the writer pushes.
    virtual void PushEntityEvent(const char* name, uint32_t guid)
    {
        (void)name;
        (void)guid;
    }
    virtual void PushEntityEventWithData(const char* name, uint32_t guid, EntityEventDataWriter& writer)
    {
        (void)name;
        (void)guid;
        (void)writer;
    }
    // The scripts' "RemoveEntity"(guid), whose script retires the entity.
    virtual void RemoveEntity(uint32_t guid) { (void)guid; }
    // A protected call of the hook's script global with the GUID and the integers as its arguments.
    virtual void CallEntityFunction(EntityHook hook, uint32_t guid, const int64_t* arguments, int count)
    {
        (void)hook;
        (void)guid;
        (void)arguments;
        (void)count;
    }

    // The owner of scene nodes and the roots of the world ("ROOT") and UI ("UI_ROOT") scenes.
    virtual cGame* GetGame() { return nullptr; }
    virtual PartitionedSceneGraphNode* GetWorldRoot() { return nullptr; }
    virtual SceneGraphNode* GetUIRoot() { return nullptr; }

    // The debug drawers of the world and the screen.
    virtual GraphRenderer* GetWorldDebugDrawer() { return nullptr; }
    virtual GraphRenderer* GetUIDebugDrawer() { return nullptr; }

    // The camera world picks look through.
    virtual cCamera* GetActiveCamera() { return nullptr; }
    // What the entities' animation nodes draw through; without one they resolve and draw nothing.
    virtual AnimNodeHost* GetAnimNodeHost() { return nullptr; }

    // A local entity's Network component gives up its EntityID (a 24-bit value): the replicated-entity manager
    // releases it. Without a manager nothing happens.
    virtual void ReleaseLocalNetworkEntity(uint32_t entityID) { (void)entityID; }

    // The network manager's registries; null without one.
    virtual NetworkTagRegistry* GetTagRegistry() { return nullptr; }
    virtual NetworkComponentRegistry* GetNetworkComponentRegistry() { return nullptr; }
};
