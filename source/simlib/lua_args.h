#pragma once
// Argument and result helpers shared by every Lua binding. Wrong types raise the standard Lua argument
// errors (booleans their own "Expected boolean"); those errors longjmp out of the binding into the
// protected call that ran it, so a binding reads its arguments before it builds anything with a destructor.

#include "mathlib/vector.h"

#include <lua.hpp>

#include <cstdint>
#include <vector>

struct LuaVec4
{
    float x = 0.0f;
    float y = 0.0f;
    float z = 0.0f;
    float w = 0.0f;
};

// Any value but a boolean (nil too) raises "Expected boolean".
bool LuaCheckBoolean(lua_State* L, int index);
// The boolean at the index, or the default for any other value.
bool LuaOptBoolean(lua_State* L, int index, bool defaultValue);
bool LuaOptBool(lua_State* L, int index, bool defaultValue);
// The number (or numeric string) at the index as a float; the standard argument error for any other value.
// Inline, one call into Lua on the usual path: every number a binding takes comes through here.
inline float LuaCheckFloat(lua_State* L, int index)
{
    int isNumber = 0;
    const lua_Number value = lua_tonumberx(L, index, &isNumber);
    if (isNumber == 0) [[unlikely]]
        return float(luaL_checknumber(L, index));
    return float(value);
}
// LuaCheckFloat for a method handler that finds its object still at index 1 (a Lunar row with
// argumentsAfterObject): the argument at the index, and for a value that is no number the error LuaCheckFloat
// raises for index - 1 once the object has left the stack, so that scripts read the same message either way.
inline float LuaCheckFloatAfterObject(lua_State* L, int index)
{
    int isNumber = 0;
    const lua_Number value = lua_tonumberx(L, index, &isNumber);
    if (isNumber == 0) [[unlikely]]
    {
        lua_remove(L, 1);
        return float(luaL_checknumber(L, index - 1));
    }
    return float(value);
}
// A script number as an int: truncated toward zero, saturated at the int range, NaN as 0. Scripts pass any
// number, and a plain conversion of one outside the range is undefined behaviour.
int32_t LuaNumberToInt32(lua_Number value);
// The number at the index (standard argument error otherwise), converted as above.
int32_t LuaCheckInt32(lua_State* L, int index);
// The number (or numeric string) at the index, else the default; never raises.
float LuaOptFloat(lua_State* L, int index, float defaultValue);
zarn::Vector2 LuaCheckVec2(lua_State* L, int index);
zarn::Vector3 LuaCheckVec3(lua_State* L, int index);
// Pushes x, y and z and answers 3, the count a binding returns.
int LuaPushVec3(lua_State* L, const zarn::Vector3& v);
LuaVec4 LuaCheckVec4(lua_State* L, int index);
// True for a value of the type; otherwise breaks into an attached debugger and raises the type error.
bool LuaCheckType(lua_State* L, int index, int type);

class LuaTable;

// Walks a C function's arguments from index 1; each reader consumes what it reads.
class LuaArgs
{
public:
    explicit LuaArgs(lua_State* L) : mState(L) {}

    // Lua truthiness; never raises.
    bool NextBoolean();
    bool NextOptBoolean(bool defaultValue);
    float NextFloat();
    float NextOptFloat(float defaultValue);
    // Truncated toward zero.
    int32_t NextInt();
    int32_t NextOptInt(int32_t defaultValue);
    // Valid while the argument stays on the stack.
    const char* NextString(size_t* length = nullptr);
    const char* NextOptString(const char* defaultValue, size_t* length = nullptr);
    zarn::Vector3 NextVec3();
    // A borrowed view of the table argument.
    LuaTable NextTable();
    // The strings of an array argument (other values by their text), each zero-terminated in characters;
    // pointers holds the start of each, valid while characters is left unchanged.
    void NextStringList(std::vector<char>& characters, std::vector<const char*>& pointers);
    void Skip() { ++mIndex; }
    // A new empty table left on the stack as a result; the binding must have consumed all its arguments.
    LuaTable PushNewTable();

    int Index() const { return mIndex; }
    lua_State* State() const { return mState; }

private:
    lua_State* mState;
    int mIndex = 1;
};

// A view of a table on the Lua stack, held by absolute index. An owned view sits on the stack top when made
// and pops the top when destroyed, so owned views are destroyed in the reverse order of their creation. Owning nothing
// but that stack slot, a view skipped by a Lua error leaves nothing behind: the error unwinds the stack itself.
class LuaTable
{
public:
    LuaTable(lua_State* L, int index, bool borrowed);
    ~LuaTable();
    LuaTable(LuaTable&& other) noexcept;
    LuaTable(const LuaTable&) = delete;
    LuaTable& operator=(const LuaTable&) = delete;
    LuaTable& operator=(LuaTable&&) = delete;

    int Length() const;
    // True while the array cursor has not passed the length the table had when the view was made.
    bool HasNext() const { return mCursor <= mLength; }
    int32_t NextInt();
    float NextFloat();
    LuaVec4 NextVec4();
    // Owned view of the next array element, which must be a table.
    LuaTable NextTable();
    // Owned view of the field, which must be a table.
    LuaTable GetTable(const char* name);
    bool HasTable(const char* name);
    int32_t GetInt(const char* name, int32_t defaultValue);
    float GetFloat(const char* name, float defaultValue);
    void SetInt(const char* name, int32_t value);
    void SetFloat(const char* name, float value);
    void SetNil(const char* name);
    void AppendInt(int32_t value);
    // An owned view of a new table stored under the name, or at the array cursor when the name is null.
    LuaTable CreateSubTable(const char* name);

    int StackIndex() const { return mIndex; }
    int Cursor() const { return mCursor; }

private:
    lua_State* mState;
    bool mBorrowed;
    int mIndex;
    int mCursor = 1;
    int mLength = 0;
};
