// What scripts (mods among them) may reach: the libraries and globals, and what code they may load.

#include "lua_test_support.h"

#include "simlib/lua_chunk_loading.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace
{

using luatest::FirstLine;
using luatest::HostStateTest;
using testing::HasSubstr;

TEST_F(HostStateTest, LibrariesAreOpenAsGlobalsWithTheDangerousPartsRemoved)
{
    EXPECT_EQ(Run("local names = {} for _, n in ipairs({'_G', 'package', 'coroutine', 'table', 'io', 'os', "
                  "'string', 'math', 'utf8', 'debug'}) do names[#names + 1] = type(_G[n]) end "
                  "return table.concat(names, ' ')"),
              "table table table table table table table table table table");
    for (const char* removed : {"os.execute", "os.exit", "os.getenv", "os.remove", "os.rename", "os.setlocale",
                                "os.tmpname", "io.popen", "package.loaded.os.execute", "package.loaded.io.popen"})
    {
        EXPECT_EQ(Run(std::string("return ") + removed), "nil") << removed;
    }
    EXPECT_EQ(Run("return type(os.time()), type(os.clock()), type(os.date('%Y')), os.difftime(10, 4)"),
              "number|number|string|6.0");
    // Preloaded for require, not globals.
    EXPECT_EQ(Run("return lpeg, _G['lua-utf8'], require('lpeg').match(require('lpeg').P('ab'), 'abc')"), "nil|nil|3");
    EXPECT_EQ(Run("return require('lua-utf8').len('h\xC3\xA9llo')"), "5");
    EXPECT_EQ(Run("return package.cpath"), "");
    EXPECT_EQ(Run("return type(_TRACEBACK), _TRACEBACK == debug.traceback"), "function|true");
}

TEST_F(HostStateTest, TheReplacedLoadersAndOpenersHideNoOriginals)
{
    // A wrapper keeping the library's own function as an upvalue would hand it to debug.getupvalue.
    EXPECT_EQ(Run("local hidden = 0 "
                  "for _, f in ipairs({io.open, io.lines, io.input, io.output, load, loadfile, dofile, "
                  "    package.searchpath, package.loadlib, package.searchers[2], package.searchers[3], "
                  "    package.searchers[4]}) do "
                  "  local i = 1 "
                  "  while true do "
                  "    local name, value = debug.getupvalue(f, i) "
                  "    if name == nil then break end "
                  "    if type(value) == 'function' then hidden = hidden + 1 end "
                  "    i = i + 1 "
                  "  end "
                  "end return hidden"),
              "0");
}

TEST_F(HostStateTest, HostGlobalsDescribeTheBuild)
{
    EXPECT_EQ(Run("return MODS_ENABLED, MODS_ROOT, LUA_VERSION, math.type(LUA_VERSION), RUN_GLOBAL_INIT, type(Ents)"),
              "false|../mods/|504|integer|true|table");
    EXPECT_EQ(Run("return type(PLATFORM), type(CONFIGURATION), type(APP_VERSION), type(APP_BUILD_DATE), "
                  "type(APP_BUILD_TIME), IS_STEAM_DECK, IS_BIG_PICTURE_MODE, ALLOW_SIMRESET_BETWEEN_ROOMS, type(CWD)"),
              "string|string|string|string|string|false|false|false|string");
}

// A precompiled chunk of "return 42", as string.dump makes it.
std::string CompiledChunk(lua_State* L)
{
    const std::string dumped = luatest::Run(L, "return string.dump(load('return 42'))");
    EXPECT_EQ(dumped[0], '\x1B');
    return dumped;
}

TEST_F(HostStateTest, PrecompiledChunksAreRefusedEverywhere)
{
    const std::string chunk = CompiledChunk(L);
    EXPECT_EQ(Run("return load(string.dump(load('return 42')))"),
              "nil|binary string: bad binary format (Loading of binary chunks not allowed)");
    EXPECT_EQ(Run("return load(string.dump(load('return 42')), '=named')"),
              "nil|named: bad binary format (Loading of binary chunks not allowed)");
    EXPECT_EQ(Run("return load(string.dump(load('return 42')), '@file.lua', 't')"),
              "nil|file.lua: bad binary format (Loading of binary chunks not allowed)");
    EXPECT_EQ(
        Run("local s = string.dump(load('return 42')) local i = 0 "
            "return load(function() i = i + 1 return i == 1 and s:sub(1, 3) or (i == 2 and s:sub(4) or nil) end)"),
        "nil|(load): bad binary format (Loading of binary chunks not allowed)");
    // Source still loads every way.
    EXPECT_EQ(Run("return load('return 1 + 1')(), load(function() return nil end) ~= nil"), "2|true");

    mData.Write("compiled.luac", chunk);
    mData.Write("scripted.luac", "#!/usr/bin/env lua\n" + chunk);
    mData.Write("marked.luac", "\xEF\xBB\xBF" + chunk);
    for (const char* name : {"compiled.luac", "scripted.luac", "marked.luac"})
    {
        SCOPED_TRACE(name);
        const std::string blocked = std::string("@") + name + " - Compiled Lua blocked.";
        EXPECT_EQ(Run(std::string("return loadfile('") + name + "')"), "nil|" + blocked);
        EXPECT_EQ(FirstLine(Run(std::string("return dofile('") + name + "')")), "error: " + blocked);
    }
    EXPECT_THAT(Run("package.path = '?.luac' return require('compiled')"),
                HasSubstr("error loading module 'compiled' from file 'compiled.luac':\n\t@compiled.luac - Compiled "
                          "Lua blocked."));
}

TEST_F(HostStateTest, SourceFilesLoadThroughTheVirtualFileSystem)
{
    mData.Write("lib/util.lua", "#!shebang line\nlocal M = {} function M.twice(x) return 2 * x end return M");
    mData.Write("chunk.lua", "\xEF\xBB\xBFreturn ...");
    EXPECT_EQ(Run("package.path = 'lib/?.lua' return require('util').twice(21)"), "42");
    EXPECT_EQ(Run("return loadfile('chunk.lua')('a', 'b')"), "a|b");
    EXPECT_EQ(Run("return dofile('lib/util.lua').twice(2)"), "4");
    EXPECT_EQ(Run("return loadfile('missing.lua')"), "nil|cannot open missing.lua: No such file or directory");
    EXPECT_EQ(Run("return package.searchpath('util', 'nowhere/?.lua;lib/?.lua')"), "lib/util.lua");
    EXPECT_EQ(Run("return package.searchpath('x.y', 'a/?.lua;b/?.lua')"),
              "nil|no file 'a/x/y.lua'\n\tno file 'b/x/y.lua'");
    // The environment of a loaded file is the one given.
    mData.Write("env.lua", "return value");
    EXPECT_EQ(Run("return loadfile('env.lua', 't', {value = 7})()"), "7");
}

TEST_F(HostStateTest, CLibrariesAreNeverLoadedFromDisk)
{
    mData.Write("native.so", "\x7F"
                             "ELF not really");
    EXPECT_THAT(Run("package.cpath = '?.so' return require('native')"),
                HasSubstr("error loading module 'native' from file 'native.so':\n\tDLL Loading blocked for - "
                          "native.so\n"));
    // A submodule is looked for in its root's library too, which is refused just the same.
    EXPECT_THAT(Run("package.cpath = '?.so' return require('native.sub')"),
                HasSubstr("error loading module 'native.sub' from file 'native.so':\n\tDLL Loading blocked for - "
                          "native.so\n"));
    EXPECT_EQ(Run("return package.loadlib('native.so', 'luaopen_native')"),
              "nil|DLL Loading blocked for - native.so\n|open");
    // A real library on the disk is refused the same way.
    EXPECT_EQ(Run("return package.loadlib('/usr/lib/x86_64-linux-gnu/liblua5.4-lpeg.so.2', '*')"),
              "nil|DLL Loading blocked for - /usr/lib/x86_64-linux-gnu/liblua5.4-lpeg.so.2\n|open");
    // Whatever a script writes into the library table through the debug library is never used as a library.
    EXPECT_EQ(Run("local reg = debug.getregistry() local f = function() return reg end "
                  "reg._CLIBS['fake'] = debug.upvalueid(f, 1) "
                  "local a = package.loadlib('fake', '*') local b, message = package.loadlib('fake', 'luaopen_x') "
                  "return a, b, message"),
              "true|nil|fake: undefined symbol: luaopen_x");
}

TEST(LuaHostState, EnvironmentVariablesDoNotSteerTheModulePath)
{
    setenv("LUA_PATH", "evil/?.lua", 1);
    setenv("LUA_PATH_5_4", "evil/?.lua", 1);
    setenv("LUA_CPATH", "evil/?.so", 1);
    lua_State* L = lua_newstate(&LuaAlloc, nullptr);
    OpenHostLibraries(L);
    const std::string paths = luatest::Run(L, "return package.path, package.cpath");
    lua_close(L);
    unsetenv("LUA_PATH");
    unsetenv("LUA_PATH_5_4");
    unsetenv("LUA_CPATH");
    EXPECT_THAT(paths, testing::Not(HasSubstr("evil")));
    EXPECT_THAT(paths, testing::EndsWith("|"));
}

} // namespace
