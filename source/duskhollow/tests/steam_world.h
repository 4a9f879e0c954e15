/*
 * Gives each test a fresh platform to drive from C++ or from Lua. A test calls Start, which writes
 * the fixture, initialises the platform and builds the Lua state; it then runs scripts with Lua
 * and steps the platform with Pump. What happened is read back from the captured log, the client's
 * journal and the platform's item list. The client, its journal and the environment variables
 * belong to the process, so SetUp and TearDown put them back between tests.
 */
#pragma once
// A Steam platform started on a standalone client described by a JSON fixture, with the main logger
// captured, a mods folder mounted as the game mounts it and the platform's script methods reachable from a
// Lua table "Steam".

#include "duskhollow/steam_platform.h"
#include "platform/steam/steam_client.h"
#include "platform/steam/steam_standalone.h"
#include "support/test_support.h"
#include "systemlib/tests/main_log_capture.h"
#include "zarn_sys/disk_utils.h"
#include "zarn_sys/file_system.h"

#include <gtest/gtest.h>
#include <lua.hpp>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace steamtest
{

inline int CallPlatformMethod(lua_State* L)
{
    // The closure carries the platform as its first upvalue and the method's table index as its
    // second, so this one function serves every bound method. The platform pointer is borrowed and
    // must outlive the Lua state.
    auto* platform = static_cast<cSteamPlatform*>(lua_touserdata(L, lua_upvalueindex(1)));
    const auto index = size_t(lua_tointeger(L, lua_upvalueindex(2)));
    return (platform->*cSteamPlatform::sScriptMethods[index].method)(L);
}

class SteamWorldTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Values inherited from the shell or an earlier test would otherwise steer the client;
        // Start sets only the fixture variable again.
        for (const char* name : {"ZARN_STEAM_INIT_FAIL", "ZARN_STEAM_USER_ID", "ZARN_STEAM_APP_ID",
                                 "ZARN_STEAM_FIXTURE", "ZARN_STEAM_JOURNAL"})
            unsetenv(name);
        zarntest::ClearCapturedLog();
        mModsDir = mDir.Str() + "/mods";
        ASSERT_TRUE(CreateDirectoryRecursive(mModsDir + "/mymod"));
        // The temporary stream closes at the end of the statement, so the file is complete on disk
        // before the folder is mounted.
        std::ofstream(mModsDir + "/mymod/preview.png") << "png";
        ASSERT_GE(zarn::MountSubfolder("../mods/", mModsDir.c_str(), nullptr), 0);
    }
    void TearDown() override
    {
        // L is still null when a test never called Start or start-up failed. The Lua state closes
        // first because its closures hold a raw pointer to the platform, and the platform goes
        // before the client is shut down.
        if (L != nullptr)
            lua_close(L);
        L = nullptr;
        mPlatform.reset();
        steam::Shutdown();
        steam::standalone::ClearJournal();
        unsetenv("ZARN_STEAM_FIXTURE");
        SetDailyLeaderboardClock(nullptr);
    }

    // Starts the platform on a client described by the fixture text, and binds its script methods.
    void Start(const std::string& fixture = "{}")
    {
        const std::string path = mDir.Str() + "/fixture.json";
        std::ofstream(path) << fixture;
        setenv("ZARN_STEAM_FIXTURE", path.c_str(), 1);
        mPlatform = std::make_unique<cSteamPlatform>();
        ASSERT_EQ(mPlatform->InitSteam(), 0);
        mPlatform->SetWorkshopQueryWait(1, 200);
        // Drops what initialisation journaled, so tests count only the calls made after start-up.
        steam::standalone::ClearJournal();
        L = luaL_newstate();
        luaL_openlibs(L);
        lua_newtable(L);
        for (size_t i = 0; i < 12; ++i)
        {
            lua_pushlightuserdata(L, mPlatform.get());
            lua_pushinteger(L, lua_Integer(i));
            lua_pushcclosure(L, &CallPlatformMethod, 2);
            // The closure is on top of the stack and the table just below it, hence index -2;
            // setting the field pops the closure.
            lua_setfield(L, -2, cSteamPlatform::sScriptMethods[i].name);
        }
        lua_setglobal(L, "Steam");
    }

    // Runs script text; its error message, or "" when it ran.
    std::string Lua(const std::string& code)
    {
        // Values returned by the chunk stay on the Lua stack after a successful run.
        if (luaL_dostring(L, code.c_str()) == LUA_OK)
            return "";
        // Copied before the pop, because Lua may free the string once it leaves the stack.
        std::string message = lua_tostring(L, -1);
        lua_pop(L, 1);
        return message;
    }

    void Pump(int passes = 1)
    {
        for (int i = 0; i < passes; ++i)
            mPlatform->Update();
    }

    std::string LogText() const { return systemlibtest::LoggedText(); }
    bool Logged(const std::string& text) const { return LogText().find(text) != std::string::npos; }
    size_t CountLogged(const std::string& text) const
    {
        const std::string log = LogText();
        size_t count = 0;
        // Advancing by one character also counts overlapping matches: "aa" is found twice in
        // "aaa".
        for (size_t at = log.find(text); at != std::string::npos; at = log.find(text, at + 1))
            ++count;
        return count;
    }
    static bool Journaled(const std::string& line)
    {
        // One local copy makes both iterators belong to the same vector. The whole line must match
        // here, whereas CountJournaled compares only the beginning.
        const std::vector<std::string> journal = steam::standalone::Journal();
        return std::find(journal.begin(), journal.end(), line) != journal.end();
    }
    static size_t CountJournaled(const std::string& prefix)
    {
        const std::vector<std::string> journal = steam::standalone::Journal();
        return size_t(std::count_if(journal.begin(), journal.end(),
                                    [&](const std::string& line) { return line.rfind(prefix, 0) == 0; }));
    }
    // The result points into the platform's own list, so look it up again after anything that may
    // change the items.
    const WorkshopItem* Item(uint64_t id) const
    {
        for (const WorkshopItem& item : mPlatform->GetItems())
            if (item.id == id)
                return &item;
        return nullptr;
    }
    // The absolute form the mods mount gives a path inside the mods folder.
    std::string ModsPath(const std::string& inside) const
    {
        std::string absolute;
        // ASSERT_TRUE cannot be used in a function that returns a value, so a failed lookup is
        // recorded and the test continues.
        EXPECT_TRUE(zarn::GetFullPath(("../mods/" + inside).c_str(), absolute)) << inside;
        return absolute;
    }

    // Declared first, so capturing begins before the other members exist and ends after they are
    // destroyed.
    systemlibtest::MainLogCapture mLog;
    zarntest::TempDir mDir;
    std::string mModsDir;
    std::unique_ptr<cSteamPlatform> mPlatform;
    lua_State* L = nullptr;
};

} // namespace steamtest
