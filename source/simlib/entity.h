#pragma once
// One object of the simulation: a named, tagged node in a parent/child hierarchy that holds at most one
// component of each type and, once a Transform or UITransform component asks for it, a node in the world or
// the UI scene. Entities are created, woken, retired and destroyed only by their entity manager; scripts reach
// one through its GUID and its one Lua proxy. The entity holds no game logic of its own: it relays hierarchy,
// visibility, network-control and wake events to its components and the scripts, and answers the queries of
// the manager, the spatial hash and the Lua classes.

#include "mathlib/aabb.h"
#include "mathlib/matrix4.h"
#include "mathlib/vector.h"
#include "simlib/component_list.h"
#include "simlib/spatial_slot.h"
#include "util/string_hash.h"
#include "util/tag_set.h"

#include <cstdint>
#include <functional>
#include <limits>
#include <string>
#include <vector>

struct lua_State;

class cAnimStateComponent;
class cComponent;
class cEntityManager;
class cFollowerComponent;
class cHitBoxComponent;
class cNetworkComponent;
class cPhysicsComponent;
class cSimulation;
class cTransformComponent;
enum class EntityHook : uint8_t;
class EntityLuaProxy;
class EntitySpatialHash;
class IEntityBoundsProvider;
class IEntityTransform;
class SceneGraphNode;
class StringBuilder;

namespace zarn
{
class BitStreamReader;
class BitStreamWriter;
} // namespace zarn

// Pushes the one data value of an entity event onto the Lua stack.
using EntityEventDataWriter = std::function<void(lua_State*)>;

// Aligned to cache lines, so that the members read together share as few lines as they can. Nothing derives
// from it, and a table of virtual functions would take room from its first line.
class alignas(64) cEntity final
{
public:
    static constexpr uint32_t INVALID = 0xFFFFFFFFu;
    static constexpr uint32_t kNotAwake = 0xFFFFFFFFu;
    // The most entities from a hierarchy's root down to its deepest leaf, both counted. The scene graph and
    // the interface walk their trees by recursion, one stack frame or more a level: a script that chained
    // parents without end would run the stack out at the next frame.
    static constexpr int32_t kMaxHierarchyDepth = 1024;

    cEntity();
    ~cEntity();
    cEntity(const cEntity&) = delete;
    cEntity& operator=(const cEntity&) = delete;

    // Identity. The simulation and the GUID are given once, together, right after construction.
    void SetSimAndGUID(cSimulation* simulation, uint32_t guid);
    uint32_t GetGUID() const { return mGUID; }
    cSimulation* GetSimulation() const { return mSim; }
    cEntityManager* GetManager() const { return mManager; }
    const std::string& GetName() const { return mName; }
    void SetName(const std::string& name)
    {
        mName = name;
        mDetailsSet = true;
    }
    const std::string& GetPrefabName() const { return mPrefabName; }
    const HashedString& GetPrefabNameHash() const { return mPrefabNameHash; }
    void SetPrefabName(const char* name);

    // Components, sorted by ComponentID (unsigned), at most one per type. Called only by the manager's
    // AttachComponent; the component's OnAddedToEntity runs before it joins the list.
    void AddComponent(cComponent* component);
    cComponent* GetComponent(uint32_t componentID) const;
    template <class T> T* GetComponent() const { return static_cast<T*>(GetComponent(T::ComponentID())); }
    const ComponentList& GetComponents() const { return mComponents; }

    cNetworkComponent* GetNetworkComponent() const { return mNetworkComponent; }
    cFollowerComponent* GetFollowerComponent() const { return mFollowerComponent; }
    cTransformComponent* GetTransformComponent() const { return mTransformComponent; }
    cAnimStateComponent* GetAnimStateComponent() const { return mAnimStateComponent; }
    cPhysicsComponent* GetPhysicsComponent() const { return mPhysicsComponent; }
    cHitBoxComponent* GetHitBoxComponent() const { return mHitBoxComponent; }

    // Hierarchy. The child list's order is the drawing order; UI picking tests the last child first. A parent
    // that is the entity itself or one of its descendants, or a retired one, is refused and logged, as is one
    // that would make the hierarchy deeper than kMaxHierarchyDepth.
    bool AddChild(cEntity* child, int32_t index);
    void SetParent(cEntity* newParent, int32_t index);
    cEntity* GetParent() const { return mParent; }
    const std::vector<cEntity*>& GetChildren() const { return mChildren; }
    // True when other is this entity or one of its ancestors.
    bool IsSelfOrAncestor(const cEntity* other) const;
    void MoveToBack();
    void MoveToFront();
    void AddFollower(cFollowerComponent* follower);
    // Order is not kept.
    void RemoveFollower(cFollowerComponent* follower);
    const std::vector<cFollowerComponent*>& GetFollowers() const { return mFollowers; }

    // Visibility.
    void SetVisible(bool visible);
    bool IsVisible() const { return mVisible; }
    void UpdateNodeVisibility();
    bool IsVisibleInHierarchy() const;

    // Scene nodes and transforms, driven by the Transform and UITransform components.
    void CreateWorldNode();
    void CreateUINode();
    SceneGraphNode* GetWorldNode() const { return mWorldNode; }
    SceneGraphNode* GetUINode() const { return mUINode; }
    void SetTransform(IEntityTransform* transform);
    IEntityTransform* GetTransform() const { return mTransform; }
    void UpdateCachedWorldPosition();
    // The same, from a transform that hands its world position over: taken as it is when the transform is the
    // entity's own, without asking it again. Every move makes it: a move within the entity's grid cell is taken
    // here whole. The entity's own transform was given through SetTransform, which marked the details set, so a
    // move leaves the flag, and with it the entity's first line, alone.
    void UpdateCachedWorldPosition(const IEntityTransform* transform, const zarn::Vector3& worldPosition)
    {
        if (mTransform != transform || transform == nullptr) [[unlikely]]
            return UpdateCachedWorldPosition();
        mCachedWorldPosition = worldPosition;
        if (mSpatialHash != nullptr && !StoreSpatialCopyInPlace()) [[unlikely]]
            UpdateSpatialCopy();
    }
    const zarn::Vector3& GetCachedWorldPosition() const { return mCachedWorldPosition; }
    // Whether a move leaves the grid's filing as it stands: the entity is filed (only its manager's grid files
    // it) and has no children, whose filing would follow it. Answered from the lines a move reads anyway, so that
    // the usual move need not reach the manager through the entity's first line.
    bool IsFiledWithoutChildren() const { return mSpatialHash != nullptr && mChildren.empty(); }
    zarn::Matrix4 GetLocalTransform() const;
    zarn::Matrix4 GetInverseLocalTransform() const;
    zarn::Matrix4 GetWorldTransform() const;
    zarn::Matrix4 GetInverseWorldTransform() const;
    void SetBoundsProvider(IEntityBoundsProvider* provider)
    {
        mBoundsProvider = provider;
        mDetailsSet = true;
    }
    IEntityBoundsProvider* GetBoundsProvider() const { return mBoundsProvider; }
    // The inverted empty box without a provider.
    void GetBounds(zarn::AABB& out, int32_t a, int32_t b) const;
    bool HitTest(const zarn::Vector2& point, zarn::Vector3& hit) const;
    // The last child first, each child's own children before the child; walked with a stack of its own,
    // since scripts can make a hierarchy a thousand levels deep.
    cEntity* PickUI(const zarn::Vector2& point);

    // Flags.
    bool IsSelected() const { return mSelected; }
    void SetSelected(bool selected)
    {
        mSelected = selected;
        mDetailsSet = true;
    }
    bool IsClickable() const { return mClickable; }
    void SetClickable(bool clickable)
    {
        mClickable = clickable;
        mDetailsSet = true;
    }
    bool IsWorldSpace() const { return mWorldSpace; }
    bool IsUISpace() const { return mUISpace; }
    bool IsRetired() const { return mRetired; }
    bool IsAwake() const { return mAwakeIndex != kNotAwake; }
    uint32_t GetAwakeIndex() const { return mAwakeIndex; }

    // Tags are name hashes.
    cTagSet& GetTags()
    {
        mDetailsSet = true;
        return mTags;
    }
    const cTagSet& GetTags() const { return mTags; }
    bool HasTagHash(uint32_t hash) const;

    // Network control, answered by the Network component; an entity without one is local and minimal.
    bool IsLocal() const;
    bool IsMinimal() const;
    bool IsLocalOrMinimal() const;
    void OnBecameLocal(bool flag);
    void OnBecameRemote(bool flag);
    void OnPermanentFlagsChanged(uint8_t oldFlags, uint8_t newFlags);

    // Events to the scripts.
    void PushEvent(const char* name);
    // The writer is released after the call.
    void PushEventWithData(const char* name, EntityEventDataWriter writer);
    // The GUID and the visible flag; returns the count.
    int PushHistoryData(lua_State* L) const;

    // Replicated entity state.
    void Serialize(zarn::BitStreamWriter& writer, bool minimal) const;
    bool Deserialize(zarn::BitStreamReader& reader, bool minimal);

    // Diagnostics.
    void GetDebugString(StringBuilder& builder) const;
    void DrawDebugSelected();

    // Lifecycle, run by the manager.
    void Wake();
    // Hides and detaches the entity at once; the manager destroys it at its next pending pass. Retiring an
    // entity twice does nothing the second time.
    void Retire();
    // Runs the destruction and leaves the object as a newly constructed one, ready for the pool.
    void Destroy();

    EntityLuaProxy* GetLuaProxy() const { return mLuaProxy; }
    void SetLuaProxy(EntityLuaProxy* proxy) { mLuaProxy = proxy; }

private:
    friend class cEntityManager;
    friend class EntitySpatialHash;

    // Whether PickUI may return this entity or one below it; searchChildren is false when the point lies
    // outside the entity's scissor rectangle.
    bool IsUIPickable(const zarn::Vector2& point, bool& searchChildren) const;
    // The grid's copy of the cached position written into the entity's slot, when the position lies within the
    // ground the entity may stay within (see mSpatialStay); false, with nothing written, when the grid is to be
    // asked.
    bool StoreSpatialCopyInPlace()
    {
        const zarn::Vector3& at = mCachedWorldPosition;
        if (!(at.x >= mSpatialStay[0] && at.x < mSpatialStay[1] && at.z >= mSpatialStay[2] && at.z < mSpatialStay[3]))
            return false;
        mSpatialSlot->position = at;
        return true;
    }
    // The grid told of the new cached position.
    [[gnu::noinline]] void UpdateSpatialCopy();
    void RemoveChildFromList(cEntity* child);
    void InsertChild(cEntity* child, int32_t index);
    // A child that outlives its parent goes to the scene roots, without a parent.
    void DetachChildToRoot(cEntity* child);
    void CallScriptHook(EntityHook hook, const int64_t* arguments, int count);
    void ResetToDefaults();
    void LogRefusedParent(const char* operation, const cEntity* parent) const;
    // Whether this entity, with everything below it, fits under parent within kMaxHierarchyDepth; logged
    // when it does not.
    bool FitsUnder(const char* operation, const cEntity* parent) const;

    // The members that the manager's passes over many entities read (making, waking, retiring, destroying)
    // fill the object's first three cache lines, in the order of the passes' needs; names, tags and the links
    // used by fewer entities follow. Past the caches, every line a pass touches is a wait. The first line
    // holds what every pass reads: the GUID, the awake index, the manager, the components and the flags.
    uint32_t mGUID = INVALID;
    // Position in the manager's awake list. Wide enough for any number of entities.
    uint32_t mAwakeIndex = kNotAwake;
    // Set by the manager that created the entity.
    cEntityManager* mManager = nullptr;
    ComponentList mComponents;
    bool mRetired = false;
    bool mVisible = true;
    bool mWorldSpace = false;
    bool mUISpace = false;
    // Set by every write to the members that the reset for the pool clears only when it is set (the selection
    // flags and everything from mCachedWorldPosition on), so that it can pass over their lines when nothing wrote
    // them: most entities never get a name or a tag.
    bool mDetailsSet = false;
    bool mSelected = false;
    bool mClickable = true;
    // Which of its chunk's cells the entity is filed in (see below).
    uint8_t mSpatialCellInChunk = 0;

    // Making and waking an entity read the second line too; retiring and destroying it, all three.
    EntityLuaProxy* mLuaProxy = nullptr;
    cSimulation* mSim = nullptr;
    SceneGraphNode* mWorldNode = nullptr;
    SceneGraphNode* mUINode = nullptr;
    cEntity* mParent = nullptr;
    cNetworkComponent* mNetworkComponent = nullptr;
    cFollowerComponent* mFollowerComponent = nullptr;
    cPhysicsComponent* mPhysicsComponent = nullptr;

    std::vector<cEntity*> mChildren;
    std::vector<cFollowerComponent*> mFollowers;
    // The spatial hash's record of where the entity is filed: the grid (null when not filed), the chunk of
    // its cell among the grid's chunks (none while the entity is in no cell yet) and the cell in it (above), its
    // place among the filings the grid has still to apply (none when it has none for it), while it is in a cell
    // the slot it holds there, and the ground (min x, max x, min z, max z) that a move may stay within and only
    // write its slot's copy: NaN while there is none, so that every move then asks the grid.
    EntitySpatialHash* mSpatialHash = nullptr;
    cTransformComponent* mTransformComponent = nullptr;
    uint32_t mSpatialCell = 0xFFFFFFFFu;
    uint32_t mSpatialPending = 0xFFFFFFFFu;
    // In the same line as the grid's record and the transforms: a move reads and writes all of them.
    zarn::Vector3 mCachedWorldPosition;
    float mSpatialStay[4] = {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::quiet_NaN(),
                             std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::quiet_NaN()};
    SpatialSlot* mSpatialSlot = nullptr;
    IEntityTransform* mTransform = nullptr;
    cAnimStateComponent* mAnimStateComponent = nullptr;

    cHitBoxComponent* mHitBoxComponent = nullptr;
    IEntityBoundsProvider* mBoundsProvider = nullptr;
    std::string mName;
    std::string mPrefabName;
    HashedString mPrefabNameHash;
    cTagSet mTags;
};
