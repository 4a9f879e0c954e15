#pragma once
// A component class as scripts see it: a Lua class of its own over a proxy of the component, and the adder
// "Add<class>" on the "Entity" class that attaches the component when the entity lacks it and hands back a
// new proxy. A new proxy takes the component over, so a proxy handed out earlier becomes stale.
//
// A component type binds itself with a proxy class derived from ComponentLuaProxyOf, giving it its Lua name
// and method rows; every method starts with Live(L), which reports a stale proxy and gives null:
//
//     inline constexpr char kTransformLuaName[] = "Transform";
//     class TransformLuaProxy : public ComponentLuaProxyOf<cTransformComponent, kTransformLuaName> { ... };
//
// A type whose scripting face is not written yet uses ComponentLuaProxyOf itself, which has no methods. Classes
// whose components share a base may share methods too: the third argument is then a proxy base of theirs,
// derived from ComponentLuaProxy, whose methods serve in each class's rows.

#include "simlib/component_lua_proxy.h"
#include "simlib/entity.h"
#include "simlib/entity_lua_proxy.h"
#include "simlib/entity_manager.h"
#include "simlib/lunar.h"

#include <lua.hpp>

#include <cstdio>

template <class C, const char* Name, class Base = ComponentLuaProxy> class ComponentLuaProxyOf : public Base
{
public:
    using Component = C;
    static constexpr const char* sClassName = Name;
    static const typename Lunar<ComponentLuaProxyOf>::RegType sMethods[];

    explicit ComponentLuaProxyOf(C* component) : Base(component) {}
    // Never reached by scripts: no component class has a constructor.
    ComponentLuaProxyOf() = default;

    void OnComponentDestroyed() override { this->mComponent = nullptr; }

    C* GetComponent() const { return static_cast<C*>(this->mComponent); }

protected:
    // The component, or null after the stale report.
    C* Live(lua_State* L) const
    {
        if (this->mComponent == nullptr)
            this->ReportStaleReference(L);
        return static_cast<C*>(this->mComponent);
    }
};

template <class C, const char* Name, class Base>
const typename Lunar<ComponentLuaProxyOf<C, Name, Base>>::RegType ComponentLuaProxyOf<C, Name, Base>::sMethods[] = {
    {nullptr, nullptr, nullptr},
};

// Entity.Add<class>(entity): the proxy of the entity's component of the type, attached first when missing, or
// nil for an entity that is gone.
template <class Proxy> int AddComponentToEntity(lua_State* L)
{
    using C = typename Proxy::Component;
    EntityLuaProxy* entityProxy = Lunar<EntityLuaProxy>::Check(L, 1);
    cEntity* entity = entityProxy->GetEntity();
    cEntityManager* manager = entity != nullptr ? entity->GetManager() : nullptr;
    if (manager == nullptr)
    {
        lua_pushnil(L);
        return 1;
    }
    cComponent* component = manager->GetOrCreateComponent(entity, C::ComponentID());
    if (component == nullptr)
    {
        lua_pushnil(L);
        return 1;
    }
    const uint32_t guid = entity->GetGUID();
    Lunar<Proxy>::Push(L, new Proxy(static_cast<C*>(component)));
    const int userdata = lua_gettop(L);

    lua_getglobal(L, "Ents");
    if (lua_istable(L, -1))
    {
        lua_rawgeti(L, -1, lua_Integer(guid));
        if (lua_istable(L, -1))
        {
            lua_pushstring(L, Proxy::sClassName);
            lua_pushvalue(L, userdata);
            lua_rawset(L, -3);
        }
    }
    lua_settop(L, userdata);
    return 1;
}

// Registers the class (without constructor) and its adder on "Entity", which must be registered already.
template <class Proxy> void RegisterComponentLuaClass(lua_State* L)
{
    Lunar<Proxy>::Register(L);
    lua_getglobal(L, EntityLuaProxy::sClassName);
    char adder[128];
    std::snprintf(adder, sizeof(adder), "Add%s", Proxy::sClassName);
    lua_pushstring(L, adder);
    lua_pushcfunction(L, &AddComponentToEntity<Proxy>);
    lua_settable(L, -3);
    lua_pop(L, 1);
}
