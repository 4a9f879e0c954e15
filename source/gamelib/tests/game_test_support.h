#pragma once
// A game object on a scratch install: <root>/bin is the working folder, <root>/data the default mount (with
// the scripts the test writes), <root>/log the "LOGGING:" mount the main logger writes to. The fixture
// reads the log back and cleans up every process-wide object a game leaves to its start-up.

#include "animlib/anim_manager.h"
#include "gamelib/dusk_hollow_game.h"
#include "gamelib/game_renderer.h"
#include "renderlib/texture_manager.h"
#include "simlib/simulation.h"
#include "support/lua_run.h"
#include "support/test_support.h"
#include "systemlib/profiler.h"
#include "util/logger.h"
#include "zarn/command_line_options.h"
#include "zarn_sys/file_system.h"
#include "zarn_sys/init_sys.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

namespace gametest
{

// Entry points a frame calls, counting what ran; "RequestShutdown" is counted too.
inline const char* kCountingScript = R"(
counts = { wall = 0, ticks = 0, shutdown = 0, starts = 0 }
Updaters = {
    WallUpdate = function(dt) counts.wall = counts.wall + 1 end,
    Update = function(dt) counts.ticks = counts.ticks + 1 end,
}
function PostUpdate() end
function PostPhysicsWallUpdate() end
function CameraUpdate() end
function Render() end
function RequestShutdown() counts.shutdown = counts.shutdown + 1 end
function Start() counts.starts = counts.starts + 1; firstGame = RUN_GLOBAL_INIT end
)";

inline const char* kMasterBank =
    "bank 1\nbus bus:/SFX\nbus bus:/Music\nvca vca:/Master\nevent event:/ui/click length=0.2\n";
inline const char* kMasterStringsBank = "bank 1\nstring bus:/SFX\nstring bus:/Music\nstring event:/ui/click\n";

// cGame's frame step and members, opened for the tests.
class TestGame : public cDuskHollowGame
{
public:
    TestGame() : cDuskHollowGame(1, const_cast<char**>(sArgv)) {}

    ~TestGame() override
    {
        if (mRenderer != nullptr && mRenderer->GetTextureManager() != nullptr)
            mRenderer->GetTextureManager()->Release(mTransTexture);
    }

    int32_t GameUpdate(float dt) { return cGame::Update(dt); }
    void UpdateGameSpecific() override { ++mGameSpecificUpdates; }

    // The game's data always carries the animations' transparent placeholder; the tests' data has no texture
    // files, so it stands in the texture manager before the animation manager looks for it.
    bool DoGameSpecificInitialize() override
    {
        if (mRenderer != nullptr && mRenderer->InitializeOffMainThread())
            mTransTexture = mRenderer->CreateTextureFromMemory(0, nullptr, AnimManager::kTransTextureName);
        return cDuskHollowGame::DoGameSpecificInitialize();
    }

    int mGameSpecificUpdates = 0;

    bool IsQuitRequestedByAbort() const { return mQuitRequested; }
    float GetPowerSaveTimerValue() const { return mPowerSaveTimer; }
    float GetLastRenderTime() const { return mLastRenderTime; }
    int32_t GetSkyGradientCount() const { return mSkyGradientCount; }

private:
    static inline const char* sArgv[] = {"quorlan", nullptr};
    ResourceHandle mTransTexture = INVALID_RESOURCE_HANDLE;
};

class GameTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        mPreviousDirectory = std::filesystem::current_path();
        std::filesystem::create_directories(mRoot.Path() / "bin");
        std::filesystem::create_directories(mRoot.Path() / "data");
        std::filesystem::create_directories(mRoot.Path() / "log");
        std::filesystem::current_path(mRoot.Path() / "bin");

        zarn::InitSys();
        zarn::UnmountAll();
        zarn::MountDirectory((mRoot.Path() / "data").c_str(), nullptr, false);
        zarn::MountDirectory((mRoot.Path() / "log").c_str(), "LOGGING", false);
        mLogger = std::make_unique<cLogger>();
        mLogger->mConsoleThreshold = 3;
        mLogger->SetLogFile("LOGGING:game_log.txt");
        gLogger = mLogger.get();
        mHadProfiler = gProfiler.load() != nullptr;
        gCommandLineOptions = CommandLineOptions();
        cSimulation::ClearLuaError();
        zarntest::ClearCapturedLog();
        WriteScript(kCountingScript);
    }

    void TearDown() override
    {
        mGame.reset();
        gGame = nullptr;
        if (!mHadProfiler)
            delete gProfiler.exchange(nullptr);
        gLogger = nullptr;
        mLogger.reset();
        zarn::UnmountAll();
        std::filesystem::current_path(mPreviousDirectory);
    }

    void WriteScript(const std::string& text) { mRoot.Write("data/scripts/main.lua", text); }
    // Runs script text in the game's simulation; its results joined by "|", or "error: ..." on failure.
    std::string Run(const std::string& code) { return zarntest::RunLua(mGame->GetSimulation()->GetLuaState(), code); }
    // The game's data holds its effect files (sky gradient, animations) and its built-in font; without them the
    // start-up reports each effect missing and the font manager asserts.
    void WriteGameEffects()
    {
        const std::filesystem::path data = std::filesystem::path(ZARN_SOURCE_DIR) / "data";
        for (const std::filesystem::directory_entry& entry : std::filesystem::directory_iterator(data / "shaders"))
            if (entry.path().extension() == ".qsh")
                mRoot.Write("data/shaders/" + entry.path().filename().string(), zarntest::ReadFile(entry.path()));
        mRoot.Write("data/fonts/inconsolata_sdf.zip", zarntest::ReadFile(data / "fonts" / "inconsolata_sdf.zip"));
    }
    // The build's compiled shaders of one back end ("dx11" for the recording one, "glsl" for OpenGL), copied:
    // the game writes into its default mount.
    void WriteCompiledShaders(const std::string& backend)
    {
        const std::filesystem::path compiled = std::filesystem::path(ZARN_SOURCE_DIR) / "data" / "shaders" / backend;
        for (const std::filesystem::directory_entry& entry : std::filesystem::directory_iterator(compiled))
            mRoot.Write("data/shaders/" + backend + "/" + entry.path().filename().string(),
                        zarntest::ReadFile(entry.path()));
    }
    void WriteSoundBanks()
    {
        mRoot.Write("data/sound/Master.bank", kMasterBank);
        mRoot.Write("data/sound/Master.strings.bank", kMasterStringsBank);
    }

    // A 1 x 1 opaque white texture the game's texture manager knows by name, for images that take their colour
    // from their tint; the caller releases it.
    ResourceHandle AddWhiteTexture(const char* name)
    {
        const uint32_t white = 0xFFFFFFFFu;
        return mGame->GetRenderer()->GetTextureManager()->AddFromMemory(name, 1, 1, 1, false, TextureFormat::RGBA8,
                                                                        TextureUsage::Default, &white, 4);
    }

    TestGame& MakeGame()
    {
        mGame = std::make_unique<TestGame>();
        gGame = mGame.get();
        return *mGame;
    }

    // Constructed, initialised and playing; the results are checked.
    TestGame& StartGame()
    {
        TestGame& game = MakeGame();
        EXPECT_TRUE(game.Initialize(0, 1280, 720));
        EXPECT_TRUE(game.StartPlaying());
        return game;
    }

    // One main-loop iteration as the update callback runs it; false when the game asked to quit.
    bool Frame(float dt = 1.0f / 60.0f)
    {
        mGame->ProcessInput(dt);
        if (!mGame->cApplication::Update(dt))
            return false;
        mGame->Render(dt);
        return true;
    }

    void DestroyGame()
    {
        mGame.reset();
        gGame = nullptr;
    }

    // The main log's lines without their stamps.
    std::vector<std::string> LogLines() const
    {
        std::vector<uint8_t> bytes;
        mLogger->ReadLogFile(bytes);
        std::string file(bytes.begin(), bytes.end());
        std::vector<std::string> lines;
        size_t start = 0;
        for (size_t end; (end = file.find('\n', start)) != std::string::npos; start = end + 1)
        {
            std::string line = file.substr(start, end - start);
            const size_t stamp = line.find("]: ");
            lines.push_back(stamp == std::string::npos ? line : line.substr(stamp + 3));
        }
        return lines;
    }

    size_t CountLogLines(const std::string& text) const
    {
        size_t count = 0;
        for (const std::string& line : LogLines())
            count += line == text ? 1 : 0;
        return count;
    }

    // Index of each line's first occurrence after the previous one; -1 for a line missing or out of order.
    std::vector<long> FindInOrder(const std::vector<std::string>& wanted) const
    {
        const std::vector<std::string> lines = LogLines();
        std::vector<long> found;
        size_t from = 0;
        for (const std::string& text : wanted)
        {
            long at = -1;
            for (size_t i = from; i < lines.size(); ++i)
                if (lines[i].rfind(text, 0) == 0)
                {
                    at = static_cast<long>(i);
                    from = i + 1;
                    break;
                }
            found.push_back(at);
        }
        return found;
    }

    // A number the scripts keep in the table "counts"; -1 when there is none.
    long ScriptCount(const char* key) const
    {
        cSimulation* simulation = mGame != nullptr ? mGame->GetSimulation() : nullptr;
        lua_State* L = simulation != nullptr ? simulation->GetLuaState() : nullptr;
        if (L == nullptr)
            return -1;
        lua_getglobal(L, "counts");
        long value = -1;
        if (lua_istable(L, -1))
        {
            lua_getfield(L, -1, key);
            if (lua_isinteger(L, -1))
                value = static_cast<long>(lua_tointeger(L, -1));
            lua_pop(L, 1);
        }
        lua_pop(L, 1);
        return value;
    }

    zarntest::TempDir mRoot;
    std::unique_ptr<TestGame> mGame;

private:
    std::filesystem::path mPreviousDirectory;
    std::unique_ptr<cLogger> mLogger;
    bool mHadProfiler = false;
};

} // namespace gametest
