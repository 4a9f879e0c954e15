#include "game/render/partitioned_scene_graph_node.h"

#include <algorithm>
#include <functional>

void ReinsertQueue::erase(SceneGraphNode* node)
{
    if (count(node) == 0)
        return;
    const size_t slot = size_t(node->mReinsertSlot);
    SceneGraphNode* last = mNodes.back();
    mNodes[slot] = last;
    last->mReinsertSlot = int32_t(slot);
    mNodes.pop_back();
    node->mReinsertSlot = -1;
}

void NodeList::GrowAndPush(SceneGraphNode* node)
{
    const size_t capacity = std::max<size_t>(64, mCapacity * 2);
    std::unique_ptr<SceneGraphNode*[]> data(new SceneGraphNode*[capacity]);
    std::copy(mData.get(), mData.get() + mSize, data.get());
    mData = std::move(data);
    mCapacity = capacity;
    mData[mSize++] = node;
}

void ReinsertQueue::HandOver(NodeList& out)
{
    out.clear();
    out.swap(mNodes);
}

void ReinsertQueue::clear()
{
    for (SceneGraphNode* node : mNodes)
        node->mReinsertSlot = -1;
    mNodes.clear();
}

PartitionedSceneGraphNode::PartitionedSceneGraphNode(cGame* owner, const HashedString& name)
    : SceneGraphNode(owner, name)
{
    mOwnCollection = true;
    mCells.reserve(QuadtreeCell::CountFor(kLevels));
    mRootCell = QuadtreeCell::Build(mCells, -kExtent, -kExtent, kExtent, kExtent, kLevels);
}

PartitionedSceneGraphNode::~PartitionedSceneGraphNode()
{
    // A child that outlives the root would otherwise hold a cell of the deleted tree, and its next change
    // would queue it on a root that is gone.
    for (SceneGraphNode* child = mFirstChild; child != nullptr; child = child->GetNextSibling())
    {
        child->SetPartitionCell(nullptr);
        child->mSearchedCell = nullptr;
    }
    mRootCell = nullptr;
    mCells.clear();
    mReinsertQueue.clear();
}

QuadtreeCell* PartitionedSceneGraphNode::Search(SceneGraphNode* child)
{
    QuadtreeCell* cell = QuadtreeCell::Find(mRootCell, child->mWorldBounds, &child->mSearchedPlacement);
    if (cell == nullptr)
        cell = mRootCell;
    child->mSearchedCell = cell;
    return cell;
}

void PartitionedSceneGraphNode::Place(SceneGraphNode* child)
{
    QuadtreeCell::Hold(Search(child), child);
}

bool PartitionedSceneGraphNode::AddPartitionedChild(SceneGraphNode* child, uint8_t index)
{
    if (!AddChild(child, index))
        return false;
    Place(child);
    child->InvalidateBounds();
    return true;
}

bool PartitionedSceneGraphNode::RemoveChild(SceneGraphNode* child)
{
    if (!SceneGraphNode::RemoveChild(child))
        return false;
    if (QuadtreeCell* cell = child->GetPartitionCell())
        QuadtreeCell::Remove(cell, child);
    // A later tree may have a cell at the same address.
    child->mSearchedCell = nullptr;
    mReinsertQueue.erase(child);
    return true;
}

namespace
{

void PrefetchCell(const SceneGraphNode* node)
{
    if (const QuadtreeCell* cell = node->GetPartitionCell())
    {
        __builtin_prefetch(cell);
        __builtin_prefetch(reinterpret_cast<const char*>(cell) + sizeof(QuadtreeCell) - 1);
    }
}

} // namespace

void PartitionedSceneGraphNode::ProcessReinserts(const zarn::Matrix4& view)
{
    // Placing a node can queue it again (it is still dirty when its cell is set): take the queue first.
    mReinsertQueue.HandOver(mPlacing);
    // The nodes and their cells lie anywhere in memory: each node is asked for eight places ahead, and its cell
    // four ahead, once the node's own line with the cell's address has come.
    constexpr size_t kNodeAhead = 8;
    constexpr size_t kCellAhead = 4;
    const size_t count = mPlacing.size();
    const auto place = [this, &view](SceneGraphNode* node) __attribute__((always_inline)) {
        node->mReinsertSlot = -1;
        // A node whose box is a point is placed from the point's coordinates as they were read, not from the box
        // just written: read back at once, the box would wait for its own stores.
        zarn::Vector3 at;
        const bool point = node->TakeDirtyPoint(at);
        if (!point)
            node->UpdateBoundsIfDirty(view);
        QuadtreeCell* cell = node->GetPartitionCell();
        // Within the boxes the last search would place in the same cell, the search need not be made again.
        const bool stays = cell != nullptr && cell == node->mSearchedCell &&
                           node->mSearchedPlacement.Holds(point ? zarn::AABB{at, at} : node->mWorldBounds);
        QuadtreeCell* target = stays ? cell : Search(node);
        // Most moves stay within their cell: taking the node out and putting it back would leave it where it is.
        if (cell != target)
            mMoves.push_back({node, cell, target});
        else if (point)
            QuadtreeCell::RefreshHeldPoint(cell, at, node->mPlacedUnbounded);
        else
            QuadtreeCell::RefreshHeld(cell, node->mWorldBounds, node->mPlacedUnbounded);
    };
    // While both lie within the list, without a test of each a node.
    size_t i = 0;
    for (; i + kNodeAhead < count; ++i)
    {
        const char* ahead = reinterpret_cast<const char*>(mPlacing[i + kNodeAhead]);
        for (size_t offset = 0; offset < SceneGraphNode::kWalkedBytes; offset += 64)
            __builtin_prefetch(ahead + offset);
        PrefetchCell(mPlacing[i + kCellAhead]);
        place(mPlacing[i]);
    }
    for (; i < count; ++i)
    {
        if (i + kCellAhead < count)
            PrefetchCell(mPlacing[i + kCellAhead]);
        place(mPlacing[i]);
    }
    mPlacing.clear();
    if (mMoves.empty())
        return;
    // Every node that changes cells leaves its cell before any enters its new one, the nodes of one cell
    // together: children added by the thousand in one frame all start in the cell their unknown bounds give them,
    // and one at a time each would shift that cell's whole set.
    MoveByCell<true>();
    MoveByCell<false>();
    mMoves.clear();
}

template <bool Leaving> void PartitionedSceneGraphNode::MoveByCell()
{
    const auto cellOf = [](const Move& move) { return Leaving ? move.from : move.to; };
    std::sort(mMoves.begin(), mMoves.end(),
              [&cellOf](const Move& a, const Move& b) { return std::less<>()(cellOf(a), cellOf(b)); });
    for (size_t begin = 0; begin < mMoves.size();)
    {
        QuadtreeCell* cell = cellOf(mMoves[begin]);
        size_t end = begin + 1;
        while (end < mMoves.size() && cellOf(mMoves[end]) == cell)
            ++end;
        if (cell != nullptr && end - begin == 1)
        {
            if constexpr (Leaving)
                QuadtreeCell::Remove(cell, mMoves[begin].node);
            else
                QuadtreeCell::Hold(cell, mMoves[begin].node);
        }
        else if (cell != nullptr)
        {
            mPlacing.clear();
            for (size_t i = begin; i < end; ++i)
                mPlacing.push_back(mMoves[i].node);
            if constexpr (Leaving)
                QuadtreeCell::RemoveAll(cell, mPlacing.data(), mPlacing.size());
            else
                QuadtreeCell::HoldAll(cell, mPlacing.data(), mPlacing.size());
            mPlacing.clear();
        }
        begin = end;
    }
}

void PartitionedSceneGraphNode::CollectRenderItems(const SceneRenderView& view, const zarn::Matrix4& parentWorld,
                                                   std::vector<SceneRenderItem>& items, const zarn::Matrix4& projection,
                                                   const zarn::Matrix4& viewMatrix, float viewportWidth,
                                                   float viewportHeight, uint64_t inheritedKey,
                                                   const SceneScissorRect* parentScissor, int32_t stencilWriteMode,
                                                   bool stencilTest, uint8_t stencilRef, uint8_t* stencilCounter)
{
    ProcessReinserts(view.mView);
    // The walk only lists the nodes of the cells met, in visiting order; they are then tested and collected from
    // the list, which lets each node be asked for a few nodes before it is reached instead of each waiting on
    // its own memory in turn. A nested collection lists and takes its own nodes past this one's.
    const size_t first = mQueried.size();
    const QuadtreeCell::Planes planes(view.mFrustum);
    QuadtreeCell::Query(mRootCell, planes,
                        [this](SceneGraphNode* node, const QuadtreeCell* clearCell) {
                            mQueried.push_back({node, clearCell});
                        });
    const size_t end = mQueried.size();
    // The game hands the world root an identity parent: its children, placed in world space, then take their
    // local transforms as they are.
    const zarn::Matrix4& childParentWorld =
        parentWorld == zarn::Matrix4() ? SceneGraphNode::IdentityParentWorld() : parentWorld;
    const SceneCollection collection{view,          items,          projection,    viewMatrix,
                                     viewportWidth, viewportHeight, stencilCounter};
    const SceneStencil stencil{stencilWriteMode, stencilTest, stencilRef};
    constexpr size_t kAhead = 8;
    for (size_t i = first; i < end; ++i)
    {
        if (i + kAhead < end)
        {
            const char* ahead = reinterpret_cast<const char*>(mQueried[i + kAhead].node);
            for (size_t offset = 0; offset < SceneGraphNode::kWalkedBytes; offset += 64)
                __builtin_prefetch(ahead + offset);
        }
        SceneGraphNode* node = mQueried[i].node;
        const QuadtreeCell* clearCell = mQueried[i].clearCell;
        // Bounds within a clear cell's slab pass the frustum's test whatever it computes: it is not made.
        const bool meets = clearCell != nullptr && QuadtreeCell::SlabHolds(*clearCell, node->mWorldBounds);
        if (!node->mHidden && (meets || QuadtreeCell::Intersects(planes, node->mWorldBounds)))
            Collect(node, collection, childParentWorld, inheritedKey, parentScissor, stencil);
    }
    mQueried.resize(first);
}
