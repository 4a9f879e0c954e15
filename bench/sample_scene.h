#pragma once
// The bundled sample scene for benchmarks: a started game over a scratch install that runs the sample data's
// scripts and assets at 1280 x 720, with the character walking back and forth so that the camera, the interface
// and the world all change, frame by frame as the main loop runs it.

#include "animlib/fast_anims.h"
#include "bench_game.h"
#include "gamelib/game_renderer.h"
#include "simlib/entity_manager.h"
#include "simlib/simulation.h"
#include "zarn/input_event.h"
#include "zarn/views.h"

#include <fstream>
#include <sstream>
#include <string>

namespace benchsupport
{

inline constexpr uint16_t kSampleWidth = 1280;
inline constexpr uint16_t kSampleHeight = 720;
inline constexpr float kSampleFrameSeconds = 1.0f / 60.0f;
// The engine's codes of the keys that walk the character left and right.
inline constexpr int32_t kKeyA = 60;
inline constexpr int32_t kKeyD = 63;
// Frames of each walk before the character turns round.
inline constexpr int kWalkFrames = 120;

// The sample's own main script with another number of wanderers; empty when the script is not as expected.
inline std::string MainScriptWithWanderers(int wanderers)
{
    std::ifstream file(ZARN_SOURCE_DIR "/data/scripts/main.lua");
    std::stringstream text;
    text << file.rdbuf();
    std::string script = text.str();
    const std::string stock = "Wanderers.Create(scene.ground, 3, 0, 0)";
    const size_t at = script.find(stock);
    if (at == std::string::npos)
        return {};
    return script.replace(at, stock.size(), "Wanderers.Create(scene.ground, " + std::to_string(wanderers) + ", 0, 0)");
}

// A started game over a scratch install that runs the sample data's scripts and assets (script: the text of
// another main script, or null for the sample's own).
class SampleScene
{
public:
    explicit SampleScene(const char* script = nullptr, Backend backend = Backend::Recording)
        : mGame("sample_scene_bench", backend, kSampleWidth, kSampleHeight, script)
    {
        if (!mGame.Started())
            return;
        // The scripts' Start runs on the first frames of play; a few seconds' worth bounds the wait.
        for (int i = 0; i < 300 && mGame.Game().GetSimulation()->GetEntityManager()->GetEntities().size() < 4; ++i)
            if (!Frame())
                return;
        mStarted = mGame.Game().GetSimulation()->GetEntityManager()->GetEntities().size() >= 4;
    }
    SampleScene(const SampleScene&) = delete;
    SampleScene& operator=(const SampleScene&) = delete;

    bool Started() const { return mStarted; }
    cDuskHollowGame& Game() { return mGame.Game(); }
    size_t Entities() const { return mGame.Game().GetSimulation()->GetEntityManager()->GetEntities().size(); }
    // The animated nodes the last render step drew in its primary pass.
    uint32_t AnimatedDraws()
    {
        const FastAnims* batcher = mGame.Game().GetRenderer()->GetFastAnims();
        return batcher != nullptr ? batcher->GetStatistics().mPrimaryFrameDraws : 0;
    }

    // One main-loop iteration as the engine's update makes it, the walking key changed first when its time has
    // come; false once the game asked to quit.
    bool Frame() { return Update() && Render(); }

    // The update half of a frame: input and the simulation's ticks.
    bool Update()
    {
        if (mFrames % kWalkFrames == 0)
        {
            const bool right = (mFrames / kWalkFrames) % 2 == 0;
            mGame.Game().QueueInputEvent(InputEvent::MakeKey(InputEventType::KeyboardKeyUp, right ? kKeyA : kKeyD, 0));
            mGame.Game().QueueInputEvent(
                InputEvent::MakeKey(InputEventType::KeyboardKeyDown, right ? kKeyD : kKeyA, 0));
        }
        ++mFrames;
        zarn::SetViewRect(0, 0, kSampleWidth, kSampleHeight);
        mGame.Game().ProcessInput(kSampleFrameSeconds);
        return mGame.Game().cApplication::Update(kSampleFrameSeconds);
    }

    // The game's render step.
    bool Render()
    {
        mGame.Game().Render(kSampleFrameSeconds);
        return true;
    }

private:
    BenchGame mGame;
    bool mStarted = false;
    long mFrames = 0;
};

} // namespace benchsupport
