/*
 * Gives the progression records their shared checks and conversions: a wrong Lua key raises an
 * error, while a bad field from the network is logged and answered with false.
 */
#include "networklib/progression_record.h"

#include "networklib/network_serialization_helper.h"
#include "zarn_sys/bit_stream.h"

namespace ProgressionLua
{

bool IsStringLike(lua_State* L, int index)
{
    const int type = lua_type(L, index);
    return type == LUA_TSTRING || type == LUA_TNUMBER;
}

void CheckStringKey(lua_State* L, int index, const char* what)
{
    if (!IsStringLike(L, index))
        luaL_error(L, "%s must be a string or a number, not %s", what, luaL_typename(L, index));
}

std::string ToString(lua_State* L, int index)
{
    lua_pushvalue(L, index);
    size_t length = 0;
    const char* text = lua_tolstring(L, -1, &length);
    // Copied before the pop, while the text is still held by the stack. The explicit length keeps
    // embedded zeros; other types give an empty string.
    std::string result = text != nullptr ? std::string(text, length) : std::string();
    lua_pop(L, 1);
    return result;
}

} // namespace ProgressionLua

namespace ProgressionWire
{

bool Fail(NetLogger* logger, const char* source, int line, const char* field)
{
    NetworkSerializationHelper::LogLoadError(logger, source, line, field);
    return false;
}

bool ReadCount(zarn::BitStreamReader& reader, int32_t nrBits, int32_t minEntryBits, uint32_t& count,
               NetLogger* logger, const char* source, int line, const char* field)
{
    if (!reader.ReadUInt32(count, nrBits))
        return Fail(logger, source, line, field);
    // Multiplied in 64 bits so that a large count cannot wrap and pass. With 15 entries of at
    // least 8 bits, 120 bits are needed: 119 left fails, 120 passes.
    if (int64_t(count) * minEntryBits > reader.GetBitsAvailable())
        return Fail(logger, source, line, field);
    return true;
}

} // namespace ProgressionWire
