// What scripts (mods among them) may reach: the libraries and globals, and what code they may load.

#include "lua_test_support.h"

#include "simlib/lua_chunk_loading.h"
#include "simlib/lua_global_names.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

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
                  "    package.searchers[4], debug.setmetatable, coroutine.close}) do "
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

// A library tells its userdata apart by the metatable alone: given another's, any userdata (or a raw pointer
// from debug.getupvalue) would pass for a file, a pattern or an engine object.
TEST_F(HostStateTest, TheMetatableOfAUserdataCannotBeChanged)
{
    const std::pair<const char*, const char*> refused[] = {
        {"debug.setmetatable(io.stdout, {})", "the metatable of a userdata cannot be changed"},
        {"debug.setmetatable(io.tmpfile(), nil)", "the metatable of a userdata cannot be changed"},
        {"debug.setmetatable(io.stdout, getmetatable(require('lpeg').P('x')))",
         "the metatable of a userdata cannot be changed"},
        {"local f = function() return io end debug.setmetatable(debug.upvalueid(f, 1), getmetatable(io.stdout))",
         "the metatable of a userdata cannot be changed"},
        {"debug.setmetatable({}, 5)", "bad argument #2 to 'setmetatable' (nil or table expected"},
    };
    for (const auto& [code, expected] : refused)
        EXPECT_THAT(FirstLine(Run(code)), HasSubstr(expected)) << code;
    EXPECT_EQ(Run("return io.type(io.stdout), io.type(io.tmpfile())"), "file|file");

    // Every other value keeps the standard behaviour.
    EXPECT_EQ(Run("local t = {} return debug.setmetatable(t, {__index = {x = 1}}) == t, t.x"), "true|1");
    EXPECT_EQ(Run("debug.setmetatable(0, {__index = {twice = function(n) return 2 * n end}}) "
                  "local r = (21):twice() debug.setmetatable(0, nil) return r, getmetatable(0)"),
              "42|nil");
    EXPECT_EQ(Run("debug.setmetatable(print, {__index = {name = 'fn'}}) local r = print.name "
                  "debug.setmetatable(print, nil) return r"),
              "fn");
}

// The Lua library does not count the C calls of a close run from a "__close" handler; a chain of them must
// end in an error, not in a stack overflow of the process.
// A chain of coroutines, each closing the one before it from a to-be-closed variable's handler; closing the
// last closes them all. Returns what that last close returns.
std::string CloseChain(int links)
{
    return std::string(R"lua(
        local coro = false
        for i = 1, )lua") + std::to_string(links) + R"lua( do
            local previous = coro
            coro = coroutine.create(function()
                local cc <close> = setmetatable({}, {__close = function()
                    if previous then assert(coroutine.close(previous)) end end})
                coroutine.yield()
            end)
            assert(coroutine.resume(coro))
        end
        return coroutine.close(coro))lua";
}

TEST_F(HostStateTest, NestedCoroutineClosesAreBounded)
{
    // Deep enough to overflow the process stack without the bound.
    EXPECT_THAT(Run(CloseChain(20000)), testing::StartsWith("false|"));
    // Shallow enough that Lua alone would close it all.
    EXPECT_THAT(Run(CloseChain(1000)), testing::AllOf(testing::StartsWith("false|"), HasSubstr("C stack overflow")));

    // Shallow nesting and the standard cases behave as before.
    const std::pair<const char*, const char*> cases[] = {
        {"local closed = {} local function make(previous, n) return coroutine.create(function() "
         "local c <close> = setmetatable({}, {__close = function() closed[#closed + 1] = n "
         "if previous then assert(coroutine.close(previous)) end end}) coroutine.yield() end) end "
         "local chain = false for n = 1, 50 do chain = make(chain, n) coroutine.resume(chain) end "
         "return coroutine.close(chain), #closed, closed[1], closed[50]",
         "true|50|50|1"},
        {"local co = coroutine.create(function() error('boom', 0) end) coroutine.resume(co) "
         "return coroutine.close(co)",
         "false|boom"},
        {"return coroutine.close(coroutine.create(print)), coroutine.status(coroutine.create(print))",
         "true|suspended"},
        {"local co = coroutine.create(function() local c <close> = setmetatable({}, {__close = function() "
         "error('in close', 0) end}) coroutine.yield() end) coroutine.resume(co) return coroutine.close(co)",
         "false|in close"},
    };
    for (const auto& [code, expected] : cases)
        EXPECT_THAT(FirstLine(Run(code)), testing::StartsWith(expected)) << code;
    EXPECT_THAT(Run("return coroutine.close(coroutine.running())"), HasSubstr("cannot close a running coroutine"));
    EXPECT_THAT(Run("local co co = coroutine.create(function() local inner = coroutine.create(function() "
                    "return coroutine.close(co) end) return coroutine.resume(inner) end) "
                    "return coroutine.resume(co)"),
                HasSubstr("cannot close a normal coroutine"));
    EXPECT_THAT(Run("return coroutine.close(42)"), HasSubstr("bad argument #1 to 'close' (coroutine expected"));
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

// The engine makes the strings of the globals it calls by name in a protected call that takes the name as a
// pointer. A finaliser that runs in there (making the string can start a collection) can take that function
// from the debug library and call it with any value: it must refuse everything but the name it was given.
TEST_F(HostStateTest, AFinaliserCannotHandTheNameMakerAPointer)
{
    // Each finaliser arms the next, so one is waiting in every collection; one that runs inside a C function
    // keeps it.
    Run(R"lua(
        grabbed = {}
        local function arm()
            setmetatable({}, {__gc = function()
                local info = debug.getinfo(2, 'fS')
                if recording and info ~= nil and info.what == 'C' then grabbed[info.func] = true end
                if not stopped then arm() end
            end})
        end
        arm()
        recording = true
    )lua");
    // Every allocation then takes a collection step.
    lua_gc(L, LUA_GCINC, 0, 1000, 0);
    LuaGlobalNames names;
    std::vector<std::string> texts;
    for (int i = 0; i < 300; ++i)
        texts.push_back("global_name_" + std::to_string(i));
    for (const std::string& text : texts)
        EXPECT_NE(names.Find(L, text.c_str()), LUA_NOREF) << text;
    lua_pushboolean(L, 0);
    lua_setglobal(L, "recording");
    lua_gc(L, LUA_GCINC, 200, 100, 0);
    ASSERT_EQ(Run("local n = 0 for _ in pairs(grabbed) do n = n + 1 end return n > 0"), "true");
    // Given a raw pointer, a file, a number or nothing, each function kept raises its refusal.
    EXPECT_EQ(Run("local x = 1 local function f() return x end "
                  "local values = {debug.upvalueid(f, 1), io.stdout, 7} "
                  "local calls, refused = 0, 0 "
                  "for kept in pairs(grabbed) do "
                  "  for i = 1, 4 do "
                  "    local ok, message = pcall(kept, values[i]) "
                  "    calls = calls + 1 "
                  "    if not ok and message:find('not given by the engine') then refused = refused + 1 end "
                  "  end "
                  "end "
                  "stopped = true "
                  "return calls == refused"),
              "true");
    names.Forget();
}

} // namespace
