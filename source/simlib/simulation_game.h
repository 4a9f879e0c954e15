#pragma once
// What the simulation reads of the game object that owns and drives it. The game object implements it; a
// test or tool drives a simulation on its own through a small implementation. The defaults are those of a
// freshly started game: running, 60 frames a second, global initialisation pending, no gamepads, no
// renderer, online features on, unmodified data.

#include <cstdint>
#include <map>
#include <string>

class IPrefabOwner;
class SystemEventDispatcher;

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

    // The prefab registry the scripts register with and load from; none by default.
    virtual IPrefabOwner* GetPrefabOwner() { return nullptr; }

    // The window's size and the view's inside it (mouse positions are offset by half the difference); false
    // when there is no window, so positions pass unchanged.
    virtual bool GetWindowAndViewSize(int32_t& windowWidth, int32_t& windowHeight, int32_t& viewWidth,
                                      int32_t& viewHeight) const
    {
        windowWidth = windowHeight = viewWidth = viewHeight = 0;
        return false;
    }
    // The engine's text input (the input-method window) on or off.
    virtual void SetTextInputActive(bool active) { (void)active; }
    // Debug pause on or off; immediate applies it now rather than at the next frame.
    virtual void SetDebugPause(bool paused, bool immediate)
    {
        (void)paused;
        (void)immediate;
    }
    // The debug camera replaces the game camera while on.
    virtual bool IsDebugCameraEnabled() const { return false; }
    // A new simulation at the end of this frame.
    virtual void RequestReset() {}
    // Where the simulation listens for system events; null without one.
    virtual SystemEventDispatcher* GetSystemEventDispatcher() const { return nullptr; }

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

    // Save location and game control that the scripts ask for through TheSim; a game without them ignores
    // the requests.
    virtual void MountSave(const char* zipPath) { (void)zipPath; }
    virtual void SetSaveGameDirectory(const char* folder) { (void)folder; }
    virtual void SetDebugPause(bool paused) { (void)paused; }
    virtual void SetGameplayPause(bool paused) { (void)paused; }
    virtual void SetInstanceParameters(const char* text) { (void)text; }
    // Performance display of the game.
    virtual void TogglePerfGraph() {}
    virtual float GetFPS() const { return 0.0f; }
    virtual bool SavePerfStats() { return false; }
    // Window and controller services that the scripts reach through TheSim; the game forwards them to the
    // engine's video-mode and controller layers.
    virtual void SetGamepadRumble(int32_t gamepad, float high, float low)
    {
        (void)gamepad;
        (void)high;
        (void)low;
    }
    virtual void SetMouseConstrainMode(int32_t mode) { (void)mode; }
    // The controller family ("xbox", "ps4", ...) or the device's name; "" when there is no such gamepad.
    virtual std::string GetGamepadAppearance(int32_t gamepad) const
    {
        (void)gamepad;
        return std::string();
    }
    virtual int32_t GetMaxYResolution() const { return 0; }
    virtual void SetMaxYResolution(int32_t pixels) { (void)pixels; }
    virtual bool ShouldShowMaxYOption() const { return false; }
    // Screenshots: a capture of the next frame at a JPEG quality of 10..100, and the last capture written to a
    // virtual path.
    virtual void RequestScreenshot(int32_t quality) { (void)quality; }
    virtual bool SaveLastScreenshotAsFile(const char* path)
    {
        (void)path;
        return false;
    }
};
