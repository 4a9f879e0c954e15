#pragma once
// The game's simulation alone, without the game object: a data folder whose main script holds the entry
// points every tick calls (doing nothing) and the test's own lines, and a DKHSim over it for the game the
// test hands in.

#include "gamelib/dkh_sim.h"
#include "simlib/tests/lua_test_support.h"

#include <memory>
#include <string>

namespace gametest
{

// "Ents" and the entry points a tick and a script error call; "ticks" counts the simulation's updates.
inline const char* kSimEntryPoints = R"lua(
Ents = {}
ticks = 0
Updaters = { WallUpdate = function() end, Update = function() ticks = ticks + 1 end }
function PostUpdate() end
function PostPhysicsWallUpdate() end
function CameraUpdate() end
function StackTraceToLog() end
function DisplayError(text) end
function Start() end
)lua";

inline std::string SimMainScript(const std::string& extra)
{
    return std::string(kSimEntryPoints) + extra;
}

class SimTest : public luatest::DataFolderTest
{
protected:
    void TearDown() override
    {
        mSimulation.reset();
        cSimulation::ClearLuaError();
        DataFolderTest::TearDown();
    }

    void WriteMain(const std::string& extra) { mData.Write("scripts/main.lua", SimMainScript(extra)); }
    // Writes the main script and resets a new simulation over the game (null: none).
    bool StartSimulation(cSimulationGame* game, const std::string& extra)
    {
        WriteMain(extra);
        mSimulation = std::make_unique<DKHSim>(game);
        return mSimulation->Reset();
    }
    std::string Run(const std::string& code) { return luatest::Run(mSimulation->GetLuaState(), code); }

    std::unique_ptr<DKHSim> mSimulation;
};

} // namespace gametest
