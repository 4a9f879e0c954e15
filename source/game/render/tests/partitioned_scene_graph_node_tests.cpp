// The world root's loose quadtree: the shape of the tree, where children are placed and placed again, and which
// of them a frustum reaches.

#include "game/render/partitioned_scene_graph_node.h"
#include "game/render/tests/fixed_box_node.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <iterator>
#include <limits>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <vector>

namespace
{

using BoxNode = rendertest::FixedBoxNode;

zarn::AABB Ground(float minX, float minZ, float maxX, float maxZ)
{
    return zarn::AABB{{minX, 0.0f, minZ}, {maxX, 1.0f, maxZ}};
}

// Looking straight down on the ground from above (centreX, centreZ), seeing halfSize units on each side.
SceneRenderView TopDown(float centreX, float centreZ, float halfSize)
{
    zarn::Vector3 direction{0.0f, -1.0f, 0.0f};
    zarn::Vector3 up{0.0f, 0.0f, 1.0f};
    zarn::Matrix4 view;
    zarn::Matrix4::MakeView(view, {centreX, 100.0f, centreZ}, direction, up);
    zarn::Matrix4 projection;
    zarn::Matrix4::MakeOrthographic(projection, -halfSize, halfSize, halfSize, -halfSize, 1.0f, 200.0f);
    return SceneRenderView(projection, view);
}

class WorldPartitionTest : public ::testing::Test
{
protected:
    BoxNode& Add(const zarn::AABB& box)
    {
        mNodes.push_back(std::make_unique<BoxNode>(box));
        EXPECT_TRUE(mRoot.AddPartitionedChild(mNodes.back().get(), 0));
        return *mNodes.back();
    }
    std::vector<SceneGraphNode*> Collect(const SceneRenderView& view)
    {
        std::vector<SceneRenderItem> items;
        uint8_t counter = 1;
        mRoot.CollectRenderItems(view, zarn::Matrix4(), items, view.mProjection, view.mView, 1280.0f, 720.0f,
                                 SceneRenderItem::kNoInheritedKey, nullptr, 0, false, 0, &counter);
        std::vector<SceneGraphNode*> nodes;
        for (const SceneRenderItem& item : items)
            nodes.push_back(item.mNode);
        return nodes;
    }

    // Collects through the view and expects what the walk of every cell reaches, in its order.
    std::vector<SceneGraphNode*> CollectAsTheWalkDoes(const SceneRenderView& view);

    // Nodes are declared first so that they outlive the root, as entities' nodes may.
    std::vector<std::unique_ptr<BoxNode>> mNodes;
    PartitionedSceneGraphNode mRoot{nullptr, HashedString("ROOT")};
};

TEST_F(WorldPartitionTest, TheTreeReachesHalfACellBeyondEachSquare)
{
    const QuadtreeCell* root = mRoot.GetRootCell();
    EXPECT_FLOAT_EQ(root->mMinX, -2056.0f);
    EXPECT_FLOAT_EQ(root->mMaxZ, 2056.0f);
    int32_t depth = 0;
    const QuadtreeCell* cell = root;
    for (; !cell->IsLeaf(); cell = cell->mChildren[3])
        ++depth;
    EXPECT_EQ(depth, 8);
    // The last leaf: nominal 2032..2048, loose 2024..2056.
    EXPECT_FLOAT_EQ(cell->mMinX, 2024.0f);
    EXPECT_FLOAT_EQ(cell->mMaxX, 2056.0f);
    EXPECT_FLOAT_EQ(root->mChildren[1]->mMinX, -8.0f);
    EXPECT_FLOAT_EQ(root->mChildren[1]->mMaxZ, 8.0f);
}

TEST_F(WorldPartitionTest, ChildrenArePlacedByTheirBoundsAtTheNextCollection)
{
    struct Case
    {
        const char* name;
        zarn::AABB box;
        bool inRoot;
        float leafMinX;
        float leafMinZ;
    };
    const Case cases[] = {
        // Child 0 is tried first and its margin reaches 8: the leaf of nominal x -16..0, z -16..0.
        {"0..1 near the centre", Ground(0, 0, 1, 1), false, -24.0f, -24.0f},
        {"crossing the centre by 20", Ground(-20, -20, 20, 20), true, 0, 0},
        {"beyond the extent", Ground(3000, 0, 3001, 1), true, 0, 0},
        {"not a number", Ground(NAN, 0, 1, 1), true, 0, 0},
        {"in the far corner", Ground(2040, 2040, 2041, 2041), false, 2024.0f, 2024.0f},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        BoxNode& node = Add(c.box);
        ASSERT_NE(node.GetPartitionCell(), nullptr) << "placed at once";
        EXPECT_EQ(mRoot.GetReinsertQueue().count(&node), 1u) << "and again once its bounds are known";
        Collect(TopDown(0, 0, 10));
        EXPECT_TRUE(mRoot.GetReinsertQueue().empty());
        const QuadtreeCell* cell = node.GetPartitionCell();
        ASSERT_NE(cell, nullptr);
        EXPECT_EQ(cell->mNodes.count(&node), 1u);
        if (c.inRoot)
            EXPECT_EQ(cell, mRoot.GetRootCell());
        else
        {
            EXPECT_TRUE(cell->IsLeaf());
            EXPECT_FLOAT_EQ(cell->mMinX, c.leafMinX);
            EXPECT_FLOAT_EQ(cell->mMinZ, c.leafMinZ);
            EXPECT_FLOAT_EQ(cell->mMaxX, c.leafMinX + 32.0f);
        }
    }
}

TEST_F(WorldPartitionTest, TheFrustumReachesTheChildrenOfTheCellsItMeets)
{
    BoxNode& near = Add(Ground(0, 0, 1, 1));
    BoxNode& farAway = Add(Ground(500, 500, 501, 501));
    BoxNode& outside = Add(Ground(3000, 0, 3001, 1));
    BoxNode& hidden = Add(Ground(2, 2, 3, 3));
    hidden.mHidden = true;
    EXPECT_EQ(Collect(TopDown(0, 0, 10)), std::vector<SceneGraphNode*>{&near});
    EXPECT_EQ(Collect(TopDown(500, 500, 10)), std::vector<SceneGraphNode*>{&farAway});
    // Held by the root cell, it is drawn when both the root's slab and its own bounds are in view.
    const std::vector<SceneGraphNode*> wide = Collect(TopDown(0, 0, 4000));
    EXPECT_EQ(wide.size(), 3u);
    EXPECT_NE(std::find(wide.begin(), wide.end(), &outside), wide.end());

    // Moved, it is found where it went.
    near.SetBox(Ground(500, 502, 501, 503));
    EXPECT_EQ(Collect(TopDown(0, 0, 10)), std::vector<SceneGraphNode*>{});
    EXPECT_EQ(Collect(TopDown(500, 500, 10)).size(), 2u);
}

TEST_F(WorldPartitionTest, AChangedChildIsPlacedOnceAndARemovedOneNotAtAll)
{
    BoxNode& moving = Add(Ground(0, 0, 1, 1));
    BoxNode& leaving = Add(Ground(4, 4, 5, 5));
    Collect(TopDown(0, 0, 10));
    moving.SetBox(Ground(100, 100, 101, 101));
    moving.SetBox(Ground(200, 200, 201, 201));
    leaving.SetBox(Ground(300, 300, 301, 301));
    EXPECT_EQ(mRoot.GetReinsertQueue().size(), 2u);

    EXPECT_TRUE(mRoot.RemoveChild(&leaving));
    EXPECT_EQ(leaving.GetPartitionCell(), nullptr);
    EXPECT_EQ(mRoot.GetReinsertQueue().size(), 1u);
    EXPECT_FALSE(mRoot.RemoveChild(&leaving));
    Collect(TopDown(0, 0, 10));
    EXPECT_EQ(Collect(TopDown(200, 200, 10)), std::vector<SceneGraphNode*>{&moving});
    EXPECT_TRUE(Collect(TopDown(300, 300, 10)).empty());

    // A grandchild's change places its root child again.
    BoxNode grandchild(Ground(600, 600, 601, 601));
    moving.AddChild(&grandchild, -1);
    EXPECT_EQ(mRoot.GetReinsertQueue().count(&moving), 1u);
    EXPECT_EQ(Collect(TopDown(600, 600, 10)).size(), 2u) << "the child and its grandchild";
}

// The nodes a frustum reaches, walked as the tree is defined: every cell whose slab the frustum meets, its
// children first and then its own nodes in set order, each node when shown and met by the frustum itself.
void WalkEveryCell(const QuadtreeCell* cell, const zarn::Frustum& frustum, std::vector<SceneGraphNode*>& out)
{
    const zarn::AABB slab{{cell->mMinX, -10.0f, cell->mMinZ}, {cell->mMaxX, 10.0f, cell->mMaxZ}};
    if (!frustum.IntersectsAABB(slab))
        return;
    if (!cell->IsLeaf())
        for (const QuadtreeCell* child : cell->mChildren)
            WalkEveryCell(child, frustum, out);
    for (SceneGraphNode* node : cell->mNodes)
        if (!node->mHidden && frustum.IntersectsAABB(node->mWorldBounds))
            out.push_back(node);
}

std::vector<SceneGraphNode*> WorldPartitionTest::CollectAsTheWalkDoes(const SceneRenderView& view)
{
    const std::vector<SceneGraphNode*> collected = Collect(view);
    std::vector<SceneGraphNode*> walked;
    WalkEveryCell(mRoot.GetRootCell(), view.mFrustum, walked);
    EXPECT_EQ(collected, walked);
    return collected;
}

// A cell that fails one of the checks below, reported apart from the walk so that its frame stays small.
void ReportCell(const QuadtreeCell* cell, const char* what, uint32_t found, uint32_t expected)
{
    ADD_FAILURE() << "the cell at (" << cell->mMinX << ", " << cell->mMinZ << ") to (" << cell->mMaxX << ", "
                  << cell->mMaxZ << "): " << what << " " << found << ", expected " << expected;
}

// A cell holds its nodes in address order, each once. Right after a collection every node's bounds are those it
// was placed with: those that bound something lie in the cell's box. Answers how many bound nothing.
uint32_t CheckHeldBounds(const QuadtreeCell* cell)
{
    EXPECT_TRUE(std::adjacent_find(cell->mNodes.begin(), cell->mNodes.end(), std::greater_equal<>()) ==
                cell->mNodes.end())
        << "a cell's nodes out of address order";
    uint32_t unbounded = 0;
    for (const SceneGraphNode* node : cell->mNodes)
    {
        const zarn::AABB& box = node->mWorldBounds;
        if (!QuadtreeCell::Bounds(box))
        {
            ++unbounded;
            continue;
        }
        const zarn::AABB& held = cell->mHeldBounds;
        EXPECT_TRUE(held.min.x <= box.min.x && held.min.y <= box.min.y && held.min.z <= box.min.z &&
                    box.max.x <= held.max.x && box.max.y <= held.max.y && box.max.z <= held.max.z);
    }
    return unbounded;
}

// Each cell counts the nodes held by it and below it, knows which of its children hold any, and holds the bounds
// of its own nodes in its box unless they bound nothing. Some tests walk all of the tree's cells after every
// frame, so each cell is checked with plain comparisons and only a cell that fails one reports it.
uint32_t CheckSubtreeCounts(const QuadtreeCell* cell)
{
    const uint32_t own = uint32_t(cell->mNodes.size());
    uint32_t count = own;
    if (cell->mChildren[0] != nullptr)
        for (uint32_t i = 0; i < 4; ++i)
        {
            const QuadtreeCell* child = cell->mChildren[i];
            if (child->mParent != cell)
                ReportCell(cell, "a child whose parent is another cell, child", i, i);
            count += CheckSubtreeCounts(child);
            const uint32_t filled = (cell->mFilledChildren >> i) & 1u;
            if (filled != (child->mSubtreeNodes > 0 ? 1u : 0u))
                ReportCell(cell, "the filled mark of a child holding nodes, mark", filled, child->mSubtreeNodes > 0);
        }
    if (cell->mSubtreeNodes != count)
        ReportCell(cell, "nodes at and below it", cell->mSubtreeNodes, count);
    const uint32_t unbounded = own > 0 ? CheckHeldBounds(cell) : 0;
    if (cell->mUnboundedHeld != unbounded)
        ReportCell(cell, "nodes placed unbounded", cell->mUnboundedHeld, unbounded);
    return cell->mSubtreeNodes;
}

// Where the tree's own rule places a box, found afresh from the root: the first child in child order that holds
// it, down as far as one does; the root itself when it fits nowhere.
const QuadtreeCell* PlacedFromTheRoot(const QuadtreeCell* root, const zarn::AABB& box)
{
    const auto holds = [&box](const QuadtreeCell* cell) {
        return box.min.x >= cell->mMinX && box.min.z >= cell->mMinZ && cell->mMaxX >= box.max.x &&
               cell->mMaxZ >= box.max.z;
    };
    if (!holds(root))
        return root;
    const QuadtreeCell* cell = root;
    for (bool deeper = true; deeper && !cell->IsLeaf();)
    {
        deeper = false;
        for (const QuadtreeCell* child : cell->mChildren)
            if (holds(child))
            {
                cell = child;
                deeper = true;
                break;
            }
    }
    return cell;
}

// A child whose bounds change is placed where a fresh placement from the root would put it, also when its old
// cell still holds its new bounds (a cell tried earlier may hold them too); a move that keeps its cell leaves
// the cell's record of what it holds as removing and holding it again would.
TEST_F(WorldPartitionTest, AMovedChildEndsWhereAFreshPlacementPutsIt)
{
    BoxNode& other = Add(Ground(2, 2, 3, 3));
    BoxNode& node = Add(Ground(9, 0, 10, 1));
    const QuadtreeCell* root = mRoot.GetRootCell();
    const struct
    {
        const char* name;
        zarn::AABB box;
        bool sameCell;
    } moves[] = {
        {"placed right of the centre", Ground(9, 0, 10, 1), false},
        {"a little within its leaf", Ground(9.5f, 0.25f, 10.5f, 1.25f), true},
        {"into the left leaf's margin, which is tried first", Ground(7, 0, 8, 1), false},
        {"across the next leaf's edge", Ground(40, 0, 41, 1), false},
        {"grown across that leaf", Ground(30, 0, 60, 1), false},
        {"back into a leaf", Ground(40, 0, 41, 1), false},
        {"beyond the extent, held by the root", Ground(3000, 0, 3001, 1), false},
        {"further beyond, still in the root", Ground(3100, 0, 3101, 1), true},
        {"bounding nothing, still in the root", Ground(NAN, 0, 1, 1), true},
        {"bounded again, still in the root", Ground(3000, 0, 3001, 1), true},
        {"back near the centre", Ground(0, 0, 1, 1), false},
    };
    const QuadtreeCell* before = nullptr;
    for (const auto& move : moves)
    {
        SCOPED_TRACE(move.name);
        node.SetBox(move.box);
        Collect(TopDown(0, 0, 10));
        const QuadtreeCell* cell = node.GetPartitionCell();
        EXPECT_EQ(cell, PlacedFromTheRoot(root, node.mWorldBounds));
        if (before != nullptr)
        {
            EXPECT_EQ(cell == before, move.sameCell);
        }
        ASSERT_NE(cell, nullptr);
        EXPECT_EQ(cell->mNodes.count(&node), 1u);
        EXPECT_EQ(CheckSubtreeCounts(root), 2u);
        before = cell;
    }
    // The two share a leaf again; each is found where it stands.
    EXPECT_EQ(node.GetPartitionCell(), other.GetPartitionCell());
    EXPECT_EQ(Collect(TopDown(0, 0, 10)).size(), 2u);
}

// Nodes that drift by small and large steps, grow and shrink, near the edges of leaves and of their loose
// bounds, keep their cell only while a fresh placement would choose it: the shortcut past the search is exact.
TEST_F(WorldPartitionTest, DriftingChildrenStayWhereAFreshPlacementPutsThem)
{
    std::mt19937 random(91);
    std::vector<BoxNode*> nodes;
    std::vector<zarn::Vector3> centres;
    for (int i = 0; i < 24; ++i)
    {
        // On a leaf's middle, which is the edge of its neighbours' loose bounds, or on a leaf's own edge.
        const float x = 16.0f * float(int(random() % 64) - 32) + (i % 2 == 0 ? 8.0f : 0.0f);
        const float z = 16.0f * float(int(random() % 64) - 32) + (i % 3 == 0 ? 8.0f : 0.0f);
        centres.push_back({x, 0.0f, z});
        nodes.push_back(&Add(Ground(x - 0.5f, z - 0.5f, x + 0.5f, z + 0.5f)));
    }
    const QuadtreeCell* root = mRoot.GetRootCell();
    std::uniform_real_distribution<float> step(-0.02f, 0.02f);
    std::uniform_real_distribution<float> size(0.0f, 12.0f);
    for (int frame = 0; frame < 200; ++frame)
    {
        for (size_t i = 0; i < nodes.size(); ++i)
        {
            zarn::Vector3& c = centres[i];
            // Now and then a jump of a few cells, or a box grown across several leaves.
            const float jump = frame % 37 == int(i) ? 40.0f : 0.0f;
            c = {c.x + step(random) + jump, 0.0f, c.z + step(random) - jump};
            const float half = frame % 23 == int(i) ? size(random) : 0.5f;
            nodes[i]->SetBox(Ground(c.x - half, c.z - half, c.x + half, c.z + half));
        }
        Collect(TopDown(0, 0, 10));
        for (const BoxNode* node : nodes)
        {
            ASSERT_EQ(node->GetPartitionCell(), PlacedFromTheRoot(root, node->mWorldBounds)) << "frame " << frame;
        }
        ASSERT_EQ(CheckSubtreeCounts(root), nodes.size());
    }
}

// Children added by the thousand in one frame all start in the cell their unknown bounds give them and leave it
// together at the next collection; later many leave one cell for another at once, a few go back where they came
// from, some drop out of the tree. After each collection every child is where a fresh placement puts it and
// every cell's counts and bounds hold.
TEST_F(WorldPartitionTest, ChildrenPlacedByTheThousandEndWhereAFreshPlacementPutsThem)
{
    std::mt19937 random(33);
    std::uniform_real_distribution<float> place(-1500.0f, 1500.0f);
    std::uniform_real_distribution<float> near(-6.0f, 6.0f);
    std::vector<BoxNode*> nodes;
    for (int i = 0; i < 3000; ++i)
    {
        // A third crowd into one leaf, every eleventh of the rest into another; the rest spread out, some bigger
        // than a leaf.
        const bool crowd = i % 3 == 0;
        const bool other = !crowd && i % 11 == 0;
        const float x = crowd ? 104.0f + near(random) : other ? -300.0f + near(random) : place(random);
        const float z = crowd ? -88.0f + near(random) : other ? 500.0f + near(random) : place(random);
        const float half = i % 7 == 0 ? 20.0f : 0.5f;
        mNodes.push_back(std::make_unique<BoxNode>(Ground(x - half, z - half, x + half, z + half)));
        nodes.push_back(mNodes.back().get());
    }
    // Added in an order unlike their addresses, so that a cell's set does not simply grow at its end.
    std::vector<BoxNode*> order = nodes;
    std::shuffle(order.begin(), order.end(), random);
    for (BoxNode* node : order)
        ASSERT_TRUE(mRoot.AddPartitionedChild(node, 0));
    const QuadtreeCell* root = mRoot.GetRootCell();
    const auto expectPlaced = [&](const char* when, size_t count) {
        SCOPED_TRACE(when);
        Collect(TopDown(0, 0, 10));
        size_t misplaced = 0;
        for (const BoxNode* node : nodes)
            if (node->GetParent() == &mRoot && node->GetPartitionCell() != PlacedFromTheRoot(root, node->mWorldBounds))
                ++misplaced;
        EXPECT_EQ(misplaced, 0u);
        EXPECT_EQ(CheckSubtreeCounts(root), count);
    };
    expectPlaced("placed for the first time", nodes.size());

    // The crowd leaves its leaf for the other one all at once, among the nodes already there; every fourth of the
    // rest joins it.
    for (size_t i = 0; i < nodes.size(); ++i)
        if (i % 3 == 0 || i % 4 == 1)
        {
            const float x = -300.0f + near(random);
            const float z = 500.0f + near(random);
            nodes[i]->SetBox(Ground(x - 0.5f, z - 0.5f, x + 0.5f, z + 0.5f));
        }
    expectPlaced("moved into one leaf", nodes.size());

    // A few go back to where the crowd was, some leave the tree, some come back.
    size_t removed = 0;
    for (size_t i = 0; i < nodes.size(); ++i)
    {
        if (i % 3 == 0 && i % 2 == 0)
            nodes[i]->SetBox(Ground(104.0f, -88.0f, 105.0f, -87.0f));
        if (i % 5 == 2)
        {
            ASSERT_TRUE(mRoot.RemoveChild(nodes[i]));
            ++removed;
        }
    }
    expectPlaced("back and out", nodes.size() - removed);
    for (size_t i = 2; i < nodes.size(); i += 10)
    {
        ASSERT_TRUE(mRoot.AddPartitionedChild(nodes[i], 0));
        --removed;
    }
    expectPlaced("some added again", nodes.size() - removed);
}

SceneRenderView Perspective(const zarn::Vector3& eye, zarn::Vector3 direction, zarn::Vector3 up, float fov,
                            float farPlane)
{
    zarn::Matrix4 view;
    zarn::Matrix4::MakeView(view, eye, direction, up);
    zarn::Matrix4 projection;
    zarn::Matrix4::MakePerspective(projection, fov, 16.0f / 9.0f, 1.0f, farPlane);
    return SceneRenderView(projection, view);
}

TEST_F(WorldPartitionTest, TheQueryReachesWhatAWalkOfEveryCellReachesInTheSameOrder)
{
    // Points, small boxes, boxes across splits, tall ones, some beyond the extent, some hidden.
    std::mt19937 random(27);
    std::uniform_real_distribution<float> place(-2300.0f, 2300.0f);
    std::uniform_real_distribution<float> unit(0.0f, 1.0f);
    for (int i = 0; i < 1500; ++i)
    {
        const float x = place(random) * (i % 3 == 0 ? 0.1f : 1.0f);
        const float z = place(random) * (i % 3 == 0 ? 0.1f : 1.0f);
        const float size = i % 17 == 0 ? 300.0f * unit(random) : i % 5 == 0 ? 0.0f : 20.0f * unit(random);
        const float height = i % 7 == 0 ? 400.0f : 1.0f;
        zarn::AABB box{{x, -height * unit(random), z}, {x + size, height, z + size}};
        // Some bound nothing a cell could cull by: the empty box, a NaN, an infinite side.
        if (i % 53 == 0)
            box = zarn::AABB{{3.4028235e38f, 3.4028235e38f, 3.4028235e38f},
                             {-3.4028235e38f, -3.4028235e38f, -3.4028235e38f}};
        else if (i % 89 == 0)
            box.max.y = std::numeric_limits<float>::quiet_NaN();
        else if (i % 97 == 0)
            box.max.x = std::numeric_limits<float>::infinity();
        BoxNode& node = Add(box);
        node.mHidden = i % 11 == 0;
    }
    const struct
    {
        const char* name;
        SceneRenderView view;
    } views[] = {
        {"small, off centre", TopDown(300, -700, 40)},
        {"across the centre", TopDown(0, 0, 224)},
        {"past the extent", TopDown(2000, 2000, 300)},
        {"everything", TopDown(0, 0, 4000)},
        {"nothing below", TopDown(0, 0, 0.5f)},
        {"looking down at an angle", Perspective({100, 300, -400}, {0.2f, -1.0f, 0.7f}, {0.0f, 0.7f, 1.0f}, 60, 3000)},
        {"level with the ground", Perspective({-50, 5, 0}, {1.0f, 0.0f, 0.1f}, {0.0f, 1.0f, 0.0f}, 90, 5000)},
        {"not a camera", SceneRenderView()},
    };
    for (int round = 0; round < 2; ++round)
    {
        for (const auto& v : views)
        {
            SCOPED_TRACE(v.name);
            CollectAsTheWalkDoes(v.view);
        }
        CheckSubtreeCounts(mRoot.GetRootCell());
        if (round > 0)
            break;
        // Moved, removed and added again: the counts follow every placement.
        for (size_t i = 0; i < mNodes.size(); i += 4)
        {
            const float x = place(random);
            mNodes[i]->SetBox(Ground(x, x * 0.5f, x + 3.0f, x * 0.5f + 3.0f));
        }
        for (size_t i = 1; i < mNodes.size(); i += 9)
            EXPECT_TRUE(mRoot.RemoveChild(mNodes[i].get()));
        for (size_t i = 1; i < mNodes.size(); i += 18)
            EXPECT_TRUE(mRoot.AddPartitionedChild(mNodes[i].get(), 0));
    }
    CheckSubtreeCounts(mRoot.GetRootCell());
    EXPECT_EQ(mRoot.GetRootCell()->mSubtreeNodes, 1500u - 167u + 84u);
}

// Deep inside the view the children's own test is left out: what is taken there must still be what that test
// takes, right up to the edges, where points lie on the planes or a float step to either side of them, and
// boxes fill a cell's slab to its corners or reach a step beyond it.
TEST_F(WorldPartitionTest, ChildrenAtTheEdgesOfTheViewAreTakenAsTheirOwnTestSays)
{
    const float edges[] = {-224.0f, 224.0f, -32.0f, 0.0f, 32.0f};
    for (const float edge : edges)
        for (const float x : {std::nextafter(edge, -1e9f), edge, std::nextafter(edge, 1e9f)})
            for (float z = -240.0f; z <= 240.0f; z += 7.0f)
            {
                Add(zarn::AABB{{x, 0.0f, z}, {x, 0.0f, z}});
                Add(zarn::AABB{{z, 0.0f, x}, {z, 0.0f, x}});
            }
    // A leaf's slab of 16 units at 8..24 reaches 0..32; slightly beyond it on each axis the box goes up a level.
    const float reach = std::nextafter(10.0f, 11.0f);
    Add(zarn::AABB{{0.0f, -10.0f, 0.0f}, {32.0f, 10.0f, 32.0f}});
    Add(zarn::AABB{{0.0f, -10.0f, 0.0f}, {32.0f, reach, 32.0f}});
    Add(zarn::AABB{{0.0f, -reach, 0.0f}, {32.0f, 10.0f, 32.0f}});
    // Past the far plane, under ground deep in the view: only its own test leaves it out.
    BoxNode& below = Add(zarn::AABB{{0.0f, -1001.0f, 0.0f}, {1.0f, -1000.0f, 1.0f}});
    const struct
    {
        const char* name;
        SceneRenderView view;
    } views[] = {
        {"edges on the planes", TopDown(0, 0, 224)},
        {"edges a little inside", TopDown(0.5f, -0.5f, 223.75f)},
        {"small, inside one cell", TopDown(16, 16, 9)},
        {"looking down at an angle", Perspective({0, 120, -150}, {0.0f, -1.0f, 0.8f}, {0.0f, 0.8f, 1.0f}, 70, 600)},
    };
    for (const auto& v : views)
    {
        SCOPED_TRACE(v.name);
        const std::vector<SceneGraphNode*> collected = CollectAsTheWalkDoes(v.view);
        EXPECT_FALSE(collected.empty());
        EXPECT_EQ(std::count(collected.begin(), collected.end(), &below), 0);
    }
}

// The root hands its children the parent world it was given. An identity one leaves each child's world its
// local transform (taken without a product), and the child's own children still inherit it; any other is
// applied.
TEST_F(WorldPartitionTest, ChildrenTakeTheParentWorldTheRootWasGiven)
{
    BoxNode& child = Add(Ground(0, 0, 2, 2));
    zarn::Matrix4 local;
    zarn::Matrix4::MakeTranslationXYZ(local, 1.0f, 0.0f, 1.0f);
    child.SetTransform(local);
    BoxNode grandchild(Ground(0, 0, 1, 1));
    zarn::Matrix4 offset;
    zarn::Matrix4::MakeScaleTranslation(offset, {2.0f, 2.0f, 2.0f}, {0.0f, 0.5f, 0.0f});
    grandchild.SetTransform(offset);
    ASSERT_TRUE(child.AddChild(&grandchild, -1));
    zarn::Matrix4 grandchildWorld;
    zarn::Matrix4::Multiply(grandchildWorld, local, offset);

    zarn::Matrix4 scaled;
    zarn::Matrix4::MakeScaleXYZ(scaled, 0.5f, 0.5f, 0.5f);
    zarn::Matrix4 scaledChild;
    zarn::Matrix4::Multiply(scaledChild, scaled, local);
    zarn::Matrix4 scaledGrandchild;
    zarn::Matrix4::Multiply(scaledGrandchild, scaledChild, offset);
    const struct
    {
        zarn::Matrix4 parent;
        zarn::Matrix4 child;
        zarn::Matrix4 grandchild;
    } cases[] = {{zarn::Matrix4(), local, grandchildWorld}, {scaled, scaledChild, scaledGrandchild}};
    const SceneRenderView view = TopDown(0, 0, 50);
    for (const auto& c : cases)
    {
        std::vector<SceneRenderItem> items;
        uint8_t counter = 1;
        mRoot.CollectRenderItems(view, c.parent, items, view.mProjection, view.mView, 1280.0f, 720.0f,
                                 SceneRenderItem::kNoInheritedKey, nullptr, 0, false, 0, &counter);
        ASSERT_EQ(items.size(), 2u);
        EXPECT_EQ(items[0].mNode, &child);
        EXPECT_EQ(items[0].mWorld, c.child);
        EXPECT_EQ(items[1].mNode, &grandchild);
        EXPECT_EQ(items[1].mWorld, c.grandchild);
    }
}

// A world root hung below a plain node, and a plain node below it, each collected through the walk: the root
// still culls its children by its own collection, and what hangs below its children is reached as usual.
TEST_F(WorldPartitionTest, ARootBelowAPlainNodeStillCullsItsChildren)
{
    BoxNode& seen = Add(Ground(0, 0, 2, 2));
    Add(Ground(900, 900, 902, 902));
    BoxNode below(Ground(0, 0, 1, 1));
    ASSERT_TRUE(seen.AddChild(&below, -1));
    SceneGraphNode parent;
    ASSERT_TRUE(parent.AddChild(&mRoot, -1));
    const SceneRenderView view = TopDown(0, 0, 50);
    std::vector<SceneRenderItem> items;
    uint8_t counter = 1;
    parent.CollectRenderItems(view, zarn::Matrix4(), items, view.mProjection, view.mView, 1280.0f, 720.0f,
                              SceneRenderItem::kNoInheritedKey, nullptr, 0, false, 0, &counter);
    ASSERT_EQ(items.size(), 2u);
    EXPECT_EQ(items[0].mNode, &seen);
    EXPECT_EQ(items[1].mNode, &below);
    EXPECT_TRUE(parent.RemoveChild(&mRoot));
}

// The nodes of a cell the frustum crosses are tested against the planes as the root lays them out: every box
// must get the frustum's own answer, including boxes on a plane, boxes with infinite or NaN corners and the
// empty box; and a cell's box found beyond the frustum must be one its nodes all fail by their own test.
TEST(WorldPartitionPlaneTest, TheLaidOutPlanesAnswerAsTheFrustumDoes)
{
    const float inf = std::numeric_limits<float>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float big = 3.4028235e38f;
    const zarn::AABB boxes[] = {
        {{0, 0, 0}, {0, 0, 0}},
        {{224, 0, 0}, {224, 0, 0}},
        {{std::nextafter(224.0f, 1e9f), 0, 0}, {std::nextafter(224.0f, 1e9f), 0, 0}},
        {{-300, -5, -300}, {300, 5, 300}},
        {{230, 0, 0}, {260, 1, 1}},
        {{0, -1000, 0}, {1, -999, 1}},
        {{-inf, 0, 0}, {inf, 0, 0}},
        {{0, 0, 0}, {inf, inf, inf}},
        {{nan, 0, 0}, {0, 0, 0}},
        {{0, 0, 0}, {0, nan, 0}},
        {{big, big, big}, {-big, -big, -big}},
    };
    zarn::Vector3 direction{0.3f, -1.0f, 0.6f};
    zarn::Vector3 up{0.0f, 0.6f, 1.0f};
    zarn::Matrix4 viewMatrix;
    zarn::Matrix4::MakeView(viewMatrix, {20, 150, -90}, direction, up);
    zarn::Matrix4 projection;
    zarn::Matrix4::MakePerspective(projection, 70.0f, 16.0f / 9.0f, 1.0f, 900.0f);
    const SceneRenderView views[] = {TopDown(0, 0, 224), TopDown(-100, 50, 3), SceneRenderView(projection, viewMatrix),
                                     SceneRenderView()};
    for (size_t v = 0; v < std::size(views); ++v)
    {
        const QuadtreeCell::Planes planes(views[v].mFrustum);
        for (size_t b = 0; b < std::size(boxes); ++b)
        {
            const zarn::AABB& box = boxes[b];
            EXPECT_EQ(QuadtreeCell::Intersects(planes, box), views[v].mFrustum.IntersectsAABB(box))
                << "view " << v << ", box " << b;
            // A box well beyond a plane takes every box within it along: its corners and its centre fail too.
            if (!QuadtreeCell::Bounds(box) || !QuadtreeCell::Beyond(planes, box))
                continue;
            for (const zarn::Vector3& p : {box.min, box.max, (box.min + box.max) * 0.5f})
            {
                EXPECT_FALSE(views[v].mFrustum.IntersectsAABB(zarn::AABB{p, p})) << "view " << v << ", box " << b;
            }
        }
    }
}

// A cell culls by the boxes it holds only while they bound something: every coordinate of a box, in turn, takes
// each value that can make or break that (NaN, either infinity, the largest finite float and past the other
// corner), and the answer must be that of the plain reading: finite, with no axis reversed.
TEST(WorldPartitionPlaneTest, OnlyFiniteBoxesWithNoAxisReversedBoundAnything)
{
    const float inf = std::numeric_limits<float>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float big = 3.4028235e38f;
    const auto plain = [big](const zarn::AABB& box)
    {
        for (int axis = 0; axis < 3; ++axis)
        {
            const float low = (&box.min.x)[axis];
            const float high = (&box.max.x)[axis];
            if (!(low <= high) || !(low >= -big) || !(high <= big))
                return false;
        }
        return true;
    };
    const float values[] = {nan, inf, -inf, big, -big, 0.0f, -3.0f, 3.0f, 2.0f, -2.0f};
    const zarn::AABB starts[] = {{{-2, -2, -2}, {2, 2, 2}}, {{0, 0, 0}, {0, 0, 0}}, {{-big, -big, -big}, {big, big, big}}};
    int bounded = 0;
    int unbounded = 0;
    for (const zarn::AABB& start : starts)
        for (int coordinate = 0; coordinate < 6; ++coordinate)
            for (float value : values)
            {
                zarn::AABB box = start;
                (&box.min.x)[coordinate] = value;
                const bool expected = plain(box);
                EXPECT_EQ(QuadtreeCell::Bounds(box), expected) << "coordinate " << coordinate << " = " << value;
                ++(expected ? bounded : unbounded);
            }
    EXPECT_GT(bounded, 0);
    EXPECT_GT(unbounded, 0);
    EXPECT_FALSE(QuadtreeCell::Bounds(QuadtreeCell::kNothingHeld));
}

// A node moved within the boxes its last search would place in the same cell keeps its cell without a search:
// the answer must be the plain reading of the recorded intervals ([low, high) for the min coordinates, (low,
// high] for the max ones) for boxes on every edge, just inside and outside them, and with a NaN anywhere.
TEST(WorldPartitionPlaneTest, ARecordedPlacementHoldsExactlyTheBoxesOnTheSameSideOfEachEdge)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    const auto plain = [](const QuadtreePlacement& p, const zarn::AABB& box)
    {
        return box.min.x >= p.mMinXLow && box.min.x < p.mMinXHigh && box.min.z >= p.mMinZLow &&
               box.min.z < p.mMinZHigh && box.max.x > p.mMaxXLow && box.max.x <= p.mMaxXHigh &&
               box.max.z > p.mMaxZLow && box.max.z <= p.mMaxZHigh;
    };
    QuadtreePlacement recorded;
    recorded.mMinXLow = 0.0f;
    recorded.mMinXHigh = 16.0f;
    recorded.mMinZLow = -8.0f;
    recorded.mMinZHigh = 8.0f;
    recorded.mMaxXLow = 4.0f;
    recorded.mMaxXHigh = 20.0f;
    recorded.mMaxZLow = -4.0f;
    recorded.mMaxZHigh = 12.0f;
    const QuadtreePlacement placements[] = {recorded, QuadtreePlacement()};
    // The values each coordinate takes: the edges of every interval, a step either side of them, NaN and
    // the infinities.
    std::vector<float> values{nan, inf, -inf, 2.0f, 10.0f};
    for (float edge : {0.0f, 16.0f, -8.0f, 8.0f, 4.0f, 20.0f, -4.0f, 12.0f})
        for (float value : {std::nextafter(edge, -inf), edge, std::nextafter(edge, inf)})
            values.push_back(value);
    const zarn::AABB inside{{2, 0, 0}, {10, 0, 2}};
    int held = 0;
    int refused = 0;
    for (const QuadtreePlacement& placement : placements)
        for (int coordinate : {0, 2, 3, 5})
            for (float value : values)
            {
                zarn::AABB box = inside;
                (&box.min.x)[coordinate] = value;
                const bool expected = plain(placement, box);
                EXPECT_EQ(placement.Holds(box), expected) << "coordinate " << coordinate << " = " << value;
                ++(expected ? held : refused);
            }
    EXPECT_TRUE(recorded.Holds(inside));
    EXPECT_GT(held, 0);
    EXPECT_GT(refused, 0);
}

// A class of its own that keeps the base's box, and the transforms a world node may stand under.
class PlainDerivedNode : public SceneGraphNode
{
};

zarn::Matrix4 Translated(float x, float y, float z)
{
    zarn::Matrix4 m;
    zarn::Matrix4::MakeTranslationXYZ(m, x, y, z);
    return m;
}

bool SameBits(const zarn::AABB& a, const zarn::AABB& b)
{
    return std::memcmp(&a, &b, sizeof(zarn::AABB)) == 0;
}

// Every node's bounds are what its class computes for its world transform, however it stands and whatever its
// translation, the node's own box first and its class learnt once: a class with a box of its own never takes
// the point of its translation, and a node moved later keeps following its class.
TEST(WorldPartitionBoundsTest, NodesTakeTheBoxTheirClassComputesWhereverTheyStand)
{
    const float inf = std::numeric_limits<float>::infinity();
    const zarn::Matrix4 view = Translated(0, 0, -5);
    const zarn::Vector3 translations[] = {{0, 0, 0}, {12.5f, -3, 7}, {-1e30f, 2, 1e30f}, {inf, 0, -inf}, {NAN, 1, 2}};
    enum class Standing
    {
        RootChild,
        Parentless,
        NotInheritingUnderAParent,
        InheritingUnderAParent,
    };
    const struct
    {
        const char* name;
        Standing standing;
    } standings[] = {
        {"a child of the world root", Standing::RootChild},
        {"without a parent", Standing::Parentless},
        {"under a moved parent, not inheriting", Standing::NotInheritingUnderAParent},
        {"under a moved parent, inheriting", Standing::InheritingUnderAParent},
    };
    for (const auto& standing : standings)
        for (int kind = 0; kind < 3; ++kind)
        {
            SCOPED_TRACE(std::string(standing.name) + (kind == 0 ? ", plain" : kind == 1 ? ", own box" : ", derived"));
            PartitionedSceneGraphNode root(nullptr, HashedString("ROOT"));
            SceneGraphNode parent;
            parent.SetTransform(Translated(100, 0, -40));
            std::unique_ptr<SceneGraphNode> node;
            if (kind == 0)
                node = std::make_unique<SceneGraphNode>();
            else if (kind == 1)
                node = std::make_unique<BoxNode>(Ground(-4, -2, 6, 8));
            else
                node = std::make_unique<PlainDerivedNode>();
            if (standing.standing == Standing::RootChild)
                ASSERT_TRUE(root.AddPartitionedChild(node.get(), 0));
            else if (standing.standing != Standing::Parentless)
                ASSERT_TRUE(parent.AddChild(node.get(), -1));
            node->mInheritTransform = standing.standing != Standing::NotInheritingUnderAParent;
            for (const zarn::Vector3& t : translations)
            {
                SCOPED_TRACE(testing::Message() << "at " << t.x << ", " << t.y << ", " << t.z);
                node->SetTranslation(t.x, t.y, t.z);
                node->UpdateBoundsIfDirty(view);
                EXPECT_TRUE(SameBits(node->mWorldBounds, node->ComputeBounds(node->GetWorldTransform(), view)));
                EXPECT_FALSE(node->AreBoundsDirty());
            }
            // A child's box joins its parent's, with the parent's own box first.
            PlainDerivedNode child;
            child.SetTransform(Translated(0, 50, 0));
            ASSERT_TRUE(node->AddChild(&child, -1));
            node->SetTranslation(1, 2, 3);
            node->UpdateBoundsIfDirty(view);
            zarn::AABB joined = node->ComputeBounds(node->GetWorldTransform(), view);
            const zarn::AABB childBox = child.ComputeBounds(child.GetWorldTransform(), view);
            joined.min = {std::min(joined.min.x, childBox.min.x), std::min(joined.min.y, childBox.min.y),
                          std::min(joined.min.z, childBox.min.z)};
            joined.max = {std::max(joined.max.x, childBox.max.x), std::max(joined.max.y, childBox.max.y),
                          std::max(joined.max.z, childBox.max.z)};
            EXPECT_TRUE(SameBits(node->mWorldBounds, joined));
            node->RemoveChild(&child);
        }
}

// A child moved while its root's bounds are dirty and one moved after they were brought up to date are queued
// alike, each once however many wait, and the root is dirty again either way; the queue keeps what a plain set
// would through inserts, removals and hand-overs of hundreds of nodes at a time.
TEST(WorldPartitionBoundsTest, MovedChildrenAreQueuedOnceWhetherTheRootsBoundsWereDirtyOrNot)
{
    const zarn::Matrix4 view;
    for (const bool rootClean : {false, true})
    {
        SCOPED_TRACE(rootClean ? "root up to date" : "root dirty");
        std::vector<std::unique_ptr<SceneGraphNode>> nodes;
        PartitionedSceneGraphNode root(nullptr, HashedString("ROOT"));
        for (int i = 0; i < 500; ++i)
        {
            nodes.push_back(std::make_unique<SceneGraphNode>());
            ASSERT_TRUE(root.AddPartitionedChild(nodes.back().get(), 0));
        }
        root.ProcessReinserts(view);
        ASSERT_TRUE(root.GetReinsertQueue().empty());
        std::mt19937 random(rootClean ? 5 : 6);
        std::vector<bool> queued(nodes.size(), false);
        for (int round = 0; round < 4; ++round)
        {
            for (int step = 0; step < 1000; ++step)
            {
                const size_t i = random() % nodes.size();
                SceneGraphNode* node = nodes[i].get();
                if (rootClean)
                {
                    root.UpdateBoundsIfDirty(view);
                    ASSERT_FALSE(root.AreBoundsDirty());
                }
                if (step % 7 == 3 && node->GetParent() == &root)
                {
                    ASSERT_TRUE(root.RemoveChild(node));
                    queued[i] = false;
                }
                else if (node->GetParent() != &root)
                {
                    ASSERT_TRUE(root.AddPartitionedChild(node, 0));
                    queued[i] = true;
                }
                else
                {
                    node->SetTranslation(float(step % 300) - 150.0f, 0.0f, float(i % 200) - 100.0f);
                    queued[i] = true;
                }
                EXPECT_TRUE(root.AreBoundsDirty());
            }
            size_t expected = 0;
            for (size_t i = 0; i < nodes.size(); ++i)
            {
                ASSERT_EQ(root.GetReinsertQueue().count(nodes[i].get()), queued[i] ? 1u : 0u) << "node " << i;
                expected += queued[i] ? 1 : 0;
            }
            ASSERT_EQ(root.GetReinsertQueue().size(), expected);
            root.ProcessReinserts(view);
            ASSERT_TRUE(root.GetReinsertQueue().empty());
            for (size_t i = 0; i < nodes.size(); ++i)
            {
                const SceneGraphNode* node = nodes[i].get();
                if (node->GetParent() == &root)
                    ASSERT_EQ(node->GetPartitionCell(), PlacedFromTheRoot(root.GetRootCell(), node->mWorldBounds));
                queued[i] = false;
            }
        }
    }
}

// The two trees' cells pairwise, each with its record of what it holds, bit for bit.
void ExpectSameCellRecords(const QuadtreeCell* a, const QuadtreeCell* b)
{
    EXPECT_TRUE(SameBits(a->mHeldBounds, b->mHeldBounds)) << "cell at " << a->mMinX << ", " << a->mMinZ;
    EXPECT_EQ(a->mUnboundedHeld, b->mUnboundedHeld) << "cell at " << a->mMinX << ", " << a->mMinZ;
    EXPECT_EQ(a->mNodes.size(), b->mNodes.size()) << "cell at " << a->mMinX << ", " << a->mMinZ;
    EXPECT_EQ(a->mSubtreeNodes, b->mSubtreeNodes);
    if (!a->IsLeaf())
        for (int i = 0; i < 4; ++i)
            ExpectSameCellRecords(a->mChildren[i], b->mChildren[i]);
}

// Plain nodes, whose box is the point of their translation and which the root places from that point, end in
// the cells, with the cell records, search records and boxes, that nodes of a derived class end in, whose same
// point box is computed and placed as any box is: alone in a leaf and beside another, across leaf edges, out of
// the tree, unbounded by infinities and NaN and bounded again, at the largest finite coordinate.
TEST(WorldPartitionBoundsTest, PointNodesArePlacedAsTheirBoxWouldBe)
{
    const float inf = std::numeric_limits<float>::infinity();
    const float largest = std::numeric_limits<float>::max();
    const zarn::Vector3 rounds[][2] = {
        {{4, 0, 4}, {5, 0, 5}},
        {{4.01f, 0, 3.99f}, {5, 0, 5}},
        {{8, 0, 4}, {5, 3, 5}},
        {{15.999f, 0, 4}, {-0.0f, 0, 0.0f}},
        {{-2047.5f, 0, 2047.5f}, {3000, 0, 4}},
        {{inf, 0, 4}, {4, -inf, 4}},
        {{NAN, 0, 4}, {4, 0, NAN}},
        {{4, 1e30f, 4}, {largest, 0, -largest}},
        {{4, 0, 4}, {4, 0, 4}},
        {{100, 0, -100}, {-100, 0, 100}},
    };
    const zarn::Matrix4 view;
    PartitionedSceneGraphNode pointRoot(nullptr, HashedString("ROOT"));
    PartitionedSceneGraphNode derivedRoot(nullptr, HashedString("ROOT"));
    SceneGraphNode pointNodes[2];
    PlainDerivedNode derivedNodes[2];
    for (int i = 0; i < 2; ++i)
    {
        ASSERT_TRUE(pointRoot.AddPartitionedChild(&pointNodes[i], 0));
        ASSERT_TRUE(derivedRoot.AddPartitionedChild(&derivedNodes[i], 0));
    }
    const auto cellIndex = [](const PartitionedSceneGraphNode& root, const QuadtreeCell* cell) {
        return cell != nullptr ? cell - root.GetRootCell() : -1;
    };
    for (const auto& round : rounds)
    {
        SCOPED_TRACE(testing::Message() << "at " << round[0].x << ", " << round[0].y << ", " << round[0].z
                                        << " and " << round[1].x << ", " << round[1].y << ", " << round[1].z);
        for (int i = 0; i < 2; ++i)
        {
            pointNodes[i].SetTranslation(round[i].x, round[i].y, round[i].z);
            derivedNodes[i].SetTranslation(round[i].x, round[i].y, round[i].z);
        }
        pointRoot.ProcessReinserts(view);
        derivedRoot.ProcessReinserts(view);
        for (int i = 0; i < 2; ++i)
        {
            const SceneGraphNode& point = pointNodes[i];
            const SceneGraphNode& derived = derivedNodes[i];
            EXPECT_EQ(cellIndex(pointRoot, point.GetPartitionCell()), cellIndex(derivedRoot, derived.GetPartitionCell()));
            EXPECT_EQ(cellIndex(pointRoot, point.mSearchedCell), cellIndex(derivedRoot, derived.mSearchedCell));
            EXPECT_EQ(std::memcmp(&point.mSearchedPlacement, &derived.mSearchedPlacement, sizeof(QuadtreePlacement)), 0);
            EXPECT_TRUE(SameBits(point.mWorldBounds, derived.mWorldBounds));
            EXPECT_EQ(point.mPlacedUnbounded, derived.mPlacedUnbounded);
            EXPECT_FALSE(point.AreBoundsDirty());
        }
        ExpectSameCellRecords(pointRoot.GetRootCell(), derivedRoot.GetRootCell());
    }
    for (int i = 0; i < 2; ++i)
    {
        pointRoot.RemoveChild(&pointNodes[i]);
        derivedRoot.RemoveChild(&derivedNodes[i]);
    }
}

TEST(WorldPartitionLifetimeTest, ChildrenOutlivingTheRootKeepNoCellOfIt)
{
    BoxNode child(Ground(0, 0, 1, 1));
    {
        PartitionedSceneGraphNode root(nullptr, HashedString("ROOT"));
        root.AddPartitionedChild(&child, 0);
        ASSERT_NE(child.GetPartitionCell(), nullptr);
    }
    EXPECT_EQ(child.GetPartitionCell(), nullptr);
    EXPECT_EQ(child.GetParent(), nullptr);

    // Under a plain node it inherits that node's transform, and its changes queue it on no root.
    SceneGraphNode group;
    zarn::Matrix4 moved;
    zarn::Matrix4::MakeTranslationXYZ(moved, 7, 0, 0);
    group.SetTransform(moved);
    group.AddChild(&child, -1);
    child.UpdateBounds(zarn::Matrix4());
    zarn::Matrix4 local;
    zarn::Matrix4::MakeTranslationXYZ(local, 1, 0, 0);
    child.SetTransform(local);
    EXPECT_FLOAT_EQ(child.GetWorldTransform()[3], 8.0f);
}

} // namespace
