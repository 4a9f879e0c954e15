#include "lua_test_support.h"

#include "simlib/lua_allocator.h"
#include "simlib/lua_block_pool.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

namespace
{

TEST(LuaBlockPool, HandsAFreedBlockBackOnlyToItsOwnClass)
{
    LuaBlockPool pool;
    void* small = pool.Allocate(16);
    void* middle = pool.Allocate(17);
    void* large = pool.Allocate(LuaBlockPool::kLargestBlock);
    for (void* block : {small, middle, large})
    {
        ASSERT_NE(block, nullptr);
        EXPECT_EQ(reinterpret_cast<uintptr_t>(block) % LuaBlockPool::kGranule, 0u);
    }
    pool.Free(small, 16);
    pool.Free(middle, 17);
    pool.Free(large, LuaBlockPool::kLargestBlock);
    // 17 and 32 bytes share a class, 1 and 16 another.
    EXPECT_EQ(pool.Allocate(32), middle);
    EXPECT_EQ(pool.Allocate(1), small);
    void* fresh = pool.Allocate(48);
    EXPECT_NE(fresh, large);
    EXPECT_EQ(pool.Allocate(LuaBlockPool::kLargestBlock - 1), large);
}

TEST(LuaBlockPool, CutsBlocksThatDoNotOverlapAcrossChunks)
{
    LuaBlockPool pool;
    constexpr size_t kSize = LuaBlockPool::kLargestBlock;
    const size_t count = LuaBlockPool::kChunkBytes / kSize + 10;
    std::vector<unsigned char*> blocks;
    for (size_t i = 0; i < count; ++i)
    {
        unsigned char* block = static_cast<unsigned char*>(pool.Allocate(kSize));
        ASSERT_NE(block, nullptr);
        std::memset(block, int(i & 0xFF), kSize);
        blocks.push_back(block);
    }
    EXPECT_EQ(pool.GetChunkCount(), 2u);
    for (size_t i = 0; i < count; ++i)
        ASSERT_TRUE(std::all_of(blocks[i], blocks[i] + kSize, [i](unsigned char c) { return c == (i & 0xFF); })) << i;
    std::sort(blocks.begin(), blocks.end());
    for (size_t i = 1; i < count; ++i)
        ASSERT_GE(size_t(blocks[i] - blocks[i - 1]), kSize);
}

// Sizes that stay in a class, change class, and cross into the heap and back.
TEST(LuaBlockPool, AllocatorMovesBlocksBetweenPoolAndHeapKeepingBytesAndCount)
{
    LuaBlockPool pool;
    LuaAllocatorContext context;
    context.blocks = &pool;
    const int64_t bytesBefore = GetLuaBytesInUse();
    const size_t size = 1;
    unsigned char* block =
        luatest::ResizeThroughSizes(&context, {8, 12, 24, 200, 256, 257, 4096, 100, 300000, 16, size});
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(LuaAlloc(&context, block, size, 0), nullptr);
    EXPECT_EQ(GetLuaBytesInUse(), bytesBefore);
    // The block went back to its class and is the next one of that class.
    EXPECT_EQ(LuaAlloc(&context, nullptr, LUA_TSTRING, 16), block);
    LuaAlloc(&context, block, 16, 0);
}

// States built one after another on one pool run their scripts as on the heap, give back every byte, and
// reuse the chunks of the state before.
TEST(LuaBlockPool, StatesOnAPoolRunAndReuseItsChunks)
{
    LuaBlockPool pool;
    LuaAllocatorContext context;
    context.blocks = &pool;
    const int64_t before = GetLuaBytesInUse();
    const char* script = "local t = {} for i = 1, 20000 do t[i] = { name = 'n' .. i, i } end "
                         "local s = 0 for i = 1, #t do s = s + #t[i].name + t[i][1] end t = nil "
                         "collectgarbage() return s";
    size_t chunks = 0;
    for (int round = 0; round < 2; ++round)
    {
        lua_State* L = lua_newstate(&LuaAlloc, &context);
        ASSERT_NE(L, nullptr);
        luaL_openlibs(L);
        EXPECT_EQ(luatest::Run(L, script), "200118894");
        lua_close(L);
        EXPECT_EQ(GetLuaBytesInUse(), before);
        if (round == 0)
            chunks = pool.GetChunkCount();
        else
            EXPECT_EQ(pool.GetChunkCount(), chunks);
    }
    EXPECT_GT(chunks, 1u);
}

} // namespace
