#pragma once
// Lunar: binds an engine class to Lua. A bound class T provides
//
//     static const char sClassName[];               // the Lua class name, e.g. "Entity"
//     static const Lunar<T>::RegType sMethods[];    // rows {name, handler, function}, ended by {nullptr, ...}
//
// Registration makes the global class table T.sClassName and the registry metatable of the same name with
// "__index" (the class table), "__tostring" ("<class> (<pointer>)") and "__gc". A userdata holds only the
// object pointer; every call through a method row checks the userdata's class and that it still holds an
// object, removes the object from the arguments (so a handler reads its own arguments from index 1) and
// returns the handler's result count.
//
// Lua's errors longjmp here: a handler reads and checks its arguments before it builds any C++ object with a
// destructor, and raises no error while one is alive.

#include <lua.hpp>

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
    };

    // The class cannot be constructed from Lua.
    static void Register(lua_State* L) { RegisterClass(L, nullptr); }

    // T.new(...) and T(...) construct a default T; T must be default-constructible.
    static void RegisterWithConstructor(lua_State* L) { RegisterClass(L, &New); }

    // A new userdata holding the object, on the stack top; every push makes a new userdata. Raises
    // "<class> missing metatable" when the class was never registered in this state.
    static T* Push(lua_State* L, T* object)
    {
        luaL_getmetatable(L, T::sClassName);
        if (lua_isnil(L, -1))
            luaL_error(L, "%s missing metatable", T::sClassName);
        T** box = static_cast<T**>(lua_newuserdatauv(L, sizeof(T*), 1));
        *box = object;
        lua_pushvalue(L, -2);
        lua_setmetatable(L, -2);
        lua_remove(L, -2);
        return object;
    }

    // The object of the T userdata at the index; raises the standard argument error for another value and
    // "Bad argument supplied." for a userdata that no longer holds an object.
    static T* Check(lua_State* L, int index)
    {
        T** box = static_cast<T**>(luaL_checkudata(L, index, T::sClassName));
        if (*box == nullptr)
            luaL_error(L, "Bad argument supplied.");
        return *box;
    }

    // The object of the value at the index when it is a T userdata, else null; never raises.
    static T* To(lua_State* L, int index)
    {
        T** box = static_cast<T**>(luaL_testudata(L, index, T::sClassName));
        return box != nullptr ? *box : nullptr;
    }

    // The userdata's own slot, so that an owner going away can empty it; null when the value is not a T.
    static T** ToBox(lua_State* L, int index) { return static_cast<T**>(luaL_testudata(L, index, T::sClassName)); }

private:
    static void RegisterClass(lua_State* L, lua_CFunction constructor)
    {
        lua_newtable(L);
        const int methods = lua_gettop(L);
        luaL_newmetatable(L, T::sClassName);
        const int metatable = lua_gettop(L);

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
                // The class metatable rides along, so a call checks its object without a registry lookup.
                lua_pushlightuserdata(L, const_cast<RegType*>(row));
                lua_pushvalue(L, metatable);
                lua_pushcclosure(L, &Thunk, 2);
            }
            else
            {
                lua_pushcclosure(L, row->function, 0);
            }
            lua_settable(L, methods);
        }
        lua_pop(L, 2);
    }

    static int Thunk(lua_State* L)
    {
        T** box = static_cast<T**>(lua_touserdata(L, 1));
        bool ours = false;
        if (box != nullptr && lua_getmetatable(L, 1) != 0)
        {
            ours = lua_rawequal(L, -1, lua_upvalueindex(2)) != 0;
            lua_pop(L, 1);
        }
        // Anything else gets the standard check and its argument error.
        if (!ours)
            box = static_cast<T**>(luaL_checkudata(L, 1, T::sClassName));
        if (*box == nullptr)
            luaL_error(L, "Bad argument supplied.");
        T* object = *box;
        lua_remove(L, 1);
        const RegType* row = static_cast<const RegType*>(lua_touserdata(L, lua_upvalueindex(1)));
        return (object->*(row->handler))(L);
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
        T** box = static_cast<T**>(lua_touserdata(L, 1));
        char pointer[32];
        std::snprintf(pointer, sizeof(pointer), "%p", box != nullptr ? static_cast<void*>(*box) : nullptr);
        lua_pushfstring(L, "%s (%s)", T::sClassName, pointer);
        return 1;
    }

    static int Gc(lua_State* L)
    {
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
        T** box = static_cast<T**>(lua_touserdata(L, 1));
        if (box != nullptr && *box != nullptr)
        {
            T* object = *box;
            *box = nullptr;
            delete object;
        }
        return 0;
    }
};
