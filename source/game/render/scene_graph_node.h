#pragma once
// Scene-graph node, in the form entities drive it: a named node in a hierarchy with a hidden flag, a render
// stage and a world bounding box. Drawing and bounds computation belong to the scene graph proper; this is the
// part the simulation relies on.

#include "mathlib/aabb.h"
#include "mathlib/matrix4.h"
#include "util/string_hash.h"

#include <algorithm>
#include <cstdint>
#include <vector>

class cGame;

class SceneGraphNode
{
public:
    static constexpr uint32_t kUIRenderStage = 7;

    SceneGraphNode(cGame* owner, const HashedString& name) : mOwner(owner), mName(name) {}

    // Leaves its parent; its children are left without one (each belongs to its own owner).
    virtual ~SceneGraphNode()
    {
        if (mParent != nullptr)
            mParent->DetachChild(this);
        for (SceneGraphNode* child : mChildren)
            child->mParent = nullptr;
    }

    SceneGraphNode(const SceneGraphNode&) = delete;
    SceneGraphNode& operator=(const SceneGraphNode&) = delete;

    // Takes the child from its previous parent; inserts at index when 0 <= index < child count, else appends.
    virtual void AddChild(SceneGraphNode* child, int32_t index)
    {
        if (child == nullptr || child == this)
            return;
        if (child->mParent != nullptr)
            child->mParent->DetachChild(child);
        if (index >= 0 && size_t(index) < mChildren.size())
            mChildren.insert(mChildren.begin() + index, child);
        else
            mChildren.push_back(child);
        child->mParent = this;
    }

    // First child of its parent; nothing without a parent.
    void MoveToBack()
    {
        if (mParent != nullptr)
            mParent->AddChild(this, 0);
    }

    // Last child of its parent; nothing without a parent.
    void MoveToFront()
    {
        if (mParent != nullptr)
            mParent->AddChild(this, -1);
    }

    void UpdateBoundsIfDirty(const zarn::Matrix4&) {}
    // The node's matrix relative to its parent.
    void SetTransform(const zarn::Matrix4& local) { mLocalTransform = local; }
    const zarn::Matrix4& GetLocalTransform() const { return mLocalTransform; }

    SceneGraphNode* GetParent() const { return mParent; }
    const std::vector<SceneGraphNode*>& GetChildren() const { return mChildren; }
    const HashedString& GetName() const { return mName; }
    cGame* GetOwner() const { return mOwner; }

    bool mHidden = false;
    uint32_t mRenderStage = 0;
    zarn::AABB mWorldBounds;

private:
    void DetachChild(SceneGraphNode* child)
    {
        const auto it = std::find(mChildren.begin(), mChildren.end(), child);
        if (it != mChildren.end())
            mChildren.erase(it);
        child->mParent = nullptr;
    }

    cGame* mOwner;
    HashedString mName;
    zarn::Matrix4 mLocalTransform;
    SceneGraphNode* mParent = nullptr;
    std::vector<SceneGraphNode*> mChildren;
};
