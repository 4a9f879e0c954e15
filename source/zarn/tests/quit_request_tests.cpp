// What ends the main loop: an accepted quit request from SDL (the window closed), the game, or a terminate
// signal.

#include "support/engine_fixture.h"
#include "game_hooks.h"

#include "zarn/event_pump.h"
#include "zarn/game_callbacks.h"
#include "zarn/quit_request.h"

#include <SDL.h>

#include <csignal>
#include <cstdlib>

namespace
{
// The game's answers, as this test wants them.
bool& sGameAllowsQuit = hooktest::Hooks().allowQuit;
int& sQuitQuestions = hooktest::Hooks().quitQuestions;
} // namespace

namespace
{

class QuitRequestTest : public EngineTest
{
protected:
    void SetUp() override
    {
        EngineTest::SetUp();
        setenv("SDL_VIDEODRIVER", "dummy", 1);
        ASSERT_EQ(SDL_Init(SDL_INIT_VIDEO | SDL_INIT_EVENTS), 0) << SDL_GetError();
        zarninternal::ResetQuitRequest();
        sQuitQuestions = 0;
    }

    void TearDown() override
    {
        SDL_Quit();
        zarninternal::ResetQuitRequest();
        EngineTest::TearDown();
    }

    static void PushQuit()
    {
        SDL_Event event{};
        event.type = SDL_QUIT;
        SDL_PushEvent(&event);
    }
};

TEST_F(QuitRequestTest, AQuitTheGameRefusesKeepsTheLoopRunning)
{
    sGameAllowsQuit = false;
    PushQuit();
    PumpEvents();
    EXPECT_EQ(sQuitQuestions, 1);
    EXPECT_FALSE(zarninternal::IsQuitRequested());

    sGameAllowsQuit = true;
    PushQuit();
    PumpEvents();
    EXPECT_EQ(sQuitQuestions, 2);
    EXPECT_TRUE(zarninternal::IsQuitRequested());
}

TEST_F(QuitRequestTest, TerminateAndInterruptSignalsEndTheLoopInsteadOfTheProcess)
{
    struct sigaction previousTerm = {};
    struct sigaction previousInt = {};
    sigaction(SIGTERM, nullptr, &previousTerm);
    sigaction(SIGINT, nullptr, &previousInt);
    zarninternal::InstallQuitSignalHandlers();
    for (int signal : {SIGTERM, SIGINT})
    {
        zarninternal::ResetQuitRequest();
        std::raise(signal);
        EXPECT_TRUE(zarninternal::IsQuitRequested()) << "signal " << signal;
    }
    // The game is not asked: the system wants the process to end.
    EXPECT_EQ(sQuitQuestions, 0);
    sigaction(SIGTERM, &previousTerm, nullptr);
    sigaction(SIGINT, &previousInt, nullptr);
}

} // namespace
