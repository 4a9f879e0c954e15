#pragma once
// The one game object. The init callback constructs it (as cDuskHollowGame, gamelib/dusk_hollow_game.h),
// calls Initialize and StartPlaying and keeps it in gGame; the update callback drives one frame a main-loop
// iteration:
//
//     gGame->ProcessInput(dt);
//     if (!gGame->cApplication::Update(dt))   // the frame entry point, not cGame::Update
//         RequestQuit();
//     else
//         gGame->Render(dt);
//
// and the shutdown callback deletes it and clears gGame. After the loop ended, QuitOnFailure() tells a
// failure (an abort, a failed simulation frame, a failed restart) from the player quitting.
//
// It owns the managers it creates, the scene roots and the simulation. Main thread only.

#include "game/render/scene_graph_node.h"
#include "game/render/stencil_write_mode.h"
#include "gamelib/application.h"
#include "mureonline/mure_online.h"
#include "simlib/simulation_game.h"
#include "systemlib/resource_manager.h"
#include "systemlib/simple_ini.h"
#include "systemlib/sound_project_manager.h"
#include "zarn/engine_ids.h"
#include "zarn/input_event.h"
#include "zarn/system_event_dispatcher.h"
#include "zarn_sys/stream.h"

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

class AnimManager;
class AtlasManager;
class cGamePrefabRegistry;
class cRenderPipeline;
class cSimulation;
class cSoundSystem;
class DistributionPlatform;
class DuskHollowGameService;
class DuskHollowSystemService;
class FileManager;
class GameRenderer;
class LightBuffer;
class ModelManager;
class PartitionedSceneGraphNode;
class PerfGraph;
class PerfIndicator;
class PerfStats;
class PerfStatStream;
class PersistentStorage;
class PostProcessor;
class Reatlasser;
class SceneGraphNode;
class WallStencilBuffer;
class WindowManager;
namespace FMOD
{
namespace Studio
{
class Bank;
}
} // namespace FMOD

using SoundProjectManager = SoundProjectManagerT<cSoundSystem>;

enum GameState : uint32_t
{
    GameState_Running = 0,
    GameState_DebugPaused = 1,
    // Never stored; readers treat it as paused.
    GameState_Paused = 2,
    GameState_Constructed = 3,
};


class cGame : public cApplication, public SystemEventListener, public cSimulationGame
{
public:
    static constexpr int32_t kRenderLayerCount = 9;
    static constexpr int32_t kSkyGradientStops = 16;
    static constexpr float kMinDebugFontSize = 12.0f;
    static constexpr const char* kDataZipPath = "../data.zip";
    static constexpr const char* kDataScriptsZipPath = "../data_scripts.zip";
    static constexpr int32_t kPerfIndicatorCount = 15;
    static constexpr int32_t kPerfGraphCount = 4;
    static constexpr size_t kPerfTextSize = 256;
    static constexpr float kFirstLoginRetryDelay = 5.0f;
    static constexpr float kMaxLoginRetryDelay = 120.0f;

    // Creates the managers in their fixed order; never fails (a failed step leaves its member null).
    cGame(int argc, char** argv);
    ~cGame() override;

    // False when start-up failed; the first argument is not used.
    bool Initialize(int32_t unused, int32_t width, int32_t height);
    // Creates the scene roots and the simulation and resets it; false when the reset failed.
    bool StartPlaying();

    // Hands the queued input to the developer windows and then to the simulation.
    void ProcessInput(float dt);
    void QueueInputEvent(const InputEvent& event);
    // An input event the developer windows left, for the scripts.
    void RouteInputToSimulation(const InputEvent& event);
    void Render(float dt);
    // True when nothing objects to quitting at once; otherwise the scripts were asked and decide.
    bool RequestShutdown();
    void OnFocusGained();
    void OnFocusLost();
    bool OnSystemEvent(const SystemEvent& event) override;

    virtual void PrintMessage(const char* text);
    // Once a frame while the game is not paused.
    virtual void UpdateGameSpecific() {}

    // The restart happens at the next frame.
    void RequestReset() override;
    void SetDebugPause(bool paused, bool immediate) override;
    void SetGameplayPause(bool paused) override;
    // Every item of every pass asks it, and most leave it as it was: that answer takes no call.
    void SetStencilState(uint8_t ref, int32_t writeMode, bool test)
    {
        if (ref != mStencilRef || writeMode != mStencilWriteMode || test != mStencilTest)
            ChangeStencilState(ref, writeMode, test);
    }
    void GetStencilState(uint8_t& ref, int32_t& writeMode, bool& test) const;

    void SetDebugRenderConfig(float mainSize, float perfSize, float netSize) override;
    void GetDebugRenderConfig(float& mainSize, float& perfSize, float& netSize) const override;
    bool ToggleDebugCamera() override;
    void SetInstanceParameters(const char* text) override;
    // Stops 0 .. count-1 of the sky gradient are written by the caller.
    void SetSkyGradient(int32_t count) override;
    void SetLightmapExpansion(float expansion) override;
    void SetRenderLayerVisible(int32_t layer, bool visible) override;
    bool GetRenderLayerVisible(int32_t layer) const override;
    // What the scripts set and load for drawing (game_render_services.cpp); the renderer's and the
    // managers' operations, or nothing while one of them is missing.
    void SetSkyGradientStop(int32_t stop, int32_t channel, float value) override;
    void GetWindowInset(int32_t inset[4]) const override;
    void SetLockFPS(bool locked) override { mLockFPS = locked; }
    bool GetLockFPS() const { return mLockFPS; }
    void SetDebugDrawEnabled(bool enabled) override { mDebugDraw = enabled; }
    void ToggleBGFXStatsDisplay() override;
    int32_t FindTextureHandle(const char* name) override;
    bool GetTextureSize(const char* name, uint32_t& width, uint32_t& height) override;
    void PrintTextureInfo(const char* file) override;
    void PrintLoadedTextureInfo() override;
    int32_t FindEffectHandle(const char* name) override;
    void SetRenderPassDefaultEffect(int32_t pass, int32_t effect) override;
    bool LoadFont(const char* file, uint32_t aliasHash, float a, float b, float c, bool flag) override;
    void UnloadFont(uint32_t aliasHash) override;
    void AddFontFallback(uint32_t aliasHash, uint32_t fallbackHash) override;
    void AdjustFontAdvance(uint32_t aliasHash, float advance) override;
    int32_t LoadAtlas(const char* name) override;
    void GetAtlasRegions(const char* atlas, std::vector<std::string>& regions) override;
    bool GetAtlasRegionUVs(uint32_t atlasHash, uint32_t regionHash, float uvs[4]) override;
    bool AtlasContains(uint32_t atlasHash, uint32_t regionHash) override;
    void RegisterAnimationEvent(const char* bank, const char* anim, int32_t frame, const char* event) override;
    void ClearRegisteredAnimEvents() override;
    void ApplyRegisteredAnimEvents() override;
    // The scripts archive's size in the high 32 bits, the low 32 bits of the data archive's in the low ones.
    uint64_t GetGameDataSizes() const override;

    // The render buffers and the primary render target; false when one cannot be made.
    bool CreateRenderBuffers();
    bool CreatePrimaryRenderTarget();
    void ReleaseRenderBuffers();
    // The world is drawn into the second colour buffer even while nothing reads it, as it is while the bloom
    // reads it: for comparing the pictures of the two.
    void SetSecondaryBufferAlwaysDrawn(bool drawn) { mSecondaryAlwaysDrawn = drawn; }
    // Makes "PrimaryRT" again when what reads its second colour buffer changed (grading or bloom turned on or
    // off); false when the target cannot be made.
    bool FollowSecondaryBufferReaders();
    bool NeedsNoSecondaryBuffer() const;
    // The frame's drawing, between the renderer's begin and end (game_frame_render.cpp).
    void DrawCacheRender(float dt);
    // The world's part of the frame: the light pass, the frame's constants and camera, the scene passes and
    // post-processing into the back buffer.
    void CacheWorldRender();
    // The world scene graph collected once, sorted by key and drawn once a pass of the pipeline.
    void RenderScenePasses(const zarn::Matrix4& projection, const zarn::Matrix4& view, float viewportWidth,
                           float viewportHeight, SceneGraphNode* root);
    // The interface scene graph, drawn in collection order with its scissors and stencils.
    void CacheOrthoSceneGraph(const zarn::Matrix4& projection, const zarn::Matrix4& view, float viewportWidth,
                              float viewportHeight, SceneGraphNode* root);
    // Rebuilds "mGradientVB" from the pending keys, if any.
    void UpdateSkyGradient();
    // One corner of the sky gradient: clip-space position and colour (bytes R, G, B, A in memory).
    struct SkyGradientVertex
    {
        float x, y, z;
        uint32_t colour;
    };
    // The strip of count keys {position, red, green, blue}: 2 count + 4 corners from the top of the screen
    // to the bottom, each channel held to 0..1 before it becomes a byte.
    static std::vector<SkyGradientVertex> MakeSkyGradientVertices(const float keys[][4], int32_t count);
    ResourceHandle GetGradientVertexBuffer() const { return mGradientVB; }
    // The colour the "Normal" pass clears the scene to (bytes R, G, B, A in memory).
    void SetClearColour(uint32_t rgba) { mClearColour = rgba; }

    // True while a frame is being drawn.
    static bool IsRenderInProgress() { return sRenderInProgress; }

    void SetVersionLine(const std::string& line) { mVersionLine = line; }
    const std::string& GetVersionLine() const { return mVersionLine; }

    // What the simulation reads of its game.
    uint32_t GetState() const override { return mState; }
    float GetFrameInterval() const override { return mFrameInterval; }
    bool GetRunGlobalInit() const override { return mRunGlobalInit; }
    const std::map<int32_t, std::string>& GetGamepadNames() const override { return mGamepadNames; }
    bool GetRenderSize(int32_t& width, int32_t& height) const override;
    bool GetWindowAndViewSize(int32_t& windowWidth, int32_t& windowHeight, int32_t& viewWidth,
                              int32_t& viewHeight) const override;
    void SetTextInputActive(bool active) override;
    bool GetOnlineEnabled() const override { return mOnlineEnabled; }
    bool IsGameDataModified() const override { return false; }
    // "AllocInfo [SimStart]" when a simulation is made, "GPU mem stats (sim)" when it goes.
    void LogAllocationSummary() override;
    void LogGpuMemoryStatistics(const char* label) override;
    // The prefab registry (game_prefabs.cpp); it lives from construction until the managers go.
    IPrefabOwner* GetPrefabOwner() override;
    cGamePrefabRegistry* GetPrefabRegistry() const { return mPrefabRegistry; }

    bool IsNetbookMode() const override { return mNetbookMode; }

    // Window, controller and screenshot services the scripts reach (game_platform_services.cpp).
    // The scripts' pause takes effect at once, so that a toggle sees the state the previous one made.
    void SetDebugPause(bool paused) override;
    // The performance graphs' visibility; nothing draws them yet.
    void TogglePerfGraph() override;
    bool IsPerfGraphShown() const { return mShowPerfGraph; }
    void SetGamepadRumble(int32_t gamepad, float high, float low) override;
    void SetMouseConstrainMode(int32_t mode) override;
    int32_t GetMaxYResolution() const override;
    void SetMaxYResolution(int32_t pixels) override;
    bool ShouldShowMaxYOption() const override;
    std::string GetGamepadAppearance(int32_t gamepad) const override;
    // Follows the window's focus notifications; the window starts focused.
    bool HasWindowFocus() const override { return mHasWindowFocus; }
    bool IsInNetworkGame() const override;
    void RequestScreenshot(int32_t quality) override;
    // A finished capture, or a failed one (no texture, no image): the encoded image is kept for the screenshot
    // file and problem reports, the engine texture (whose reference passes in) becomes the texture
    // "screen_capture" in place of the last one, and the listeners hear that it is ready (system event 17).
    void OnScreenCapture(zarn::TextureID textureId, zarn::StreamPtr image);
    // The kept image written to the virtual path; it is forgotten afterwards, written or not.
    bool SaveLastScreenshotAsFile(const char* path) override;
    // Forgets the kept image and releases the "screen_capture" texture.
    void ClearScreenCapture();
    bool HasScreenCapture() const { return mScreenCapture != nullptr; }
    // The renderer's handle of "screen_capture"; -1 while none is held.
    ResourceHandle GetScreenCaptureTexture() const { return mScreenCaptureTexture; }
    static constexpr const char* kScreenCaptureTextureName = "screen_capture";
    // Problem reports (game_feedback.cpp): the archive's full path, empty when reports are off for the build.
    std::string CreateFeedback(const FeedbackRequest& request) override;
    void CancelFeedback() override;
    void PackLuaCrashReport(const char* errorText, const char* traceText) override;
    // Zips the save folder (without its replays) into the virtual path; false when the zip cannot be made.
    // Clearing empties "FEEDBACK:" of everything but the report being written.
    bool ZipSaveData(const char* zipPath, bool clearFeedbackFolder);
    // The upload's answer, for the scripts' "SubmitFeedbackResult".
    static void OnFeedbackResult(const std::string& response, bool success, int32_t code, void* game);

    // The data-collection consent: stored in the agreements file, which is saved at once.
    void SetOnlineEnabled(bool enabled) override;
    // False when the file was not written (it cannot be opened, or it holds what this run could not read).
    bool SaveAgreements();
    const CSimpleIniA& GetAgreementsIni() const { return mAgreementsIni; }
    float GetLoginRetryDelay() const { return mLoginRetryDelay; }
    float GetLoginRetryTimer() const { return mLoginRetryTimer; }

    // The save storage moves to the folder of that name inside the storage root, mounted under the same
    // name. The name is one plain folder name, not one of the program's own mounts; anything else is
    // refused with a log line.
    void SetSaveGameDirectory(const char* name) override;
    // The save storage moves to "saves_mounted", filled from the save archive. The folder's old contents
    // are replaced only once the archive was unpacked whole; otherwise they stay, with a log line.
    void MountSave(const char* zipPath) override;
    // Halves the frame rate and caps the simulation's time scale at 1.
    void SetNetbookMode(bool on) override;
    void SaveNetbookModeSetting() override;

    // Once per rendered frame: the averages, the timing text and the frame-time record.
    void UpdatePerfDisplay(float dt);
    bool SavePerfStats() override;
    float GetFPS() const override { return mFPS; }
    // The last timing text.
    const char* GetPerfText() const { return mPerfText; }
    PerfIndicator* GetPerfIndicator(int32_t index) const;
    PerfGraph* GetPerfGraph(int32_t index) const;
    bool IsInitialized() const { return mInitialized; }
    bool IsResetRequested() const { return mResetRequested; }
    bool IsDebugDrawEnabled() const override { return mDebugDraw; }
    bool IsDebugCameraEnabled() const override { return mDebugCamera; }
    bool GetViewSize(float& width, float& height) const override;
    // Effects, textures, atlases, animations and fonts whose files changed, in that order.
    void HotReloadAssets() override;
    // Logs the entity that owns the node and then those of its parents, the depth counting up from the one
    // given (game_debug_dump.cpp); nothing without a simulation.
    void DebugDumpEntityInfo(SceneGraphNode* node, int32_t depth);
    GraphRenderer* GetGraphRenderer(int32_t slot) const override;
    std::string GetNetworkStatsText() const override;
    uint32_t GetClearColour() const { return mClearColour; }
    cSimulation* GetSimulation() const override { return mSimulation; }
    SystemEventDispatcher* GetSystemEventDispatcher() const override { return mSystemEventDispatcher; }
    SystemEventDispatcher* GetGameEventDispatcher() const override { return mGameEventDispatcher; }
    GameRenderer* GetRenderer() const { return mRenderer; }
    WindowManager* GetWindowManager() const { return mWindowManager; }
    SceneGraphNode* GetUISceneGraph() const { return mUISceneGraph; }
    PartitionedSceneGraphNode* GetWorldSceneGraph() const { return mWorldSceneGraph; }
    cSoundSystem* GetSoundSystem() const override { return mSoundSystem; }
    AnimManager* GetAnimManager() const { return mAnimManager; }
    ModelManager* GetModelManager() const { return mModelManager; }
    FileManager* GetFileManager() const { return mFileManager; }
    AtlasManager* GetAtlasManager() const { return mAtlasManager; }
    SoundProjectManager* GetSoundProjectManager() const { return mSoundProjectManager; }
    PersistentStorage* GetPersistentStorage() const { return mPersistentStorage; }
    PostProcessor* GetPostProcessor() const { return mPostProcessor; }
    cRenderPipeline* GetRenderPipeline() const { return mRenderPipeline; }
    LightBuffer* GetLightBuffer() const { return mLightBuffer; }
    WallStencilBuffer* GetWallStencilBuffer() const { return mWallStencilBuffer; }
    PerfStats* GetPerfStats() const override { return mPerfStats; }
    std::string GetAccountUserID() const override;
    MureOnline* GetMureOnline() const override { return mMureOnline; }
    DuskHollowGameService* GetGameService() const override { return mGameService; }
    DuskHollowSystemService* GetSystemService() const override { return mSystemService; }
    // The process-wide network manager while it exists.
    cNetworkManager* GetNetworkManager() const override;
    FMOD::Studio::Bank* GetMasterBank() const { return mMasterBank; }
    FMOD::Studio::Bank* GetMasterStringsBank() const { return mMasterStringsBank; }
    ResourceHandle GetGradientShader() const { return mGradientShader; }
    ResourceHandle GetGradientVertexDescription() const { return mGradientVertexDescription; }
    ResourceHandle GetPrimaryRenderTarget() const { return mPrimaryRenderTarget; }
    // The ground shadows that models and animations read on texture stage 5.
    ResourceHandle GetGroundShadowRenderBuffer() const { return mGroundShadowRenderBuffer; }

    float mSkyGradient[kSkyGradientStops][4] = {};

protected:
    // 0 go on, 1 restart, 2 quit (GameUpdateResult); only the frame entry point calls it.
    int32_t Update(float dt);

    bool InitializeInternal(int32_t unused, int32_t width, int32_t height);
    // The game's own render resources and banks, once the managers are initialised; false fails start-up.
    virtual bool DoGameSpecificInitialize() = 0;

    int32_t UpdateGame(float dt) override { return Update(dt); }
    bool RestartGame() override;
    bool IsSimulationResetting() const override;

    // The simulation as the frame drives it; every call tolerates a missing simulation.
    void CreateSimulation();
    void DestroySimulation();
    bool ResetSimulation();
    bool UpdateSimulation(float dt);
    bool IsSimulationQuitRequested() const;
    void SetSimulationGameplayPaused(bool paused);
    void RunSimulationDebugStep();
    void RunSimulationDebugDraw();
    bool SimulationNeedsImGuiRecovery();
    // Calls a global Lua function through the simulation's protected call; false without a Lua state.
    bool CallSimulationLua(const char* function);
    void NotifySimulationScreenSize(float width, float height);
    void NotifySimulationFileDropped(const char* path);
    void NotifySimulationAccountEvent(bool success);
    void ProcessSimulationInput(const InputEvent& event);

    void DestroySceneRoots();
    void CreatePrefabRegistry();
    // Releases every prefab's assets and destroys the prefabs.
    void DestroyPrefabRegistry();
    void RunAppMain(int argc, char** argv);
    void InitializeOnline();
    void UpdateOnline(float dt);
    void ReadAgreements();
    void MeasureGameData();
    // The login listener of the online client.
    void OnMureOnlineLogin(const MureOnline::Event_Login& event);
    static void OnMureOnlineLoginThunk(void* game, const MureOnline::Event& event);
    // The cached analytics token as it is kept in the agreements document: sealed, or not at all.
    std::string ReadCachedToken();
    void StoreCachedToken(const std::string& token);
    void InitPerfIndicators();
    void DeletePerfIndicators();

    uint32_t mState = GameState_Constructed;
    std::map<int32_t, std::string> mGamepadNames;
    std::vector<InputEvent> mInputQueue;
    cSimulation* mSimulation = nullptr;
    cGamePrefabRegistry* mPrefabRegistry = nullptr;
    WindowManager* mWindowManager = nullptr;
    PostProcessor* mPostProcessor = nullptr;
    GameRenderer* mRenderer = nullptr;
    PartitionedSceneGraphNode* mWorldSceneGraph = nullptr;
    SceneGraphNode* mUISceneGraph = nullptr;
    AnimManager* mAnimManager = nullptr;
    ModelManager* mModelManager = nullptr;
    FileManager* mFileManager = nullptr;
    AtlasManager* mAtlasManager = nullptr;
    SoundProjectManager* mSoundProjectManager = nullptr;
    SystemEventDispatcher* mGameEventDispatcher = nullptr;
    cSoundSystem* mSoundSystem = nullptr;
    bool mResetRequested = false;
    bool mQuitRequested = false;
    float mLastRenderTime = 0.0f;
    float mLastSwapTime = 0.0f;
    bool mInitialized = false;
    bool mPendingDebugPause = false;
    bool mPendingDebugPauseValue = false;
    bool mPendingGameplayPause = false;
    bool mPendingGameplayPauseValue = false;
    bool mDebugDraw = false;
    float mDebugFontSize = 24.0f;
    float mPerfFontSize = 24.0f;
    float mNetFontSize = 24.0f;
    bool mDebugCamera = false;
    bool mRunGlobalInit = true;
    // Bytes R, G, B, A in memory order.
    uint32_t mClearColour = 0xFF000000u;
    int32_t mStashedPlayInstance = -1;
    std::string mInstanceParameters;
    ResourceHandle mPrimaryRenderBuffer = INVALID_RESOURCE_HANDLE;
    ResourceHandle mSecondaryRenderBuffer = INVALID_RESOURCE_HANDLE;
    ResourceHandle mPrimaryDepthBuffer = INVALID_RESOURCE_HANDLE;
    ResourceHandle mPrimaryRenderTarget = INVALID_RESOURCE_HANDLE;
    // Whether "PrimaryRT" holds the second colour buffer now, and whether it must always.
    bool mPrimaryTargetHasSecondary = true;
    bool mSecondaryAlwaysDrawn = false;
    LightBuffer* mLightBuffer = nullptr;
    WallStencilBuffer* mWallStencilBuffer = nullptr;
    PersistentStorage* mPersistentStorage = nullptr;
    DuskHollowSystemService* mSystemService = nullptr;
    DuskHollowGameService* mGameService = nullptr;
    ResourceHandle mGroundShadowRenderBuffer = INVALID_RESOURCE_HANDLE;
    ResourceHandle mGroundShadowRenderTarget = INVALID_RESOURCE_HANDLE;
    float mFrameInterval = 1.0f / 60.0f;
    bool mNetbookMode = false;
    SystemEventDispatcher* mSystemEventDispatcher = nullptr;
    float mFPS = 0.0f;
    int32_t mSkyGradientCount = 0;
    ResourceHandle mGradientShader = INVALID_RESOURCE_HANDLE;
    ResourceHandle mGradientVertexDescription = INVALID_RESOURCE_HANDLE;
    ResourceHandle mGradientVB = INVALID_RESOURCE_HANDLE;
    // A gradient of one colour (every corner alike), which the scene's clear can give instead of a draw.
    bool mSkyOneColour = false;
    uint32_t mSkyColour = 0;
    uint8_t mStencilRef = 0;
    int32_t mStencilWriteMode = int32_t(StencilWriteMode::Off);
    bool mStencilTest = false;
    bool mLockFPS = true;
    cRenderPipeline* mRenderPipeline = nullptr;
    bool mRenderLayerVisible[kRenderLayerCount] = {true, true, true, true, true, true, true, true, true};
    std::string mVersionLine;
    MureOnline* mMureOnline = nullptr;
    DistributionPlatform* mDistributionPlatform = nullptr;
    FMOD::Studio::Bank* mMasterBank = nullptr;
    FMOD::Studio::Bank* mMasterStringsBank = nullptr;
    float mLoginRetryDelay = 5.0f;
    float mLoginRetryTimer = 0.0f;
    CSimpleIniA mAgreementsIni{false, false, false};
    int64_t mDataScriptsZipSize = 0;
    int64_t mDataZipSize = 0;
    bool mOnlineEnabled = true;
    // The agreements file exists but could not be read whole: it is never overwritten in this run.
    bool mAgreementsDamaged = false;
    PerfIndicator* mPerfIndicators[kPerfIndicatorCount] = {};
    PerfGraph* mPerfGraphs[kPerfGraphCount] = {};
    char mPerfText[kPerfTextSize] = {};
    Reatlasser* mReatlasser = nullptr;
    PerfStats* mPerfStats = nullptr;
    std::shared_ptr<PerfStatStream> mFrameTimeStream;
    std::shared_ptr<PerfStatStream> mLuaEventStream;
    bool mShowPerfGraph = false;
    bool mHasWindowFocus = true;
    zarn::StreamPtr mScreenCapture;
    ResourceHandle mScreenCaptureTexture = INVALID_RESOURCE_HANDLE;
    // The report archive being written, which clearing the feedback folder leaves alone.
    std::string mFeedbackArchiveInProgress;

private:
    // SetStencilState past its usual case: the renderer is told the new state.
    void ChangeStencilState(uint8_t ref, int32_t writeMode, bool test);
    static bool sRenderInProgress;

    // The pipeline's passes for the post processor's switches: Shadow, Rim, Normal, Silhouette (backwards).
    void AddRenderPasses();
    void CollectItems(const zarn::Matrix4& projection, const zarn::Matrix4& view, float viewportWidth,
                      float viewportHeight, SceneGraphNode* root, const SceneRenderView& renderView);
    // The view of the interface stages (7 and 8), for the pushes of those stages that follow.
    void SetInterfaceView(const zarn::Matrix4& view);
    void RenderItem(const SceneRenderItem& item, const SceneRenderView& view);
    // The stencil an item left set goes off after a pass.
    void ResetItemStencil();

    void ReleaseScreenCaptureTexture();

    // Process-wide objects this game made, so that it deletes only those.
    bool mOwnsHashStringLookup = false;
};

// The game object while it exists: set by the init callback, cleared by the shutdown callback.
extern cGame* gGame;
