// Scene-graph nodes: the child list, the sort keys of the items they collect, the scissor and stencil state
// handed down the walk, bounds, and the reports of transforms and depths that are not numbers.

#include "game/render/scene_graph_node.h"
#include "systemlib/tests/main_log_capture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <memory>
#include <random>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

namespace
{

using systemlibtest::MainLogCapture;

// A node that draws: transparent by default, as images, texts and animations are.
class DrawingNode : public SceneGraphNode
{
public:
    explicit DrawingNode(const char* name = "node") : SceneGraphNode(nullptr, HashedString(name)) {}
    bool IsTransparent() const override { return transparent; }
    bool IsOpaque() const override { return opaque; }
    int8_t GetPassBias() const override { return bias; }
    zarn::AABB ComputeBounds(const zarn::Matrix4& world, const zarn::Matrix4& view) const override
    {
        return box ? *box : SceneGraphNode::ComputeBounds(world, view);
    }

    bool transparent = true;
    bool opaque = false;
    int8_t bias = 0;
    std::optional<zarn::AABB> box;
};

zarn::Matrix4 At(float x, float y, float z)
{
    zarn::Matrix4 m;
    zarn::Matrix4::MakeTranslationXYZ(m, x, y, z);
    return m;
}

// Collects a root's items through identity matrices (view-space depth is the node's z) in a 100 x 100
// viewport, the way a pass starts: no key, no scissor, reference 1 and the counter at 2.
struct Collection
{
    std::vector<SceneRenderItem> items;
    uint8_t counter = 2;

    void From(SceneGraphNode& root, const zarn::Matrix4& projection = zarn::Matrix4())
    {
        const zarn::Matrix4 identity;
        const SceneRenderView view(projection, identity);
        root.CollectRenderItems(view, identity, items, projection, identity, 100.0f, 100.0f,
                                SceneRenderItem::kNoInheritedKey, nullptr, 0, false, 1, &counter);
    }
};

TEST(SceneGraphNodeTest, ChildrenGoWhereTheirIndexSaysAndNeverFormALoop)
{
    SceneGraphNode parent(nullptr, HashedString("parent"));
    SceneGraphNode a, b, c, d, e;
    for (SceneGraphNode* child : {&a, &b, &c})
        ASSERT_TRUE(parent.AddChild(child, -1));
    EXPECT_TRUE(parent.AddChild(&d, 0));
    EXPECT_TRUE(parent.AddChild(&e, 7));
    EXPECT_EQ(parent.GetChildren(), (std::vector<SceneGraphNode*>{&d, &a, &b, &c, &e}));
    // Re-adding a child moves it.
    EXPECT_TRUE(parent.AddChild(&d, -1));
    EXPECT_EQ(parent.GetChildren(), (std::vector<SceneGraphNode*>{&a, &b, &c, &e, &d}));
    a.MoveToFront();
    e.MoveToBack();
    EXPECT_EQ(parent.GetChildren(), (std::vector<SceneGraphNode*>{&e, &b, &c, &d, &a}));
    EXPECT_EQ(a.GetParent(), &parent);

    // Taken from its parent by another one.
    SceneGraphNode other;
    EXPECT_TRUE(other.AddChild(&b, -1));
    EXPECT_EQ(b.GetParent(), &other);
    EXPECT_EQ(parent.GetChildren().size(), 4u);
    EXPECT_FALSE(parent.RemoveChild(&b));

    // A node under itself or under its own descendant would make every walk endless.
    EXPECT_FALSE(b.AddChild(&b, -1));
    EXPECT_FALSE(b.AddChild(&other, -1));
    EXPECT_EQ(b.GetParent(), &other);
    EXPECT_TRUE(b.GetChildren().empty());
    EXPECT_FALSE(parent.AddChild(nullptr, 0));
}

// The child list against a plain vector doing the same: inserts at every kind of index (first, last, within,
// past the end), removals from anywhere, moves to either end, children taken by another parent and destroyed
// ones, with the order, the count and the parents checked after each step.
TEST(SceneGraphNodeTest, ChildListKeepsTheOrderAPlainListWouldHaveThroughEveryChange)
{
    SceneGraphNode parent;
    SceneGraphNode other;
    std::vector<std::unique_ptr<SceneGraphNode>> nodes;
    for (int i = 0; i < 40; ++i)
        nodes.push_back(std::make_unique<SceneGraphNode>());
    std::vector<SceneGraphNode*> model;
    std::mt19937 random(5);
    const auto pick = [&random](size_t count) { return std::uniform_int_distribution<size_t>(0, count - 1)(random); };
    const auto drop = [&model](SceneGraphNode* node)
    {
        const auto it = std::find(model.begin(), model.end(), node);
        if (it != model.end())
            model.erase(it);
    };
    for (int step = 0; step < 3000; ++step)
    {
        const int action = int(pick(7));
        SceneGraphNode* node = nodes[pick(nodes.size())].get();
        if (action <= 2)
        {
            const int32_t indexes[] = {-1, 0, int32_t(model.size()), int32_t(model.size()) + 3,
                                       int32_t(pick(model.size() + 1))};
            const int32_t index = indexes[pick(std::size(indexes))];
            ASSERT_TRUE(parent.AddChild(node, index));
            drop(node);
            if (index >= 0 && size_t(index) < model.size())
                model.insert(model.begin() + index, node);
            else
                model.push_back(node);
        }
        else if (action == 3)
        {
            const bool held = std::find(model.begin(), model.end(), node) != model.end();
            ASSERT_EQ(parent.RemoveChild(node), held);
            drop(node);
        }
        else if (action == 4 && node->GetParent() == &parent)
        {
            const bool front = pick(2) == 0;
            front ? node->MoveToFront() : node->MoveToBack();
            drop(node);
            model.insert(front ? model.end() : model.begin(), node);
        }
        else if (action == 5)
        {
            ASSERT_TRUE(other.AddChild(node, -1));
            drop(node);
        }
        else if (!model.empty())
        {
            // Destroyed where it stands, and made again in its place among the pool.
            SceneGraphNode* gone = model[pick(model.size())];
            drop(gone);
            for (std::unique_ptr<SceneGraphNode>& held : nodes)
                if (held.get() == gone)
                    held = std::make_unique<SceneGraphNode>();
        }
        ASSERT_EQ(parent.GetChildren(), model) << "step " << step;
        ASSERT_EQ(parent.GetChildCount(), model.size());
        for (SceneGraphNode* child : model)
            ASSERT_EQ(child->GetParent(), &parent);
    }
    for (const std::unique_ptr<SceneGraphNode>& node : nodes)
        EXPECT_TRUE(node->GetParent() == &parent || node->GetParent() == &other || node->GetParent() == nullptr);
}

TEST(SceneGraphNodeTest, DestructionUnhooksTheNodeFromItsParentAndItsChildren)
{
    SceneGraphNode root;
    SceneGraphNode child;
    {
        SceneGraphNode middle;
        root.AddChild(&middle, -1);
        middle.AddChild(&child, -1);
    }
    EXPECT_TRUE(root.GetChildren().empty());
    EXPECT_EQ(child.GetParent(), nullptr);
    {
        auto* leaf = new SceneGraphNode();
        root.AddChild(leaf, -1);
        delete leaf;
    }
    EXPECT_TRUE(root.GetChildren().empty());
}

TEST(SceneGraphNodeTest, SortKeysPackStageTransparencyBiasDepthLayerAndOrder)
{
    struct Case
    {
        const char* name;
        bool transparent;
        int32_t stage;
        int8_t bias;
        int8_t layer;
        uint16_t order;
        float depth;
        uint64_t key;
    };
    const Case cases[] = {
        {"transparent stage 7, order 5, depth 0", true, 7, 0, 0, 5, 0.0f, 0x7B80000000070005ull},
        {"opaque stage 5 at depth 250", false, 5, 0, 0, 0, 250.0f, 0x5300000000070000ull},
        {"transparent at depth 250", true, 5, 0, 0, 0, 250.0f, 0x5BFFFFFF00070000ull},
        {"opaque at depth -250", false, 5, 0, 0, 0, -250.0f, 0x53FFFFFF00070000ull},
        {"depth 300 clamped to 250", false, 5, 0, 0, 0, 300.0f, 0x5300000000070000ull},
        {"layer -7, bias -3", false, 2, -3, -7, 1, 250.0f, 0x2000000000000001ull},
        {"layer 8, bias 4", false, 2, 4, 8, 0, 250.0f, 0x27000000000F0000ull},
        {"stage 9 keeps its low bits", false, 9, 0, 0, 0, 250.0f, 0x1300000000070000ull},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        MainLogCapture log;
        DrawingNode node;
        node.transparent = c.transparent;
        node.opaque = !c.transparent;
        node.mRenderStage = c.stage;
        node.bias = c.bias;
        node.mLayer = c.layer;
        node.mSortOrder = c.order;
        node.SetTransform(At(1.0f, 2.0f, c.depth));
        Collection collected;
        collected.From(node);
        ASSERT_EQ(collected.items.size(), 1u);
        EXPECT_EQ(collected.items[0].mKey, c.key) << std::hex << collected.items[0].mKey;
        EXPECT_EQ(log.Contains("z-value 300.00 is outside of quantizable range...clamping it to 250.00"),
                  c.depth == 300.0f);
    }
}

// The quantised depth is the plain single-precision quotient (250 - z) / 500 scaled to 24 bits, however the
// node computes it. Sampled across every binade of the range, and at each side of the depths where the
// quantised value steps, through a view with w at 1 and through one that divides by 2.
TEST(SceneGraphNodeTest, SortDepthsAreThePlainQuotientOfTheRangeAtEveryDepth)
{
    zarn::Matrix4 halving;
    halving[15] = 2.0f;
    const struct
    {
        const char* name;
        zarn::Matrix4 view;
    } views[] = {{"w at 1", zarn::Matrix4()}, {"w at 2", halving}};
    const auto plain = [](float z, const zarn::Matrix4& v)
    {
        const float depth =
            (v[8] * 0.0f + v[9] * 0.0f + v[10] * z + v[11]) / (v[12] * 0.0f + v[13] * 0.0f + v[14] * z + v[15]);
        const float d = std::clamp((depth - 250.0f) / (-250.0f - 250.0f), 0.0f, 1.0f);
        return uint32_t(d * 16777215.0f);
    };
    std::vector<float> depths;
    const uint32_t top = std::bit_cast<uint32_t>(250.0f);
    for (uint32_t bits = 0; bits <= top; bits += 4999)
    {
        depths.push_back(std::bit_cast<float>(bits));
        depths.push_back(-std::bit_cast<float>(bits));
    }
    for (uint32_t step = 0; step <= 16777215u; step += 997)
    {
        const float z = 250.0f - 500.0f * float(double(step) / 16777215.0);
        depths.push_back(std::nextafter(z, -250.0f));
        depths.push_back(z);
        depths.push_back(std::nextafter(z, 250.0f));
    }
    depths.push_back(250.0f);
    depths.push_back(-250.0f);
    for (const auto& v : views)
    {
        SCOPED_TRACE(v.name);
        DrawingNode node;
        size_t wrong = 0;
        for (const float z : depths)
        {
            // Within the range once the view has divided.
            const float at = v.view[15] == 2.0f ? z * 2.0f : z;
            if (node.ComputeSortDepth(At(0.0f, 0.0f, at), v.view) != plain(at, v.view) && ++wrong <= 5)
                ADD_FAILURE() << "depth " << at;
        }
        EXPECT_EQ(wrong, 0u);
    }
}

TEST(SceneGraphNodeTest, EmittingDescendantsShareTheKeyOfTheTopmostEmitterEvenWhenItIsZero)
{
    SceneGraphNode group;
    DrawingNode image("image");
    DrawingNode inner("inner");
    DrawingNode sibling("sibling");
    image.mSortOrder = 4;
    inner.mSortOrder = 2;
    // Another stage and depth: the child's own settings are not consulted.
    inner.mRenderStage = 1;
    inner.SetTransform(At(0, 0, -200));
    group.AddChild(&image, -1);
    group.AddChild(&sibling, -1);
    image.AddChild(&inner, -1);
    Collection collected;
    collected.From(group);
    ASSERT_EQ(collected.items.size(), 3u);
    EXPECT_EQ(collected.items[0].mNode, &image);
    EXPECT_EQ(collected.items[1].mNode, &inner);
    EXPECT_EQ(collected.items[2].mNode, &sibling);
    EXPECT_EQ(collected.items[1].mKey, (collected.items[0].mKey & ~0xFFFFull) | 2u);
    EXPECT_EQ(collected.items[2].mKey & 0xFFFFu, 0u);

    // Stage 0, opaque, bias -3, depth 250, layer -7, order 0: a key of 0 is still a key to inherit.
    DrawingNode zero("zero");
    zero.transparent = false;
    zero.opaque = true;
    zero.mRenderStage = 0;
    zero.bias = -3;
    zero.mLayer = -7;
    zero.SetTransform(At(0, 0, 250));
    DrawingNode child("child");
    child.mSortOrder = 9;
    zero.AddChild(&child, -1);
    Collection keyed;
    keyed.From(zero);
    ASSERT_EQ(keyed.items.size(), 2u);
    EXPECT_EQ(keyed.items[0].mKey, 0u);
    EXPECT_EQ(keyed.items[1].mKey, 9u);
}

TEST(SceneGraphNodeTest, HiddenSubtreesAndPlainNodesEmitNothingOfTheirOwn)
{
    SceneGraphNode group;
    DrawingNode left("left");
    DrawingNode right("right");
    group.AddChild(&left, -1);
    group.AddChild(&right, -1);
    left.SetTransform(At(5, 0, 0));
    Collection collected;
    collected.From(group);
    ASSERT_EQ(collected.items.size(), 2u);
    EXPECT_EQ(collected.items[0].mWorld, At(5, 0, 0));

    DrawingNode child("child");
    right.AddChild(&child, -1);
    group.mHidden = true;
    Collection hidden;
    hidden.From(group);
    EXPECT_TRUE(hidden.items.empty());
    EXPECT_TRUE(child.IsHiddenInHierarchy());
    group.mHidden = false;
    EXPECT_FALSE(child.IsHiddenInHierarchy());

    // A node that does not inherit its transform is placed by its own.
    group.SetTransform(At(100, 0, 0));
    right.mInheritTransform = false;
    right.SetTransform(At(0, 3, 0));
    Collection placed;
    placed.From(group);
    ASSERT_EQ(placed.items.size(), 3u);
    EXPECT_EQ(placed.items[0].mWorld, At(105, 0, 0));
    EXPECT_EQ(placed.items[1].mWorld, At(0, 3, 0));
    EXPECT_EQ(placed.items[2].mWorld, At(0, 3, 0));
    EXPECT_EQ(child.GetWorldTransform(), At(0, 3, 0));
    EXPECT_EQ(left.GetWorldTransform(), At(105, 0, 0));
}

TEST(SceneGraphNodeTest, ScissorsBecomePixelsClippedToTheViewportAndTheirParents)
{
    // Local units of 0.01: a rectangle of 100 units spans the viewport once in clip space.
    zarn::Matrix4 scale;
    zarn::Matrix4::MakeScaleXYZ(scale, 0.01f, 0.01f, 1.0f);
    DrawingNode panel("panel");
    panel.SetTransform(scale);
    panel.SetScissorRect({-150, -50, 100, 100});
    DrawingNode inside("inside");
    inside.SetScissorRect({50, -50, 50, 50});
    DrawingNode plain("plain");
    panel.AddChild(&inside, -1);
    SceneGraphNode root;
    root.AddChild(&panel, -1);
    root.AddChild(&plain, -1);

    Collection collected;
    collected.From(root);
    ASSERT_EQ(collected.items.size(), 3u);
    // Clip x -1.5..-0.5 starts left of the viewport: x 0, the width cut to what is inside.
    EXPECT_EQ(collected.items[0].mScissor, (SceneScissorRect{0, 25, 25, 50}));
    // Outside its parent's: the width comes out negative and is left so.
    EXPECT_EQ(collected.items[1].mScissor, (SceneScissorRect{75, 50, -50, 25}));
    EXPECT_EQ(collected.items[2].mScissor, (SceneScissorRect{-1, -1, -1, -1}));

    // A rectangle thousands of viewports away stays within 16 bits.
    zarn::Matrix4 huge;
    zarn::Matrix4::MakeScaleXYZ(huge, 1000.0f, 1000.0f, 1.0f);
    panel.SetTransform(huge);
    Collection far;
    far.From(root);
    ASSERT_EQ(far.items.size(), 3u);
    EXPECT_EQ(far.items[0].mScissor.x, 0);
    EXPECT_EQ(far.items[0].mScissor.w, 32767 - 32768);
}

TEST(SceneGraphNodeTest, StencilSettingsFlowToDescendantsAndContextsTakeFreshReferences)
{
    DrawingNode mask("mask");
    mask.mStencilWriteMode = StencilWriteMode::Write;
    mask.mStencilTest = true;
    mask.mStencilContext = true;
    DrawingNode masked("masked");
    masked.mStencilContext = true;
    DrawingNode under("under");
    mask.AddChild(&masked, -1);
    masked.AddChild(&under, -1);

    Collection collected;
    collected.From(mask);
    ASSERT_EQ(collected.items.size(), 3u);
    // The node's own settings apply to its descendants, its context to itself and its subtree.
    EXPECT_EQ(collected.items[0].mStencilWriteMode, 0);
    EXPECT_EQ(collected.items[0].mStencilTest, 0);
    EXPECT_EQ(collected.items[0].mStencilRef, 2);
    EXPECT_EQ(collected.items[1].mStencilWriteMode, 1);
    EXPECT_EQ(collected.items[1].mStencilTest, 1);
    EXPECT_EQ(collected.items[1].mStencilRef, 3);
    EXPECT_EQ(collected.items[2].mStencilWriteMode, 0);
    EXPECT_EQ(collected.items[2].mStencilTest, 1);
    EXPECT_EQ(collected.items[2].mStencilRef, 3);
    EXPECT_EQ(collected.counter, 4);

    // Past 255 the counter skips 0, the value the stencil is cleared to.
    Collection wrapping;
    wrapping.counter = 255;
    wrapping.From(mask);
    ASSERT_EQ(wrapping.items.size(), 3u);
    EXPECT_EQ(wrapping.items[0].mStencilRef, 255);
    EXPECT_EQ(wrapping.items[1].mStencilRef, 1);
    EXPECT_EQ(wrapping.counter, 2);
}

TEST(SceneGraphNodeTest, BoundsGrowOverTheSubtreeAndAreRecomputedOnlyWhenDirty)
{
    SceneGraphNode root;
    DrawingNode a("a");
    DrawingNode b("b");
    root.AddChild(&a, -1);
    a.AddChild(&b, -1);
    a.SetTransform(At(1, 0, 0));
    b.SetTransform(At(0, 2, -3));
    const zarn::Matrix4 view;
    root.UpdateBoundsIfDirty(view);
    EXPECT_EQ(root.mWorldBounds.min, zarn::Vector3(0, 0, -3));
    EXPECT_EQ(root.mWorldBounds.max, zarn::Vector3(1, 2, 0));
    EXPECT_FALSE(root.AreBoundsDirty());
    EXPECT_FALSE(b.AreBoundsDirty());

    // Changes mark the node and its ancestors.
    b.SetTransform(At(0, 9, 0));
    EXPECT_TRUE(b.AreBoundsDirty());
    EXPECT_TRUE(root.AreBoundsDirty());
    root.UpdateBoundsIfDirty(view);
    EXPECT_EQ(root.mWorldBounds.max, zarn::Vector3(1, 9, 0));
    b.box = zarn::AABB{{0, 0, 0}, {50, 50, 50}};
    root.UpdateBoundsIfDirty(view);
    EXPECT_EQ(root.mWorldBounds.max, zarn::Vector3(1, 9, 0)) << "clean bounds are kept";
}

void CountDumps(cGame*, SceneGraphNode* node)
{
    LogPrintf(LogLevel_Error, LogChannel_General, "dump of %s", node->GetName().GetHash() != 0 ? "named" : "unnamed");
}

TEST(SceneGraphNodeTest, TransformsAndDepthsThatAreNotNumbersAreReportedAndCollectionGoesOn)
{
    MainLogCapture log;
    SetEntityDumpFunction(&CountDumps);
    auto* game = reinterpret_cast<cGame*>(&log); // only handed back to the dump function
    SceneGraphNode root(game, HashedString("ROOT"));
    class Owned : public SceneGraphNode
    {
    public:
        explicit Owned(cGame* owner) : SceneGraphNode(owner, HashedString("ENT_1")) {}
        bool IsTransparent() const override { return true; }
    } node(game);
    DrawingNode after("after");
    root.AddChild(&node, -1);
    root.AddChild(&after, -1);

    node.SetTransform(At(0, 0, NAN));
    const std::vector<std::string> lines = log.Lines();
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_EQ(lines[0].rfind("SetTransform contains NAN!", 0), 0u);
    EXPECT_EQ(lines[1], "*** START DUMP ENTITY INFO ***");
    EXPECT_EQ(lines[2], "dump of named");
    EXPECT_EQ(lines[3], "*** END DUMP ENTITY INFO ***");
    EXPECT_TRUE(std::isnan(node.GetLocalTransform()[11])) << "kept as given";

    Collection collected;
    collected.From(root);
    ASSERT_EQ(collected.items.size(), 2u);
    EXPECT_TRUE(log.Contains("transformed z-value is nan.  Dumping info..."));
    EXPECT_TRUE(log.Contains("   World Position contains nan."));
    EXPECT_EQ(log.Count("dump of named"), 2u);
    // Placed mid-range.
    EXPECT_EQ((collected.items[0].mKey >> 32) & 0xFFFFFF, 0xFFFFFFu - 8388607u);
    SetEntityDumpFunction(nullptr);
}

} // namespace
