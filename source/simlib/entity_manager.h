#pragma once
// Owns every entity of one simulation and every component attached to them. It hands out GUIDs (from 0 in
// creation order, never reused until Clear), keeps the entities in GUID order for lookup, wakes new entities
// and destroys retired ones in its pending passes at fixed points of the frame, and drives the components
// through per-type update lists in five phases. It also owns the component factory, the entity pool, the pool
// of the entities' world nodes and the spatial hash, and answers whole-population questions (tags, UI and
// world picks, range searches).
//
// Everything runs on the main thread; only the component factory takes a lock.

#include "simlib/component_factory.h"
#include "simlib/entity.h"
#include "simlib/guid_ordered_list.h"
#include "simlib/recycling_pool.h"
#include "simlib/spatial_hash.h"
#include "simlib/update_list.h"

#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

class cGame;
class cPhysicsComponent;
class cSimulation;
class cTagSet;
class HashedString;
class IEntityHost;
class SceneGraphNode;

class cEntityManager
{
public:
    static constexpr uint32_t kEntityBlockSize = 100;
    static constexpr uint32_t kWorldNodeBlockSize = 64;
    static constexpr float kSpatialCellSize = 16.0f;

    // The host may be null (no scripts, no scene, game playing) and may be given later.
    explicit cEntityManager(cSimulation* simulation, IEntityHost* host = nullptr);
    virtual ~cEntityManager();
    cEntityManager(const cEntityManager&) = delete;
    cEntityManager& operator=(const cEntityManager&) = delete;

    void SetHost(IEntityHost* host) { mHost = host; }
    IEntityHost* GetHost() const { return mHost; }
    cSimulation* GetSimulation() const { return mSimulation; }

    // Registration, at start-up. A type appended twice to a phase runs twice in it.
    UpdateList* CreateUpdateList(uint32_t componentID);
    void RegisterUpdate(uint32_t componentID, bool onlyAwake);
    void RegisterPausedUpdate(uint32_t componentID, bool onlyAwake);
    void RegisterPostUpdate(uint32_t componentID, bool onlyAwake);
    void RegisterDebugPauseUpdate(uint32_t componentID, bool onlyAwake);
    void RegisterNetworkedComponent(uint32_t componentID);
    void FinalizeNetworkedComponents();
    ComponentFactory& GetComponentFactory() { return mFactory; }
    const UpdateList* FindUpdateList(uint32_t componentID) const;

    // Entities. CreateEntity gives null (and logs) only once every GUID has been handed out.
    cEntity* CreateEntity();
    // Null for a GUID never handed out, destroyed or retired.
    cEntity* FindEntity(uint32_t guid) const;
    // Called by cEntity::Retire.
    void QueueRetire(cEntity* entity);
    cComponent* GetComponent(cEntity* entity, uint32_t componentID) const;
    // Attaches a component fresh from the factory. A second component of a type the entity already has is
    // refused: it is logged and released to its pool, and false comes back.
    bool AttachComponent(cEntity* entity, cComponent* component);
    // The entity's component of the type, made and attached when absent; null (after the "ptr" assertion)
    // when the type has no pool.
    cComponent* GetOrCreateComponent(cEntity* entity, uint32_t componentID);
    template <class T> T* GetOrCreateComponent(cEntity* entity)
    {
        return static_cast<T*>(GetOrCreateComponent(entity, T::ComponentID()));
    }
    void AddPrePhysicsComponent(cPhysicsComponent* component);
    // Leaves a hole that the next PrePhysicsUpdate closes.
    void RemovePrePhysicsComponent(cPhysicsComponent* component);

    // Whole-population services.
    cEntity* FindFirstEntityWithTag(uint32_t tagHash) const;
    void HideAnimLayerForTag(uint32_t tagHash, const HashedString& layer);
    void ShowAnimLayerForTag(uint32_t tagHash, const HashedString& layer);
    int CountAwakeWorldEntities() const;
    void NotifyPreReloadAssets();
    void NotifyPostReloadAssets();
    void DrawDebugForSelected();
    void SetUIRoot(cEntity* entity);
    uint32_t GetUIRootGUID() const { return mUIRootGUID; }
    // With results, one record (distance 0, the hit or null, no AnimState) is appended.
    cEntity* PickUIFromRoot(const zarn::Vector2& point, std::vector<PickRecord>* results);

    // Spatial queries. Called by the Transform component when it moves the entity: files it and its direct
    // children at their cached positions when they are not filed yet. Filed entities follow their cached
    // positions themselves, the entity's whole subtree with it.
    void UpdateSpatialPosition(cEntity* entity)
    {
        // The usual move: a filed entity without children, which leaves nothing to do.
        if (entity->mSpatialHash == &mSpatialHash && entity->mChildren.empty())
            return;
        FileUnfiled(entity);
    }
    // Each tag set may be null (no condition). Appends the matches and sorts the whole vector by distance in
    // x and z from the centre, then by height difference; entries equal in both keep their order (the
    // caller's own first, then the matches as the cells were visited).
    void FindEntitiesInRange(const zarn::Vector3& centre, const cTagSet* mustTags, const cTagSet* cantTags,
                             const cTagSet* oneOfTags, float radius, std::vector<cEntity*>& out) const;
    // The entity under the screen point seen through the host's active camera, or null. With results, every
    // hit is recorded, sorted by distance.
    cEntity* PickWorld(bool flag, const zarn::Vector2& screenPoint, std::vector<PickRecord>* results);
    EntitySpatialHash& GetSpatialHash() { return mSpatialHash; }
    const EntitySpatialHash& GetSpatialHash() const { return mSpatialHash; }

    // Update phases; each runs its lists in registration order and skips retired entities. WallUpdate,
    // Update and PostUpdate run the pending pass before and after.
    void WallUpdate(float dt);
    void Update(float dt);
    void PausedUpdate(float dt);
    void PostUpdate();
    void PrePhysicsUpdate();

    // Destroys every entity and component at once (no scripts run) and restarts GUIDs at 0. Registrations stay.
    void Clear();

    // Live and retired entities not yet destroyed, in GUID order.
    const GuidOrderedList<cEntity*>& GetEntities() const { return mEntities; }
    const std::vector<cEntity*>& GetRetireList() const { return mRetireList; }
    const std::vector<cEntity*>& GetNewEntities() const { return mNewEntities; }
    const std::vector<cEntity*>& GetAwakeEntities() const { return mAwakeList; }
    const std::vector<cPhysicsComponent*>& GetPrePhysicsList() const { return mPrePhysicsList; }
    const RecyclingPool<cEntity>& GetEntityPool() const { return mEntityPool; }
    // The entities' world nodes: cut from blocks in the order they are made, each starting on a cache line, so
    // that the passes over many of them read whole lines of nodes and neighbouring ones. Each goes back with
    // ReleaseWorldNode, which destroys it as a delete would; it must not be deleted.
    SceneGraphNode* MakeWorldNode(cGame* owner, const HashedString& name);
    void ReleaseWorldNode(SceneGraphNode* node);
    // Null until the first world node is made.
    using WorldNodePool = Pool<SceneGraphNode, SceneGraphNode, 64>;
    const WorldNodePool* GetWorldNodePool() const { return mWorldNodes.get(); }

    // One entry of a range search's sort.
    struct RangeHit
    {
        float ground;
        float height;
        uint32_t sequence;
        cEntity* entity;
    };

private:
    enum class Phase
    {
        Wall,
        Update,
        Paused,
        Post,
        DebugPause
    };

    UpdateList* FindList(uint32_t componentID) const;
    void AppendToPhase(std::vector<UpdateList*>& phase, uint32_t componentID, bool onlyAwake);
    void RunPhase(const std::vector<UpdateList*>& phase, Phase which, float dt);
    bool IsDebugPaused() const;
    void ProcessPending();
    void WakeNewEntities();
    void DestroyRetiredEntities();
    void RemoveFromAwakeList(cEntity* entity);
    static void RemoveFromAwakeVector(cComponent* component);
    void DestroyEntity(cEntity* entity);
    template <int Lines> static void PrefetchAhead(cEntity* const* entities, size_t count, size_t i);

    uint32_t mNextGUID = 0;
    cSimulation* mSimulation;
    IEntityHost* mHost;
    // Owned; kept in ComponentID order.
    std::vector<UpdateList*> mUpdateLists;
    std::vector<UpdateList*> mWallPhase;
    std::vector<UpdateList*> mUpdatePhase;
    std::vector<UpdateList*> mPausedPhase;
    std::vector<UpdateList*> mPostPhase;
    std::vector<UpdateList*> mDebugPausePhase;
    GuidOrderedList<cEntity*> mEntities;
    std::vector<cEntity*> mRetireList;
    std::vector<cEntity*> mNewEntities;
    std::vector<cEntity*> mAwakeList;
    std::vector<cPhysicsComponent*> mPrePhysicsList;
    ComponentFactory mFactory;
    // Ahead of the entities, so that it goes after them.
    std::unique_ptr<WorldNodePool> mWorldNodes;
    RecyclingPool<cEntity> mEntityPool{kEntityBlockSize};
    // UpdateSpatialPosition past its usual answer.
    void FileUnfiled(cEntity* entity);

    EntitySpatialHash mSpatialHash{kSpatialCellSize};
    uint32_t mUIRootGUID = cEntity::INVALID;
    // Scratch of the pending pass and the range search, kept so that their capacity survives between uses.
    std::vector<std::pair<uint32_t, cEntity*>> mLeavingEntities;
    std::vector<UpdateList*> mTouchedLists;
    mutable std::vector<RangeHit> mRangeHits;
};
