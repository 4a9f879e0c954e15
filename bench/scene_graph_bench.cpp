// The scene graph's per-frame work: collecting, keying and stably sorting the items of 10,000 nodes, and
// querying 10,000 world-root children of which about 5 % are in view, against testing every child's bounds
// against the frustum one by one.
//   collecting, keying and sorting 10,000 items: under 1 ms
//   the query: under 0.3 ms, and at most a fifth of testing every child ("ratio")

#include "game/render/partitioned_scene_graph_node.h"
#include "game/render/render_item_sort.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <memory>
#include <vector>

namespace
{

constexpr int kNodes = 10000;

class ImageLikeNode : public SceneGraphNode
{
public:
    bool IsTransparent() const override { return true; }
};

zarn::Matrix4 At(float x, float y, float z)
{
    zarn::Matrix4 m;
    zarn::Matrix4::MakeTranslationXYZ(m, x, y, z);
    return m;
}

// Looking straight down from just above the ground. A view straight down keys depth by the world's z (minus the
// eye's height), so the eye stays low enough for every child in view to lie within the keyed depth range:
// one beyond it would take the reporting path, which a game's camera does not take frame after frame.
SceneRenderView TopDown(float halfSize)
{
    zarn::Vector3 direction{0.0f, -1.0f, 0.0f};
    zarn::Vector3 up{0.0f, 0.0f, 1.0f};
    zarn::Matrix4 view;
    zarn::Matrix4::MakeView(view, {0.0f, 20.0f, 0.0f}, direction, up);
    zarn::Matrix4 projection;
    zarn::Matrix4::MakeOrthographic(projection, -halfSize, halfSize, halfSize, -halfSize, 1.0f, 200.0f);
    return SceneRenderView(projection, view);
}

void BM_CollectKeyAndSortItems(benchmark::State& state)
{
    SceneGraphNode root;
    std::vector<std::unique_ptr<ImageLikeNode>> nodes;
    for (int i = 0; i < kNodes; ++i)
    {
        nodes.push_back(std::make_unique<ImageLikeNode>());
        nodes.back()->SetTransform(At(float(i % 100), 0.0f, float((i * 37) % 400) - 200.0f));
        nodes.back()->mRenderStage = i % 3 == 0 ? 7 : 5;
        nodes.back()->mSortOrder = uint16_t(i % 7);
        root.AddChild(nodes.back().get(), -1);
    }
    const SceneRenderView view{zarn::Matrix4(), zarn::Matrix4()};
    std::vector<SceneRenderItem> items;
    items.reserve(kNodes);
    for (auto _ : state)
    {
        items.clear();
        uint8_t counter = 2;
        root.CollectRenderItems(view, zarn::Matrix4(), items, view.mProjection, view.mView, 1280.0f, 720.0f,
                                SceneRenderItem::kNoInheritedKey, nullptr, 0, false, 1, &counter);
        SortRenderItems(items);
        benchmark::DoNotOptimize(items.data());
    }
    state.SetItemsProcessed(state.iterations() * kNodes);
}
BENCHMARK(BM_CollectKeyAndSortItems)->Unit(benchmark::kMicrosecond);

// 10,000 children spread over x, z -1000..1000; the view sees 2 x 224 units square, about 5 % of them.
struct SpreadWorld
{
    SpreadWorld()
    {
        for (int i = 0; i < kNodes; ++i)
        {
            nodes.push_back(std::make_unique<ImageLikeNode>());
            const float x = float((i * 7919) % 2000) - 1000.0f;
            const float z = float((i * 104729) % 2000) - 1000.0f;
            nodes.back()->SetTransform(At(x, 0.0f, z));
            root.AddPartitionedChild(nodes.back().get(), 0);
        }
        std::vector<SceneRenderItem> items;
        Collect(items);
    }
    void Collect(std::vector<SceneRenderItem>& items)
    {
        uint8_t counter = 2;
        root.CollectRenderItems(view, zarn::Matrix4(), items, view.mProjection, view.mView, 1280.0f, 720.0f,
                                SceneRenderItem::kNoInheritedKey, nullptr, 0, false, 1, &counter);
    }

    std::vector<std::unique_ptr<ImageLikeNode>> nodes;
    PartitionedSceneGraphNode root{nullptr, HashedString("ROOT")};
    SceneRenderView view = TopDown(224.0f);
};

void BM_QueryRootChildren(benchmark::State& state)
{
    SpreadWorld world;
    std::vector<SceneRenderItem> items;
    items.reserve(kNodes);
    for (auto _ : state)
    {
        items.clear();
        world.Collect(items);
        benchmark::DoNotOptimize(items.data());
    }
    state.counters["visible"] = double(items.size());
}
BENCHMARK(BM_QueryRootChildren)->Unit(benchmark::kMicrosecond);

// The same children each tested against the frustum, as without the tree.
void TestEveryChild(SpreadWorld& world, std::vector<SceneRenderItem>& items)
{
    uint8_t counter = 2;
    const SceneCollection collection{world.view, items,   world.view.mProjection, world.view.mView, 1280.0f,
                                     720.0f,     &counter};
    for (SceneGraphNode* child : world.root.GetChildren())
        if (!child->mHidden && world.view.mFrustum.IntersectsAABB(child->mWorldBounds))
            SceneGraphNode::Collect(child, collection, SceneGraphNode::IdentityParentWorld(),
                                    SceneRenderItem::kNoInheritedKey, nullptr, SceneStencil{0, false, 1});
}

void BM_TestEveryRootChild(benchmark::State& state)
{
    SpreadWorld world;
    std::vector<SceneRenderItem> items;
    items.reserve(kNodes);
    for (auto _ : state)
    {
        items.clear();
        TestEveryChild(world, items);
        benchmark::DoNotOptimize(items.data());
    }
    state.counters["visible"] = double(items.size());
}
BENCHMARK(BM_TestEveryRootChild)->Unit(benchmark::kMicrosecond);

// The query against testing every child, timed alternately so that the ratio holds on a busy machine ("ratio").
// Collecting the visible children alone, with no test at all, is timed beside them: its share of testing every
// child ("collect_only_ratio") is the least ratio any culling can reach. Each region is read on the steady clock
// and counted by its median over the iterations: a region interrupted by another process then counts for
// nothing, and the clock costs a few tens of nanoseconds, where the thread's processor time is a call into the
// kernel that costs more than a tenth of a query and disturbs the caches and predictors of the code it times.
double MedianMicroseconds(std::vector<double>& seconds)
{
    if (seconds.empty())
        return 0.0;
    const auto middle = seconds.begin() + std::ptrdiff_t(seconds.size() / 2);
    std::nth_element(seconds.begin(), middle, seconds.end());
    return *middle * 1e6;
}

void BM_QueryAgainstTestingEveryChild(benchmark::State& state)
{
    SpreadWorld world;
    std::vector<SceneGraphNode*> visible;
    for (SceneGraphNode* child : world.root.GetChildren())
        if (!child->mHidden && world.view.mFrustum.IntersectsAABB(child->mWorldBounds))
            visible.push_back(child);
    std::vector<SceneRenderItem> items;
    items.reserve(kNodes);
    std::vector<double> query;
    std::vector<double> every;
    std::vector<double> collectOnly;
    using Clock = std::chrono::steady_clock;
    const auto seconds = [](Clock::time_point start)
    { return std::chrono::duration<double>(Clock::now() - start).count(); };
    for (auto _ : state)
    {
        items.clear();
        Clock::time_point start = Clock::now();
        world.Collect(items);
        query.push_back(seconds(start));
        benchmark::DoNotOptimize(items.data());

        items.clear();
        start = Clock::now();
        TestEveryChild(world, items);
        every.push_back(seconds(start));
        benchmark::DoNotOptimize(items.data());

        items.clear();
        start = Clock::now();
        uint8_t counter = 2;
        const SceneCollection collection{world.view, items,   world.view.mProjection, world.view.mView, 1280.0f,
                                         720.0f,     &counter};
        for (SceneGraphNode* child : visible)
            SceneGraphNode::Collect(child, collection, SceneGraphNode::IdentityParentWorld(),
                                    SceneRenderItem::kNoInheritedKey, nullptr, SceneStencil{0, false, 1});
        collectOnly.push_back(seconds(start));
        benchmark::DoNotOptimize(items.data());
    }
    const double queryUs = MedianMicroseconds(query);
    const double everyUs = MedianMicroseconds(every);
    const double collectOnlyUs = MedianMicroseconds(collectOnly);
    state.counters["query_us"] = queryUs;
    state.counters["every_us"] = everyUs;
    state.counters["collect_only_us"] = collectOnlyUs;
    state.counters["ratio"] = everyUs > 0.0 ? queryUs / everyUs : 0.0;
    state.counters["collect_only_ratio"] = everyUs > 0.0 ? collectOnlyUs / everyUs : 0.0;
}
BENCHMARK(BM_QueryAgainstTestingEveryChild)->Unit(benchmark::kMicrosecond);

} // namespace
