/*
 * Forwards account events from the game's dispatcher to Lua. Joining an entity stores the
 * simulation and registers the listener; each event then becomes one script call.
 */
#include "game/components/account_manager_component.h"

#include "simlib/entity.h"
#include "simlib/simulation.h"
#include "simlib/simulation_game.h"

#include <lua.hpp>

void cAccountManagerComponent::OnAddedToEntity()
{
    mSimulation = GetEntity() != nullptr ? GetEntity()->GetSimulation() : nullptr;
    const cSimulationGame* game = mSimulation != nullptr ? mSimulation->GetSimulationGame() : nullptr;
    // Any missing link in the chain leaves the component unregistered, without an error.
    if (SystemEventDispatcher* dispatcher = game != nullptr ? game->GetSystemEventDispatcher() : nullptr)
        dispatcher->RegisterListener(this, SystemEvent_Account);
}

bool cAccountManagerComponent::OnSystemEvent(const SystemEvent& event)
{
    lua_State* L = mSimulation != nullptr ? mSimulation->GetLuaState() : nullptr;
    const auto* account = dynamic_cast<const AccountSystemEvent*>(&event);
    if (L == nullptr || account == nullptr)
        return true;
    // The push order is the handler's argument order, and the 3 below must match it. Passing the
    // length keeps zero bytes inside the text.
    lua_pushboolean(L, account->mSuccess ? 1 : 0);
    lua_pushinteger(L, account->mCode);
    lua_pushlstring(L, account->mText.data(), account->mText.size());
    mSimulation->CallEventHandler("OnAccountEvent", 3);
    return true;
}
