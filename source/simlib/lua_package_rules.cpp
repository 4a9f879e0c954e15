/*
 * Replaces the file side of Lua's package library, so that require, package.searchpath and
 * package.loadlib all look for files through one template search that asks the script path rule
 * before the file system. Each installed searcher carries the package table as an upvalue, reads
 * path or cpath from it at call time, and passes the file found to the source loader or to the C
 * lookup. Results and error texts travel on the Lua stack in the shape require expects. The
 * environment flag must be set before the package library opens, because the library reads it
 * then; the other rules edit the table that opening creates.
 */
#include "simlib/lua_package_rules.h"

#include "simlib/lua_chunk_loading.h"
#include "simlib/lua_file_access.h"
#include "simlib/lua_path_check.h"

#include <cstring>

namespace
{

// The results of the C-library lookup, as the package library numbers them.
constexpr int kLibraryError = 1;
// Kept apart from a library error because it is the one failure after which LoadFunction tries a
// second name and SearchCRoot lets require go on.
constexpr int kFunctionError = 2;
// Module names map to file names with '/' for '.', C open functions with '_'; a '-' in a C module's name
// ends the part that names its open function.
constexpr const char* kModuleSubSeparator = "/";
constexpr const char* kOpenFunctionSeparator = "_";
constexpr const char* kIgnoreMark = "-";

// Leaves the first candidate of the path template list that exists (and may be read by scripts) and
// returns it; otherwise leaves the "no file" message and returns null.
const char* SearchPath(lua_State* L, const char* name, const char* path, const char* separator,
                       const char* directorySeparator)
{
    // Everything pushed from here on is cut back to one value at base + 1, so callers find just
    // the file name or the message on top.
    const int base = lua_gettop(L);
    if (*separator != '\0' && std::strchr(name, *separator) != nullptr)
        name = luaL_gsub(L, name, separator, directorySeparator);
    // The substituted list stays on the stack during the loop, which keeps cursor and end valid.
    // Name "a.b" with "./?.lua;./?/init.lua" becomes "./a/b.lua;./a/b/init.lua".
    const char* candidates = luaL_gsub(L, path, LUA_PATH_MARK, name);

    luaL_Buffer missing;
    luaL_buffinit(L, &missing);
    bool firstMissing = true;
    const char* cursor = candidates;
    while (true)
    {
        // Runs of separators are skipped, so an empty template never becomes a candidate.
        while (*cursor == *LUA_PATH_SEP)
            ++cursor;
        if (*cursor == '\0')
            break;
        const char* end = std::strchr(cursor, *LUA_PATH_SEP);
        if (end == nullptr)
            end = cursor + std::strlen(cursor);
        lua_pushlstring(L, cursor, size_t(end - cursor));
        const char* candidate = lua_tostring(L, -1);
        // The path rule comes first, so a refused name never reaches the file system; it is
        // reported like a file that does not exist.
        if (IsScriptPathAllowed(candidate) && LuaFileExists(candidate))
        {
            lua_insert(L, base + 1);
            lua_settop(L, base + 1);
            return lua_tostring(L, -1);
        }
        // The candidate must be off the stack before the buffer grows again, since luaL_Buffer may
        // keep its own storage on top of the stack.
        lua_pop(L, 1);
        luaL_addstring(&missing, firstMissing ? "no file '" : "\n\tno file '");
        luaL_addlstring(&missing, cursor, size_t(end - cursor));
        luaL_addchar(&missing, '\'');
        firstMissing = false;
        cursor = end;
    }
    luaL_pushresult(&missing);
    lua_insert(L, base + 1);
    lua_settop(L, base + 1);
    return nullptr;
}

// Upvalue 1 of every searcher is the package table.
const char* FindFile(lua_State* L, const char* name, const char* field, const char* directorySeparator)
{
    lua_getfield(L, lua_upvalueindex(1), field);
    const char* path = lua_tostring(L, -1);
    if (path == nullptr)
        luaL_error(L, "'package.%s' must be a string", field);
    return SearchPath(L, name, path, ".", directorySeparator);
}

// Expects the loader, or the error message, on top. On success the file name goes above it, the
// pair require wants; on failure it raises, so require stops instead of trying the next searcher.
int CheckLoad(lua_State* L, bool loaded, const char* fileName)
{
    if (loaded)
    {
        lua_pushstring(L, fileName);
        return 2;
    }
    return luaL_error(L, "error loading module '%s' from file '%s':\n\t%s", lua_tostring(L, 1), fileName,
                      lua_tostring(L, -1));
}

// This host never opens a library, so nothing in the registry's "_CLIBS" is a library handle of ours: a
// library named there (scripts can put anything there through the debug library) only answers the "*"
// presence query, and its functions are never looked up.
int LookForFunction(lua_State* L, const char* path, const char* symbol)
{
    bool present = false;
    if (lua_getfield(L, LUA_REGISTRYINDEX, "_CLIBS") == LUA_TTABLE)
    {
        present = lua_getfield(L, -1, path) != LUA_TNIL;
        lua_pop(L, 1);
    }
    lua_pop(L, 1);
    if (!present)
    {
        lua_pushfstring(L, "DLL Loading blocked for - %s\n", path);
        return kLibraryError;
    }
    if (*symbol == '*')
    {
        lua_pushboolean(L, 1);
        return 0;
    }
    lua_pushfstring(L, "%s: undefined symbol: %s", path, symbol);
    return kFunctionError;
}

// For "a.b-c" it asks for "luaopen_a_b" first and, only after a function error, for "luaopen_c". A
// library error ends the attempt, since the second try would name the same file.
int LoadFunction(lua_State* L, const char* fileName, const char* moduleName)
{
    moduleName = luaL_gsub(L, moduleName, ".", kOpenFunctionSeparator);
    const char* mark = std::strchr(moduleName, *kIgnoreMark);
    if (mark != nullptr)
    {
        const char* openName = lua_pushlstring(L, moduleName, size_t(mark - moduleName));
        openName = lua_pushfstring(L, "luaopen_%s", openName);
        const int status = LookForFunction(L, fileName, openName);
        if (status != kFunctionError)
            return status;
        moduleName = mark + 1;
    }
    const char* openName = lua_pushfstring(L, "luaopen_%s", moduleName);
    return LookForFunction(L, fileName, openName);
}

// A file that is not found returns the collected message, which require adds to its own; a file
// that is found but does not load raises an error.
int SearchLua(lua_State* L)
{
    const char* name = luaL_checkstring(L, 1);
    const char* fileName = FindFile(L, name, "path", kModuleSubSeparator);
    if (fileName == nullptr)
        return 1;
    return CheckLoad(L, LuaLoadFile(L, fileName, nullptr) == LUA_OK, fileName);
}

int SearchC(lua_State* L)
{
    const char* name = luaL_checkstring(L, 1);
    const char* fileName = FindFile(L, name, "cpath", kModuleSubSeparator);
    if (fileName == nullptr)
        return 1;
    return CheckLoad(L, LoadFunction(L, fileName, name) == 0, fileName);
}

// Looks for a submodule inside its root package's library: for "a.b.c" the file searched is that
// of "a", while the function asked for is still "luaopen_a_b_c".
int SearchCRoot(lua_State* L)
{
    const char* name = luaL_checkstring(L, 1);
    const char* dot = std::strchr(name, '.');
    // A name without a dot is its own root, which SearchC has already tried.
    if (dot == nullptr)
        return 0;
    lua_pushlstring(L, name, size_t(dot - name));
    const char* fileName = FindFile(L, lua_tostring(L, -1), "cpath", kModuleSubSeparator);
    if (fileName == nullptr)
        return 1;
    const int status = LoadFunction(L, fileName, name);
    if (status != 0)
    {
        if (status != kFunctionError)
            return CheckLoad(L, false, fileName);
        // The file exists but lacks the function, so this is a message for require to collect and
        // not an error.
        lua_pushfstring(L, "no module '%s' in file '%s'", name, fileName);
        return 1;
    }
    lua_pushstring(L, fileName);
    return 2;
}

int PackageSearchPath(lua_State* L)
{
    const char* found = SearchPath(L, luaL_checkstring(L, 1), luaL_checkstring(L, 2), luaL_optstring(L, 3, "."),
                                   luaL_optstring(L, 4, LUA_DIRSEP));
    if (found != nullptr)
        return 1;
    // The message is already on top; the fail value goes beneath it to give the order fail,
    // message.
    luaL_pushfail(L);
    lua_insert(L, -2);
    return 2;
}

int PackageLoadLib(lua_State* L)
{
    const char* path = luaL_checkstring(L, 1);
    const char* init = luaL_checkstring(L, 2);
    const int status = LookForFunction(L, path, init);
    if (status == 0)
        return 1;
    luaL_pushfail(L);
    lua_insert(L, -2);
    // The third result tells the script which stage failed, as the standard loadlib does.
    lua_pushstring(L, status == kLibraryError ? "open" : "init");
    return 3;
}

} // namespace

void IgnoreLuaEnvironmentVariables(lua_State* L)
{
    lua_pushboolean(L, 1);
    lua_setfield(L, LUA_REGISTRYINDEX, "LUA_NOENV");
}

void InstallPackageRules(lua_State* L)
{
    lua_getglobal(L, "package");
    const int package = lua_gettop(L);

    lua_pushliteral(L, "");
    lua_setfield(L, package, "cpath");
    lua_pushcfunction(L, &PackageSearchPath);
    lua_setfield(L, package, "searchpath");
    lua_pushcfunction(L, &PackageLoadLib);
    lua_setfield(L, package, "loadlib");

    // The preload searcher (1) stays; the file searchers are ours.
    lua_getfield(L, package, "searchers");
    const int searchers = lua_gettop(L);
    // Stored in slots 2, 3 and 4, the order in which require asks them. Each closure needs the
    // package table as upvalue 1, because FindFile reads its field through it.
    const lua_CFunction replacements[] = {&SearchLua, &SearchC, &SearchCRoot};
    for (int i = 0; i < 3; ++i)
    {
        lua_pushvalue(L, package);
        lua_pushcclosure(L, replacements[i], 1);
        lua_rawseti(L, searchers, i + 2);
    }
    lua_settop(L, package - 1);
}
