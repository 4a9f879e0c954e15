// Component pools, the factory, and the component base's own duties (proxy detach, deserialise errors).

#include "entity_test_support.h"

#include "game/components/hitbox_component.h"
#include "simlib/component_factory.h"
#include "simlib/component_lua_proxy.h"
#include "simlib/pool.h"
#include "simlib/recycling_pool.h"
#include "support/test_support.h"
#include "systemlib/memory_accounting.h"
#include "util/string_hash.h"

#include <gtest/gtest.h>
#include <sanitizer/asan_interface.h>

#include <iterator>
#include <set>
#include <string>
#include <vector>

namespace
{

using namespace entitytest;

struct Counted
{
    Counted() { ++sLive; }
    ~Counted() { --sLive; }
    static int sLive;
    char payload[24] = {};
};
int Counted::sLive = 0;

TEST(Pool, GrowsByOneBlockWhenFullAndReusesReleasedItems)
{
    Pool<Counted> pool(3);
    EXPECT_EQ(pool.GetBlockCount(), 1u);

    std::vector<Counted*> items;
    for (int i = 0; i < 3; ++i)
        items.push_back(pool.Allocate());
    EXPECT_EQ(pool.GetBlockCount(), 1u);
    // The first block's items come first to last.
    EXPECT_EQ(items[1], items[0] + 1);
    EXPECT_EQ(items[2], items[1] + 1);

    items.push_back(pool.Allocate());
    EXPECT_EQ(pool.GetBlockCount(), 2u);
    EXPECT_EQ(std::set<Counted*>(items.begin(), items.end()).size(), 4u);
    EXPECT_EQ(Counted::sLive, 4);

    // A released item is the next one handed out; releasing never frees a block.
    Counted* released = items[1];
    pool.Free(released);
    EXPECT_EQ(Counted::sLive, 3);
    EXPECT_EQ(pool.GetCurrent(), 3u);
    EXPECT_EQ(pool.Allocate(), released);

    for (Counted* item : items)
        pool.Free(item);
    EXPECT_EQ(pool.GetCurrent(), 0u);
    EXPECT_EQ(pool.GetBlockCount(), 2u);
    EXPECT_EQ(pool.GetAllocations(), 5u);
    EXPECT_EQ(pool.GetReleases(), 5u);
    EXPECT_EQ(pool.GetPeak(), 4u);
    EXPECT_EQ(Counted::sLive, 0);
}

TEST(Pool, ItsBlocksFollowOneAnotherInMemory)
{
    // Blocks of 3 items cut from chunks of 1, 2, 4 and 8 blocks: within a chunk the items run back to back.
    Pool<Counted> pool(3);
    std::vector<Counted*> items;
    for (int i = 0; i < 45; ++i)
        items.push_back(pool.Allocate());
    EXPECT_EQ(pool.GetBlockCount(), 15u);
    const int chunkStarts[] = {0, 3, 9, 21, 45};
    for (size_t c = 0; c + 1 < std::size(chunkStarts); ++c)
        for (int i = chunkStarts[c] + 1; i < chunkStarts[c + 1]; ++i)
            EXPECT_EQ(items[i], items[i - 1] + 1) << "item " << i;
    for (Counted* item : items)
        pool.Free(item);
    EXPECT_EQ(pool.GetCurrent(), 0u);
}

template <size_t Bytes> struct Sized
{
    char bytes[Bytes];
};

// Where in its cache line each of the first count items a pool hands out starts.
template <class T, size_t Alignment> std::vector<uintptr_t> LineOffsets(Pool<T, T, Alignment>& pool, size_t count)
{
    std::vector<T*> items;
    std::vector<uintptr_t> offsets;
    for (size_t i = 0; i < count; ++i)
    {
        items.push_back(pool.Allocate());
        offsets.push_back(reinterpret_cast<uintptr_t>(items.back()) % 64);
    }
    for (T* item : items)
        pool.Free(item);
    return offsets;
}

// Items whose stride is a whole number of cache lines start each on a line, in every chunk the pool cuts; any
// other stride starts each chunk's first item on one.
TEST(Pool, ItemsOfWholeLinesStartOnALineInEveryChunk)
{
    Pool<Sized<448>> sevenLines(2);
    for (uintptr_t offset : LineOffsets(sevenLines, 30))
        EXPECT_EQ(offset, 0u);
    Pool<Sized<128>> twoLines(3);
    for (uintptr_t offset : LineOffsets(twoLines, 45))
        EXPECT_EQ(offset, 0u);
    // Chunks of 1, 2 and 4 blocks of 3: the chunks' first items are the 1st, the 4th and the 10th.
    Pool<Sized<40>> odd(3);
    const std::vector<uintptr_t> offsets = LineOffsets(odd, 21);
    for (size_t first : {0u, 3u, 9u})
        EXPECT_EQ(offsets[first], 0u) << first;
    // Asked to, a pool starts items of any size each on a line, a whole number of lines apart.
    Pool<Sized<248>, Sized<248>, 64> aligned(3);
    Sized<248>* first = aligned.Allocate();
    Sized<248>* second = aligned.Allocate();
    EXPECT_EQ(reinterpret_cast<uintptr_t>(second) - reinterpret_cast<uintptr_t>(first), 256u);
    aligned.Free(second);
    aligned.Free(first);
    for (uintptr_t offset : LineOffsets(aligned, 21))
        EXPECT_EQ(offset, 0u);
}

// gcc says that the address sanitizer is on with a macro, clang through __has_feature.
#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define ZARN_POOL_TEST_ADDRESS_SANITIZER 1
#endif
#elif defined(__SANITIZE_ADDRESS__)
#define ZARN_POOL_TEST_ADDRESS_SANITIZER 1
#endif

TEST(Pool, MakesItsItemsFromTheArgumentsGivenAndReportsUsesOfFreedOnesUnderTheSanitizer)
{
    struct Made
    {
        Made() = default;
        Made(int a, std::string b) : number(a), text(std::move(b)) {}
        int number = 0;
        std::string text;
    };
    Pool<Made> pool(2);
    Made* made = pool.Allocate(7, std::string(40, 'x'));
    EXPECT_EQ(made->number, 7);
    EXPECT_EQ(made->text, std::string(40, 'x'));
    pool.Free(made);
#if defined(ZARN_POOL_TEST_ADDRESS_SANITIZER)
    // Past the free list's link, the freed item is poisoned until it is handed out again.
    const char* bytes = reinterpret_cast<const char*>(made);
    EXPECT_NE(__asan_address_is_poisoned(bytes + sizeof(void*)), 0);
    EXPECT_NE(__asan_address_is_poisoned(bytes + sizeof(Made) - 1), 0);
    Made* again = pool.Allocate(8, "y");
    EXPECT_EQ(again, made);
    EXPECT_EQ(__asan_address_is_poisoned(bytes + sizeof(Made) - 1), 0);
    EXPECT_EQ(again->text, "y");
    pool.Free(again);
#endif
}

// Heap allocations made while a pool grows from its first block to the given count.
template <class T> int64_t HeapAllocationsToGrow(uint32_t blockSize, uint32_t blocks)
{
    Pool<T> pool(blockSize);
    std::vector<T*> items;
    items.reserve(size_t(blockSize) * blocks);
    const int64_t before = GetAllocationCount();
    while (pool.GetBlockCount() < blocks || pool.GetCurrent() < pool.GetBlockSize() * pool.GetBlockCount())
        items.push_back(pool.Allocate());
    const int64_t made = GetAllocationCount() - before;
    EXPECT_EQ(pool.GetBlockCount(), blocks);
    for (T* item : items)
        pool.Free(item);
    return made;
}

TEST(Pool, GrowsInChunksOfUpToSixtyFourBlocksAndFourMebibytes)
{
    // 1 KiB blocks: chunks of 1, 2, 4, ... 64, then 64 again.
    EXPECT_EQ(HeapAllocationsToGrow<Sized<64>>(16, 127), 6);
    EXPECT_EQ(HeapAllocationsToGrow<Sized<64>>(16, 128), 7);
    EXPECT_EQ(HeapAllocationsToGrow<Sized<64>>(16, 191), 7);
    EXPECT_EQ(HeapAllocationsToGrow<Sized<64>>(16, 192), 8);
    EXPECT_EQ(HeapAllocationsToGrow<Sized<64>>(16, 255), 8);
    // 1 MiB blocks: chunks of 1, 2, then 4 blocks at most.
    EXPECT_EQ(HeapAllocationsToGrow<Sized<4096>>(256, 7), 2);
    EXPECT_EQ(HeapAllocationsToGrow<Sized<4096>>(256, 11), 3);
    EXPECT_EQ(HeapAllocationsToGrow<Sized<4096>>(256, 12), 4);
    // 5 MiB blocks: one a chunk.
    EXPECT_EQ(HeapAllocationsToGrow<Sized<65536>>(80, 3), 2);
}

TEST(Pool, DestroyedWithItemsOutFailsItsAssertion)
{
    zarntest::ClearCapturedLog();
    {
        Pool<Counted> pool(2);
        Counted* item = pool.Allocate();
        item->~Counted();
    }
    EXPECT_NE(zarntest::CapturedLogText().find("Assert failure 'mCurrent == 0'"), std::string::npos);
}

TEST(RecyclingPool, KeepsItemsConstructedAcrossRecycling)
{
    RecyclingPool<std::vector<int>> pool(2);
    std::vector<int>* item = pool.Acquire();
    item->assign(100, 7);
    const int* buffer = item->data();
    item->clear();
    pool.Recycle(item);
    std::vector<int>* again = pool.Acquire();
    ASSERT_EQ(again, item);
    // The buffer survives, so the next user does not allocate.
    EXPECT_EQ(again->data(), buffer);
    EXPECT_GE(again->capacity(), 100u);

    pool.Acquire();
    pool.Acquire();
    EXPECT_EQ(pool.GetBlockCount(), 2u);
    EXPECT_EQ(pool.GetCurrent(), 3u);
    EXPECT_EQ(pool.GetPeak(), 3u);
}

TEST(ComponentFactory, CreatesFreshUnattachedComponentsOfRegisteredTypesOnly)
{
    ComponentFactory factory;
    factory.RegisterPool<CompA>(1);
    factory.RegisterPool<CompD>(2);
    factory.RegisterPool<CompB>(1);

    std::vector<cComponent*> made;
    for (uint32_t id : {CompA::ComponentID(), CompB::ComponentID(), CompD::ComponentID(), CompA::ComponentID()})
    {
        cComponent* component = factory.Create(id);
        ASSERT_NE(component, nullptr) << id;
        EXPECT_EQ(component->GetComponentID(), id);
        EXPECT_EQ(component->GetEntity(), nullptr);
        EXPECT_EQ(component->GetAwakeIndex(), cComponent::kNotAwake);
        EXPECT_EQ(component->GetUpdateList(), nullptr);
        made.push_back(component);
    }
    EXPECT_EQ(factory.Create(CompC::ComponentID()), nullptr);
    // A second CompA went beyond its one-item block.
    EXPECT_EQ(factory.GetPool<CompA>()->GetBlockCount(), 2u);
    EXPECT_EQ(factory.GetPool<CompA>()->GetCurrent(), 2u);

    for (cComponent* component : made)
        factory.Release(component);
    EXPECT_EQ(factory.GetPool<CompA>()->GetCurrent(), 0u);
    EXPECT_EQ(factory.GetPool<CompA>()->GetReleases(), 2u);
    EXPECT_EQ(factory.GetPool<CompC>(), nullptr);
}

TEST(ComponentFactory, SecondRegistrationOfATypeFailsItsAssertion)
{
    zarntest::ClearCapturedLog();
    ComponentFactory factory;
    factory.RegisterPool<CompA>(1);
    cComponent* first = factory.Create(CompA::ComponentID());
    factory.RegisterPool<CompA>(8);
    EXPECT_NE(zarntest::CapturedLogText().find("Assert failure 'mPools.find(Derived::ComponentID()) == mPools.end()'"),
              std::string::npos);
    EXPECT_EQ(factory.GetPool<CompA>()->GetBlockSize(), 8u);
    // The component from the displaced pool is still valid memory.
    EXPECT_EQ(first->GetComponentID(), CompA::ComponentID());
    first->~cComponent();
}

TEST(ComponentFactory, ReleasingATypeWithoutPoolFailsItsAssertion)
{
    zarntest::ClearCapturedLog();
    ComponentFactory registered;
    registered.RegisterPool<CompB>(1);
    cComponent* component = registered.Create(CompB::ComponentID());
    ComponentFactory other;
    other.Release(component);
    EXPECT_NE(zarntest::CapturedLogText().find("Assert failure 'it != mPools.end()'"), std::string::npos);
    registered.Release(component);
}

TEST(ComponentIdentity, EngineComponentIdsAreTheHashesOfTheirNames)
{
    const struct
    {
        const char* name;
        uint32_t id;
    } kCases[] = {
        {"Transform", cTransformComponent::ComponentID()}, {"UITransform", cUITransformComponent::ComponentID()},
        {"Network", cNetworkComponent::ComponentID()},     {"Follower", cFollowerComponent::ComponentID()},
        {"Physics", cPhysicsComponent::ComponentID()},     {"AnimState", cAnimStateComponent::ComponentID()},
        {"HitBox", cHitBoxComponent::ComponentID()},
    };
    for (const auto& c : kCases)
        EXPECT_EQ(HashString(c.name), c.id) << c.name;
    EXPECT_EQ(HashString("NOCLICK"), 0xBD10E867u);
}

class ComponentProxyTest : public ManagerTest
{
};

TEST_F(ComponentProxyTest, DestroyedComponentLeavesItsProxyEmptyAndANewProxyMakesTheOldOneStale)
{
    cEntity* entity = Awake();
    CompA* component = Add<CompA>(entity);

    ComponentLuaProxy first(component);
    EXPECT_EQ(first.GetEntityGUID(), entity->GetGUID());
    ComponentLuaProxy* second = new ComponentLuaProxy(component);
    EXPECT_EQ(first.GetBaseComponent(), nullptr);
    EXPECT_EQ(component->GetLuaProxy(), second);
    // Collecting the stale proxy does not detach the live one.
    ComponentLuaProxy* stale = new ComponentLuaProxy(component);
    delete second;
    EXPECT_EQ(component->GetLuaProxy(), stale);

    entity->Retire();
    manager.PostUpdate();
    EXPECT_EQ(stale->GetBaseComponent(), nullptr);
    EXPECT_EQ(stale->GetEntityGUID(), 0u);
    delete stale;
}

TEST_F(ComponentProxyTest, ClearTellsComponentProxiesBeforeTheComponentsGo)
{
    cEntity* entity = Awake();
    ComponentLuaProxy* proxy = new ComponentLuaProxy(Add<CompB>(entity));
    manager.Clear();
    EXPECT_EQ(proxy->GetBaseComponent(), nullptr);
    delete proxy;
}

TEST_F(ComponentProxyTest, DeserializeErrorNamesThePrefabAndTheGuid)
{
    zarntest::ClearCapturedLog();
    manager.CreateEntity();
    cEntity* entity = manager.CreateEntity();
    entity->SetName("own name");
    entity->SetPrefabName("wilson");
    Add<cPhysicsComponent>(entity)->LogDeserializeError("velocity");
    EXPECT_NE(zarntest::CapturedLogText().find("[Physics] Error deserializing velocity for entity wilson[1]"),
              std::string::npos)
        << zarntest::CapturedLogText();
}

} // namespace
