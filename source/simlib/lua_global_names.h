#pragma once
// Registry references to the strings of script globals the engine calls by name, so that finding such a global
// pushes nothing onto the Lua heap: the engine reads it raw with the referenced string as the key. Entries are
// found by the name's address (the callers pass literals) and confirmed by its text; a name too long to keep,
// or one that could not be referenced, has none, and its caller takes the lookup by name instead.

#include <lua.hpp>

#include <cstddef>
#include <cstdint>
#include <cstring>

class LuaGlobalNames
{
public:
    LuaGlobalNames() = default;
    LuaGlobalNames(const LuaGlobalNames&) = delete;
    LuaGlobalNames& operator=(const LuaGlobalNames&) = delete;

    // The reference of the name's string in the state's registry, made on first use, or LUA_NOREF. Leaves the
    // stack as it was.
    int Find(lua_State* L, const char* name)
    {
        // Hooks are named by the same few literals call after call: their entries answer without a call.
        const Entry& entry = mEntries[Slot(name)];
        if (entry.address == name && std::strcmp(entry.text, name) == 0)
            return entry.reference;
        return Make(L, name);
    }
    // The state is closing: its references go with it.
    void Forget();

private:
    static constexpr size_t kEntries = 32;
    static constexpr size_t kLongestName = 47;

    struct Entry
    {
        const char* address = nullptr;
        char text[kLongestName + 1] = {};
        int reference = LUA_NOREF;
    };

    static size_t Slot(const char* name) { return (reinterpret_cast<uintptr_t>(name) >> 3) % kEntries; }
    // The name's entry made, in place of another name's at the same slot.
    int Make(lua_State* L, const char* name);

    Entry mEntries[kEntries];
};
