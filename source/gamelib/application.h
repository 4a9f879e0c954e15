#pragma once
// The frame entry point that the update callback drives. It owns what every frame does around the game's own
// update: the memory report, a requested restart, whether this frame's render draws anything, and keeping
// the machine awake.

#include <cstdint>

enum GameUpdateResult : int32_t
{
    GameUpdate_Continue = 0,
    GameUpdate_Restart = 1,
    GameUpdate_Quit = 2,
};

class cApplication
{
public:
    static constexpr float kPowerSaveInterval = 180.0f;

    virtual ~cApplication() = default;
    cApplication(const cApplication&) = delete;
    cApplication& operator=(const cApplication&) = delete;

    // One frame of logic; dt is already clamped by the caller. False asks the main loop to quit.
    bool Update(float dt);

    // True once a frame ended the program because something failed (an abort, a failed simulation frame, a
    // failed restart) rather than because the player quit; the process exit code reports it.
    bool QuitOnFailure() const { return mQuitOnFailure; }
    bool IsRenderSkipped() const { return mSkipRender; }
    float GetPowerSaveTimer() const { return mPowerSaveTimer; }

protected:
    cApplication() = default;

    // The game's own update: a GameUpdateResult.
    virtual int32_t UpdateGame(float dt) = 0;
    // Replaces the simulation and the scene roots and starts playing again; false when the new game did not
    // start (the failure is already reported).
    virtual bool RestartGame() = 0;
    // The simulation is resetting itself: the next render draws nothing.
    virtual bool IsSimulationResetting() const = 0;

    // Marks the coming quit as a failure.
    void SetQuitOnFailure() { mQuitOnFailure = true; }

    bool mSkipRender = false;
    float mPowerSaveTimer = kPowerSaveInterval;

private:
    bool mQuitOnFailure = false;
};
