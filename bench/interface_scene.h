#pragma once
// What the interface drawing benchmarks share: the game renderer without a game over the recording engine,
// inside a frame with the interface stage open.

#include "bench_renderer.h"
#include "gamelib/game_renderer.h"
#include "renderlib/default_uniforms.h"
#include "zarn/engine.h"

#include <filesystem>
#include <memory>

namespace benchsupport
{

// The game renderer without a game over the recording engine, inside a frame with the interface stage open.
class InterfaceScene
{
public:
    explicit InterfaceScene(const char* folderName) : mEngine(folderName)
    {
        if (!mEngine.Started())
            return;
        // The texture stages' samplers, which the game's start-up makes.
        DefaultUniforms::InitSamplers();
        mRenderer = std::make_unique<GameRenderer>(2048, nullptr);
        mRenderer->Renderer::InitializeOffMainThread();
        mRenderer->InitializeOffMainThread();
        mRenderer->BeginFrame();
        mRenderer->PushStage(7);
    }
    ~InterfaceScene()
    {
        if (!mRenderer)
            return;
        mRenderer->PopStage();
        mRenderer->EndFrame();
        mRenderer.reset();
        DefaultUniforms::ReleaseDefaultUniforms();
    }
    InterfaceScene(const InterfaceScene&) = delete;
    InterfaceScene& operator=(const InterfaceScene&) = delete;

    bool Started() const { return mRenderer != nullptr; }
    GameRenderer& Renderer() { return *mRenderer; }
    const std::filesystem::path& Folder() const { return mEngine.Folder(); }

    // Ends the frame and starts the next, so that what was released is destroyed.
    void NextFrame()
    {
        mRenderer->PopStage();
        mRenderer->EndFrame();
        zarninternal::Frame();
        mRenderer->BeginFrame();
        mRenderer->PushStage(7);
    }

private:
    // First, so that it goes last.
    RecordingEngine mEngine;
    std::unique_ptr<GameRenderer> mRenderer;
};

} // namespace benchsupport
