#pragma once
// Lunar: binds an engine class to Lua. A bound class T provides
//
//     static const char sClassName[];               // the Lua class name, e.g. "Entity"
//     static const Lunar<T>::RegType sMethods[];    // rows {name, handler, function}, ended by {nullptr, ...}
//
// Registration makes the global class table T.sClassName and the registry metatable of the same name with
// "__index" (the class table), "__tostring" ("<class> (<pointer>)") and "__gc". A userdata holds the object
// pointer and the class's mark; every call through a method row checks the userdata's class and that it still holds an
// object, removes the object from the arguments (so a handler reads its own arguments from index 1) and
// returns the handler's result count.
//
// Lua's errors longjmp here: a handler reads and checks its arguments before it builds any C++ object with a
// destructor, and raises no error while one is alive.
//
// Scripts have the debug library, so nothing a script can reach is trusted as a pointer: an object is taken
// only from a full userdata of this class's metatable and of the box's size (a light userdata, or another
// library's userdata, is refused with the standard argument error, in "__gc" and "__tostring" too), and a
// method closure whose row upvalue was replaced refuses the call. Which table is the class's metatable is kept
// where no script can write it: in the class's seal, a userdata made at registration that holds the class's
// name and the metatable's address (scripts reach the registry through debug.getregistry and may replace any
// table in it, but not the bytes of a userdata). The seal sits in the registry under the address of T's name
// and in every method closure; one that is not T's own is taken for none. The metatable alone does not make a
// box T's: debug.setmetatable gives any userdata any metatable, so another class's box under T's metatable
// would pass for T's. Each box therefore carries its class's mark (the address of its name), written when it is
// made and out of the scripts' reach.

#include "simlib/lua_userdata_header.h"

#include <lua.hpp>

#include <cstddef>
#include <cstdint>
#include <cstdio>

template <typename T> class Lunar
{
public:
    using Handler = int (T::*)(lua_State* L);

    struct RegType
    {
        const char* name;
        // Called with the bound object; null to use the plain function instead.
        Handler handler;
        lua_CFunction function;
        // The handler finds the object still at index 1 and its arguments from index 2, and raises each argument
        // error as it would with the object gone (LuaCheckFloatAfterObject). Set on the rows scripts call for
        // every entity every tick: moving the arguments down costs those calls more than all their checks.
        bool argumentsAfterObject = false;
    };

    // The class cannot be constructed from Lua.
    static void Register(lua_State* L) { RegisterClass(L, nullptr); }

    // T.new(...) and T(...) construct a default T; T must be default-constructible.
    static void RegisterWithConstructor(lua_State* L) { RegisterClass(L, &New); }

    // A new userdata holding the object, on the stack top; every push makes a new userdata. Raises
    // "<class> missing metatable" when the class was never registered in this state. The userdata has no user
    // values: nothing keeps any, and without them it is 16 bytes smaller and the collector marks it in one step
    // instead of queueing it to be traversed, which counts with a proxy for every entity.
    static T* Push(lua_State* L, T* object)
    {
        PushMetatable(L);
        if (lua_isnil(L, -1))
            luaL_error(L, "%s missing metatable", T::sClassName);
        Box* box = static_cast<Box*>(lua_newuserdatauv(L, sizeof(Box), 0));
        box->object = object;
        box->mark = T::sClassName;
        lua_pushvalue(L, -2);
        lua_setmetatable(L, -2);
        lua_remove(L, -2);
        return object;
    }

    // The object of the T userdata at the index; raises the standard argument error for another value and
    // "Bad argument supplied." for a userdata that no longer holds an object.
    static T* Check(lua_State* L, int index)
    {
        Box* box = CheckBox(L, index);
        if (box->object == nullptr)
            luaL_error(L, "Bad argument supplied.");
        return box->object;
    }

    // The object a plain function called as a method was called on, taken off the arguments as a handler's is,
    // so that the function reads its own arguments from index 1; raises as Check does.
    static T* CheckSelf(lua_State* L)
    {
        T* object = Check(L, 1);
        DropSelf(L);
        return object;
    }

    // Rows kept outside sMethods, by theme in tables of their own (plain functions called as methods, each
    // table ended by {nullptr, nullptr}), added to the registered class table in order: a later row of a name
    // replaces an earlier one.
    template <size_t N> static void AddRows(lua_State* L, const luaL_Reg* const (&tables)[N])
    {
        lua_getglobal(L, T::sClassName);
        for (const luaL_Reg* rows : tables)
        {
            for (const luaL_Reg* row = rows; row != nullptr && row->name != nullptr; ++row)
            {
                lua_pushcfunction(L, row->func);
                lua_setfield(L, -2, row->name);
            }
        }
        lua_pop(L, 1);
    }

    // The object of the value at the index when it is a T userdata, else null; never raises.
    static T* To(lua_State* L, int index)
    {
        Box* box = FindBox(L, index);
        return box != nullptr ? box->object : nullptr;
    }

    // The userdata's own slot, so that an owner going away can empty it; null when the value is not a T.
    static T** ToBox(lua_State* L, int index)
    {
        Box* box = FindBox(L, index);
        return box != nullptr ? &box->object : nullptr;
    }

private:
    // What a T userdata holds.
    struct Box
    {
        T* object;
        const char* mark;
    };

    static Box* FindBox(lua_State* L, int index)
    {
        index = index > 0 ? index : lua_absindex(L, index);
        lua_rawgetp(L, LUA_REGISTRYINDEX, &T::sClassName);
        const Seal* seal = SealAt(L, -1);
        lua_pop(L, 1);
        return seal != nullptr ? SealedBox(L, index, *seal) : nullptr;
    }

    // Whether the userdata at the index (its address given) is a box of T's making; a light userdata has no
    // length, so the size refuses it.
    static bool IsMarkedBox(lua_State* L, int index, const Box* box)
    {
        return box != nullptr && lua_rawlen(L, index) == sizeof(Box) && box->mark == T::sClassName;
    }

    // What registration makes the class's metatable: its identity for every check, out of the scripts' reach.
    struct Seal
    {
        const char* name;
        const void* metatable;
    };

    // The seal at the index when it is T's own, else null. The seal keeps its metatable alive as its user value.
    static const Seal* SealAt(lua_State* L, int index)
    {
        const auto* seal = static_cast<const Seal*>(lua_touserdata(L, index));
        if (seal == nullptr || lua_rawlen(L, index) != sizeof(Seal) || seal->name != T::sClassName)
            return nullptr;
        return seal;
    }

    // The box at the index when it is a T userdata by its mark and the seal's metatable, else null. Null for
    // every value but a userdata. Every method call comes through here: the fewer calls into Lua, the better.
    static Box* SealedBox(lua_State* L, int index, const Seal& seal)
    {
        Box* box = static_cast<Box*>(lua_touserdata(L, index));
        if (!IsMarkedBox(L, index, box) || MarkedBoxMetatable(L, index, box) != seal.metatable)
            return nullptr;
        return box;
    }

    // The metatable of the marked box at the index, null for none. Push made the box without user values, so
    // its header can be read where the probe found this Lua's layout.
    static const void* MarkedBoxMetatable(lua_State* L, int index, const Box* box)
    {
        if (LuaUserdataHeaderReadable())
            return LuaUserdataHeaderMetatable(box);
        if (lua_getmetatable(L, index) == 0)
            return nullptr;
        const void* metatable = lua_topointer(L, -1);
        lua_pop(L, 1);
        return metatable;
    }

    // The class's metatable, or nil when the class was never registered in this state or its seal is not whole.
    static void PushMetatable(lua_State* L)
    {
        lua_rawgetp(L, LUA_REGISTRYINDEX, &T::sClassName);
        const Seal* seal = SealAt(L, -1);
        if (seal == nullptr)
        {
            lua_pop(L, 1);
            lua_pushnil(L);
            return;
        }
        lua_getiuservalue(L, -1, 1);
        lua_remove(L, -2);
        if (lua_topointer(L, -1) != seal->metatable)
        {
            lua_pop(L, 1);
            lua_pushnil(L);
        }
    }

    // The box of the T userdata at the index; the standard argument error for any other value.
    static Box* CheckBox(lua_State* L, int index)
    {
        Box* box = FindBox(L, index);
        if (box == nullptr)
            luaL_typeerror(L, index, T::sClassName);
        return box;
    }

    // The row a method closure was made for, or null when its upvalue no longer names a row of T's table
    // with a handler.
    static const RegType* RowOf(lua_State* L)
    {
        // Null for a value that is no userdata; a full userdata lies on the heap, never among T's rows.
        const uintptr_t address = reinterpret_cast<uintptr_t>(lua_touserdata(L, lua_upvalueindex(1)));
        const uintptr_t first = reinterpret_cast<uintptr_t>(&T::sMethods[0]);
        if (address < first || (address - first) % sizeof(RegType) != 0)
            return nullptr;
        const uintptr_t position = (address - first) / sizeof(RegType);
        if (position >= RowCount())
            return nullptr;
        return T::sMethods[position].handler != nullptr ? &T::sMethods[position] : nullptr;
    }

    static uintptr_t RowCount()
    {
        static const uintptr_t count = []
        {
            uintptr_t rows = 0;
            while (T::sMethods[rows].name != nullptr)
                ++rows;
            return rows;
        }();
        return count;
    }

    static void RegisterClass(lua_State* L, lua_CFunction constructor)
    {
        lua_newtable(L);
        const int methods = lua_gettop(L);
        luaL_newmetatable(L, T::sClassName);
        const int metatable = lua_gettop(L);
        auto* seal = static_cast<Seal*>(lua_newuserdatauv(L, sizeof(Seal), 1));
        seal->name = T::sClassName;
        seal->metatable = lua_topointer(L, metatable);
        lua_pushvalue(L, metatable);
        lua_setiuservalue(L, -2, 1);
        const int sealIndex = lua_gettop(L);
        lua_pushvalue(L, sealIndex);
        lua_rawsetp(L, LUA_REGISTRYINDEX, &T::sClassName);

        lua_pushvalue(L, methods);
        lua_setglobal(L, T::sClassName);

        lua_pushvalue(L, methods);
        lua_setfield(L, metatable, "__index");
        lua_pushcfunction(L, &ToString);
        lua_setfield(L, metatable, "__tostring");
        lua_pushcfunction(L, &Gc);
        lua_setfield(L, metatable, "__gc");

        // The class table's own metatable: callable only for classes with a constructor.
        lua_newtable(L);
        if (constructor != nullptr)
        {
            lua_pushcfunction(L, constructor);
            lua_setfield(L, methods, "new");
            lua_pushcfunction(L, constructor);
            lua_setfield(L, -2, "__call");
        }
        lua_setmetatable(L, methods);

        for (const RegType* row = T::sMethods; row->name != nullptr; ++row)
        {
            lua_pushstring(L, row->name);
            if (row->handler != nullptr)
            {
                lua_pushlightuserdata(L, const_cast<RegType*>(row));
                lua_pushvalue(L, sealIndex);
                lua_pushcclosure(L, &Thunk, 2);
            }
            else
            {
                lua_pushcclosure(L, row->function, 0);
            }
            lua_settable(L, methods);
        }
        lua_pop(L, 3);
    }

    static int Thunk(lua_State* L)
    {
        const RegType* row = RowOf(L);
        const Seal* seal = SealAt(L, lua_upvalueindex(2));
        if (row == nullptr || seal == nullptr)
            return luaL_error(L, "%s method closure was altered", T::sClassName);
        // Against the closure's own seal: no look-up in the registry.
        Box* box = SealedBox(L, 1, *seal);
        if (box == nullptr)
            return luaL_typeerror(L, 1, T::sClassName);
        if (box->object == nullptr)
            return luaL_error(L, "Bad argument supplied.");
        T* object = box->object;
        if (!row->argumentsAfterObject)
            DropSelf(L);
        return (object->*(row->handler))(L);
    }

    // Leaves the arguments after the object alone on the stack, from index 1. Most method calls pass no
    // argument or one, and a single copy costs less than lua_rotate's three reversals; from two arguments on,
    // the copies cost as much as the rotation or more.
    static void DropSelf(lua_State* L)
    {
        switch (lua_gettop(L))
        {
        case 1: // no argument
            break;
        case 2:
            lua_copy(L, 2, 1);
            break;
        default:
            lua_rotate(L, 1, -1);
            break;
        }
        lua_settop(L, -2);
    }

    static int New(lua_State* L)
    {
        // T.new() arrives without the class table below its arguments; only T(...) and T.new(T...) have it.
        if (lua_gettop(L) >= 1)
            lua_remove(L, 1);
        Push(L, new T());
        return 1;
    }

    static int ToString(lua_State* L)
    {
        Box* box = CheckBox(L, 1);
        char pointer[32];
        std::snprintf(pointer, sizeof(pointer), "%p", static_cast<void*>(box->object));
        lua_pushfstring(L, "%s (%s)", T::sClassName, pointer);
        return 1;
    }

    static int Gc(lua_State* L)
    {
        Box* box = CheckBox(L, 1);
        // A userdata listed in the metatable's "do not trash" table keeps its object: someone else owns it.
        if (luaL_getmetafield(L, 1, "do not trash") == LUA_TTABLE)
        {
            lua_pushvalue(L, 1);
            const bool spared = lua_rawget(L, -2) != LUA_TNIL;
            lua_pop(L, 2);
            if (spared)
                return 0;
        }
        else
        {
            lua_settop(L, 1);
        }
        if (box->object != nullptr)
        {
            T* object = box->object;
            box->object = nullptr;
            delete object;
        }
        return 0;
    }
};
