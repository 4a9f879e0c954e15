/*
 * Passes Twitch events from the game's dispatcher into Lua. OnAddedToEntity stores the simulation
 * and registers for three event types; OnSystemEvent then pushes an event's fields on that
 * simulation's Lua stack and calls the handler by name. Until the simulation is stored, events are
 * ignored.
 */
#include "game/components/twitch_options_component.h"

#include "simlib/entity.h"
#include "simlib/simulation.h"
#include "simlib/simulation_game.h"

#include <lua.hpp>

void cTwitchOptionsComponent::OnAddedToEntity()
{
    mSimulation = GetEntity() != nullptr ? GetEntity()->GetSimulation() : nullptr;
    // Each link may be missing, and a gap anywhere means that no listener is registered.
    const cSimulationGame* game = mSimulation != nullptr ? mSimulation->GetSimulationGame() : nullptr;
    SystemEventDispatcher* dispatcher = game != nullptr ? game->GetSystemEventDispatcher() : nullptr;
    if (dispatcher == nullptr)
        return;
    for (int32_t type : {SystemEvent_TwitchMessage, SystemEvent_TwitchLoginAttempt, SystemEvent_TwitchChatStatus})
        dispatcher->RegisterListener(this, type);
}

bool cTwitchOptionsComponent::OnSystemEvent(const SystemEvent& event)
{
    lua_State* L = mSimulation != nullptr ? mSimulation->GetLuaState() : nullptr;
    if (L == nullptr)
        return true;
    switch (event.mType)
    {
    // The cast guards against an event whose type number and class disagree: nothing is pushed and
    // no handler runs. The count given to CallEventHandler must equal the number of pushes, and
    // the push order is the handler's argument order.
    case SystemEvent_TwitchMessage:
        if (const auto* message = dynamic_cast<const TwitchMessageSystemEvent*>(&event))
        {
            // The explicit length keeps zero bytes inside the text, which a C string would cut
            // short.
            lua_pushlstring(L, message->mUser.data(), message->mUser.size());
            lua_pushlstring(L, message->mMessage.data(), message->mMessage.size());
            lua_pushinteger(L, lua_Integer(message->mNumber));
            mSimulation->CallEventHandler("OnTwitchMessageReceived", 3);
        }
        break;
    case SystemEvent_TwitchLoginAttempt:
        if (const auto* attempt = dynamic_cast<const TwitchLoginAttemptSystemEvent*>(&event))
        {
            lua_pushboolean(L, attempt->mSuccess ? 1 : 0);
            lua_pushinteger(L, attempt->mCode);
            mSimulation->CallEventHandler("OnTwitchLoginAttempt", 2);
        }
        break;
    case SystemEvent_TwitchChatStatus:
        if (const auto* status = dynamic_cast<const TwitchChatStatusSystemEvent*>(&event))
        {
            lua_pushinteger(L, status->mStatus);
            mSimulation->CallEventHandler("OnTwitchChatStatusUpdate", 1);
        }
        break;
    default:
        break;
    }
    return true;
}
