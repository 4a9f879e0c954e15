#pragma once
// A started game over the recording back end. The game leaves the GPU layer to its start-up; here the layer,
// the renderers' shared draw state and the default samplers come up before the game, so that its effects get
// their programs, and go after it. WriteData puts what the game reads into the install before it starts.

#include "game_test_support.h"

#include "platform/gfx/bgfx.h"
#include "platform/gfx/draw_log.h"
#include "renderlib/default_uniforms.h"
#include "renderlib/draw_state_staging.h"
#include "renderlib/texture.h"
#include "renderlib/texture_manager.h"
#include "zarn/engine.h"
#include "zarn/textures.h"

#include <gtest/gtest.h>

#include <vector>

namespace gametest
{

class RecordingGameTest : public GameTest
{
protected:
    void SetUp() override
    {
        GameTest::SetUp();
        WriteData();
        ASSERT_TRUE(bgfx::init(bgfx::Init{}));
        mGpuStarted = true;
        DrawStateStaging::ResetStaging();
        DefaultUniforms::InitSamplers();
        StartGame();
        mRenderer = mGame->GetRenderer();
        ASSERT_NE(mRenderer, nullptr);
    }

    void TearDown() override
    {
        if (mRenderer != nullptr)
            for (ResourceHandle texture : mTextures)
                mRenderer->GetTextureManager()->Release(texture);
        DestroyGame();
        if (mGpuStarted)
        {
            DefaultUniforms::ReleaseDefaultUniforms();
            bgfx::shutdown();
        }
        GameTest::TearDown();
    }

    // The game's effect files with the recording back end's compiled shaders.
    virtual void WriteData()
    {
        WriteGameEffects();
        WriteCompiledShaders("dx11");
    }

    // A 4 x 4 texture with its GPU object, known to the texture manager by name; released with the fixture.
    ResourceHandle NewTexture(const char* name)
    {
        auto* texture = new Texture(mRenderer, 4, 4, 1, TextureFormat::RGBA8, TextureUsage::Default, false);
        EXPECT_TRUE(mRenderer->InitializeTexture(texture, 0, nullptr)) << name;
        const ResourceHandle handle = mRenderer->GetTextureManager()->AddByName(texture, name);
        EXPECT_NE(handle, INVALID_RESOURCE_HANDLE) << name;
        mTextures.push_back(handle);
        return handle;
    }
    // The GPU layer's index of a renderer texture, as the draw log names bound textures.
    uint16_t GpuTexture(ResourceHandle handle)
    {
        const Texture* texture = mRenderer->GetTextureManager()->GetTexture(handle);
        return texture != nullptr ? zarn::GetBgfxTextureHandle(zarn::TextureID(texture->GetTextureId())).idx
                                  : bgfx::kInvalidHandle;
    }
    // One main-loop iteration whose frame the GPU layer then executes, so that its draws are in the log.
    bool ExecutedFrame()
    {
        const bool running = Frame();
        zarninternal::Frame();
        return running;
    }
    // The draws of the frame the GPU layer executed last.
    static const std::vector<bgfx::DrawRecord>& Draws() { return bgfx::getDrawLog().draws; }

    GameRenderer* mRenderer = nullptr;
    std::vector<ResourceHandle> mTextures;
    bool mGpuStarted = false;
};

} // namespace gametest
