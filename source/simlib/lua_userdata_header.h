#pragma once
// Lua 5.4 keeps a full userdata made without user values as a header followed by its bytes, the header ending
// in the userdata's size and then its metatable. lua_touserdata gives the bytes, so the metatable can be read
// in place, where lua_getmetatable pushes it and lua_topointer takes it back off: two calls into Lua, on
// every script method call. Nothing in Lua's interface promises that layout, so it is probed once, in a state
// of its own, and every reader falls back to the interface when the probe does not find it.

#include <atomic>
#include <cstring>

namespace luauserdataheader
{
// 1 when the probe found the layout, 0 when it did not (or a test turned the reading off), -1 before the probe.
inline std::atomic<int> gReadable{-1};
int Probe();
} // namespace luauserdataheader

// Whether LuaUserdataHeaderMetatable may be used in this process.
inline bool LuaUserdataHeaderReadable()
{
    int readable = luauserdataheader::gReadable.load(std::memory_order_relaxed);
    if (readable < 0) [[unlikely]]
        readable = luauserdataheader::Probe();
    return readable == 1;
}

// Tests turn the reading off to run the interface's path on the same input; true probes again.
void SetLuaUserdataHeaderReadable(bool readable);

// The metatable (as lua_topointer gives it) of the full userdata whose bytes start at the block, or null when it
// has none. Only for a userdata made with no user values, and only while LuaUserdataHeaderReadable(): the
// bytes before the block are then the header's own.
inline const void* LuaUserdataHeaderMetatable(const void* block)
{
    const void* metatable = nullptr;
    std::memcpy(&metatable, static_cast<const unsigned char*>(block) - sizeof(metatable), sizeof(metatable));
    return metatable;
}
