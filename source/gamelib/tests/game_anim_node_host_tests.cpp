// What the game's animation nodes read of the game's scene look: the values as they stand at each question, and
// the look's defaults for a host without a game.

#include "game_test_support.h"

#include "gamelib/game_anim_node_host.h"
#include "simlib/scene_look.h"
#include "simlib/simulation.h"

#include <gtest/gtest.h>

#include <vector>

namespace gametest
{
namespace
{

// The shadow and rim values a host gives, in one list.
std::vector<float> HostLook(GameAnimNodeHost& host)
{
    // Zeroed first, so that a value the host left unwritten would show up as 0 in the list and not
    // as stray memory.
    float squish[4] = {};
    float skew[4] = {};
    float blend[4] = {};
    host.GetShadowValues(squish, skew, blend);
    uint32_t rimColor = 0;
    float rimPosition[3] = {};
    bool rimEnabled = false;
    host.GetRimLight(rimColor, rimPosition, rimEnabled);
    std::vector<float> values(squish, squish + 4);
    values.insert(values.end(), skew, skew + 4);
    values.insert(values.end(), blend, blend + 4);
    values.insert(values.end(), rimPosition, rimPosition + 3);
    // A float holds whole numbers exactly only up to 2^24, so a packed 32-bit colour pushed in one
    // piece could be rounded and two different colours compare equal. Halves of at most 65535
    // survive unchanged.
    values.push_back(float(rimColor & 0xFFFFu));
    values.push_back(float(rimColor >> 16));
    return values;
}

// Lists the same 17 values as HostLook in the same order, as the vectors are compared by position.
// The ground shadow strength comes ahead of the three blends because the host hands it out as the
// first of its four blend values.
std::vector<float> LookValues(const SceneLook& look)
{
    const uint32_t rim = PackColorBytes(look.rimLightColor);
    return {look.shadowSquish.x,     look.shadowSquish.y,     look.shadowSquish.z,    look.shadowSquish.w,
            look.shadowSkew.x,       look.shadowSkew.y,       look.shadowSkew.z,      look.shadowSkew.w,
            look.groundShadowStrength, look.shadowBlends.x,   look.shadowBlends.y,    look.shadowBlends.z,
            look.rimLightPosition.x, look.rimLightPosition.y, look.rimLightPosition.z, float(rim & 0xFFFFu),
            float(rim >> 16)};
}

TEST_F(GameTest, TheAnimationHostReadsTheSceneLookAsItStands)
{
    GameAnimNodeHost none(nullptr);
    EXPECT_EQ(HostLook(none), LookValues(SceneLook())) << "no game: the look's defaults";

    StartGame();
    ASSERT_NE(mGame->GetSimulation(), nullptr);
    SceneLook& look = mGame->GetSimulation()->GetSceneLook();
    // Built once, before the changes, so a host that copied the look at construction would fail
    // from the second step on.
    GameAnimNodeHost host(mGame.get());
    const struct
    {
        const char* name;
        void (*change)(SceneLook&);
    } steps[] = {
        {"as the game starts", [](SceneLook&) {}},
        {"shadows changed",
         [](SceneLook& l)
         {
             l.shadowSquish = {-4.0f, 6.0f, 0.5f, 0.25f};
             l.shadowSkew = {-50.0f, 75.0f, 0.125f, 0.75f};
             l.groundShadowStrength = 3.5f;
             l.shadowBlends = {0.1f, 0.2f, 0.3f};
         }},
        {"the rim light changed",
         [](SceneLook& l)
         {
             l.rimLightColor = {10, 20, 30, 40};
             l.rimLightPosition = {1.0f, -2.0f, 3.0f};
         }},
    };
    for (const auto& step : steps)
    {
        SCOPED_TRACE(step.name);
        // The changes add up: the rim step runs with the shadow values of the step before still in
        // place. The reference writes straight into the running simulation's look.
        step.change(look);
        EXPECT_EQ(HostLook(host), LookValues(look));
    }
}

} // namespace
} // namespace gametest
