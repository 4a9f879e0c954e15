#pragma once
// What a component userdata holds: the component, until the component goes, and enough to name it in a stale
// report afterwards. Each component class's proxy derives from this one; a component points back to the one
// proxy Lua currently uses for it.

#include <lua.hpp>

#include <cstddef>
#include <cstdint>

class cComponent;
class cSimulation;

class ComponentLuaProxy
{
public:
    // Takes the component over from an earlier proxy, which becomes stale.
    explicit ComponentLuaProxy(cComponent* component);
    // Lets go of the component when it still points here.
    virtual ~ComponentLuaProxy();
    ComponentLuaProxy(const ComponentLuaProxy&) = delete;
    ComponentLuaProxy& operator=(const ComponentLuaProxy&) = delete;

    // From the slots of simlib/lua_proxy_slots.h, beside the entity's proxy and its other components' proxies.
    static void* operator new(std::size_t size);
    static void operator delete(void* memory, std::size_t size) noexcept;

    // The component is being destroyed, or its entity went first.
    virtual void OnComponentDestroyed();

    // Logs "Stale Component Reference: GUID %u, %s:%d" with the calling script's place.
    void ReportStaleReference(lua_State* L) const;

    cComponent* GetBaseComponent() const { return mComponent; }
    cSimulation* GetSimulation() const { return mSimulation; }
    uint32_t GetEntityGUID() const { return mEntityGUID; }

    // A proxy that never had a component, for a class constructed from Lua.
    ComponentLuaProxy() = default;

protected:
    cSimulation* mSimulation = nullptr;
    uint32_t mEntityGUID = 0xFFFFFFFFu;
    cComponent* mComponent = nullptr;
};
