/*
 * Creates the GPU resources that interface drawing shares in the constructor and gives them back
 * in the destructor. The vertex description comes first because the quad buffer is created with
 * its handle, and the batcher comes last because it takes the handle of the loaded interface
 * effect. When the renderer has no description or effect manager, the matching handles stay
 * invalid, and the destructor releases only valid handles.
 */
#include "game/render/ui_render_asset_manager.h"

#include "animlib/anim_optimization.h"
#include "game/render/batcher.h"
#include "gamelib/game_renderer.h"
#include "renderlib/buffer_managers.h"
#include "renderlib/effect_manager.h"
#include "renderlib/vertex_description.h"

namespace
{

constexpr int32_t kQuadBufferUsage = 9;
constexpr uint32_t kWhite = 0xFFFFFFFFu;

// Two triangles, corners 0 to 2 and 3 to 5, share the diagonal from (-0.5, -0.5) to (0.5, 0.5) and
// wind the same way. The quad is one unit wide around the origin, so a scale of 200 makes it 200
// wide.
constexpr UIQuadVertex kUnitQuad[UIRenderAssetManager::kQuadVertexCount] = {
    {-0.5f, -0.5f, 0.0f, 0.0f, 0.0f, kWhite}, {0.5f, -0.5f, 0.0f, 1.0f, 0.0f, kWhite},
    {0.5f, 0.5f, 0.0f, 1.0f, 1.0f, kWhite},   {-0.5f, -0.5f, 0.0f, 0.0f, 0.0f, kWhite},
    {0.5f, 0.5f, 0.0f, 1.0f, 1.0f, kWhite},   {-0.5f, 0.5f, 0.0f, 0.0f, 1.0f, kWhite},
};

} // namespace

UIRenderAssetManager::UIRenderAssetManager(GameRenderer* renderer) : mRenderer(renderer)
{
    if (VertexDescriptionManager* descriptions = mRenderer->GetVertexDescriptionManager())
    {
        auto* description = new VertexDescription();
        // Order and sizes must follow UIQuadVertex: 12 bytes of position, 8 of texture coordinate
        // and 4 of colour make its 24.
        description->AddAttribute(VertexAttribute_Position, VertexElement_Float, 3);
        description->AddAttribute(VertexAttribute_TexCoord0, VertexElement_Float, 2);
        description->AddAttribute(VertexAttribute_Color0, VertexElement_Uint8Normalized, 4);
        mVertexDescription = descriptions->AddByName(description, kVertexDescriptionName);
    }
    mUIEffect = LoadEffect("shaders/ui.qsh");
    mGradientEffect = LoadEffect("shaders/ui_gradient.qsh");
    mYUVEffect = LoadEffect("shaders/ui_yuv.qsh");
    mAnimEffect = LoadVariantEffect("shaders/ui_anim.qsh");
    mAnimGradientEffect = LoadEffect("shaders/ui_anim_gradient.qsh");
    mQuadVertexBuffer = mRenderer->CreateVertexBuffer(kQuadBufferUsage, kQuadVertexCount, sizeof(UIQuadVertex),
                                                      kUnitQuad, kVertexBufferName, mVertexDescription);
    mBatcher = std::make_unique<Batcher>(mRenderer, mUIEffect);
}

UIRenderAssetManager::~UIRenderAssetManager()
{
    if (VertexDescriptionManager* descriptions = mRenderer->GetVertexDescriptionManager();
        descriptions != nullptr && mVertexDescription != INVALID_RESOURCE_HANDLE)
        descriptions->Release(mVertexDescription);
    if (EffectManager* effects = mRenderer->GetEffectManager())
        for (ResourceHandle effect : {mUIEffect, mGradientEffect, mYUVEffect, mAnimEffect, mAnimGradientEffect})
            if (effect != INVALID_RESOURCE_HANDLE)
                effects->Release(effect);
    if (VertexBufferManager* buffers = mRenderer->GetVertexBufferManager();
        buffers != nullptr && mQuadVertexBuffer != INVALID_RESOURCE_HANDLE)
        buffers->Release(mQuadVertexBuffer);
    mBatcher.reset();
}

ResourceHandle UIRenderAssetManager::LoadEffect(const char* path)
{
    EffectManager* effects = mRenderer->GetEffectManager();
    return effects != nullptr ? effects->Load(path, true, false) : INVALID_RESOURCE_HANDLE;
}

ResourceHandle UIRenderAssetManager::LoadVariantEffect(const char* path)
{
    // The temporary path string lives until LoadEffect returns, so its pointer holds for the whole
    // call.
    return LoadEffect(AnimVariantEffectPath(path).c_str());
}
