/*
 * Builds, starts and tears down the game object that owns the managers. The constructor creates
 * them in order of need, as later ones take pointers to earlier ones such as the renderer and the
 * event dispatcher. InitializeInternal then brings up the window, the sound and the game's render
 * resources, and StartPlaying makes the scene roots and the simulation. The destructor largely
 * works back from users to what they use. Some of the objects are globals, such as the network,
 * account and Twitch managers, yet they are created and deleted here too.
 */
#include "gamelib/game.h"

#include "animlib/anim_manager.h"
#include "game/render/atlas_manager.h"
#include "game/render/partitioned_scene_graph_node.h"
#include "game/render/scene_graph_node.h"
#include "gamelib/agreements_document.h"
#include "gamelib/game_renderer.h"
#include "gamelib/imgui_glue.h"
#include "gamelib/process_objects.h"
#include "gamelib/light_buffer.h"
#include "gamelib/post_processor.h"
#include "gamelib/render_pipeline.h"
#include "gamelib/wall_stencil_buffer.h"
#include "gamelib/system_awake.h"
#include "gamelib/window_manager.h"
#include "gameservicelib/account_manager.h"
#include "gameservicelib/game_service.h"
#include "gameservicelib/system_service.h"
#include "gameservicelib/twitch_manager.h"
#include "mathlib/simplex_noise.h"
#include "modellib/model_manager.h"
#include "mureonline/distribution_platform.h"
#include "mureonline/mure_online.h"
#include "networklib/progression_data_makers.h"
#include "networklib/friend_avatar_cache.h"
#include "networklib/network_manager.h"
#include "networklib/network_player_makers.h"
#include "networklib/peer_to_peer_game_client.h"
#include "renderlib/buffer_managers.h"
#include "renderlib/effect_manager.h"
#include "renderlib/reatlasser.h"
#include "renderlib/vertex_description.h"
#include "simlib/lua_query_callback_registry.h"
#include "soundlib/sound_system.h"
#include "systemlib/file_manager.h"
#include "systemlib/perf_stats.h"
#include "systemlib/persistent_storage.h"
#include "systemlib/profiler.h"
#include "systemlib/settings.h"
#include "systemlib/settings_registry.h"
#include "util/logger.h"
#include "zarn/command_line_options.h"
#include "mureonline/mod_workshop.h"

#include <cstdio>
#include <cstdlib>
#include <ctime>

cGame* gGame = nullptr;
zarn::SimplexNoise* gSimplexNoise = nullptr;
std::vector<SceneRenderItem>* gRenderItems = nullptr;

namespace
{

constexpr int32_t kCommandBufferCapacity = 2048;
constexpr int32_t kReatlasPageSize = 2048;

// Seconds from 1 January 2014, 00:00 local time, to now.
unsigned SecondsSince2014()
{
    // tm counts years from 1900 and months from 0, so these values are 114 and 0. An tm_isdst of
    // -1 leaves it to mktime to work out whether daylight saving applies.
    std::tm epoch{};
    epoch.tm_year = 2014 - 1900;
    epoch.tm_mon = 0;
    epoch.tm_mday = 1;
    epoch.tm_isdst = -1;
    const std::time_t start = std::mktime(&epoch);
    return static_cast<unsigned>(std::difftime(std::time(nullptr), start));
}

// Starts at 1 to leave out the program name. A space goes in only when some text is already there,
// so the arguments "-a" and "b" give "-a b", and no arguments give an empty string.
std::string JoinArguments(int argc, char** argv)
{
    std::string joined;
    for (int i = 1; i < argc; ++i)
    {
        if (argv[i] == nullptr)
            continue;
        if (!joined.empty())
            joined += ' ';
        joined += argv[i];
    }
    return joined;
}

// Takes the pointer by reference so that the member or global itself becomes null. Deleting null
// does nothing, so it also suits objects that were never created. The pointer is cleared after the
// delete, so code run by the object's destructor still sees the old value.
template <typename T> void DeleteAndClear(T*& pointer)
{
    delete pointer;
    pointer = nullptr;
}

} // namespace

cGame::cGame(int argc, char** argv)
{
    mPerfStats = new PerfStats("LOGGING:quorlan.perfstats");
    mFrameTimeStream = mPerfStats->CreateStream(MakeFourCC("FRTM"), 1, PerfStatRings::kFrameTimes);
    mLuaEventStream = mPerfStats->CreateStream(MakeFourCC("LUAE"), 1, PerfStatRings::kLuaCollector);
    {
        ZARN_PROFILE_SCOPE("CheckModifiedGameData");
        MeasureGameData();
    }
    // The seed changes once a second, so two starts within the same second get the same random
    // sequence.
    std::srand(SecondsSince2014());
    {
        ZARN_PROFILE_SCOPE("DisablePowerSaving");
        RequestSystemAwake();
    }
    {
        ZARN_PROFILE_SCOPE("AGREEMENTS");
        ReadAgreements();
    }
    {
        ZARN_PROFILE_SCOPE("InitializeOnline");
        InitializeOnline();
    }
    {
        ZARN_PROFILE_SCOPE("App_Main");
        RunAppMain(argc, argv);
    }
    // Every reader and writer of the agreements settings shares the game's one copy, written as the game
    // writes it.
    if (gSettingsRegistry != nullptr)
        gSettingsRegistry->AttachDocument(agreements::kRegistryName, &mAgreementsIni, [this] { return SaveAgreements(); });
    // The client settings are the machine's "SETTINGS:settings.ini", which the shutdown callback writes once
    // this object is gone; what the scripts and the services store there reaches the file with it.
    if (gSettingsRegistry != nullptr && gSettings != nullptr)
        gSettingsRegistry->AttachDocument("client", &gSettings->GetDocument(), {});

    {
        ZARN_PROFILE_SCOPE("tGameEventDispatcher");
        mGameEventDispatcher = new SystemEventDispatcher();
    }
    {
        ZARN_PROFILE_SCOPE("SystemEventDispatcher");
        mSystemEventDispatcher = new SystemEventDispatcher();
    }
    // With sound turned off mSoundSystem stays null. Code that calls into it has to test for that,
    // and the sound project manager below is handed the null pointer.
    if (!gCommandLineOptions.mNoSound)
    {
        ZARN_PROFILE_SCOPE("cSoundSystem");
        mSoundSystem = new cSoundSystem();
    }
    {
        ZARN_PROFILE_SCOPE("GameRenderer");
        mRenderer = new GameRenderer(kCommandBufferCapacity, this);
    }
    {
        ZARN_PROFILE_SCOPE("InitializeOnMainThread");
        mRenderer->InitializeOnMainThread(0);
    }
    {
        ZARN_PROFILE_SCOPE("InitializeOffMainThread");
        // The Renderer:: qualifier bypasses virtual dispatch, so the base version runs here. The
        // unqualified call comes later, in DoGameSpecificInitialize.
        mRenderer->Renderer::InitializeOffMainThread();
    }
    {
        ZARN_PROFILE_SCOPE("cRenderPipeline");
        mRenderPipeline = new cRenderPipeline();
    }
    {
        ZARN_PROFILE_SCOPE("WindowManager");
        mWindowManager = new WindowManager(mRenderer, mSystemEventDispatcher);
    }
    {
        ZARN_PROFILE_SCOPE("AnimManager");
        mAnimManager = new AnimManager(mRenderer, mSystemEventDispatcher);
    }
    {
        ZARN_PROFILE_SCOPE("AnimManager");
        mModelManager = new ModelManager(mRenderer);
    }
    {
        ZARN_PROFILE_SCOPE("FileManager");
        mFileManager = new FileManager();
    }
    {
        ZARN_PROFILE_SCOPE("AtlasManager");
        mAtlasManager = new AtlasManager(mRenderer);
        // The animation manager was built before the atlas manager, so it receives it through a
        // setter and not through its constructor.
        mAnimManager->SetAtlasManager(mAtlasManager);
    }
    {
        ZARN_PROFILE_SCOPE("SoundProjectManager");
        mSoundProjectManager = new SoundProjectManager(mSoundSystem);
        // Prefabs load through the managers above.
        CreatePrefabRegistry();
    }

    mState = GameState_Constructed;
    mInitialized = false;
    mDebugDraw = false;
    mDebugCamera = false;
    mResetRequested = false;
    gRenderItems = new std::vector<SceneRenderItem>();

    {
        ZARN_PROFILE_SCOPE("RegisterListener");
        for (int32_t type : {SystemEvent_LoginSucceeded, SystemEvent_WindowResized, SystemEvent_BloomChanged,
                             SystemEvent_RimLightingChanged, SystemEvent_ShadowsChanged, SystemEvent_Abort,
                             SystemEvent_ScreenCaptureReady, SystemEvent_FileDropped})
            mSystemEventDispatcher->RegisterListener(this, type);
    }
    {
        ZARN_PROFILE_SCOPE("PersistentStorage");
        mPersistentStorage = new PersistentStorage("SAVEGAME:");
    }
    {
        ZARN_PROFILE_SCOPE("cNetworkManager::Initialize");
        gNetworkManager = new cNetworkManager();
        gNetworkManager->SetClientMaker(PeerToPeerGameClient::Maker());
        RegisterProgressionDataMakers(*gNetworkManager);
        RegisterPlayerMakers(*gNetworkManager);
    }
    {
        ZARN_PROFILE_SCOPE("cNetworkManager::SetGame");
        gNetworkManager->SetGame(this);
        // Takes the texture manager from the renderer, so this has to stay below the creation of
        // the renderer.
        gNetworkManager->GetFriendAvatarCache().SetTextureManager(mRenderer->GetTextureManager());
        gNetworkManager->SetOnlineClient(mMureOnline);
    }
    {
        ZARN_PROFILE_SCOPE("cAccountManager::Initialize");
        gAccountManager = new cAccountManager();
    }
    {
        ZARN_PROFILE_SCOPE("cAccountManager::SetSystemEventDispatcher");
        gAccountManager->SetSystemEventDispatcher(mSystemEventDispatcher);
    }
    {
        ZARN_PROFILE_SCOPE("cTwitchManager::Initialize");
        gTwitchManager = new cTwitchManager();
    }
    {
        ZARN_PROFILE_SCOPE("cTwitchManager::SetSystemEventDispatcher");
        gTwitchManager->SetSystemEventDispatcher(mSystemEventDispatcher);
    }
    {
        ZARN_PROFILE_SCOPE("GetNetworkManager::CreateNotificationHandler");
        // The joined string is a temporary that ends with this statement, so the pointer is good
        // only during the call.
        gNetworkManager->CreateNotificationSource(JoinArguments(argc, argv).c_str());
        gNetworkManager->StartConsoleInput();
    }
    {
        ZARN_PROFILE_SCOPE("SetNetbookMode");
        SetNetbookMode(false);
    }
    {
        ZARN_PROFILE_SCOPE("InitPerfIndicators");
        InitPerfIndicators();
    }
    // The loop variable is a reference, so the array itself is set. Layers start visible, and
    // SetRenderLayerVisible changes them one at a time.
    for (bool& visible : mRenderLayerVisible)
        visible = true;
    {
        ZARN_PROFILE_SCOPE("ImGui_Init");
        ImGui_Init();
    }
    mReatlasser =
        new Reatlasser(mRenderer, mRenderer->GetTextureManager(), mAnimManager, kReatlasPageSize, kReatlasPageSize, 1);
}

// mRenderer is used without a test because the constructor creates it unconditionally. What
// DoGameSpecificInitialize sets up is tested or may be null, since the game can end before that
// has run.
cGame::~cGame()
{
    mRenderer->ReleaseReatlasTextures();
    if (mSoundSystem != nullptr)
    {
        // The strings bank stays loaded until the sound system goes.
        mSoundSystem->UnloadBank(mMasterBank);
        mMasterBank = nullptr;
    }
    DeletePerfIndicators();
    // The renderer's own managers release these handles, so this has to happen while mRenderer
    // still exists.
    if (mGradientShader != INVALID_RESOURCE_HANDLE && mRenderer->GetEffectManager() != nullptr)
        mRenderer->GetEffectManager()->Release(mGradientShader);
    if (mGradientVertexDescription != INVALID_RESOURCE_HANDLE && mRenderer->GetVertexDescriptionManager() != nullptr)
        mRenderer->GetVertexDescriptionManager()->Release(mGradientVertexDescription);
    if (mGradientVB != INVALID_RESOURCE_HANDLE && mRenderer->GetVertexBufferManager() != nullptr)
        mRenderer->GetVertexBufferManager()->Release(mGradientVB);
    mGradientShader = INVALID_RESOURCE_HANDLE;
    mGradientVertexDescription = INVALID_RESOURCE_HANDLE;
    mGradientVB = INVALID_RESOURCE_HANDLE;
    DeleteAndClear(gRenderItems);

    if (mPostProcessor != nullptr)
        mPostProcessor->ReleaseBuffers();
    DeleteAndClear(mPostProcessor);
    DeleteAndClear(mLightBuffer);
    DeleteAndClear(mWallStencilBuffer);
    ReleaseRenderBuffers();
    ClearScreenCapture();

    // Nodes of the simulation's entities hang under the scene roots, so the simulation goes first
    // and the roots follow. A DKHSim also asks the game for its services while it is being
    // destroyed, which is why those are deleted only further down.
    DestroySimulation();
    DestroySceneRoots();
    DeleteAndClear(gNetworkManager);
    // After the simulation and the network manager, the last users of the workshop; its unpacking threads
    // are waited for.
    DeleteAndClear(gModWorkshop);
    DeleteAndClear(gAccountManager);
    DeleteAndClear(gTwitchManager);
    DeleteAndClear(mRenderPipeline);

    // Prefabs load through the managers deleted below, so their registry goes before them.
    DestroyPrefabRegistry();
    DeleteAndClear(mSoundProjectManager);
    DeleteAndClear(mAtlasManager);
    DeleteAndClear(mFileManager);
    DeleteAndClear(mModelManager);
    // Takes the renderer's animation batcher with it.
    DeleteAndClear(mAnimManager);
    DeleteAndClear(mReatlasser);
    mRenderer->Shutdown();
    DeleteAndClear(mRenderer);

    DeleteAndClear(mSoundSystem);
    DeleteAndClear(mPersistentStorage);
    DeleteAndClear(mWindowManager);
    // The window manager, animation manager, light buffer and others were given this dispatcher,
    // so it is deleted after them.
    DeleteAndClear(mSystemEventDispatcher);
    DeleteAndClear(mGameEventDispatcher);
    DeleteAndClear(gSimplexNoise);
    ImGui_Shutdown();

    DeleteAndClear(mGameService);
    DeleteAndClear(mSystemService);
    // The agreements entry in the registry points at mAgreementsIni and its save callback captures
    // this, so the registry has to go while the game's members still exist.
    DeleteAndClear(gSettingsRegistry);
    // With the flag off the global lookup is left in place, as it is not this object's to delete.
    if (mOwnsHashStringLookup)
        DeleteAndClear(gHashStringLookup);
    DeleteAndClear(gLuaQueryCallbackRegistry);
    LogPrintf(LogLevel_Normal, LogChannel_General, "Shutting down");
    ZARN_ASSERT(mSystemService == nullptr);
    ZARN_ASSERT(mGameService == nullptr);

    // Both streams were created by mPerfStats, so they are let go before it is deleted.
    mFrameTimeStream.reset();
    mLuaEventStream.reset();
    DeleteAndClear(mPerfStats);
    DeleteAndClear(mMureOnline);
    DeleteAndClear(mDistributionPlatform);
    DeleteAndClear(gMetricsLogger);
}

bool cGame::Initialize(int32_t unused, int32_t width, int32_t height)
{
    ZARN_PROFILE_SCOPE("cGame::Initialize");
    return InitializeInternal(unused, width, height);
}

// A failure of the window manager or of the game's own resources makes this return false. A
// failure of the sound system is only logged and does not stop the start.
bool cGame::InitializeInternal(int32_t /*unused*/, int32_t width, int32_t height)
{
    ZARN_PROFILE_SCOPE("cGame::InitializeInternal");
    LogPrintf(LogLevel_Normal, LogChannel_General, "cGame::InitializeInternal");
    // Set before any step has run, so it tells that initialisation was begun, not that it
    // succeeded.
    mInitialized = true;
    {
        ZARN_PROFILE_SCOPE("SimplexNoise::Initialize");
        // A repeated call keeps the noise object that is already there.
        if (gSimplexNoise == nullptr)
            gSimplexNoise = new zarn::SimplexNoise();
    }

    bool result = true;
    {
        ZARN_PROFILE_SCOPE("mWindowManager->Initialize");
        if (!mWindowManager->Initialize())
        {
            LogPrintf(LogLevel_Error, LogChannel_General, "WindowManager::Initialize failed");
            result = false;
        }
        mWindowManager->SetWindowSize(width, height);
    }
    if (result)
    {
        // Negative sizes become 0 before the cast, since -1 as uint32_t would be 4294967295.
        mRenderer->SetBackBufferSize(static_cast<uint32_t>(width > 0 ? width : 0),
                                     static_cast<uint32_t>(height > 0 ? height : 0));
        if (mSoundSystem != nullptr)
        {
            ZARN_PROFILE_SCOPE("mSoundSystem->Init");
            if (!mSoundSystem->Init("sound/"))
                LogPrintf(LogLevel_Error, LogChannel_General, "SoundSystem::Initialize failed");
        }
    }
    if (result)
    {
        ZARN_PROFILE_SCOPE("InitializeRenderResouorces");
        // Runs after the sound system's Init because it loads the sound banks, and after the back
        // buffer size is set because it creates the render buffers.
        result = DoGameSpecificInitialize();
    }
    return result;
}

// The roots come before the simulation, which hands them out to its entities' nodes. They are
// assigned without deleting earlier ones, so before another call DestroySceneRoots must have run.
// When the reset fails, the roots and the simulation stay in place and the destructor removes
// them.
bool cGame::StartPlaying()
{
    ZARN_PROFILE_SCOPE("cGame::StartPlaying");
    LogPrintf(LogLevel_Normal, LogChannel_General, "cGame::StartPlaying");
    mClearColour = 0xFF000000u;
    mState = GameState_Running;

    // The scene graph reports nodes it cannot place with the entities behind them.
    SetEntityDumpFunction([](cGame* game, SceneGraphNode* node) { game->DebugDumpEntityInfo(node, 0); });
    mUISceneGraph = new SceneGraphNode(this, HashedString("UI_ROOT"));
    mUISceneGraph->mRenderStage = SceneGraphNode::kUIRenderStage;
    mWorldSceneGraph = new PartitionedSceneGraphNode(this, HashedString("ROOT"));

    // Clears every stop and then sets the fourth component of stop 1, so the two stops in use are
    // 0, 0, 0, 0 and 0, 0, 0, 1.
    for (auto& stop : mSkyGradient)
        stop[0] = stop[1] = stop[2] = stop[3] = 0.0f;
    mSkyGradient[1][3] = 1.0f;
    mSkyGradientCount = 2;

    CreateSimulation();
    if (!ResetSimulation())
    {
        LogPrintf(LogLevel_Error, LogChannel_General, "Failed mSimulation->Reset()");
        return false;
    }
    // Reached only after a successful reset; a failed one leaves the flag as it was.
    mRunGlobalInit = false;
    return true;
}

// Both pointers are null afterwards, so a second call does nothing.
void cGame::DestroySceneRoots()
{
    DeleteAndClear(mWorldSceneGraph);
    DeleteAndClear(mUISceneGraph);
}

void cGame::MeasureGameData()
{
    // Plain files next to the working folder, not the mounted packages: what was shipped, not what is read.
    auto sizeOf = [](const char* path) -> int64_t
    {
        // A file that cannot be opened counts as 0 bytes, just like an empty one, so a size of 0
        // does not tell the two apart.
        std::FILE* file = std::fopen(path, "rb");
        if (file == nullptr)
            return 0;
        int64_t size = 0;
        if (std::fseek(file, 0, SEEK_END) == 0)
        {
            // ftell returns -1 on failure, which the next line turns into 0.
            const long end = std::ftell(file);
            size = end > 0 ? end : 0;
        }
        std::fclose(file);
        return size;
    };
    mDataZipSize = sizeOf(kDataZipPath);
    mDataScriptsZipSize = sizeOf(kDataScriptsZipPath);
}

void cGame::PrintMessage(const char* text)
{
    // The text is passed as an argument and not as the format, so a percent sign in it prints as
    // it stands.
    LogPrintf(LogLevel_Normal, LogChannel_Network, "%s", text != nullptr ? text : "");
}

// Only the main size has a lower limit; the other two are stored as given.
void cGame::SetDebugRenderConfig(float mainSize, float perfSize, float netSize)
{
    mDebugFontSize = mainSize < kMinDebugFontSize ? kMinDebugFontSize : mainSize;
    mPerfFontSize = perfSize;
    mNetFontSize = netSize;
}

void cGame::GetDebugRenderConfig(float& mainSize, float& perfSize, float& netSize) const
{
    mainSize = mDebugFontSize;
    perfSize = mPerfFontSize;
    netSize = mNetFontSize;
}

// Returns the state after the flip: true means the debug camera is now on.
bool cGame::ToggleDebugCamera()
{
    mDebugCamera = !mDebugCamera;
    return mDebugCamera;
}

void cGame::SetInstanceParameters(const char* text)
{
    mInstanceParameters = text != nullptr ? text : "";
}

// Changes only the count. The stops keep their values, and the caller has to pass a count that
// mSkyGradient can hold.
void cGame::SetSkyGradient(int32_t count)
{
    mSkyGradientCount = count;
}

// Without a light buffer the value is dropped and not remembered, so a call made before
// DoGameSpecificInitialize has created the buffer has no effect.
void cGame::SetLightmapExpansion(float expansion)
{
    if (mLightBuffer != nullptr)
        mLightBuffer->mLightmapExpansion = expansion;
}

void cGame::SetRenderLayerVisible(int32_t layer, bool visible)
{
    // An index outside the range is ignored here, and GetRenderLayerVisible reports it as not
    // visible.
    if (layer >= 0 && layer < kRenderLayerCount)
        mRenderLayerVisible[layer] = visible;
}

bool cGame::GetRenderLayerVisible(int32_t layer) const
{
    // The range tests come first so that the array is read only with a valid index.
    return layer >= 0 && layer < kRenderLayerCount && mRenderLayerVisible[layer];
}

// Packs the scripts size into the upper 32 bits and the data size into the lower. Sizes of 3 and 5
// give 0x0000000300000005. The mask keeps a data size of 4 GiB or more from changing the upper
// half.
uint64_t cGame::GetGameDataSizes() const
{
    return (static_cast<uint64_t>(mDataScriptsZipSize) << 32) | (static_cast<uint64_t>(mDataZipSize) & 0xFFFFFFFFu);
}

// Both outputs are written in either case; the return value tells a missing window manager, which
// gives 0 by 0, from a real size.
bool cGame::GetViewSize(float& width, float& height) const
{
    width = mWindowManager != nullptr ? mWindowManager->GetWidth() : 0.0f;
    height = mWindowManager != nullptr ? mWindowManager->GetHeight() : 0.0f;
    return mWindowManager != nullptr;
}

GraphRenderer* cGame::GetGraphRenderer(int32_t slot) const
{
    return mRenderer != nullptr ? mRenderer->GetGraphRenderer(slot) : nullptr;
}

std::string cGame::GetNetworkStatsText() const
{
    return gNetworkManager != nullptr ? gNetworkManager->GetNetStatsString() : std::string();
}

std::string cGame::GetAccountUserID() const
{
    return gAccountManager != nullptr ? gAccountManager->GetUserID() : std::string();
}

bool cGame::GetRenderSize(int32_t& width, int32_t& height) const
{
    // The window manager's window size: the start-up size, then the size of every resize.
    width = mWindowManager != nullptr ? static_cast<int32_t>(mWindowManager->GetWidth()) : 0;
    // The cast cuts off a fraction, so 719.6 becomes 719. The return value speaks of the renderer
    // and not of the window manager, so true does not rule out a size of 0 by 0.
    height = mWindowManager != nullptr ? static_cast<int32_t>(mWindowManager->GetHeight()) : 0;
    return mRenderer != nullptr;
}
