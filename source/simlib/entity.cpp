/*
 * Carries an entity from its identity to its return to the pool. Components stay sorted by ID, and
 * direct pointers to a few of them spare a search. The parent and child pointers form the
 * hierarchy, and SetParent moves the scene nodes along with it. Hooks and events reach scripts
 * through the manager's host, and go nowhere without one. Retire hides the entity, cuts its links
 * and queues it; Destroy then frees its nodes and resets its fields, so the same object can serve
 * again.
 */
#include "simlib/entity.h"

#include "game/components/anim_state_component.h"
#include "game/components/entity_bounds_provider.h"
#include "game/components/entity_transform.h"
#include "game/components/follower_component.h"
#include "game/components/hitbox_component.h"
#include "game/components/network_component.h"
#include "game/components/physics_component.h"
#include "game/components/transform_component.h"
#include "game/components/ui_transform_component.h"
#include "game/render/graph_renderer.h"
#include "game/render/partitioned_scene_graph_node.h"
#include "game/render/scene_graph_node.h"
#include "networklib/network_tag_registry.h"
#include "simlib/component.h"
#include "simlib/entity_host.h"
#include "simlib/entity_lua_proxy.h"
#include "simlib/entity_manager.h"
#include "simlib/sim_log.h"
#include "util/logger.h"
#include "util/string_builder.h"
#include "zarn_sys/bit_stream.h"
#include "zarn_sys/log_print.h"

#include <lua.hpp>

#include <algorithm>
#include <cstdio>

namespace
{

// Start value of the inverted box that GetBounds gives when there is no provider.
constexpr float kLargestFloat = 3.4028235e38f;
constexpr uint32_t kSelectedBoundsColour = 0xFFFF0000u;

// Compares a component with a bare ID, as std::lower_bound needs for a search by key.
bool ComponentBefore(const cComponent* component, uint32_t componentID)
{
    return component->GetComponentID() < componentID;
}

uint32_t NoClickTag()
{
    // Hashed on the first call and kept, since picking asks for it at each entity it tests.
    static const uint32_t sHash = HashString("NOCLICK");
    return sHash;
}

} // namespace

cEntity::cEntity() = default;

cEntity::~cEntity()
{
    // Destroy ends by resetting the fields, so for an entity destroyed earlier this second run
    // finds null pointers and empty lists.
    Destroy();
}

void cEntity::SetSimAndGUID(cSimulation* simulation, uint32_t guid)
{
    // An identity is set once per life: ResetToDefaults has to put both fields back before the
    // object can take a new one.
    ZARN_ASSERT(!mSim && mGUID == INVALID);
    mSim = simulation;
    mGUID = guid;
}

// The text and its hash must change together; a null name is stored as the empty string.
void cEntity::SetPrefabName(const char* name)
{
    mDetailsSet = true;
    mPrefabName = name != nullptr ? name : "";
    mPrefabNameHash = HashedString(mPrefabName.c_str());
}

void cEntity::AddComponent(cComponent* component)
{
    const uint32_t componentID = component->GetComponentID();
    // The component must know its entity before the notification, which may already use it.
    component->mEntity = this;
    component->mEntityRetired = mRetired;
    component->OnAddedToEntity();
    // Looked up after the notification, which may have added components of its own.
    const auto it = std::lower_bound(mComponents.begin(), mComponents.end(), componentID, ComponentBefore);
    // One component per ID: a second one with the same ID takes over the slot instead of being
    // inserted beside it.
    if (it != mComponents.end() && (*it)->GetComponentID() == componentID)
        *it = component;
    else
        mComponents.insert(it, component);

    // These pointers must agree with the list, as other methods read them without a search.
    // ResetToDefaults clears the animation and hit box pointers only when mDetailsSet is true,
    // hence the flag in those two cases.
    switch (componentID)
    {
    case cNetworkComponent::ComponentID():
        mNetworkComponent = static_cast<cNetworkComponent*>(component);
        break;
    case cFollowerComponent::ComponentID():
        mFollowerComponent = static_cast<cFollowerComponent*>(component);
        break;
    case cTransformComponent::ComponentID():
        mTransformComponent = static_cast<cTransformComponent*>(component);
        break;
    case cAnimStateComponent::ComponentID():
        mDetailsSet = true;
        mAnimStateComponent = static_cast<cAnimStateComponent*>(component);
        break;
    case cPhysicsComponent::ComponentID():
        mPhysicsComponent = static_cast<cPhysicsComponent*>(component);
        break;
    case cHitBoxComponent::ComponentID():
        mDetailsSet = true;
        mHitBoxComponent = static_cast<cHitBoxComponent*>(component);
        break;
    default:
        break;
    }
}

cComponent* cEntity::GetComponent(uint32_t componentID) const
{
    // The search stops at the first ID that is not below the wanted one, so equality still has to
    // be tested: with IDs 3 and 7, asking for 5 lands on 7 and gives null. It relies on the order
    // that AddComponent keeps.
    const auto it = std::lower_bound(mComponents.begin(), mComponents.end(), componentID, ComponentBefore);
    return it != mComponents.end() && (*it)->GetComponentID() == componentID ? *it : nullptr;
}

// The entity counts as its own ancestor, so the loop test in AddChild and SetParent also catches
// an entity put under itself.
bool cEntity::IsSelfOrAncestor(const cEntity* other) const
{
    for (const cEntity* entity = this; entity != nullptr; entity = entity->mParent)
        if (entity == other)
            return true;
    return false;
}

// Called on the entity that was to move; parent must not be null, since its GUID and name are
// printed.
void cEntity::LogRefusedParent(const char* operation, const cEntity* parent) const
{
    SimLog(LogLevel_Normal, LogChannel_General,
           "Error: %s refused: entity %u(%s) cannot go under entity %u(%s), which is itself, one of its "
           "descendants or retired.",
           operation, mGUID, mName.c_str(), parent->mGUID, parent->mName.c_str());
}

// Adds the levels from the root down to parent to the levels of this entity's subtree. With a
// parent two levels below its root, depth starts at 3; a childless entity raises it to 4, and one
// with children but no grandchildren to 5. The move fits when that sum is at most
// kMaxHierarchyDepth.
bool cEntity::FitsUnder(const char* operation, const cEntity* parent) const
{
    int32_t depth = 0;
    for (const cEntity* entity = parent; entity != nullptr; entity = entity->mParent)
        ++depth;
    // This entity's levels, walked breadth first without recursion and left as soon as they are too many.
    std::vector<const cEntity*> level{this};
    std::vector<const cEntity*> next;
    // The depth grows by one for each level looked at. Leaving with entities still in level means
    // the limit was passed; an empty level means the whole subtree fitted.
    while (!level.empty() && ++depth <= kMaxHierarchyDepth)
    {
        next.clear();
        for (const cEntity* entity : level)
            next.insert(next.end(), entity->mChildren.begin(), entity->mChildren.end());
        level.swap(next);
    }
    if (level.empty())
        return true;
    SimLog(LogLevel_Normal, LogChannel_General,
           "Error: %s refused: entity %u(%s) cannot go under entity %u(%s), which would make a hierarchy deeper "
           "than %d levels.",
           operation, mGUID, mName.c_str(), parent->mGUID, parent->mName.c_str(), int(kMaxHierarchyDepth));
    return false;
}

// Changes the list alone; the caller has to set the child's mParent. Erasing keeps the order of
// the siblings, which PickUI depends on.
void cEntity::RemoveChildFromList(cEntity* child)
{
    const auto it = std::find(mChildren.begin(), mChildren.end(), child);
    if (it != mChildren.end())
        mChildren.erase(it);
}

// An index that is negative or not below the size appends. With three children, 1 inserts before
// the second, while -1 and 3 both put the child last.
void cEntity::InsertChild(cEntity* child, int32_t index)
{
    if (index >= 0 && size_t(index) < mChildren.size())
        mChildren.insert(mChildren.begin() + index, child);
    else
        mChildren.push_back(child);
}

// Changes the hierarchy alone: unlike SetParent, it neither moves scene nodes nor tells the
// components about the new parent.
bool cEntity::AddChild(cEntity* child, int32_t index)
{
    if (child == nullptr)
        return false;
    // A loop in the hierarchy would hang every walk up or down it, and a retired entity is about to go.
    if (IsSelfOrAncestor(child) || mRetired || child->mRetired)
    {
        child->LogRefusedParent("AddChild", this);
        return false;
    }
    if (!child->FitsUnder("AddChild", this))
        return false;
    // The child is taken out before it is inserted, even when it already belongs here, so index
    // counts the list without it: in A, B, C, adding A at 1 gives B, A, C.
    if (child->mParent != nullptr)
        child->mParent->RemoveChildFromList(child);
    InsertChild(child, index);
    child->mParent = this;
    return true;
}

// A null parent moves the entity to the root of the hierarchy and skips the loop and depth tests,
// which need a parent to look at.
void cEntity::SetParent(cEntity* newParent, int32_t index)
{
    // The same parent ends the call, so a different index alone does not reorder the children.
    if (newParent == mParent)
        return;
    if (newParent != nullptr && (newParent->IsSelfOrAncestor(this) || newParent->mRetired || mRetired))
    {
        LogRefusedParent("SetParent", newParent);
        return;
    }
    if (newParent != nullptr && !FitsUnder("SetParent", newParent))
        return;
    // All refusals lie above this point, so a refused call leaves both the old parent's list and
    // the nodes as they were.
    if (mParent != nullptr)
        mParent->RemoveChildFromList(this);

    IEntityHost* host = mManager != nullptr ? mManager->GetHost() : nullptr;
    if (newParent != nullptr)
    {
        newParent->InsertChild(this, index);
        mParent = newParent;
        // A node follows when both entities have one of that kind; otherwise it stays where it is
        // in its graph.
        if (mWorldNode != nullptr && newParent->mWorldNode != nullptr)
            newParent->mWorldNode->AddChild(mWorldNode, index);
        if (mUINode != nullptr && newParent->mUINode != nullptr)
            newParent->mUINode->AddChild(mUINode, index);
    }
    else
    {
        mParent = nullptr;
        PartitionedSceneGraphNode* worldRoot = host != nullptr ? host->GetWorldRoot() : nullptr;
        SceneGraphNode* uiRoot = host != nullptr ? host->GetUIRoot() : nullptr;
        // The world root gets 0 for index 0 and 1 for any other index, so -1 and 5 both become 1.
        // The UI root below gets the index unchanged.
        if (mWorldNode != nullptr && worldRoot != nullptr)
            worldRoot->AddPartitionedChild(mWorldNode, index != 0 ? 1 : 0);
        if (mUINode != nullptr && uiRoot != nullptr)
            uiRoot->AddChild(mUINode, index);
    }

    // Indexed, with the size read again each time: a component added during a callback may make
    // the list grow into a new buffer, which would leave an iterator pointing at freed memory. The
    // other notification loops follow the same rule.
    for (size_t i = 0; i < mComponents.size(); ++i)
        mComponents[i]->OnParentChanged(newParent);
}

// The back is the start of the child list. PickUI goes through children from the end, so this
// entity is then tried after its siblings.
void cEntity::MoveToBack()
{
    if (mParent == nullptr)
    {
        SimLog(LogLevel_Normal, LogChannel_General,
               "Error: MoveToBack cannot be called on an entity(%s) with no parent.", mName.c_str());
        return;
    }
    // A retired entity must not get back into a child list, as it is already waiting for
    // destruction.
    if (!mRetired)
    {
        mParent->RemoveChildFromList(this);
        mParent->mChildren.insert(mParent->mChildren.begin(), this);
    }
    if (mWorldNode != nullptr)
        mWorldNode->MoveToBack();
    if (mUINode != nullptr)
        mUINode->MoveToBack();
}

// The front is the end of the child list, where PickUI looks first.
void cEntity::MoveToFront()
{
    if (mParent == nullptr)
    {
        SimLog(LogLevel_Normal, LogChannel_General,
               "Error: MoveToFront cannot be called on an entity(%s) with no parent.", mName.c_str());
        return;
    }
    if (!mRetired)
    {
        mParent->RemoveChildFromList(this);
        mParent->mChildren.push_back(this);
    }
    if (mWorldNode != nullptr && mParent->mWorldNode != nullptr)
        mWorldNode->MoveToFront();
    if (mUINode != nullptr && mParent->mUINode != nullptr)
        mUINode->MoveToFront();
}

// Duplicates are not looked for, and RemoveFollower takes out one entry per call, so adds and
// removes must pair up.
void cEntity::AddFollower(cFollowerComponent* follower)
{
    mFollowers.push_back(follower);
}

// The last follower fills the gap, which avoids shifting the rest but changes the order: removing
// A from A, B, C leaves C, B.
void cEntity::RemoveFollower(cFollowerComponent* follower)
{
    const auto it = std::find(mFollowers.begin(), mFollowers.end(), follower);
    if (it == mFollowers.end())
        return;
    *it = mFollowers.back();
    mFollowers.pop_back();
}

void cEntity::SetVisible(bool visible)
{
    if (visible == mVisible)
        return;
    mVisible = visible;
    UpdateNodeVisibility();
}

// Works the hidden flags out afresh from the entity's state, so it has to run after a change of
// mVisible or mRetired, or of the leader's visibility.
void cEntity::UpdateNodeVisibility()
{
    if (mWorldNode != nullptr)
    {
        // A hidden leader hides the world node, and only for an entity that has both a transform
        // and a follower component. The UI node ignores the leader.
        const bool leaderHides =
            mTransformComponent != nullptr && mFollowerComponent != nullptr && mFollowerComponent->IsLeaderHidden();
        mWorldNode->mHidden = !mVisible || mRetired || leaderHides;
    }
    if (mUINode != nullptr)
        mUINode->mHidden = !mVisible || mRetired;
}

// Looks at mVisible alone, up to the root; retirement and a hidden leader play no part in the
// answer.
bool cEntity::IsVisibleInHierarchy() const
{
    for (const cEntity* entity = this; entity != nullptr; entity = entity->mParent)
        if (!entity->mVisible)
            return false;
    return true;
}

void cEntity::CreateWorldNode()
{
    if (mWorldNode != nullptr)
        return;
    IEntityHost* host = mManager != nullptr ? mManager->GetHost() : nullptr;
    char name[16];
    // Sixteen characters are enough: four for the prefix, at most ten for a 32-bit number and one
    // for the terminator make 15.
    std::snprintf(name, sizeof(name), "ENT_%u", mGUID);
    cGame* game = host != nullptr ? host->GetGame() : nullptr;
    // Destroy chooses between the manager's pool and delete by the same test, so the manager must
    // not change while the node exists.
    mWorldNode = mManager != nullptr ? mManager->MakeWorldNode(game, HashedString(name))
                                     : new SceneGraphNode(game, HashedString(name));
    mWorldNode->mHidden = !mVisible;
    // Goes under the parent's world node when there is one, else under the world root; without
    // either the node stays unattached.
    if (mParent != nullptr && mParent->mWorldNode != nullptr)
        mParent->mWorldNode->AddChild(mWorldNode, -1);
    else if (PartitionedSceneGraphNode* root = host != nullptr ? host->GetWorldRoot() : nullptr)
        root->AddPartitionedChild(mWorldNode, 0);
}

void cEntity::CreateUINode()
{
    if (mUINode != nullptr)
        return;
    IEntityHost* host = mManager != nullptr ? mManager->GetHost() : nullptr;
    char name[16];
    std::snprintf(name, sizeof(name), "ENT_%u", mGUID);
    // Made with new even when there is a manager, which is why Destroy always deletes it directly.
    mUINode = new SceneGraphNode(host != nullptr ? host->GetGame() : nullptr, HashedString(name));
    mUINode->mRenderStage = SceneGraphNode::kUIRenderStage;
    mUINode->mHidden = !mVisible;
    if (mParent != nullptr && mParent->mUINode != nullptr)
        mParent->mUINode->AddChild(mUINode, -1);
    else if (SceneGraphNode* root = host != nullptr ? host->GetUIRoot() : nullptr)
        root->AddChild(mUINode, -1);
}

// The transform is borrowed, never deleted here. A null one leaves the space flags and the cached
// position at their last values.
void cEntity::SetTransform(IEntityTransform* transform)
{
    mDetailsSet = true;
    mTransform = transform;
    if (transform == nullptr)
        return;
    mUISpace = transform->IsUI();
    mWorldSpace = transform->IsWorldSpace();
    mCachedWorldPosition = transform->GetWorldPosition();
    if (mSpatialHash != nullptr)
        mSpatialHash->UpdateStoredPosition(this);
}

// The cached position is a copy, so it goes out of date when the transform moves until this runs.
void cEntity::UpdateCachedWorldPosition()
{
    if (mTransform == nullptr)
        return;
    mDetailsSet = true;
    mCachedWorldPosition = mTransform->GetWorldPosition();
    // The grid's copy is what range searches test.
    if (mSpatialHash != nullptr)
        mSpatialHash->UpdateStoredPosition(this);
}

// The entity must be in a grid: unlike the two methods above, this one does not test the pointer.
void cEntity::UpdateSpatialCopy()
{
    mSpatialHash->UpdateStoredPosition(this);
}

// This and the next three getters pass the question to the transform and give a
// default-constructed matrix while there is none.
zarn::Matrix4 cEntity::GetLocalTransform() const
{
    return mTransform != nullptr ? mTransform->GetLocalMatrix() : zarn::Matrix4{};
}

zarn::Matrix4 cEntity::GetInverseLocalTransform() const
{
    return mTransform != nullptr ? mTransform->GetInverseLocalMatrix() : zarn::Matrix4{};
}

zarn::Matrix4 cEntity::GetWorldTransform() const
{
    return mTransform != nullptr ? mTransform->GetWorldMatrix() : zarn::Matrix4{};
}

zarn::Matrix4 cEntity::GetInverseWorldTransform() const
{
    return mTransform != nullptr ? mTransform->GetInverseWorldMatrix() : zarn::Matrix4{};
}

void cEntity::GetBounds(zarn::AABB& out, int32_t a, int32_t b) const
{
    if (mBoundsProvider != nullptr)
    {
        mBoundsProvider->GetBounds(out, a, b);
        return;
    }
    // An inverted box, with its minimum above its maximum, is the neutral start for merging:
    // joined with a point at x = 5, both its minimum and its maximum x become 5.
    out.min = {kLargestFloat, kLargestFloat, kLargestFloat};
    out.max = {-kLargestFloat, -kLargestFloat, -kLargestFloat};
}

// Without a bounds provider nothing is hit, and hit keeps what the caller put in it.
bool cEntity::HitTest(const zarn::Vector2& point, zarn::Vector3& hit) const
{
    return mBoundsProvider != nullptr && mBoundsProvider->HitTest(true, point, hit);
}

// Answers two questions: whether the entity may be picked at all, and through searchChildren
// whether its children may be. A false return leaves searchChildren unwritten, so the caller must
// set it beforehand.
bool cEntity::IsUIPickable(const zarn::Vector2& point, bool& searchChildren) const
{
    if (mWorldSpace || !mClickable)
        return false;
    if (HasTagHash(NoClickTag()))
        return false;
    if (mUINode != nullptr && mUINode->mHidden)
        return false;

    searchChildren = true;
    // A scissor limits where the children are searched even after it was cleared from the drawing.
    if (const cUITransformComponent* ui = GetComponent<cUITransformComponent>())
    {
        if (const cUITransformComponent::ScissorRect* scissor = ui->GetScreenScissor())
        {
            // The edges belong to the rectangle: with x = 10 and a width of 20, points from 10 to
            // 30 pass. A point outside rules out the children, yet the entity itself can still be
            // picked.
            const float left = scissor->x;
            const float top = scissor->y;
            if (point.x < left || point.x > left + scissor->width || point.y < top || point.y > top + scissor->height)
                searchChildren = false;
        }
    }
    return true;
}

// Depth first with an explicit stack, children before their parent and the last child first, so
// the first hit is the answer. For children A and B, the subtree of B is tried, then that of A,
// then the entity itself.
cEntity* cEntity::PickUI(const zarn::Vector2& point)
{
    // One frame per entity on the path from this one down: the entity and how many of its children,
    // counted from the last, are still to be visited.
    struct Frame
    {
        cEntity* entity;
        size_t childrenLeft;
    };
    std::vector<Frame> path;
    auto enter = [&](cEntity* entity)
    {
        bool searchChildren = false;
        // An entity that fails the test gets no frame, which drops its whole subtree. With no
        // children to search it still gets a frame, so its own hit test runs.
        if (entity->IsUIPickable(point, searchChildren))
            path.push_back({entity, searchChildren ? entity->mChildren.size() : 0});
    };

    enter(this);
    while (!path.empty())
    {
        // This reference dies when enter pushes a frame, as the vector may reallocate; that is why
        // the loop fetches it again after each continue.
        Frame& frame = path.back();
        if (frame.childrenLeft > 0)
        {
            const size_t index = --frame.childrenLeft;
            // A hit test may have changed the list; a child that is gone is passed over.
            if (index < frame.entity->mChildren.size())
                enter(frame.entity->mChildren[index]);
            continue;
        }
        // Copied out before pop_back destroys the frame.
        cEntity* entity = frame.entity;
        path.pop_back();
        zarn::Vector3 hit{0.0f, 0.0f, 0.0f};
        if (entity->mBoundsProvider != nullptr && entity->mBoundsProvider->HitTest(false, point, hit))
            return entity;
    }
    return nullptr;
}

bool cEntity::HasTagHash(uint32_t hash) const
{
    // The binary search needs ascending hashes, and the set is put in order here, at lookup, so
    // this call may reorder it although the method is const.
    mTags.Sort();
    const std::vector<uint32_t>& hashes = mTags.GetHashes();
    return std::binary_search(hashes.begin(), hashes.end(), hash);
}

// An entity without a network component counts as local, and in the next method as minimal too.
bool cEntity::IsLocal() const
{
    return mNetworkComponent == nullptr || mNetworkComponent->IsLocal();
}

bool cEntity::IsMinimal() const
{
    return mNetworkComponent == nullptr || mNetworkComponent->IsMinimal();
}

bool cEntity::IsLocalOrMinimal() const
{
    return mNetworkComponent == nullptr || mNetworkComponent->IsLocal() || mNetworkComponent->IsMinimal();
}

const char* EntityHookName(EntityHook hook)
{
    // Indexed by the hook's value, so the order here must match EntityHook. A value out of range
    // gives an empty string, never null.
    static constexpr const char* kNames[kEntityHookCount] = {"OnEntityWake", "OnEntityBecameLocal",
                                                             "OnEntityBecameRemote", "OnEntityPermanentFlagsChanged"};
    return size_t(hook) < kEntityHookCount ? kNames[size_t(hook)] : "";
}

// Dropped silently when the entity has no manager or the manager has no host.
void cEntity::CallScriptHook(EntityHook hook, const int64_t* arguments, int count)
{
    if (IEntityHost* host = mManager != nullptr ? mManager->GetHost() : nullptr)
        host->CallEntityFunction(hook, mGUID, arguments, count);
}

// Components hear of the change before the script does, so the hook runs when they have already
// reacted. The next two methods keep the same order.
void cEntity::OnBecameLocal(bool flag)
{
    for (size_t i = 0; i < mComponents.size(); ++i)
        mComponents[i]->OnBecameLocal(flag);
    const int64_t arguments[] = {flag ? 1 : 0};
    CallScriptHook(EntityHook::BecameLocal, arguments, 1);
}

// The flag goes to the script alone; the components' callback takes no argument.
void cEntity::OnBecameRemote(bool flag)
{
    for (size_t i = 0; i < mComponents.size(); ++i)
        mComponents[i]->OnBecameRemote();
    const int64_t arguments[] = {flag ? 1 : 0};
    CallScriptHook(EntityHook::BecameRemote, arguments, 1);
}

void cEntity::OnPermanentFlagsChanged(uint8_t oldFlags, uint8_t newFlags)
{
    for (size_t i = 0; i < mComponents.size(); ++i)
        mComponents[i]->OnPermanentFlagsChanged(oldFlags, newFlags);
    const int64_t arguments[] = {oldFlags, newFlags};
    CallScriptHook(EntityHook::PermanentFlagsChanged, arguments, 2);
}

void cEntity::PushEvent(const char* name)
{
    if (IEntityHost* host = mManager != nullptr ? mManager->GetHost() : nullptr)
        host->PushEntityEvent(name, mGUID);
}

void cEntity::PushEventWithData(const char* name, EntityEventDataWriter writer)
{
    if (IEntityHost* host = mManager != nullptr ? mManager->GetHost() : nullptr)
        host->PushEntityEventWithData(name, mGUID, writer);
    writer = nullptr;
}

// The return value is the number of results left on the Lua stack, the GUID below the visibility.
int cEntity::PushHistoryData(lua_State* L) const
{
    lua_pushinteger(L, lua_Integer(mGUID));
    lua_pushboolean(L, mVisible ? 1 : 0);
    return 2;
}

// Deserialize reads in exactly this order: the tags unless minimal, then the visibility bit. Both
// ends must agree on minimal and on having a tag registry, or the reader takes tag bits for the
// visibility.
void cEntity::Serialize(zarn::BitStreamWriter& writer, bool minimal) const
{
    IEntityHost* host = mManager != nullptr ? mManager->GetHost() : nullptr;
    if (!minimal)
        if (const NetworkTagRegistry* registry = host != nullptr ? host->GetTagRegistry() : nullptr)
            registry->SaveTags(mTags, writer);
    writer.WriteBool(mVisible);
}

// The tags are read straight into the entity, so a false return can leave them changed while the
// visibility keeps its old value.
bool cEntity::Deserialize(zarn::BitStreamReader& reader, bool minimal)
{
    IEntityHost* host = mManager != nullptr ? mManager->GetHost() : nullptr;
    if (!minimal)
        if (const NetworkTagRegistry* registry = host != nullptr ? host->GetTagRegistry() : nullptr)
        {
            mDetailsSet = true;
            if (!registry->LoadTags(mTags, reader))
                return false;
        }
    bool visible = false;
    if (!reader.ReadBool(visible))
    {
        zarn::LogPrintIf(zarn::LoggingOption_VerboseNetwork | zarn::LoggingOption_SuperVerboseNetwork,
                         "[zarn_net] Deserialization Error: Visible flag can't be read.\n");
        return false;
    }
    // Nodes are updated here directly, as SetVisible would do, and left alone when the flag is the
    // same.
    if (visible != mVisible)
    {
        mVisible = visible;
        UpdateNodeVisibility();
    }
    return true;
}

void cEntity::GetDebugString(StringBuilder& builder) const
{
    char number[16];
    std::snprintf(number, sizeof(number), "%u", mGUID);
    builder.AppendCStr("GUID:");
    builder.AppendCStr(number);
    builder.AppendCStr(" Name: ");
    builder.AppendCStr(mName.c_str());
    builder.AppendCStr(" Tags: ");
    mTags.AppendDebugString(builder);
    builder.AppendCStr("\nPrefab: ");
    builder.AppendCStr(mPrefabName.c_str());
    builder.AppendCStr("\n");
    if (mParent != nullptr)
    {
        std::snprintf(number, sizeof(number), "%u", mParent->mGUID);
        builder.AppendCStr("Parent:");
        builder.AppendCStr(number);
        builder.AppendCStr("\n");
    }
    for (cComponent* component : mComponents)
    {
        builder.AppendCStr(component->GetTypeName());
        builder.AppendCStr(": ");
        component->GetDebugString(builder);
        builder.AppendCStr("\n");
    }
}

// The drawers may be null and are handed to the components as they are; the box below needs the
// world drawer and a world node.
void cEntity::DrawDebugSelected()
{
    IEntityHost* host = mManager != nullptr ? mManager->GetHost() : nullptr;
    GraphRenderer* world = host != nullptr ? host->GetWorldDebugDrawer() : nullptr;
    GraphRenderer* ui = host != nullptr ? host->GetUIDebugDrawer() : nullptr;
    for (size_t i = 0; i < mComponents.size(); ++i)
        mComponents[i]->DrawDebug(world, ui);
    if (mWorldNode == nullptr || world == nullptr)
        return;
    const zarn::Vector3& lo = mWorldNode->mWorldBounds.min;
    const zarn::Vector3& hi = mWorldNode->mWorldBounds.max;
    // Corners 0 to 3 run round the bottom and 4 to 7 stand above them in the same order, so i and
    // 4 + i share an upright.
    const zarn::Vector3 corner[8] = {{lo.x, lo.y, lo.z}, {hi.x, lo.y, lo.z}, {hi.x, lo.y, hi.z}, {lo.x, lo.y, hi.z},
                                     {lo.x, hi.y, lo.z}, {hi.x, hi.y, lo.z}, {hi.x, hi.y, hi.z}, {lo.x, hi.y, hi.z}};
    // The bottom square, the top square and the four uprights.
    for (int i = 0; i < 4; ++i)
    {
        // Three lines per step, twelve in all; the remainder closes the squares. For i = 3 they
        // are 3 to 0, 7 to 4 and 3 to 7.
        for (const auto& [from, to] :
             {std::pair{i, (i + 1) % 4}, std::pair{4 + i, 4 + (i + 1) % 4}, std::pair{i, 4 + i}})
            world->AddLine(GraphLine{corner[from].x, corner[from].y, corner[from].z, corner[to].x, corner[to].y,
                                     corner[to].z, kSelectedBoundsColour});
    }
}

// Scripts come last, first through the event and then through the hook, when the nodes and
// components are already awake.
void cEntity::Wake()
{
    UpdateNodeVisibility();
    for (size_t i = 0; i < mComponents.size(); ++i)
        mComponents[i]->OnWake();
    PushEvent("entitywake");
    CallScriptHook(EntityHook::Wake, nullptr, 0);
}

// Leaves this entity's child list alone, because Retire is walking a copy it took out. The nodes
// must move to the roots, since those of this entity are freed in Destroy.
void cEntity::DetachChildToRoot(cEntity* child)
{
    child->mParent = nullptr;
    IEntityHost* host = mManager != nullptr ? mManager->GetHost() : nullptr;
    PartitionedSceneGraphNode* worldRoot = host != nullptr ? host->GetWorldRoot() : nullptr;
    SceneGraphNode* uiRoot = host != nullptr ? host->GetUIRoot() : nullptr;
    if (child->mWorldNode != nullptr && worldRoot != nullptr)
        worldRoot->AddPartitionedChild(child->mWorldNode, 1);
    if (child->mUINode != nullptr && uiRoot != nullptr)
        uiRoot->AddChild(child->mUINode, -1);
    for (size_t i = 0; i < child->mComponents.size(); ++i)
        child->mComponents[i]->OnParentChanged(nullptr);
}

// First half of the end: the entity stops taking part at once, but its memory, nodes and
// components stay until Destroy, so code still running on it does not lose them.
void cEntity::Retire()
{
    // A second retirement would queue the entity for destruction twice.
    if (mRetired)
        return;
    if (mNetworkComponent != nullptr)
        mNetworkComponent->ReleaseEntityID();
    if (mFollowerComponent != nullptr)
        mFollowerComponent->StopFollowing();
    // Set before any script can run below, so that AddChild and SetParent already refuse this
    // entity as a parent.
    mRetired = true;
    // Components hold their own copy of the flag, which must follow the entity's.
    for (cComponent* component : mComponents)
        component->mEntityRetired = true;
    UpdateNodeVisibility();
    if (mPhysicsComponent != nullptr)
        mPhysicsComponent->UpdateBodyEnabled();
    if (mManager != nullptr)
        mManager->QueueRetire(this);
    if (mLuaProxy != nullptr)
    {
        // Both directions are cut: the proxy may live on in Lua, but must no longer lead to this
        // entity.
        mLuaProxy->ClearEntity();
        mLuaProxy = nullptr;
    }
    if (mParent != nullptr)
    {
        // A retired parent is already going through a list it took out of mChildren, so there is
        // nothing to erase.
        if (!mParent->mRetired)
            mParent->RemoveChildFromList(this);
        mParent = nullptr;
    }

    // The list is taken out first: scripts run for the children and may move any of them elsewhere. Its buffer
    // comes back afterwards for the next entity made in this pool item.
    IEntityHost* host = mManager != nullptr ? mManager->GetHost() : nullptr;
    std::vector<cEntity*> children;
    children.swap(mChildren);
    for (cEntity* child : children)
    {
        // A script run for an earlier child may have given this one another parent, and then it is
        // no longer ours to remove.
        if (child->mParent != this)
            continue;
        // Children without a network component go with their parent, through the host; those that
        // have one live on at the root.
        if (child->mNetworkComponent == nullptr)
        {
            if (host != nullptr)
                host->RemoveEntity(child->mGUID);
            // A child the scripts left alive must not keep pointing at a parent that is about to be destroyed.
            if (child->mParent == this)
                DetachChildToRoot(child);
        }
        else
        {
            DetachChildToRoot(child);
        }
    }
    children.clear();
    mChildren.swap(children);

    // Taken out for the same reason as the children: resolving a leader may change mFollowers,
    // which would upset a loop over it. In both branches below mFollowers ends up empty.
    std::vector<cFollowerComponent*> followers;
    followers.swap(mFollowers);
    for (cFollowerComponent* follower : followers)
        follower->ResolveLeader();
    followers.clear();
    if (mFollowers.empty())
        mFollowers.swap(followers);
    else
        mFollowers.clear();
}

// Second half of the end, also usable without Retire: the first block then does the part that
// cannot wait. No hooks run for the entity here, and children are let go rather than removed.
void cEntity::Destroy()
{
    if (!mRetired)
    {
        if (mFollowerComponent != nullptr)
            mFollowerComponent->StopFollowing();
        if (mLuaProxy != nullptr)
        {
            mLuaProxy->ClearEntity();
            mLuaProxy = nullptr;
        }
        mRetired = true;
        for (cComponent* component : mComponents)
        {
            component->mEntityRetired = true;
            component->DetachLuaProxy();
        }
    }
    // Whether retired or not, nothing may keep pointing at this entity once it is back in the pool.
    if (mParent != nullptr)
    {
        mParent->RemoveChildFromList(this);
        mParent = nullptr;
    }
    // A child that already has another parent keeps it.
    for (cEntity* child : mChildren)
        if (child->mParent == this)
            child->mParent = nullptr;
    std::vector<cFollowerComponent*> followers;
    followers.swap(mFollowers);
    for (cFollowerComponent* follower : followers)
        follower->ResolveLeader();
    followers.clear();
    if (mFollowers.empty())
        mFollowers.swap(followers);
    // Has to come before the reset, which clears the manager pointer.
    if (mManager != nullptr)
        mManager->GetSpatialHash().RemoveEntity(this);

    // The world node comes from the manager's pool when the entity has a manager (which it keeps until the
    // reset below).
    if (mManager != nullptr)
        mManager->ReleaseWorldNode(mWorldNode);
    else
        delete mWorldNode;
    delete mUINode;
    // Must stay last: it clears the manager and node pointers that the releases above still need.
    ResetToDefaults();
}

// Frees no nodes, it just forgets them, so Destroy has to release them first.
void cEntity::ResetToDefaults()
{
    // Vectors, strings and the tag set keep their buffers for the next entity of this pool item.
    mLuaProxy = nullptr;
    mGUID = INVALID;
    mChildren.clear();
    mParent = nullptr;
    mFollowers.clear();
    mSim = nullptr;
    // The pointers are dropped and the components themselves are not deleted here.
    mComponents.clear();
    mWorldNode = nullptr;
    mUINode = nullptr;
    mVisible = true;
    mWorldSpace = false;
    mUISpace = false;
    mNetworkComponent = nullptr;
    mFollowerComponent = nullptr;
    mTransformComponent = nullptr;
    mPhysicsComponent = nullptr;
    mRetired = false;
    mAwakeIndex = kNotAwake;
    mManager = nullptr;
    // The grid must never keep an entity that is gone.
    if (mSpatialHash != nullptr)
        mSpatialHash->RemoveEntity(this);
    if (!mDetailsSet)
        return;
    // The fields from here on are reset only if something set mDetailsSet during this life. Code
    // that writes one of them must also set the flag, or the value would pass to the next entity
    // made in this object.
    mDetailsSet = false;
    mAnimStateComponent = nullptr;
    mHitBoxComponent = nullptr;
    mTransform = nullptr;
    mBoundsProvider = nullptr;
    mCachedWorldPosition = {};
    mSelected = false;
    mClickable = true;
    mName.clear();
    mPrefabName.clear();
    mPrefabNameHash = HashedString();
    mTags.Clear();
}
