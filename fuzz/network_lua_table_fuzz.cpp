// A peer's Lua table: whatever the bytes, Load either refuses them or gives a table within the wire limits
// (at most 31 keys a level, 16 levels) that pushes exactly one value into Lua and can be sent on. Sending
// cuts long keys and texts, so keys may merge once; after that a table goes out as it came in.

#include "networklib/network_lua_table.h"
#include "zarn_sys/bit_stream.h"
#include "zarn_sys/vector_stream.h"

#include <lua.hpp>

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <vector>

namespace
{

lua_State* TheState()
{
    static lua_State* state = []
    {
        lua_State* L = luaL_newstate();
        luaL_openlibs(L);
        return L;
    }();
    return state;
}

std::vector<uint8_t> SavedBytes(const NetworkLuaTable& table)
{
    std::vector<uint8_t> bytes;
    zarn::StdVectorStream stream(bytes);
    zarn::BitStreamWriter writer(stream);
    table.Save(writer);
    writer.Flush();
    return bytes;
}

std::unique_ptr<NetworkLuaTable> LoadedTable(const std::vector<uint8_t>& bytes)
{
    zarn::StdVectorStream stream(bytes);
    zarn::BitStreamReader reader(stream);
    return NetworkLuaTable::Load(reader, nullptr);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::vector<uint8_t> input(data, data + size);
    std::unique_ptr<NetworkLuaTable> table = LoadedTable(input);
    if (table == nullptr)
        return 0;
    lua_State* L = TheState();
    const int top = lua_gettop(L);
    if (table->PushToLua(L) != 1 || lua_gettop(L) != top + 1)
        std::abort();
    // What the receiver's scripts were given goes out again as it came in.
    std::unique_ptr<NetworkLuaTable> fromLua = NetworkLuaTable::CreateFromLua(L, top + 1);
    lua_settop(L, top);
    lua_gc(L, LUA_GCSTEP, 0);
    std::unique_ptr<NetworkLuaTable> again = LoadedTable(SavedBytes(*table));
    if (again == nullptr)
        std::abort();
    const std::vector<uint8_t> saved = SavedBytes(*again);
    std::unique_ptr<NetworkLuaTable> third = LoadedTable(saved);
    if (third == nullptr || SavedBytes(*third) != saved)
        std::abort();
    if (fromLua != nullptr && LoadedTable(SavedBytes(*fromLua)) == nullptr)
        std::abort();
    return 0;
}
