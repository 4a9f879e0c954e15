/*
 * Brings up the render resources as a chain: renderer, animation manager, model manager, render
 * buffers and primary render target. A failure anywhere makes the result false, and the sound
 * banks load only when the result is true. Without a renderer the chain is skipped and counts as a
 * success. The gradient shader and vertex layout do not depend on the result, only on their
 * managers being there.
 */
#include "gamelib/dusk_hollow_game.h"

#include "animlib/anim_manager.h"
#include "gamelib/game_renderer.h"
#include "gamelib/light_buffer.h"
#include "gamelib/post_processor.h"
#include "gamelib/wall_stencil_buffer.h"
#include "modellib/model_manager.h"
#include "renderlib/effect_manager.h"
#include "renderlib/vertex_description.h"
#include "soundlib/sound_system.h"
#include "util/logger.h"

namespace
{

const char* OkayOrFailed(bool ok)
{
    return ok ? "Okay" : "Failed";
}

} // namespace

bool cDuskHollowGame::DoGameSpecificInitialize()
{
    bool result = true;
    if (mRenderer != nullptr)
    {
        // The first failure fails the ones after it without running them.
        const bool rendererOk = mRenderer->InitializeOffMainThread();
        LogPrintf(LogLevel_Normal, LogChannel_General, "Renderer initialize: %s", OkayOrFailed(rendererOk));
        const bool animOk = rendererOk && mAnimManager->Initialize();
        LogPrintf(LogLevel_Normal, LogChannel_General, "AnimManager initialize: %s", OkayOrFailed(animOk));
        // If the animation manager fails, the log reads Okay, Failed, Failed, and the model
        // manager is not touched.
        const bool modelOk = animOk && mModelManager->Initialize();
        LogPrintf(LogLevel_Normal, LogChannel_General, "ModelManager initialize: %s", OkayOrFailed(modelOk));
        result = modelOk;
        if (result)
        {
            mLightBuffer = new LightBuffer(mRenderer, mSystemEventDispatcher);
            mWallStencilBuffer = new WallStencilBuffer(mRenderer, mSystemEventDispatcher);
            const bool buffersOk = CreateRenderBuffers();
            LogPrintf(LogLevel_Normal, LogChannel_General, "Buffers initialize: %s", OkayOrFailed(buffersOk));
            // Created even after the buffers failed; the result is still false then, because the
            // && below skips the render target.
            mPostProcessor = new PostProcessor(mRenderer, mSystemEventDispatcher);
            result = buffersOk && CreatePrimaryRenderTarget();
        }
    }
    if (result)
    {
        LogPrintf(LogLevel_Normal, LogChannel_GameInit, "cDuskHollowGame::DoGameSpecificInitialize()");
        if (mSoundSystem != nullptr)
        {
            mMasterBank = mSoundSystem->LoadBank("sound/Master.bank");
            mMasterStringsBank = mSoundSystem->LoadBank("sound/Master.strings.bank");
        }
    }

    LogPrintf(LogLevel_Normal, LogChannel_General, "GameSpecific initialize: %s", OkayOrFailed(result));
    if (mRenderer != nullptr && mRenderer->GetEffectManager() != nullptr)
        mGradientShader = mRenderer->GetEffectManager()->Load("shaders/gradient.qsh", true, false);
    if (mRenderer != nullptr && mRenderer->GetVertexDescriptionManager() != nullptr)
    {
        auto* layout = new VertexDescription();
        // Three floats and four bytes make 12 + 4 = 16 bytes of data per vertex.
        layout->AddAttribute(VertexAttribute_Position, VertexElement_Float, 3);
        layout->AddAttribute(VertexAttribute_Color0, VertexElement_Uint8Normalized, 4);
        mGradientVertexDescription = mRenderer->GetVertexDescriptionManager()->InsertNamed(layout, "GradientVD");
    }
    return result;
}
