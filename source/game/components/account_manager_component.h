#pragma once
// The AccountManager component: the one entity that carries it hands the account events of the game's
// dispatcher to the scripts' "OnAccountEvent" (success, code, text). Its Lua class acts on the game's
// account manager (account_manager_lua_proxy.h).

#include "simlib/component.h"
#include "zarn/system_event_dispatcher.h"

class cSimulation;

class cAccountManagerComponent final : public cComponent, public SystemEventListener
{
public:
    ZARN_COMPONENT_TYPE("AccountManager", 0x49B209A0u)

    // Listens for the account events from now on.
    void OnAddedToEntity() override;
    bool OnSystemEvent(const SystemEvent& event) override;

    cSimulation* GetSimulation() const { return mSimulation; }

private:
    cSimulation* mSimulation = nullptr;
};
