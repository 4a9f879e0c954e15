// The video node's draw of a 1280 x 720 movie on the recording back end: the three plane uploads a draw makes
// (the goal is under 1 ms for the three), and the whole draw with its quad, while the movie is paused so that
// every iteration uploads the same picture. Movies play without sound here.

#include "game/render/video_node.h"
#include "gamelib/game_renderer.h"
#include "interface_scene.h"
#include "renderlib/texture_manager.h"
#include "support/test_movie.h"
#include "zarn/engine.h"

#include <benchmark/benchmark.h>

#include <fstream>
#include <memory>
#include <string>

namespace
{

// A paused 1280 x 720 movie in the interface stage.
class MovieScene
{
public:
    MovieScene() : mScene("video_node_bench")
    {
        if (!mScene.Started())
            return;
        zarntest::TestMovieOptions options;
        options.width = 1280;
        options.height = 720;
        options.frames = 2;
        options.textured = true;
        std::ofstream(mScene.Folder() / "movie.ogv", std::ios::binary) << zarntest::EncodeTestMovie(options);
        mNode = std::make_unique<VideoNode>(nullptr, HashedString("video"), &mScene.Renderer(), nullptr);
        mNode->SetSize(1280.0f, 720.0f);
        if (!mNode->LoadMovie("movie.ogv"))
            mNode.reset();
    }
    bool Started() const { return mNode != nullptr; }
    GameRenderer& Renderer() { return mScene.Renderer(); }
    VideoNode& Node() { return *mNode; }
    void NextFrame() { mScene.NextFrame(); }

private:
    benchsupport::InterfaceScene mScene;
    std::unique_ptr<VideoNode> mNode;
};

void BM_ThreePlaneUploads1280x720(benchmark::State& state)
{
    MovieScene scene;
    if (!scene.Started())
    {
        state.SkipWithError("the movie did not load");
        return;
    }
    GameRenderer& renderer = scene.Renderer();
    TextureManager& textures = *renderer.GetTextureManager();
    const THEORAPLAY_VideoFrame& frame = *scene.Node().GetCurrentFrame();
    const uint32_t luma = frame.width * frame.height;
    const uint32_t chroma = (frame.width / 2) * (frame.height / 2);
    Texture* planes[3] = {textures.GetTexture(scene.Node().GetYTexture()),
                          textures.GetTexture(scene.Node().GetUTexture()),
                          textures.GetTexture(scene.Node().GetVTexture())};
    for (auto _ : state)
    {
        renderer.ReinitializeTexture(planes[0], luma, frame.pixels);
        renderer.ReinitializeTexture(planes[1], chroma, frame.pixels + luma);
        renderer.ReinitializeTexture(planes[2], chroma, frame.pixels + luma + chroma);
        state.PauseTiming();
        scene.NextFrame();
        state.ResumeTiming();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(luma + 2 * chroma));
}
BENCHMARK(BM_ThreePlaneUploads1280x720)->Unit(benchmark::kMicrosecond);

void BM_VideoNodeDraw1280x720(benchmark::State& state)
{
    MovieScene scene;
    if (!scene.Started())
    {
        state.SkipWithError("the movie did not load");
        return;
    }
    for (auto _ : state)
    {
        scene.Node().Render(&scene.Renderer(), zarn::Matrix4(), SceneRenderView(), nullptr, 0, 0, false);
        state.PauseTiming();
        scene.NextFrame();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_VideoNodeDraw1280x720)->Unit(benchmark::kMicrosecond);

} // namespace
