#pragma once
// The game and simulation of the simulation's network tests: the game has the settings a test sets, and the
// simulation's entities can carry a Network component.

#include "lua_test_support.h"

#include "support/networked_simulation.h"

namespace luatest
{

using NetworkGame = zarntest::NetworkGameOf<TestGame>;
using NetworkedSimulation = zarntest::NetworkedSimulation;

} // namespace luatest
