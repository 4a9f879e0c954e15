// Scripts and mods are untrusted: what they pass to the game's own bindings must never become undefined
// behaviour (the sanitizer build checks every step).

#include "game_test_support.h"

#include "support/lua_run.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

namespace gametest
{
namespace
{

class HostileScriptTest : public GameTest
{
protected:
    std::string Run(const std::string& code)
    {
        return zarntest::RunLua(mGame->GetSimulation()->GetLuaState(), code);
    }
};

// Every row of the game's classes called with numbers of every kind (NaN, the infinities, values past the
// int and integer ranges) and as many of them as a row may read. A number converted unchecked to an
// integer is undefined behaviour, which the sanitizer build stops at.
TEST_F(HostileScriptTest, EveryRowTakesNumbersOfAnySize)
{
    StartGame();
    const std::string counts = Run(R"lua(
        local skip = {Quit = true, Crash = true, ForceAbort = true, Reset = true, SetMemoryTracking = true,
            LaunchProfiler = true, OpenGameSaveFolder = true, OpenGameLogFolder = true, SetOnlineEnabled = true,
            SetSaveGameDirectory = true, MountSave = true, CreateFeedback = true, DebugPushJsonMessage = true}
        local sets = {{}, {0/0}, {1/0}, {-1/0}, {-2147483649}, {2147483648}, {math.mininteger}, {math.maxinteger},
            {1e308, -1e308}, {0/0, 0/0, 0/0, 0/0, 0/0, 0/0, 0/0, 0/0}, {2^63, -2^63, 1e300, -1e300, 2^31, -2^31},
            {-1, -1, -1, -1, -1, -1, -1, -1}}
        local function fuzz(object, class)
            local names = {}
            for name, row in pairs(class) do
                if type(row) == 'function' and not skip[name] then names[#names + 1] = name end
            end
            table.sort(names)
            for _, name in ipairs(names) do
                for _, args in ipairs(sets) do
                    pcall(class[name], object, table.unpack(args, 1, 8))
                end
            end
            return #names
        end
        local entity = TheSim:CreateEntity()
        local options = entity:AddGraphicsOptions()
        return fuzz(TheSim, Sim), fuzz(options, GraphicsOptions), fuzz(entity, Entity)
    )lua");
    // The rows reached, at least as many as the classes had when this was written less the skipped ones.
    int simRows = 0;
    int optionRows = 0;
    int entityRows = 0;
    ASSERT_EQ(std::sscanf(counts.c_str(), "%d|%d|%d", &simRows, &optionRows, &entityRows), 3) << counts;
    EXPECT_GE(simRows, 235);
    EXPECT_GE(optionRows, 24);
    EXPECT_GE(entityRows, 93);
    Run("TheSim:Profile(0) TheSim:SetTimeScale(1)");
    EXPECT_EQ(Run("return math.type(TheSim:GetTick())"), "float");
    EXPECT_TRUE(Frame());
}

} // namespace
} // namespace gametest
