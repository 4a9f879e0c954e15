#pragma once
// The TwitchOptions component: the one entity that carries it hands the Twitch events of the game's
// dispatcher to the scripts ("OnTwitchMessageReceived", "OnTwitchLoginAttempt", "OnTwitchChatStatusUpdate").
// Its Lua class acts on the game's Twitch manager (twitch_options_lua_proxy.h).

#include "simlib/component.h"
#include "zarn/system_event_dispatcher.h"

class cSimulation;

class cTwitchOptionsComponent final : public cComponent, public SystemEventListener
{
public:
    static constexpr uint32_t ComponentID() { return 0x4EB52701u; }
    uint32_t GetComponentID() const override { return ComponentID(); }
    const char* GetTypeName() const override { return "Twitch"; }

    // Listens for the Twitch events from now on.
    void OnAddedToEntity() override;
    bool OnSystemEvent(const SystemEvent& event) override;

    cSimulation* GetSimulation() const { return mSimulation; }

private:
    cSimulation* mSimulation = nullptr;
};
