#include "simlib/entity_manager.h"

#include "game/components/anim_state_component.h"
#include "game/components/network_component.h"
#include "game/components/physics_component.h"
#include "game/components/transform_component.h"
#include "game/render/scene_graph_node.h"
#include "networklib/network_component_registry.h"
#include "simlib/component.h"
#include "simlib/entity_host.h"
#include "simlib/sim_log.h"
#include "systemlib/profiler.h"
#include "util/logger.h"

#include <algorithm>

namespace
{

// How many removals ahead the awake lists' removal asks for the entry that will fill a gap.
constexpr size_t kFillAhead = 8;
// The entity's cache lines each pending pass reads: waking reads the scene nodes on the second line, leaving
// the lists the first line only, destruction the first three.
constexpr int kWakeLines = 2;
constexpr int kLeaveLines = 1;
constexpr int kDestroyLines = 3;

bool ListBefore(const UpdateList* list, uint32_t componentID)
{
    return list->mComponentID < componentID;
}

} // namespace

// Past the caches, a pass over many entities waits for each entity, then for its components. Asking for these
// a few entities before the pass reaches them keeps that many on their way: the entity's lines that the pass
// reads three steps out, its components one. An entity with more components than its first line holds keeps
// them in a buffer of their own, asked for two steps out. Forced inline: the compiler takes a function holding
// nothing but prefetches for one without effects, and drops the calls to it.
template <int Lines>
[[gnu::always_inline]] inline void cEntityManager::PrefetchAhead(cEntity* const* entities, size_t count, size_t i)
{
    constexpr size_t kStep = 8;
    if (i + 3 * kStep < count)
    {
        const char* entity = reinterpret_cast<const char*>(entities[i + 3 * kStep]);
        for (int line = 0; line < Lines; ++line)
            __builtin_prefetch(entity + 64 * line);
    }
    if (i + 2 * kStep < count)
    {
        const ComponentList& components = entities[i + 2 * kStep]->mComponents;
        if (components.capacity() > ComponentList::kInlineCapacity)
            __builtin_prefetch(components.data());
    }
    if (i + kStep < count)
        for (const cComponent* component : entities[i + kStep]->mComponents)
            __builtin_prefetch(component);
}

cEntityManager::cEntityManager(cSimulation* simulation, IEntityHost* host) : mSimulation(simulation), mHost(host) {}

cEntityManager::~cEntityManager()
{
    Clear();
    for (UpdateList* list : mUpdateLists)
        delete list;
    mUpdateLists.clear();
}

UpdateList* cEntityManager::FindList(uint32_t componentID) const
{
    const auto it = std::lower_bound(mUpdateLists.begin(), mUpdateLists.end(), componentID, ListBefore);
    return it != mUpdateLists.end() && (*it)->mComponentID == componentID ? *it : nullptr;
}

const UpdateList* cEntityManager::FindUpdateList(uint32_t componentID) const
{
    return FindList(componentID);
}

UpdateList* cEntityManager::CreateUpdateList(uint32_t componentID)
{
    const auto it = std::lower_bound(mUpdateLists.begin(), mUpdateLists.end(), componentID, ListBefore);
    if (it != mUpdateLists.end() && (*it)->mComponentID == componentID)
        return *it;
    UpdateList* list = new UpdateList();
    list->mComponentID = componentID;
    mUpdateLists.insert(it, list);
    return list;
}

void cEntityManager::AppendToPhase(std::vector<UpdateList*>& phase, uint32_t componentID, bool onlyAwake)
{
    UpdateList* list = CreateUpdateList(componentID);
    list->mOnlyForAwakeEntities = onlyAwake;
    phase.push_back(list);
}

void cEntityManager::RegisterUpdate(uint32_t componentID, bool onlyAwake)
{
    AppendToPhase(mUpdatePhase, componentID, onlyAwake);
}

void cEntityManager::RegisterPausedUpdate(uint32_t componentID, bool onlyAwake)
{
    AppendToPhase(mPausedPhase, componentID, onlyAwake);
}

void cEntityManager::RegisterPostUpdate(uint32_t componentID, bool onlyAwake)
{
    AppendToPhase(mPostPhase, componentID, onlyAwake);
}

void cEntityManager::RegisterDebugPauseUpdate(uint32_t componentID, bool onlyAwake)
{
    AppendToPhase(mDebugPausePhase, componentID, onlyAwake);
}

void cEntityManager::RegisterNetworkedComponent(uint32_t componentID)
{
    if (NetworkComponentRegistry* registry = mHost != nullptr ? mHost->GetNetworkComponentRegistry() : nullptr)
        registry->AddComponentID(componentID);
}

void cEntityManager::FinalizeNetworkedComponents()
{
    if (NetworkComponentRegistry* registry = mHost != nullptr ? mHost->GetNetworkComponentRegistry() : nullptr)
        registry->Finalize();
}

cEntity* cEntityManager::CreateEntity()
{
    // GUIDs are never reused: a wrapped counter would hand out GUIDs of live entities and break the order
    // of the entity vector.
    if (mNextGUID == cEntity::INVALID)
    {
        SimLog(LogLevel_Error, LogChannel_Scripting, "Error: no entity GUIDs left; the simulation must be reset.");
        return nullptr;
    }
    // Entities are often made many at once, and the pool's order of the next ones is known: their first
    // lines are asked for a few creations ahead, and a component buffer of their own, should they have one,
    // once those lines are in.
    if (const cEntity* ahead = mEntityPool.PeekAhead(4))
    {
        __builtin_prefetch(&ahead->mGUID, 1);
        __builtin_prefetch(&ahead->mSim, 1);
    }
    if (const cEntity* ahead = mEntityPool.PeekAhead(2))
        if (ahead->mComponents.capacity() > ComponentList::kInlineCapacity)
            __builtin_prefetch(ahead->mComponents.data(), 1);
    cEntity* entity = mEntityPool.Acquire();
    entity->mManager = this;
    entity->SetSimAndGUID(mSimulation, mNextGUID++);
    mEntities.Insert(entity->GetGUID(), entity);
    mNewEntities.push_back(entity);
    return entity;
}

cEntity* cEntityManager::FindEntity(uint32_t guid) const
{
    cEntity* entity = mEntities.Find(guid);
    return entity != nullptr && !entity->IsRetired() ? entity : nullptr;
}

void cEntityManager::QueueRetire(cEntity* entity)
{
    mRetireList.push_back(entity);
    mSpatialHash.RemoveEntity(entity);
}

cComponent* cEntityManager::GetComponent(cEntity* entity, uint32_t componentID) const
{
    return entity->GetComponent(componentID);
}

bool cEntityManager::AttachComponent(cEntity* entity, cComponent* component)
{
    UpdateList* list = FindList(component->GetComponentID());
    if (!ZARN_ASSERT(list != nullptr))
    {
        mFactory.Release(component);
        return false;
    }
    // A second component of one type would drop the first from the entity but leave it in the update lists
    // after its entity is gone.
    if (entity->GetComponent(component->GetComponentID()) != nullptr)
    {
        SimLog(LogLevel_Error, LogChannel_Scripting,
               "Error: entity %u(%s) already has a %s component; the second one is not attached.", entity->GetGUID(),
               entity->GetName().c_str(), component->GetTypeName());
        mFactory.Release(component);
        return false;
    }
    component->mUpdateList = list;
    list->mAll.Insert(entity->GetGUID(), component);
    entity->AddComponent(component);
    if (entity->IsAwake() && component->mAwakeIndex == cComponent::kNotAwake)
    {
        component->mAwakeIndex = uint32_t(list->mAwake.size());
        list->mAwake.push_back(component);
    }
    return true;
}

cComponent* cEntityManager::GetOrCreateComponent(cEntity* entity, uint32_t componentID)
{
    if (cComponent* existing = entity->GetComponent(componentID))
        return existing;
    cComponent* ptr = mFactory.Create(componentID);
    if (!ZARN_ASSERT(ptr))
        return nullptr;
    return AttachComponent(entity, ptr) ? ptr : nullptr;
}

void cEntityManager::AddPrePhysicsComponent(cPhysicsComponent* component)
{
    if (std::find(mPrePhysicsList.begin(), mPrePhysicsList.end(), component) == mPrePhysicsList.end())
        mPrePhysicsList.push_back(component);
}

void cEntityManager::RemovePrePhysicsComponent(cPhysicsComponent* component)
{
    const auto it = std::find(mPrePhysicsList.begin(), mPrePhysicsList.end(), component);
    if (it != mPrePhysicsList.end())
        *it = nullptr;
}

cEntity* cEntityManager::FindFirstEntityWithTag(uint32_t tagHash) const
{
    for (cEntity* entity : mAwakeList)
        if (!entity->IsRetired() && entity->HasTagHash(tagHash))
            return entity;
    for (cEntity* entity : mEntities)
        if (!entity->IsAwake() && !entity->IsRetired() && entity->HasTagHash(tagHash))
            return entity;
    return nullptr;
}

void cEntityManager::HideAnimLayerForTag(uint32_t tagHash, const HashedString& layer)
{
    for (cEntity* entity : mEntities)
        if (!entity->IsRetired() && entity->GetAnimStateComponent() != nullptr && entity->HasTagHash(tagHash))
            entity->GetAnimStateComponent()->HideLayer(layer);
}

void cEntityManager::ShowAnimLayerForTag(uint32_t tagHash, const HashedString& layer)
{
    for (cEntity* entity : mEntities)
        if (!entity->IsRetired() && entity->GetAnimStateComponent() != nullptr && entity->HasTagHash(tagHash))
            entity->GetAnimStateComponent()->ShowLayer(layer);
}

int cEntityManager::CountAwakeWorldEntities() const
{
    int count = 0;
    for (const cEntity* entity : mAwakeList)
        if (entity->IsWorldSpace() && !entity->IsRetired())
            ++count;
    return count;
}

void cEntityManager::NotifyPreReloadAssets()
{
    mEntities.Walk(
        [](cEntity* entity)
        {
            for (cComponent* component : entity->GetComponents())
                component->OnPreReloadAssets();
        });
}

void cEntityManager::NotifyPostReloadAssets()
{
    mEntities.Walk(
        [](cEntity* entity)
        {
            for (cComponent* component : entity->GetComponents())
                component->OnPostReloadAssets();
        });
}

void cEntityManager::DrawDebugForSelected()
{
    for (size_t i = 0; i < mAwakeList.size(); ++i)
        if (mAwakeList[i]->IsSelected())
            mAwakeList[i]->DrawDebugSelected();
}

void cEntityManager::SetUIRoot(cEntity* entity)
{
    mUIRootGUID = entity != nullptr ? entity->GetGUID() : cEntity::INVALID;
}

cEntity* cEntityManager::PickUIFromRoot(const zarn::Vector2& point, std::vector<PickRecord>* results)
{
    if (mUIRootGUID == cEntity::INVALID)
        return nullptr;
    cEntity* root = FindEntity(mUIRootGUID);
    if (root == nullptr)
        return nullptr;
    cEntity* hit = root->PickUI(point);
    if (results != nullptr)
        results->push_back(PickRecord{0.0f, hit, nullptr});
    return hit;
}

void cEntityManager::FileUnfiled(cEntity* entity)
{
    // A filed entity already stands in the cell of its cached position, and so does every filed entity below it
    // (each change of a cached position files it again): what is left is to file those not filed yet.
    if (!entity->IsRetired() && !mSpatialHash.IsFiled(entity))
        mSpatialHash.UpdateEntity(entity, entity->GetCachedWorldPosition().x, entity->GetCachedWorldPosition().z);
    for (cEntity* child : entity->GetChildren())
        if (!child->IsRetired() && !mSpatialHash.IsFiled(child))
            mSpatialHash.UpdateEntity(child, child->GetCachedWorldPosition().x, child->GetCachedWorldPosition().z);
}

bool cEntityManager::IsDebugPaused() const
{
    const uint32_t state = mHost != nullptr ? mHost->GetGameState() : 0;
    return state == 1 || state == 2;
}

namespace
{

// One list's walk, with the component operation fixed at compile time so that the loop holds nothing but the
// retired test and the call. Components run scripts that may attach components to awake entities; those join
// the awake vector's end and run in this pass, which is why the walk goes by index and re-reads the size. A
// walk of all of a type's components visits those attached to entities after the current one.
template <void (*AskAhead)(const cComponent*), class Call> void VisitLive(UpdateList& list, Call call)
{
    if (!list.mOnlyForAwakeEntities)
    {
        list.mAll.Walk(
            [&call](cComponent* component)
            {
                if (!component->IsEntityRetired())
                    call(component);
            });
        return;
    }
    std::vector<cComponent*>& components = list.mAwake;
    // Past the caches a walk is bound by waiting for each component in turn; asking for the ones a few
    // steps ahead keeps that many on their way. An update reads further into its component than its first
    // line or two (an animation's node, flags and colours lie past its playback), so the first 256 bytes are
    // asked for, whatever the component's place in its lines.
    constexpr size_t kAhead = 32;
    constexpr size_t kAskedBytes = 256;
    // What the component's update reads through its own pointers (its entity, its node, its body) is asked for
    // by the type, once the component's lines have had time to come.
    constexpr size_t kLinksAhead = 8;
    for (size_t i = 0; i < components.size(); ++i)
    {
        if (i + kAhead < components.size())
        {
            const char* ahead = reinterpret_cast<const char*>(components[i + kAhead]);
            for (size_t offset = 0; offset < kAskedBytes; offset += 64)
                __builtin_prefetch(ahead + offset);
            __builtin_prefetch(ahead + kAskedBytes - 1);
        }
        if constexpr (AskAhead != nullptr)
            if (i + kLinksAhead < components.size())
                AskAhead(components[i + kLinksAhead]);
        cComponent* component = components[i];
        if (!component->IsEntityRetired())
            call(component);
    }
}

// What the updates of the busiest types read outside their component, each a wait of its own past the caches: the
// entity's second line (its simulation and Network component) and third (its transform), a body's flags and
// velocity, an animation node's rim flag. Only pointers the update itself reads are followed, and only the lines
// it reads are asked for: a line asked for and not read is memory bandwidth spent for nothing. The entity's lines
// are its own, since it is aligned to them.
static_assert(alignof(cEntity) == 64);

void AskForEntityLines(const cComponent* component, int lines)
{
    if (const cEntity* entity = component->GetEntity())
        for (int line = 1; line <= lines; ++line)
            __builtin_prefetch(reinterpret_cast<const char*>(entity) + 64 * line);
}

void AskForPhysics(const cComponent* component)
{
    // A body's update reads past its component only for a contact (the tick, through the entity) or a motor
    // (the body); the component itself was asked for further ahead.
    const auto* physics = static_cast<const cPhysicsComponent*>(component);
    const b2Body* body = physics->GetBody();
    if (body != nullptr && physics->HasActiveMotor())
    {
        __builtin_prefetch(body);
        __builtin_prefetch(reinterpret_cast<const char*>(body) + 64);
    }
    if (physics->GetContactStamp() != 0)
        AskForEntityLines(component, 1);
}

void AskForTransform(const cComponent* component)
{
    AskForEntityLines(component, 1);
}

void AskForAnimState(const cComponent* component)
{
    AskForEntityLines(component, 2);
    if (const AnimNode* node = static_cast<const cAnimStateComponent*>(component)->GetNode())
        __builtin_prefetch(&node->mRimEnabled);
}

// A type that asks for nothing has no call in its walk.
template <class Call> void VisitLive(UpdateList& list, Call call)
{
    switch (list.mComponentID)
    {
    case cPhysicsComponent::ComponentID():
        return VisitLive<AskForPhysics>(list, call);
    case cTransformComponent::ComponentID():
        return VisitLive<AskForTransform>(list, call);
    case cAnimStateComponent::ComponentID():
        return VisitLive<AskForAnimState>(list, call);
    default:
        return VisitLive<nullptr>(list, call);
    }
}

} // namespace

void cEntityManager::RunPhase(const std::vector<UpdateList*>& phase, Phase which, float dt)
{
    for (UpdateList* list : phase)
    {
        UpdateList& components = *list;
        switch (which)
        {
        case Phase::Wall:
        {
            ZARN_PROFILE_SCOPE(list->mComponentID == cNetworkComponent::ComponentID() ? "cNetworkComponent" : "Other");
            ZARN_PROFILE_SCOPE(list->mOnlyForAwakeEntities ? "mOnlyForAwakeEntities - Regular" : "ForAllEntities");
            VisitLive(components, [dt](cComponent* component) { component->WallUpdate(dt); });
            break;
        }
        case Phase::Update:
            VisitLive(components, [dt](cComponent* component) { component->Update(dt); });
            break;
        case Phase::Paused:
            VisitLive(components, [dt](cComponent* component) { component->PausedUpdate(dt); });
            break;
        case Phase::Post:
            VisitLive(components, [](cComponent* component) { component->PostUpdate(); });
            break;
        case Phase::DebugPause:
            VisitLive(components, [dt](cComponent* component) { component->DebugPauseUpdate(dt); });
            break;
        }
    }
}

void cEntityManager::WallUpdate(float dt)
{
    ZARN_PROFILE_SCOPE("EntityManagerWallUpdate");
    ProcessPending();
    if (!IsDebugPaused())
        RunPhase(mWallPhase, Phase::Wall, dt);
    ProcessPending();
}

void cEntityManager::Update(float dt)
{
    ZARN_PROFILE_SCOPE("EntityManagerUpdate");
    ProcessPending();
    if (IsDebugPaused())
        RunPhase(mDebugPausePhase, Phase::DebugPause, dt);
    else
        RunPhase(mUpdatePhase, Phase::Update, dt);
    ProcessPending();
}

void cEntityManager::PausedUpdate(float dt)
{
    ZARN_PROFILE_SCOPE("EntityManagerPausedUpdate");
    RunPhase(mPausedPhase, Phase::Paused, dt);
}

void cEntityManager::PostUpdate()
{
    ZARN_PROFILE_SCOPE("EntityManagerPostUpdate");
    ProcessPending();
    if (!IsDebugPaused())
        RunPhase(mPostPhase, Phase::Post, 0.0f);
    ProcessPending();
}

void cEntityManager::PrePhysicsUpdate()
{
    ZARN_PROFILE_SCOPE("EntityManagerPrePhysicsUpdate");
    for (size_t i = mPrePhysicsList.size(); i > 0; --i)
    {
        if (i > mPrePhysicsList.size())
            continue;
        cPhysicsComponent* component = mPrePhysicsList[i - 1];
        if (component == nullptr)
        {
            mPrePhysicsList[i - 1] = mPrePhysicsList.back();
            mPrePhysicsList.pop_back();
            continue;
        }
        if (!component->GetEntity()->IsRetired())
            component->PrePhysicsUpdate();
    }
}

void cEntityManager::ProcessPending()
{
    if (!mNewEntities.empty())
        WakeNewEntities();
    if (!mRetireList.empty())
        DestroyRetiredEntities();
}

void cEntityManager::WakeNewEntities()
{
    // Scripts run by a wake may create entities; they are appended and woken in this same pass.
    for (size_t i = 0; i < mNewEntities.size(); ++i)
    {
        PrefetchAhead<kWakeLines>(mNewEntities.data(), mNewEntities.size(), i);
        cEntity* entity = mNewEntities[i];
        if (entity->IsRetired())
            continue;
        if (entity->IsWorldSpace())
            mSpatialHash.UpdateEntity(entity, entity->GetCachedWorldPosition().x, entity->GetCachedWorldPosition().z);
        if (entity->IsAwake())
            continue;
        entity->mAwakeIndex = uint32_t(mAwakeList.size());
        mAwakeList.push_back(entity);
        for (cComponent* component : entity->GetComponents())
        {
            if (component->mAwakeIndex != cComponent::kNotAwake)
                continue;
            UpdateList* list = component->mUpdateList;
            component->mAwakeIndex = uint32_t(list->mAwake.size());
            list->mAwake.push_back(component);
        }
        entity->Wake();
    }
    mNewEntities.clear();
}

void cEntityManager::RemoveFromAwakeList(cEntity* entity)
{
    if (!entity->IsAwake())
        return;
    const uint32_t index = entity->mAwakeIndex;
    // Entities mostly leave in bulk, each gap filled from the end: the entity that fills a gap a few removals
    // from now is asked for now.
    if (mAwakeList.size() > kFillAhead)
        __builtin_prefetch(&mAwakeList[mAwakeList.size() - 1 - kFillAhead]->mAwakeIndex, 1);
    cEntity* last = mAwakeList.back();
    mAwakeList[index] = last;
    last->mAwakeIndex = index;
    mAwakeList.pop_back();
    entity->mAwakeIndex = cEntity::kNotAwake;
}

void cEntityManager::RemoveFromAwakeVector(cComponent* component)
{
    if (component->mAwakeIndex == cComponent::kNotAwake)
        return;
    std::vector<cComponent*>& awake = component->mUpdateList->mAwake;
    const uint32_t index = component->mAwakeIndex;
    if (awake.size() > kFillAhead)
        __builtin_prefetch(&awake[awake.size() - 1 - kFillAhead]->mAwakeIndex, 1);
    cComponent* last = awake.back();
    awake[index] = last;
    last->mAwakeIndex = index;
    awake.pop_back();
    component->mAwakeIndex = cComponent::kNotAwake;
}

void cEntityManager::DestroyRetiredEntities()
{
    // Destruction runs no scripts, so the list cannot grow while it is walked. The awake lists lose their
    // entries in retire order, each gap filled by the last entry; the GUID-ordered lists lose theirs in one
    // pass each, however many there are.
    for (size_t i = 0; i < mRetireList.size(); ++i)
    {
        PrefetchAhead<kLeaveLines>(mRetireList.data(), mRetireList.size(), i);
        cEntity* entity = mRetireList[i];
        RemoveFromAwakeList(entity);
        const uint32_t guid = entity->GetGUID();
        mLeavingEntities.push_back({guid, entity});
        for (cComponent* component : entity->GetComponents())
        {
            RemoveFromAwakeVector(component);
            UpdateList* list = component->mUpdateList;
            if (list->mLeaving.empty())
                mTouchedLists.push_back(list);
            list->mLeaving.push_back({guid, component});
        }
    }
    mEntities.RemoveAll(mLeavingEntities);
    mLeavingEntities.clear();
    for (UpdateList* list : mTouchedLists)
    {
        list->mAll.RemoveAll(list->mLeaving);
        list->mLeaving.clear();
    }
    mTouchedLists.clear();

    for (size_t i = 0; i < mRetireList.size(); ++i)
    {
        PrefetchAhead<kDestroyLines>(mRetireList.data(), mRetireList.size(), i);
        DestroyEntity(mRetireList[i]);
    }
    mRetireList.clear();
}

SceneGraphNode* cEntityManager::MakeWorldNode(cGame* owner, const HashedString& name)
{
    if (mWorldNodes == nullptr)
        mWorldNodes = std::make_unique<WorldNodePool>(kWorldNodeBlockSize);
    return mWorldNodes->Allocate(owner, name);
}

void cEntityManager::ReleaseWorldNode(SceneGraphNode* node)
{
    if (node != nullptr && ZARN_ASSERT(mWorldNodes != nullptr))
        mWorldNodes->Free(node);
}

void cEntityManager::DestroyEntity(cEntity* entity)
{
    for (cComponent* component : entity->GetComponents())
        mFactory.Release(component);
    entity->Destroy();
    mEntityPool.Recycle(entity);
}

void cEntityManager::Clear()
{
    // The grid lets go of its entities first; the entity vector is taken out so that lookups made while the
    // entities go find nothing that is half destroyed.
    mSpatialHash.Clear();
    GuidOrderedList<cEntity*> entities;
    entities.swap(mEntities);
    for (cEntity* entity : entities)
    {
        entity->Destroy();
        mEntityPool.Recycle(entity);
    }
    entities.Clear();
    mEntities.swap(entities);

    for (UpdateList* list : mUpdateLists)
    {
        for (cComponent* component : list->mAll)
            mFactory.Release(component);
        list->mAll.Clear();
        list->mAwake.clear();
    }
    mPrePhysicsList.clear();
    mAwakeList.clear();
    mNewEntities.clear();
    mRetireList.clear();
    mNextGUID = 0;
}
