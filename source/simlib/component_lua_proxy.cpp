/*
 * Ties a component to the one proxy that scripts currently use for it, from construction, which
 * takes the component over, to destruction, which lets it go.
 */
#include "simlib/component_lua_proxy.h"

#include "simlib/component.h"
#include "simlib/entity.h"
#include "simlib/lua_proxy_slots.h"
#include "simlib/stale_reference.h"

ComponentLuaProxy::ComponentLuaProxy(cComponent* component) : mComponent(component)
{
    if (component == nullptr)
        return;
    if (const cEntity* entity = component->GetEntity())
    {
        // Copied now because a stale report needs both after the component is gone.
        mSimulation = entity->GetSimulation();
        mEntityGUID = entity->GetGUID();
    }
    // The component points back to one proxy, so the earlier one would keep a pointer that nothing
    // clears.
    if (ComponentLuaProxy* earlier = component->GetLuaProxy())
        earlier->mComponent = nullptr;
    component->SetLuaProxy(this);
}

static_assert(sizeof(ComponentLuaProxy) <= kLuaProxySlotBytes);

void* ComponentLuaProxy::operator new(std::size_t size)
{
    return AllocateLuaProxy(size);
}

// A proxy is deleted through its base: the size is its own class's.
void ComponentLuaProxy::operator delete(void* memory, std::size_t size) noexcept
{
    FreeLuaProxy(memory, size);
}

ComponentLuaProxy::~ComponentLuaProxy()
{
    // A component taken over by a newer proxy keeps that one.
    if (mComponent != nullptr && mComponent->GetLuaProxy() == this)
        mComponent->SetLuaProxy(nullptr);
}

void ComponentLuaProxy::OnComponentDestroyed()
{
    mComponent = nullptr;
}

void ComponentLuaProxy::ReportStaleReference(lua_State* L) const
{
    ReportStaleLuaReference(L, mSimulation, "Component", mEntityGUID);
}
