#pragma once
// What the simulation reads of the game object that owns and drives it. The game object implements it; a
// test or tool drives a simulation on its own through a small implementation. The defaults are those of a
// freshly started game: running, 60 frames a second, global initialisation pending, no gamepads, no
// renderer, online features on, unmodified data.

#include <cstdint>
#include <map>
#include <string>
#include <vector>

class GraphRenderer;
class cNetworkManager;
class cSimulation;
class cSoundSystem;
class DuskHollowGameService;
class DuskHollowSystemService;
class IPrefabOwner;
class MureOnline;
class PerfStats;
struct FeedbackRequest;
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
    // The services the game's simulation binds and hands to the scripts, and the network manager of network
    // games; null without them.
    virtual DuskHollowSystemService* GetSystemService() const { return nullptr; }
    virtual DuskHollowGameService* GetGameService() const { return nullptr; }
    virtual cSoundSystem* GetSoundSystem() const { return nullptr; }
    virtual cNetworkManager* GetNetworkManager() const { return nullptr; }
    // The game's simulation, which the network game hands its events to; null without one.
    virtual cSimulation* GetSimulation() const { return nullptr; }
    // Where the simulation listens for system events; null without one.
    virtual SystemEventDispatcher* GetSystemEventDispatcher() const { return nullptr; }
    // Where the simulation listens for game events (type 0, an integer payload); null without one.
    virtual SystemEventDispatcher* GetGameEventDispatcher() const { return nullptr; }

    // The debug overlay: whether the game draws its debug information, the font sizes of the debug, performance
    // and network texts, the view size of the window manager (false without one), the debug graph renderer of a
    // render-stage slot (null without a renderer) and the network manager's statistics text.
    virtual bool IsDebugDrawEnabled() const { return false; }
    virtual void GetDebugRenderConfig(float& mainSize, float& perfSize, float& netSize) const
    {
        mainSize = perfSize = netSize = 24.0f;
    }
    virtual bool GetViewSize(float& width, float& height) const
    {
        width = height = 0.0f;
        return false;
    }
    virtual GraphRenderer* GetGraphRenderer(int32_t slot) const
    {
        (void)slot;
        return nullptr;
    }
    virtual std::string GetNetworkStatsText() const { return std::string(); }

    // Reloads, in the game's fixed order, the effects, textures, atlases, animations and fonts whose files
    // changed; a game without them has nothing to reload.
    virtual void HotReloadAssets() {}

    // Diagnostics the simulation logs when it starts and when it goes.
    virtual void LogAllocationSummary() {}
    virtual void LogGpuMemoryStatistics(const char* label) { (void)label; }

    // Crash reports of script errors.
    virtual bool GetOnlineEnabled() const { return true; }
    virtual bool IsGameDataModified() const { return false; }
    // The sizes of the script archive (high 32 bits) and of the data archive (low 32 bits), which peers of one
    // game must share.
    virtual uint64_t GetGameDataSizes() const { return 0; }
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
    // The recorder the game's own streams go to; null without one.
    virtual PerfStats* GetPerfStats() const { return nullptr; }
    // The account's user id: the online one inside a network game, else the offline one; empty without an
    // account.
    virtual std::string GetAccountUserID() const { return std::string(); }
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
    // Platform and online services that the scripts reach through TheSim.
    virtual bool HasWindowFocus() const { return true; }
    virtual bool IsNetbookMode() const { return false; }
    virtual void SetNetbookMode(bool on) { (void)on; }
    // Keeps the netbook choice in the settings.
    virtual void SaveNetbookModeSetting() {}
    virtual void SetOnlineEnabled(bool enabled) { (void)enabled; }
    // A network game is running (a peer-to-peer client exists).
    virtual bool IsInNetworkGame() const { return false; }
    // The online-services client; null without one.
    virtual MureOnline* GetMureOnline() const { return nullptr; }
    // A player's problem report: the path of the archive that was sent, "" when none was made.
    virtual std::string CreateFeedback(const FeedbackRequest& request)
    {
        (void)request;
        return std::string();
    }
    // Forgets what a report was being prepared with (the last capture, the profiler and statistics files).
    virtual void CancelFeedback() {}

    // Rendering, camera and assets that the scripts reach through TheSim. Without a game there is nothing to
    // draw with: nothing is loaded, lookups find nothing (-1 handles), and setters are ignored. (The debug
    // overlay's flag and font sizes are read through the block above.)
    virtual bool ToggleDebugCamera() { return false; }
    // One channel (0 red .. 3 alpha) of one stop of the sky gradient, then the number of stops in use.
    virtual void SetSkyGradientStop(int32_t stop, int32_t channel, float value)
    {
        (void)stop;
        (void)channel;
        (void)value;
    }
    virtual void SetSkyGradient(int32_t count) { (void)count; }
    virtual void SetLightmapExpansion(float expansion) { (void)expansion; }
    virtual void SetRenderLayerVisible(int32_t layer, bool visible)
    {
        (void)layer;
        (void)visible;
    }
    virtual bool GetRenderLayerVisible(int32_t layer) const
    {
        (void)layer;
        return false;
    }
    // The renderer's window inset, in its own order of the four values.
    virtual void GetWindowInset(int32_t inset[4]) const { inset[0] = inset[1] = inset[2] = inset[3] = 0; }
    // The frame-rate lock (vertical sync) the scripts asked for.
    virtual void SetLockFPS(bool locked) { (void)locked; }
    virtual void SetDebugDrawEnabled(bool enabled) { (void)enabled; }
    virtual void SetDebugRenderConfig(float mainSize, float perfSize, float netSize)
    {
        (void)mainSize;
        (void)perfSize;
        (void)netSize;
    }
    virtual void ToggleBGFXStatsDisplay() {}
    // The renderer's texture and effect handles by name; -1 when the name is not loaded.
    virtual int32_t FindTextureHandle(const char* name)
    {
        (void)name;
        return -1;
    }
    // False (and 0 x 0) for a name that is not loaded.
    virtual bool GetTextureSize(const char* name, uint32_t& width, uint32_t& height)
    {
        (void)name;
        width = height = 0;
        return false;
    }
    // The texture report to the named file, or to standard output for null.
    virtual void PrintTextureInfo(const char* file) { (void)file; }
    virtual void PrintLoadedTextureInfo() {}
    virtual int32_t FindEffectHandle(const char* name)
    {
        (void)name;
        return -1;
    }
    virtual void SetRenderPassDefaultEffect(int32_t pass, int32_t effect)
    {
        (void)pass;
        (void)effect;
    }
    // Fonts by alias name hash. LoadFont is true when the alias names a loaded font afterwards.
    virtual bool LoadFont(const char* file, uint32_t aliasHash, float a, float b, float c, bool flag)
    {
        (void)file;
        (void)aliasHash;
        (void)a;
        (void)b;
        (void)c;
        (void)flag;
        return false;
    }
    virtual void UnloadFont(uint32_t aliasHash) { (void)aliasHash; }
    virtual void AddFontFallback(uint32_t aliasHash, uint32_t fallbackHash)
    {
        (void)aliasHash;
        (void)fallbackHash;
    }
    virtual void AdjustFontAdvance(uint32_t aliasHash, float advance)
    {
        (void)aliasHash;
        (void)advance;
    }
    // Atlases: a load by name, the region names of an atlas, and a region's texture rectangle by hashes.
    virtual int32_t LoadAtlas(const char* name)
    {
        (void)name;
        return -1;
    }
    virtual void GetAtlasRegions(const char* atlas, std::vector<std::string>& regions)
    {
        (void)atlas;
        (void)regions;
    }
    virtual bool GetAtlasRegionUVs(uint32_t atlasHash, uint32_t regionHash, float uvs[4])
    {
        (void)atlasHash;
        (void)regionHash;
        (void)uvs;
        return false;
    }
    virtual bool AtlasContains(uint32_t atlasHash, uint32_t regionHash)
    {
        (void)atlasHash;
        (void)regionHash;
        return false;
    }
    // Animation events registered by bank file path and animation name, attached to loaded animations.
    virtual void RegisterAnimationEvent(const char* bank, const char* anim, int32_t frame, const char* event)
    {
        (void)bank;
        (void)anim;
        (void)frame;
        (void)event;
    }
    virtual void ClearRegisteredAnimEvents() {}
    virtual void ApplyRegisteredAnimEvents() {}
};
