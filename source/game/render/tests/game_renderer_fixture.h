#pragma once
// The game's renderer without a game on the renderer tests' fixtures: the recording back end, whose draw log
// the tests read, and OpenGL under SDL's offscreen driver, whose frames they read back. The texture manager
// comes first, as the game's first initialisation makes it; the game renderer's own second initialisation
// (its fonts, interface assets and graph renderers) follows in the fixtures' set-up.

#include "gamelib/game_renderer.h"
#include "renderlib/tests/renderer_fixture.h"

namespace renderertest
{

template <>
inline GameRenderer MakeTestRenderer<GameRenderer>()
{
    return GameRenderer(2048, nullptr);
}

} // namespace renderertest

#include "renderlib/tests/engine_renderer_fixture.h"
#include "renderlib/tests/gl_renderer_fixture.h"

namespace gamerendertest
{

template <typename Base>
class WithTextures : public Base
{
protected:
    void SetUp() override
    {
        Base::SetUp();
        if (this->IsSkipped() || this->HasFatalFailure())
            return;
        this->mRenderer.Renderer::InitializeOffMainThread();
    }
};

using RecordingGameRendererTest = WithTextures<renderertest::EngineRendererTestOf<GameRenderer>>;
using GlGameRendererTest = WithTextures<renderertest::GlRendererTestOf<GameRenderer>>;

} // namespace gamerendertest
