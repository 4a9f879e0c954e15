#include "lua_test_support.h"

#include "simlib/lua_allocator.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>

namespace
{

using testing::HasSubstr;

// More than any heap hands out; the request fails without touching the block.
constexpr size_t kImpossibleSize = SIZE_MAX / 2;

// Run in a process of their own (below): they need a process whose first Lua allocation is theirs, and a
// heap that answers an impossible request with null instead of a sanitizer report.
TEST(LuaAllocatorProcess, DISABLED_FirstAllocationRaisesTheReportThreshold)
{
    ASSERT_EQ(GetLuaAllocReportThreshold(), 0);
    void* block = LuaAlloc(nullptr, nullptr, LUA_TSTRING, 32);
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(GetLuaAllocReportThreshold(), kLuaAllocReportStep);
    EXPECT_EQ(luatest::CountLogged("Changing Lua alloc treshold to 100MB"), 1u);
    LuaAlloc(nullptr, block, 32, 0);
    EXPECT_EQ(GetLuaBytesInUse(), 0);
    // Falling back under the threshold does not lower it, and crossing it again logs nothing.
    block = LuaAlloc(nullptr, nullptr, LUA_TSTRING, 32);
    LuaAlloc(nullptr, block, 32, 0);
    EXPECT_EQ(GetLuaAllocReportThreshold(), kLuaAllocReportStep);
    EXPECT_EQ(luatest::CountLogged("Changing Lua alloc treshold"), 1u);
}

TEST(LuaAllocatorProcess, DISABLED_FailedRequestsLeaveBlockAndCountAlone)
{
    char* block = static_cast<char*>(LuaAlloc(nullptr, nullptr, 0, 8));
    ASSERT_NE(block, nullptr);
    std::memcpy(block, "abcdefgh", 8);
    const int64_t counted = GetLuaBytesInUse();

    EXPECT_EQ(LuaAlloc(nullptr, block, 8, kImpossibleSize), nullptr);
    EXPECT_EQ(std::memcmp(block, "abcdefgh", 8), 0);
    EXPECT_EQ(GetLuaBytesInUse(), counted);
    EXPECT_EQ(LuaAlloc(nullptr, nullptr, LUA_TTABLE, kImpossibleSize), nullptr);
    EXPECT_EQ(GetLuaBytesInUse(), counted);

    // A state whose allocations fail reports it as the interpreter's memory error.
    lua_State* L = lua_newstate(&LuaAlloc, nullptr);
    ASSERT_NE(L, nullptr);
    luaL_openlibs(L);
    lua_register(L, "hugetable",
                 [](lua_State* state)
                 {
                     lua_createtable(state, std::numeric_limits<int>::max(), 0);
                     return 1;
                 });
    EXPECT_THAT(luatest::Run(L, "return hugetable()"), HasSubstr("not enough memory"));
    EXPECT_EQ(luatest::Run(L, "return 1 + 1"), "2");
    lua_close(L);

    LuaAlloc(nullptr, block, 8, 0);
    EXPECT_EQ(GetLuaBytesInUse(), counted - 8);
}

TEST(LuaAllocator, ProcessWideFirstUseAndFailures)
{
    zarntest::ProcessOptions options;
    options.environment = {{"ASAN_OPTIONS", "allocator_may_return_null=1:detect_leaks=1"}};
    options.timeout = std::chrono::milliseconds(60000);
    const zarntest::ProcessResult result = zarntest::RunProcess(
        "/proc/self/exe", {"--gtest_also_run_disabled_tests", "--gtest_filter=LuaAllocatorProcess.DISABLED_*"},
        options);
    EXPECT_FALSE(result.timedOut);
    EXPECT_EQ(result.exitCode, 0) << result.output;
    EXPECT_THAT(result.output, HasSubstr("[  PASSED  ] 2 tests"));
}

TEST(LuaAllocator, KeepsTheReallocContractAndCountsEveryByte)
{
    const int64_t before = GetLuaBytesInUse();
    // Without a block, the old size names the kind of object; it is no size to take off.
    char* block = static_cast<char*>(LuaAlloc(nullptr, nullptr, LUA_TTABLE, 16));
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(GetLuaBytesInUse() - before, 16);
    std::memcpy(block, "0123456789abcdef", 16);

    char* grown = static_cast<char*>(LuaAlloc(nullptr, block, 16, 64));
    ASSERT_NE(grown, nullptr);
    EXPECT_EQ(std::memcmp(grown, "0123456789abcdef", 16), 0);
    EXPECT_EQ(GetLuaBytesInUse() - before, 64);

    char* shrunk = static_cast<char*>(LuaAlloc(nullptr, grown, 64, 4));
    ASSERT_NE(shrunk, nullptr);
    EXPECT_EQ(std::memcmp(shrunk, "0123", 4), 0);
    EXPECT_EQ(GetLuaBytesInUse() - before, 4);

    EXPECT_EQ(LuaAlloc(nullptr, shrunk, 4, 0), nullptr);
    EXPECT_EQ(LuaAlloc(nullptr, nullptr, LUA_TUSERDATA, 0), nullptr);
    EXPECT_EQ(GetLuaBytesInUse(), before);
}

TEST(LuaAllocator, ResizingInPlaceKeepsTheCountAndTheBytes)
{
    // Each step grows or shrinks the block where the heap can; the count follows the sizes Lua gives, and
    // the bytes are kept up to the smaller size.
    const int64_t bytesBefore = GetLuaBytesInUse();
    const size_t size = 8;
    unsigned char* block = luatest::ResizeThroughSizes(nullptr, {24, 48, 96, 4096, 300000, 600000, 2000, 16, size});
    ASSERT_NE(block, nullptr);
    LuaAlloc(nullptr, block, size, 0);
    EXPECT_EQ(GetLuaBytesInUse(), bytesBefore);
}

TEST(LuaAllocator, StatesReturnEverythingTheyTook)
{
    const int64_t before = GetLuaBytesInUse();
    lua_State* L = lua_newstate(&LuaAlloc, nullptr);
    luaL_openlibs(L);
    EXPECT_EQ(luatest::Run(L, "local t = {} for i = 1, 1000 do t[i] = tostring(i) end return #t"), "1000");
    EXPECT_GT(GetLuaBytesInUse(), before);
    lua_close(L);
    EXPECT_EQ(GetLuaBytesInUse(), before);
}

TEST(LuaAllocator, HotspotsNameTheScriptLinesThatAllocate)
{
    LuaAllocatorContext context;
    lua_State* L = lua_newstate(&LuaAlloc, &context);
    luaL_openlibs(L);
    context.state = L;
    context.trackHotspots = true;
    luatest::Run(L, "local t = {}\nfor i = 1, 500 do t[i] = {i} end");
    context.trackHotspots = false;
    context.state = nullptr;
    lua_close(L);

    zarntest::ClearCapturedLog();
    DumpLuaAllocationHotspots();
    const std::vector<std::string> log = zarntest::CapturedLog();
    ASSERT_GE(log.size(), 4u);
    EXPECT_EQ(log.front(), "============== Top 10 allocation hotspots ====\n");
    EXPECT_EQ(log.back(), "==============================================\n");
    EXPECT_THAT(log[1], testing::MatchesRegex(" 0 - [0-9]+ allocations \\(for -?[0-9]+ bytes\\)\n"));
    EXPECT_GE(std::stoi(log[1].substr(5)), 500);
    EXPECT_THAT(log[2], HasSubstr("test:2:"));
}

} // namespace
