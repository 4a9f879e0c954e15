#pragma once
// The world root ("ROOT"): its direct children are also placed in a loose quadtree over the ground plane, so
// that each frame only the children whose cells and bounds meet the camera's frustum collect render items.
// Everything else of the world hangs below one of them. The root draws nothing itself.

#include "game/render/quadtree_cell.h"
#include "game/render/scene_graph_node.h"

#include <cstddef>
#include <memory>
#include <utility>
#include <vector>

// A list of nodes that only grows when it is full, the growth out of line: a push is a compare and two stores,
// and the caller keeps no registers for a call it almost never makes. Its room is kept when it is emptied.
class NodeList
{
public:
    NodeList() = default;
    NodeList(const NodeList&) = delete;
    NodeList& operator=(const NodeList&) = delete;

    void push_back(SceneGraphNode* node)
    {
        if (mSize == mCapacity) [[unlikely]]
            return GrowAndPush(node);
        mData[mSize++] = node;
    }
    void pop_back() { --mSize; }
    SceneGraphNode* back() const { return mData[mSize - 1]; }
    SceneGraphNode*& operator[](size_t i) { return mData[i]; }
    SceneGraphNode* operator[](size_t i) const { return mData[i]; }
    SceneGraphNode** data() { return mData.get(); }
    SceneGraphNode** begin() { return mData.get(); }
    SceneGraphNode** end() { return mData.get() + mSize; }
    size_t size() const { return mSize; }
    size_t capacity() const { return mCapacity; }
    bool empty() const { return mSize == 0; }
    void clear() { mSize = 0; }
    void swap(NodeList& other)
    {
        mData.swap(other.mData);
        std::swap(mSize, other.mSize);
        std::swap(mCapacity, other.mCapacity);
    }

private:
    [[gnu::noinline]] void GrowAndPush(SceneGraphNode* node);

    std::unique_ptr<SceneGraphNode*[]> mData;
    size_t mSize = 0;
    size_t mCapacity = 0;
};

// The children to place again at the next collection, each once. A node knows its own slot, so that adding,
// finding and dropping one costs the same however many wait; the order they wait in makes no difference to
// where they are placed.
class ReinsertQueue
{
public:
    void insert(SceneGraphNode* node)
    {
        if (node->mReinsertSlot >= 0)
            return;
        node->mReinsertSlot = int32_t(mNodes.size());
        mNodes.push_back(node);
    }
    void erase(SceneGraphNode* node);
    size_t count(const SceneGraphNode* node) const
    {
        return node->mReinsertSlot >= 0 && size_t(node->mReinsertSlot) < mNodes.size() &&
                       mNodes[size_t(node->mReinsertSlot)] == node
                   ? 1
                   : 0;
    }
    size_t size() const { return mNodes.size(); }
    bool empty() const { return mNodes.empty(); }
    // Hands the waiting nodes to out (emptied first, its room kept), for a caller that goes over every one of
    // them: each is no longer queued once the caller sets its mReinsertSlot to -1, which it does as it reaches
    // it (a pass of its own would wait for each node's memory). Until then the node's slot names a place in the
    // old list: an insert of it is passed over, and it is placed anyway when reached.
    void HandOver(NodeList& out);
    void clear();

private:
    NodeList mNodes;
};

class PartitionedSceneGraphNode : public SceneGraphNode
{
public:
    // The tree's extent and depth: 256 x 256 leaves of 16 units.
    static constexpr float kExtent = 2048.0f;
    static constexpr int32_t kLevels = 8;

    PartitionedSceneGraphNode(cGame* owner, const HashedString& name);
    // Its children keep no cell of the tree it deletes.
    ~PartitionedSceneGraphNode() override;

    // Adds the child and places it in the tree at once; a node with stale bounds is placed again at the next
    // collection.
    virtual bool AddPartitionedChild(SceneGraphNode* child, uint8_t index);
    bool RemoveChild(SceneGraphNode* child) override;
    // Places the children whose bounds changed, then walks the cells the frustum meets. The root applies
    // neither its own transform, hidden flag, stencil settings nor scissor.
    void CollectRenderItems(const SceneRenderView& view, const zarn::Matrix4& parentWorld,
                            std::vector<SceneRenderItem>& items, const zarn::Matrix4& projection,
                            const zarn::Matrix4& viewMatrix, float viewportWidth, float viewportHeight,
                            uint64_t inheritedKey, const SceneScissorRect* parentScissor, int32_t stencilWriteMode,
                            bool stencilTest, uint8_t stencilRef, uint8_t* stencilCounter) override;

    // A child placed in a cell whose bounds changed.
    void QueueReinsert(SceneGraphNode* node)
    {
        if (node->GetPartitionCell() != nullptr)
            mReinsertQueue.insert(node);
    }
    void ProcessReinserts(const zarn::Matrix4& view);

    QuadtreeCell* GetRootCell() const { return mRootCell; }
    const ReinsertQueue& GetReinsertQueue() const { return mReinsertQueue; }

private:
    // The cell the tree's search places the child in (the root for what fits nowhere), noted in the child.
    QuadtreeCell* Search(SceneGraphNode* child);
    void Place(SceneGraphNode* child);

    std::vector<QuadtreeCell> mCells;
    QuadtreeCell* mRootCell = nullptr;
    ReinsertQueue mReinsertQueue;
    // The queue's nodes while they are placed; kept so that its room is reused frame after frame.
    NodeList mPlacing;
    struct Queried
    {
        SceneGraphNode* node;
        const QuadtreeCell* clearCell;
    };
    // The placed nodes that change cells, taken out of all their cells before they go into the new ones; kept
    // so that its room is reused frame after frame.
    struct Move
    {
        SceneGraphNode* node;
        QuadtreeCell* from;
        QuadtreeCell* to;
    };
    std::vector<Move> mMoves;
    // Apply the moves for every cell they leave (Leaving) or enter, one cell's nodes at a time.
    template <bool Leaving> void MoveByCell();
    // The nodes of the cells a collection met; kept so that its room is reused frame after frame.
    std::vector<Queried> mQueried;
};
