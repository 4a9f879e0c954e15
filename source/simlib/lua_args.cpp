/*
 * Converts between Lua stack values and C++ values for the bindings. A binding walks its arguments
 * with LuaArgs, whose cursor moves forward with every read, and reaches into tables through
 * LuaTable views, which keep a second cursor for array elements. Numbers read as int32_t pass
 * through LuaNumberToInt32, so arguments, array elements and fields convert alike. Table readers
 * push the element, convert it and pop it, leaving the stack as they found it. Views of nested
 * tables keep their slot on the stack until destroyed.
 */
#include "simlib/lua_args.h"

#include "util/debugger.h"
#include "util/logger.h"

#include <cmath>
#include <limits>

int32_t LuaNumberToInt32(lua_Number value)
{
    // NaN is tested first: it fails both range comparisons below and would reach the cast, which
    // is undefined for it.
    if (std::isnan(value))
        return 0;
    // With both ends clamped, the cast sees only values that fit: 3e9 gives 2147483647, -3e9 gives
    // -2147483648, and -2.7 reaches the cast and gives -2.
    if (value >= lua_Number(std::numeric_limits<int32_t>::max()))
        return std::numeric_limits<int32_t>::max();
    if (value <= lua_Number(std::numeric_limits<int32_t>::min()))
        return std::numeric_limits<int32_t>::min();
    return int32_t(value);
}

int32_t LuaCheckInt32(lua_State* L, int index)
{
    return LuaNumberToInt32(luaL_checknumber(L, index));
}

bool LuaCheckBoolean(lua_State* L, int index)
{
    // luaL_argerror does not return, so the read below sees only real booleans.
    if (!lua_isboolean(L, index))
        luaL_argerror(L, index, "Expected boolean");
    return lua_toboolean(L, index) != 0;
}

bool LuaOptBoolean(lua_State* L, int index, bool defaultValue)
{
    return lua_isboolean(L, index) ? lua_toboolean(L, index) != 0 : defaultValue;
}

bool LuaOptBool(lua_State* L, int index, bool defaultValue)
{
    return LuaOptBoolean(L, index, defaultValue);
}

float LuaOptFloat(lua_State* L, int index, float defaultValue)
{
    // The flag tells a real 0 from a failed conversion, which also yields 0.
    int isNumber = 0;
    const lua_Number value = lua_tonumberx(L, index, &isNumber);
    return isNumber ? float(value) : defaultValue;
}

zarn::Vector2 LuaCheckVec2(lua_State* L, int index)
{
    // Components are read in argument order, so the first bad one is the one the error names.
    const float x = LuaCheckFloat(L, index);
    const float y = LuaCheckFloat(L, index + 1);
    return {x, y};
}

zarn::Vector3 LuaCheckVec3(lua_State* L, int index)
{
    const float x = LuaCheckFloat(L, index);
    const float y = LuaCheckFloat(L, index + 1);
    const float z = LuaCheckFloat(L, index + 2);
    return {x, y, z};
}

int LuaPushVec3(lua_State* L, const zarn::Vector3& v)
{
    lua_pushnumber(L, v.x);
    lua_pushnumber(L, v.y);
    lua_pushnumber(L, v.z);
    return 3;
}

LuaVec4 LuaCheckVec4(lua_State* L, int index)
{
    LuaVec4 v;
    v.x = LuaCheckFloat(L, index);
    v.y = LuaCheckFloat(L, index + 1);
    v.z = LuaCheckFloat(L, index + 2);
    v.w = LuaCheckFloat(L, index + 3);
    return v;
}

bool LuaCheckType(lua_State* L, int index, int type)
{
    if (lua_type(L, index) == type)
        return true;
    // A developer under the debugger stops in the binding that got the wrong value.
    if (zarn::IsDebuggerAttached())
        zarn::DebugBreakIfDebugging();
    // The type is already known to differ, so this call raises and the return after it is not
    // reached.
    luaL_checktype(L, index, type);
    return true;
}

bool LuaArgs::NextBoolean()
{
    // The number 0 reads as true, as in Lua, and a missing argument as false.
    return lua_toboolean(mState, mIndex++) != 0;
}

bool LuaArgs::NextOptBoolean(bool defaultValue)
{
    return LuaOptBoolean(mState, mIndex++, defaultValue);
}

float LuaArgs::NextFloat()
{
    return LuaCheckFloat(mState, mIndex++);
}

float LuaArgs::NextOptFloat(float defaultValue)
{
    return LuaOptFloat(mState, mIndex++, defaultValue);
}

int32_t LuaArgs::NextInt()
{
    return LuaNumberToInt32(luaL_checknumber(mState, mIndex++));
}

int32_t LuaArgs::NextOptInt(int32_t defaultValue)
{
    // Only nil or a missing argument selects the default; another value that is no number raises.
    // NextOptFloat differs: it takes the default for those too.
    return LuaNumberToInt32(luaL_optnumber(mState, mIndex++, lua_Number(defaultValue)));
}

const char* LuaArgs::NextString(size_t* length)
{
    return luaL_checklstring(mState, mIndex++, length);
}

const char* LuaArgs::NextOptString(const char* defaultValue, size_t* length)
{
    return luaL_optlstring(mState, mIndex++, defaultValue, length);
}

zarn::Vector3 LuaArgs::NextVec3()
{
    const zarn::Vector3 v = LuaCheckVec3(mState, mIndex);
    mIndex += 3;
    return v;
}

LuaTable LuaArgs::NextTable()
{
    LuaCheckType(mState, mIndex, LUA_TTABLE);
    return LuaTable(mState, mIndex++, true);
}

void LuaArgs::NextStringList(std::vector<char>& characters, std::vector<const char*>& pointers)
{
    // Works in two passes, because growing the character vector may move it. For {"ab", 7} the
    // first pass stores "ab" and "7", each with its zero, and the second records offsets 0 and 3.
    characters.clear();
    pointers.clear();
    LuaCheckType(mState, mIndex, LUA_TTABLE);
    size_t count = 0;
    // The walk ends at the first nil, so elements after a hole are not read. mIndex counts from
    // the stack's bottom and still names the table while values are pushed above it.
    for (lua_Integer i = 1; lua_geti(mState, mIndex, i) != LUA_TNIL; ++i)
    {
        size_t length = 0;
        const char* text = luaL_tolstring(mState, -1, &length);
        characters.insert(characters.end(), text, text + length);
        characters.push_back('\0');
        ++count;
        // Drops the text pushed by luaL_tolstring and the element under it; the characters are
        // already copied.
        lua_pop(mState, 2);
    }
    // Removes the nil that ended the loop.
    lua_pop(mState, 1);
    ++mIndex;
    // Pointers are taken only now: the character vector no longer moves.
    pointers.reserve(count);
    size_t offset = 0;
    for (size_t i = 0; i < count; ++i)
    {
        pointers.push_back(characters.data() + offset);
        while (characters[offset] != '\0')
            ++offset;
        ++offset;
    }
}

LuaTable LuaArgs::PushNewTable()
{
    lua_newtable(mState);
    // The new table lands on the stack top, which equals the cursor only when exactly the consumed
    // arguments lie below it. The view is borrowed, so its destructor leaves the table there to be
    // returned.
    ZARN_ASSERT(lua_gettop(mState) == mIndex);
    return LuaTable(mState, mIndex++, true);
}

LuaTable::LuaTable(lua_State* L, int index, bool borrowed)
    : mState(L), mBorrowed(borrowed), mIndex(lua_absindex(L, index))
{
    // Held as an absolute index, so a view stays on its table while later views sit above it.
    mLength = int(lua_rawlen(L, mIndex));
}

LuaTable::~LuaTable()
{
    // Pops whatever is on top, not mIndex, so anything pushed after an owned view must be gone by
    // now.
    if (!mBorrowed)
        lua_pop(mState, 1);
}

LuaTable::LuaTable(LuaTable&& other) noexcept
    : mState(other.mState), mBorrowed(other.mBorrowed), mIndex(other.mIndex), mCursor(other.mCursor),
      mLength(other.mLength)
{
    // The source gives up its slot; otherwise both destructors would pop and the stack would lose
    // a value too many.
    other.mBorrowed = true;
}

int LuaTable::Length() const
{
    // Measured afresh on each call, unlike mLength, which HasNext uses and which stays as it was
    // at construction.
    return int(lua_rawlen(mState, mIndex));
}

int32_t LuaTable::NextInt()
{
    // Reading past the end pushes nil, which luaL_checknumber then rejects with an error. The same
    // holds for NextFloat.
    lua_rawgeti(mState, mIndex, mCursor++);
    const int32_t value = LuaNumberToInt32(luaL_checknumber(mState, lua_gettop(mState)));
    lua_pop(mState, 1);
    return value;
}

float LuaTable::NextFloat()
{
    lua_rawgeti(mState, mIndex, mCursor++);
    const float value = float(luaL_checknumber(mState, lua_gettop(mState)));
    lua_pop(mState, 1);
    return value;
}

LuaVec4 LuaTable::NextVec4()
{
    LuaVec4 v;
    v.x = NextFloat();
    v.y = NextFloat();
    v.z = NextFloat();
    v.w = NextFloat();
    return v;
}

LuaTable LuaTable::NextTable()
{
    lua_rawgeti(mState, mIndex, mCursor++);
    LuaCheckType(mState, lua_gettop(mState), LUA_TTABLE);
    // The constructor turns -1 into an absolute index, and the owned view pops the element when it
    // is destroyed.
    return LuaTable(mState, -1, false);
}

LuaTable LuaTable::GetTable(const char* name)
{
    lua_getfield(mState, mIndex, name);
    LuaCheckType(mState, lua_gettop(mState), LUA_TTABLE);
    return LuaTable(mState, -1, false);
}

bool LuaTable::HasTable(const char* name)
{
    const bool isTable = lua_getfield(mState, mIndex, name) == LUA_TTABLE;
    lua_pop(mState, 1);
    return isTable;
}

int32_t LuaTable::GetInt(const char* name, int32_t defaultValue)
{
    lua_getfield(mState, mIndex, name);
    // A nil field gives the default, while a field of another type that is no number raises
    // instead of being ignored.
    const int32_t value = LuaNumberToInt32(luaL_optnumber(mState, lua_gettop(mState), lua_Number(defaultValue)));
    lua_pop(mState, 1);
    return value;
}

float LuaTable::GetFloat(const char* name, float defaultValue)
{
    lua_getfield(mState, mIndex, name);
    const float value = float(luaL_optnumber(mState, lua_gettop(mState), lua_Number(defaultValue)));
    lua_pop(mState, 1);
    return value;
}

void LuaTable::SetInt(const char* name, int32_t value)
{
    lua_pushinteger(mState, value);
    lua_setfield(mState, mIndex, name);
}

void LuaTable::SetFloat(const char* name, float value)
{
    lua_pushnumber(mState, value);
    lua_setfield(mState, mIndex, name);
}

void LuaTable::SetNil(const char* name)
{
    lua_pushnil(mState);
    lua_setfield(mState, mIndex, name);
}

void LuaTable::AppendInt(int32_t value)
{
    // Writes at the cursor the readers share, not at the table's end: a fresh view starts at
    // element 1, and after two reads the next write goes to element 3. mLength is not updated, so
    // HasNext does not count what was appended.
    lua_pushinteger(mState, value);
    lua_rawseti(mState, mIndex, mCursor++);
}

LuaTable LuaTable::CreateSubTable(const char* name)
{
    lua_newtable(mState);
    // Storing the table consumes this copy; the original stays on the stack as the slot the
    // returned view owns.
    lua_pushvalue(mState, -1);
    if (name != nullptr)
        lua_setfield(mState, mIndex, name);
    else
        lua_seti(mState, mIndex, mCursor++);
    return LuaTable(mState, -1, false);
}
