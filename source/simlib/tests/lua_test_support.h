#pragma once
// Fixtures of the Lua host tests: a data folder mounted as the default mount, a bare host state opened the
// way the simulation opens its own, a game that a test can set up, and a way to run script text and read
// back what it returned.

#include "simlib/lua_allocator.h"
#include "simlib/lua_host_globals.h"
#include "simlib/lua_script_loading.h"
#include "simlib/lua_state_setup.h"
#include "simlib/simulation.h"
#include "simlib/simulation_game.h"
#include "support/lua_run.h"
#include "support/test_support.h"
#include "zarn_sys/file_system.h"
#include "zarn_sys/init_sys.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <map>
#include <string>
#include <vector>

namespace luatest
{

// Takes a fresh block of the allocator at the first size through every later one, as Lua resizes its tables and
// strings: at each step the bytes up to the smaller size must be kept and the byte count must follow the sizes
// given. Returns the block at its last size (null after a failed step), for the caller to free.
inline unsigned char* ResizeThroughSizes(LuaAllocatorContext* context, std::initializer_list<size_t> sizes)
{
    const int64_t bytesBefore = GetLuaBytesInUse();
    size_t size = *sizes.begin();
    unsigned char* block = static_cast<unsigned char*>(LuaAlloc(context, nullptr, LUA_TTABLE, size));
    if (block == nullptr)
    {
        ADD_FAILURE() << "no block of " << size;
        return nullptr;
    }
    for (size_t i = 0; i < size; ++i)
        block[i] = static_cast<unsigned char>(i * 7);
    for (auto it = sizes.begin() + 1; it != sizes.end(); ++it)
    {
        const size_t next = *it;
        unsigned char* resized = static_cast<unsigned char*>(LuaAlloc(context, block, size, next));
        if (resized == nullptr)
        {
            ADD_FAILURE() << "no resize to " << next;
            LuaAlloc(context, block, size, 0);
            return nullptr;
        }
        const size_t kept = std::min(size, next);
        const auto lost = std::find_if(resized, resized + kept,
                                       [&](const unsigned char& byte)
                                       { return byte != static_cast<unsigned char>(size_t(&byte - resized) * 7); });
        EXPECT_EQ(lost, resized + kept) << "resized to " << next << ", byte " << (lost - resized) << " lost";
        for (size_t i = kept; i < next; ++i)
            resized[i] = static_cast<unsigned char>(i * 7);
        EXPECT_EQ(GetLuaBytesInUse() - bytesBefore, int64_t(next)) << next;
        block = resized;
        size = next;
    }
    return block;
}

inline std::string Run(lua_State* L, const std::string& code)
{
    return zarntest::RunLua(L, code);
}

// The first line of an error text (the traceback that follows differs from run to run).
inline std::string FirstLine(const std::string& text)
{
    return text.substr(0, text.find('\n'));
}

inline size_t CountLogged(const std::string& needle)
{
    size_t count = 0;
    for (const std::string& line : zarntest::CapturedLog())
        if (line.find(needle) != std::string::npos)
            ++count;
    return count;
}

// A data folder as the default mount, emptied of log lines.
class DataFolderTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        zarn::InitSys();
        zarn::UnmountAll();
        zarn::MountDirectory(mData.Str().c_str(), nullptr, false);
        zarntest::ClearCapturedLog();
    }
    void TearDown() override { zarn::UnmountAll(); }

    zarntest::TempDir mData;
};

// A state with the host's libraries and globals, without a simulation.
class HostStateTest : public DataFolderTest
{
protected:
    void SetUp() override
    {
        DataFolderTest::SetUp();
        L = lua_newstate(&LuaAlloc, nullptr);
        lua_atpanic(L, &LuaPanic);
        OpenHostLibraries(L);
        SetHostGlobals(L, true);
    }
    void TearDown() override
    {
        lua_close(L);
        DataFolderTest::TearDown();
    }

    std::string Run(const std::string& code) { return luatest::Run(L, code); }

    lua_State* L = nullptr;
};

class TestGame : public cSimulationGame
{
public:
    uint32_t GetState() const override { return state; }
    float GetFrameInterval() const override { return frameInterval; }
    const std::map<int32_t, std::string>& GetGamepadNames() const override { return gamepads; }
    bool GetOnlineEnabled() const override { return onlineEnabled; }
    void PackLuaCrashReport(const char* displayText, const char* logText) override
    {
        crashReports.push_back(std::string(displayText) + "||" + logText);
    }
    // The world's debug drawer is the one a test sets; there are no others.
    GraphRenderer* GetGraphRenderer(int32_t slot) const override { return slot == 6 ? worldDrawer : nullptr; }

    uint32_t state = 0;
    float frameInterval = 1.0f / 60.0f;
    bool onlineEnabled = false;
    std::map<int32_t, std::string> gamepads;
    std::vector<std::string> crashReports;
    GraphRenderer* worldDrawer = nullptr;
};

// Entry points that write each call, with its argument to four places, into the global "calls".
inline const char* kRecordingEntryPoints = R"lua(
calls = {}
local function note(name, value)
    calls[#calls + 1] = value ~= nil and string.format("%s(%.4f)", name, value) or (name .. "()")
end
Updaters = {
    WallUpdate = function(dt) note("WallUpdate", dt) end,
    Update = function(dt) note("Update", dt) end,
}
function PostPhysicsWallUpdate(dt) note("PostPhysicsWallUpdate", dt) end
function PostUpdate() note("PostUpdate") end
function CameraUpdate(dt) note("CameraUpdate", dt) end
function DisplayError(text) displayed = (displayed or "") .. text end
function Start() note("Start") end
function CallsText() local text = table.concat(calls, " ") calls = {} return text end
function CountCalls(prefix)
    local n = 0
    for _, call in ipairs(calls) do if call:sub(1, #prefix) == prefix then n = n + 1 end end
    return n
end
)lua";

// A simulation over a data folder whose "scripts/main.lua" the test writes.
class SimulationTest : public DataFolderTest
{
protected:
    void TearDown() override
    {
        mSimulation.reset();
        cSimulation::ClearLuaError();
        DataFolderTest::TearDown();
    }

    // Writes main.lua (the recording entry points followed by the extra text) and resets a new simulation.
    bool Start(const std::string& extra = "")
    {
        mData.Write("scripts/main.lua", std::string(kRecordingEntryPoints) + extra);
        mSimulation = std::make_unique<cSimulation>(&mGame);
        return mSimulation->Reset();
    }

    std::string Run(const std::string& code) { return luatest::Run(mSimulation->GetLuaState(), code); }
    std::string Calls() { return Run("return CallsText()"); }
    int CountCalls(const std::string& prefix) { return std::stoi(Run("return CountCalls('" + prefix + "')")); }

    TestGame mGame;
    std::unique_ptr<cSimulation> mSimulation;
};

} // namespace luatest
