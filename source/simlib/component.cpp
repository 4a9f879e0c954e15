/*
 * Gives the component hooks empty defaults, so a concrete class overrides just those it needs. The
 * one piece of state handled here is the link to the Lua proxy, which is told once that the
 * component is gone, either by DetachLuaProxy or by the destructor.
 */
#include "simlib/component.h"

#include "simlib/component_lua_proxy.h"
#include "simlib/entity.h"
#include "simlib/sim_log.h"
#include "util/logger.h"

cComponent::~cComponent()
{
    if (mLuaProxy != nullptr)
        mLuaProxy->OnComponentDestroyed();
}

void cComponent::WallUpdate(float) {}
void cComponent::Update(float) {}
void cComponent::PausedUpdate(float) {}
void cComponent::PostUpdate() {}
void cComponent::DebugPauseUpdate(float) {}
void cComponent::GetDebugString(StringBuilder&) {}
void cComponent::DrawDebug(GraphRenderer*, GraphRenderer*) {}
void cComponent::OnSleep() {}
void cComponent::OnWake() {}
void cComponent::OnParentChanged(cEntity*) {}
cNetworkedComponent* cComponent::GetNetworkedComponent()
{
    return nullptr;
}
void cComponent::OnPreReloadAssets() {}
void cComponent::OnPostReloadAssets() {}
void cComponent::OnBecameLocal(bool) {}
void cComponent::OnBecameRemote() {}
void cComponent::OnPermanentFlagsChanged(uint8_t, uint8_t) {}
void cComponent::OnAddedToEntity() {}

void cComponent::DetachLuaProxy()
{
    if (mLuaProxy == nullptr)
        return;
    mLuaProxy->OnComponentDestroyed();
    // Cleared so that the destructor does not tell the proxy a second time.
    mLuaProxy = nullptr;
}

void cComponent::LogDeserializeError(const char* what) const
{
    // An unattached component can still log: it shows an empty prefab name and the INVALID id.
    const char* prefab = mEntity != nullptr ? mEntity->GetPrefabName().c_str() : "";
    const uint32_t guid = mEntity != nullptr ? mEntity->GetGUID() : cEntity::INVALID;
    SimLog(LogLevel_Error, LogChannel_Replication, "[%s] Error deserializing %s for entity %s[%u]", GetTypeName(), what,
           prefab, guid);
}
