#pragma once
// What the network manager asks of the client of one network game, beyond the operations the entity layer and
// the events use: the frame's step with its events, leaving, the error the game ended with, and the settings it
// hands on. The peer-to-peer client is the game's implementation; tests put a recorder in its place.

#include "zarn_net/common/net_event.h"
#include "zarn_net/network_client.h"

#include <cstdint>
#include <vector>

class NetClock;
struct BadConnectionSimulatorSettings;

class NetworkGameClient : public NetworkClient
{
public:
    // The frame's events, in the order they are to be handed on; out is emptied first.
    virtual void Update(std::vector<NetEvent>& out) = 0;
    virtual void LeaveGame() = 0;
    // The first error of the client's life; 0 when none.
    virtual int32_t GetLastError() const = 0;
    virtual uint32_t GetGameType() const = 0;
    virtual bool IsLobbyOffline() const = 0;
    virtual void SetBadConnectionSimulatorSettings(const BadConnectionSimulatorSettings& settings) = 0;
    virtual void SetLobbyProgression(int32_t progression) = 0;
    // The clock the client runs on; the farewell after leaving is timed on it.
    virtual const NetClock& GetClock() const = 0;
};
