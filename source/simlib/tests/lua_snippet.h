#pragma once
// A host Lua state for running short scripts against bindings, with the results read back as plain values.

#include "simlib/lua_state_setup.h"

#include <gtest/gtest.h>
#include <lua.hpp>

#include <ostream>
#include <string>
#include <vector>

namespace luasnippet
{

// A number result, keeping Lua's integer/float distinction.
struct LuaNumber
{
    bool isInteger = false;
    lua_Integer integer = 0;
    double number = 0.0;

    bool operator==(const LuaNumber& other) const
    {
        return isInteger == other.isInteger && (isInteger ? integer == other.integer : number == other.number);
    }
};

inline LuaNumber Int(lua_Integer value)
{
    return {true, value, 0.0};
}

inline LuaNumber Float(double value)
{
    return {false, 0, value};
}

inline std::ostream& operator<<(std::ostream& out, const LuaNumber& value)
{
    if (value.isInteger)
        return out << value.integer;
    out.precision(17);
    return out << value.number << " (float)";
}

class LuaSnippet
{
public:
    LuaSnippet() : mState(luaL_newstate()) { OpenHostLibraries(mState); }
    ~LuaSnippet() { lua_close(mState); }
    LuaSnippet(const LuaSnippet&) = delete;
    LuaSnippet& operator=(const LuaSnippet&) = delete;

    lua_State* State() const { return mState; }

    // Runs the chunk and leaves its results on the stack; the error text when it fails.
    bool Run(const std::string& chunk, std::string* error = nullptr)
    {
        lua_settop(mState, 0);
        if (luaL_loadbuffer(mState, chunk.data(), chunk.size(), "=snippet") != LUA_OK ||
            lua_pcall(mState, 0, LUA_MULTRET, 0) != LUA_OK)
        {
            const char* text = lua_tostring(mState, -1);
            if (error != nullptr)
                *error = text != nullptr ? text : "(no message)";
            lua_settop(mState, 0);
            return false;
        }
        return true;
    }

    // The results of the chunk, each of which must be a number.
    std::vector<LuaNumber> Numbers(const std::string& chunk)
    {
        std::vector<LuaNumber> numbers;
        std::string error;
        if (!Run(chunk, &error))
        {
            ADD_FAILURE() << chunk << "\nfailed: " << error;
            return numbers;
        }
        for (int i = 1; i <= lua_gettop(mState); ++i)
        {
            if (lua_type(mState, i) != LUA_TNUMBER)
            {
                ADD_FAILURE() << chunk << "\nresult " << i << " is a " << luaL_typename(mState, i);
                continue;
            }
            numbers.push_back(lua_isinteger(mState, i) ? Int(lua_tointeger(mState, i))
                                                       : Float(lua_tonumber(mState, i)));
        }
        lua_settop(mState, 0);
        return numbers;
    }

    // The results of the chunk as Lua's tostring gives them.
    std::vector<std::string> Texts(const std::string& chunk)
    {
        std::vector<std::string> texts;
        std::string error;
        if (!Run(chunk, &error))
        {
            ADD_FAILURE() << chunk << "\nfailed: " << error;
            return texts;
        }
        const int count = lua_gettop(mState);
        for (int i = 1; i <= count; ++i)
        {
            texts.emplace_back(luaL_tolstring(mState, i, nullptr));
            lua_pop(mState, 1);
        }
        lua_settop(mState, 0);
        return texts;
    }

    // The error of a chunk that must fail.
    std::string Error(const std::string& chunk)
    {
        std::string error;
        if (Run(chunk, &error))
        {
            ADD_FAILURE() << chunk << "\ndid not fail";
            return {};
        }
        return error;
    }

private:
    lua_State* mState;
};

} // namespace luasnippet
