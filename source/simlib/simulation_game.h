#pragma once
// What the simulation reads of the game object that owns and drives it. The game object implements it; a
// test or tool drives a simulation on its own through a small implementation. The defaults are those of a
// freshly started game: running, 60 frames a second, global initialisation pending, no gamepads, no
// renderer, online features on, unmodified data.

#include <cstdint>
#include <map>
#include <string>

class cSimulationGame
{
public:
    virtual ~cSimulationGame() = default;

    // The game state: 0 running, 1 debug-paused, 2 read as paused, 3 constructed.
    virtual uint32_t GetState() const { return 0; }
    // Seconds of one frame of the frame limiter: 1/60, or 1/30 in netbook mode.
    virtual float GetFrameInterval() const { return 1.0f / 60.0f; }
    // True until the first successful start of a simulation; published as "RUN_GLOBAL_INIT".
    virtual bool GetRunGlobalInit() const { return true; }
    // Names of the connected gamepads by id.
    virtual const std::map<int32_t, std::string>& GetGamepadNames() const
    {
        static const std::map<int32_t, std::string> sNone;
        return sNone;
    }
    // The render size, when there is a renderer.
    virtual bool GetRenderSize(int32_t& width, int32_t& height) const
    {
        width = 0;
        height = 0;
        return false;
    }

    // Diagnostics the simulation logs when it starts and when it goes.
    virtual void LogAllocationSummary() {}
    virtual void LogGpuMemoryStatistics(const char* label) { (void)label; }

    // Crash reports of script errors.
    virtual bool GetOnlineEnabled() const { return true; }
    virtual bool IsGameDataModified() const { return false; }
    virtual void PackLuaCrashReport(const char* displayText, const char* logText)
    {
        (void)displayText;
        (void)logText;
    }
};
