#include "gamelib/post_processor.h"

#include "gamelib/game.h"
#include "gamelib/game_renderer.h"
#include "gamelib/pass_resources.h"
#include "gamelib/render_handles.h"
#include "gamelib/render_pipeline.h"
#include "gamelib/render_target_textures.h"
#include "renderlib/effect_manager.h"
#include "renderlib/texture.h"
#include "renderlib/texture_manager.h"
#include "util/logger.h"
#include "util/string_hash.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace
{

// Each pass of the chains and blurs draws one opaque quad over the whole of its target, so what a clear would
// leave there is overwritten before anyone reads it.
constexpr RenderTargetClear kWhollyDrawn = RenderTargetClear_None;

// v counts from the top of the image, as the render targets are stored; OpenGL ES reads them the other way up.
PassQuadVertex MakeVertex(float x, float y, bool flipV)
{
    return {x, y, 0.0f, (x + 1.0f) / 2.0f, flipV ? (1.0f + y) / 2.0f : (1.0f - y) / 2.0f};
}

// Sampler flags: clamped with point mips, point mips alone, point filtering, point filtering clamped.
constexpr uint32_t kClampPointMip = 0x42Au;
constexpr uint32_t kPointMip = 0x400u;
constexpr uint32_t kPoint = 0x540u;
constexpr uint32_t kPointClamp = 0x56Au;
// Past this a blur's whole-texel offsets lose the fraction that would keep them on texel centres.
constexpr float kMaxWholeStrength = 4096.0f;

// The files of the effects, in the order they are loaded, with the slot each fills.
constexpr struct
{
    const char* mPath;
    PostProcessor::Effect mSlot;
} kEffectFiles[] = {
    {"shaders/blurh.qsh", PostProcessor::Effect_BlurH},
    {"shaders/blurh_rim.qsh", PostProcessor::Effect_BlurHRim},
    {"shaders/blurv.qsh", PostProcessor::Effect_BlurV},
    {"shaders/combine_color_cubes.qsh", PostProcessor::Effect_CombineColorCubes},
    {"shaders/zoomblur.qsh", PostProcessor::Effect_RadialBlur},
    {"shaders/zoomblur_rim.qsh", PostProcessor::Effect_RadialBlurRim},
    {"shaders/downsample.qsh", PostProcessor::Effect_BloomDownsample},
    {"shaders/blur.qsh", PostProcessor::Effect_BloomBlur},
    {"shaders/shadow_blurh.qsh", PostProcessor::Effect_ShadowBlurH},
    {"shaders/shadow_blurv.qsh", PostProcessor::Effect_ShadowBlurV},
    {"shaders/postprocess.qsh", PostProcessor::Effect_Composite},
    {"shaders/postprocessbloom.qsh", PostProcessor::Effect_CompositeBloom},
    {"shaders/postprocessrim.qsh", PostProcessor::Effect_CompositeRim},
    {"shaders/postprocessbloomrim.qsh", PostProcessor::Effect_CompositeBloomRim},
    {"shaders/postprocess_none.qsh", PostProcessor::Effect_None},
};

// The radial blur's eight sample offsets along the ray to the centre, and their weights 1 - ((i - 4) / 4)^2
// divided by their sum, 5.25.
void ZoomBlurConstants(float strength, float values[4][4])
{
    for (int i = 0; i < 8; ++i)
    {
        const float t = float(i - 4) / 4.0f;
        values[i / 4][i % 4] = strength * float(i) / 8.0f;
        values[2 + i / 4][i % 4] = (1.0f - t * t) / 5.25f;
    }
}

} // namespace

PostProcessor::PostProcessor(GameRenderer* renderer, SystemEventDispatcher* dispatcher)
    : mRenderer(renderer), mDispatcher(dispatcher)
{
    if (dispatcher != nullptr)
        dispatcher->RegisterListener(this, SystemEvent_WindowResized);
    if (mRenderer == nullptr)
        return;
    mVertexDescription = zarn::AddPassVertexDescription(*mRenderer, "PostProcessorVD", true);
    const bool flip = mRenderer->IsOpenGLES();
    PassQuadVertex quad[6];
    for (int i = 0; i < 6; ++i)
        quad[i] = MakeVertex(zarn::kPassQuadCorners[i][0], zarn::kPassQuadCorners[i][1], flip);
    mQuad = mRenderer->CreateVertexBuffer(9, 6, sizeof(PassQuadVertex), quad, "PostProcessorVB", mVertexDescription);
    LoadEffects();
    if (!BuildBloom() && mDispatcher != nullptr)
        mDispatcher->Dispatch(SystemEvent(SystemEvent_Abort));
    if (!BuildScreenBlur() && mDispatcher != nullptr)
        mDispatcher->Dispatch(SystemEvent(SystemEvent_Abort));
    // The groups below are left missing when they cannot be built; what would draw into them binds nothing.
    BuildRadialBlur();
    BuildRim();
    BuildShadows();
    BuildColorCube();
}

PostProcessor::~PostProcessor()
{
    ReleaseBuffers();
}

void PostProcessor::LoadEffects()
{
    EffectManager* effects = mRenderer->GetEffectManager();
    if (effects == nullptr)
        return;
    for (const auto& file : kEffectFiles)
        mEffects[file.mSlot] = effects->Load(file.mPath, true, false);
}

bool PostProcessor::MakeBuffer(Buffer& buffer, const char* textureName, const char* managerName, int32_t width,
                               int32_t height, const char* targetName)
{
    buffer.mTexture = zarn::AddRenderTargetTexture(*mRenderer, textureName, managerName, width, height,
                                                   TextureFormat::BGRA8, TextureUsage::RenderTarget);
    if (buffer.mTexture == INVALID_RESOURCE_HANDLE)
        return false;
    buffer.mTarget = mRenderer->CreateRenderTarget(&buffer.mTexture, 1, targetName);
    return buffer.mTarget != INVALID_RESOURCE_HANDLE;
}

void PostProcessor::ReleaseBuffer(Buffer& buffer)
{
    if (mRenderer == nullptr)
        return;
    zarn::ReleaseRenderTargetHandle(*mRenderer, buffer.mTarget);
    zarn::ReleaseTextureHandle(*mRenderer, buffer.mTexture);
}

void PostProcessor::ResetPipeline()
{
    cGame* game = mRenderer != nullptr ? mRenderer->GetGame() : nullptr;
    if (game != nullptr && game->GetRenderPipeline() != nullptr)
        game->GetRenderPipeline()->Reset();
}

bool PostProcessor::BuildBloom()
{
    for (int32_t level = 0; level < kBloomLevels; ++level)
    {
        ReleaseBuffer(mBloom[level]);
        ReleaseBuffer(mBloomBlur[level]);
        ReleaseBuffer(mBloomDownsample[level]);
    }
    bool built = true;
    if (IsBloomEnabled())
    {
        // Never smaller than the levels of a 1920 x 1080 picture.
        const int32_t width = int32_t(std::max(mRenderer->GetBackBufferWidth(), 1920u));
        const int32_t height = int32_t(std::max(mRenderer->GetBackBufferHeight(), 1080u));
        for (int32_t level = 0; level < kBloomLevels && built; ++level)
        {
            const int32_t w = width >> (level + 1);
            const int32_t h = height >> (level + 1);
            // Every level has textures of its own name: under one name the levels would be one texture.
            char texture[48];
            char target[48];
            std::snprintf(texture, sizeof(texture), "bloom_buffer_%d", int(level));
            std::snprintf(target, sizeof(target), "BloomRT_%d", int(level));
            built = MakeBuffer(mBloom[level], texture, texture, w, h, target);
            std::snprintf(texture, sizeof(texture), "bloom_blur_buffer_%d", int(level));
            std::snprintf(target, sizeof(target), "BloomBlurRT_%d", int(level));
            built = built && MakeBuffer(mBloomBlur[level], texture, texture, w, h, target);
            std::snprintf(texture, sizeof(texture), "bloom_downsample_buffer_%d", int(level));
            std::snprintf(target, sizeof(target), "BloomDownsampleRT_%d", int(level));
            built = built && MakeBuffer(mBloomDownsample[level], texture, texture, w, h, target);
        }
    }
    ResetPipeline();
    return built;
}

bool PostProcessor::BuildScreenBlur()
{
    ReleaseBuffer(mBlur);
    ReleaseBuffer(mBlurBlur);
    const int32_t w = int32_t(float(mRenderer->GetBackBufferWidth()) * 0.5f);
    const int32_t h = int32_t(float(mRenderer->GetBackBufferHeight()) * 0.5f);
    mBlurWidth = float(w);
    mBlurHeight = float(h);
    return MakeBuffer(mBlur, "blurred_buffer", "blur_buffer", w, h, "BlurTarget") &&
           MakeBuffer(mBlurBlur, "blurred blur_buffer", "blurblur_buffer", w, h, "BlurBlurTarget");
}

bool PostProcessor::BuildRadialBlur()
{
    ReleaseBuffer(mZoom);
    const bool built = MakeBuffer(mZoom, "zoom_buffer", "zoom_buffer", int32_t(mRenderer->GetBackBufferWidth()),
                                  int32_t(mRenderer->GetBackBufferHeight()), "RadialBlurRT");
    if (built)
        ResetPipeline();
    return built;
}

bool PostProcessor::BuildRim()
{
    ReleaseBuffer(mRim);
    zarn::ReleaseTextureHandle(*mRenderer, mRimDepth);
    bool built = true;
    if (IsRimEnabled())
    {
        const auto w = int32_t(mRenderer->GetBackBufferWidth());
        const auto h = int32_t(mRenderer->GetBackBufferHeight());
        mRim.mTexture = zarn::AddRenderTargetTexture(*mRenderer, "rim_buffer", "rim_buffer", w, h, TextureFormat::BGRA8,
                                                     TextureUsage::RenderTarget);
        mRimDepth = zarn::AddRenderTargetTexture(*mRenderer, "RIM Depth", "depthBuffer", w, h, TextureFormat::D24S8,
                                                 TextureUsage::Default);
        built = mRim.mTexture != INVALID_RESOURCE_HANDLE && mRimDepth != INVALID_RESOURCE_HANDLE;
        if (built)
        {
            const ResourceHandle attachments[2] = {mRim.mTexture, mRimDepth};
            mRim.mTarget = mRenderer->CreateRenderTarget(attachments, 2, "RimRT");
            built = mRim.mTarget != INVALID_RESOURCE_HANDLE;
        }
    }
    ResetPipeline();
    return built;
}

bool PostProcessor::BuildShadows()
{
    ReleaseBuffer(mShadow);
    ReleaseBuffer(mShadowBlur);
    bool built = true;
    if (mShadowsOn)
    {
        const auto w = int32_t(mRenderer->GetBackBufferWidth() >> 1);
        const auto h = int32_t(mRenderer->GetBackBufferHeight() >> 1);
        mShadowWidth = float(w);
        mShadowHeight = float(h);
        built = MakeBuffer(mShadow, "shadow_buffer", "shadow_buffer", w, h, "ShadowRT") &&
                MakeBuffer(mShadowBlur, "shadow_blur_buffer", "shadow_blur_buffer", w, h, "ShadowBlurRT");
    }
    ResetPipeline();
    return built;
}

bool PostProcessor::BuildColorCube()
{
    ReleaseBuffer(mColorCube);
    return MakeBuffer(mColorCube, "color_cube_combine", "color_cube_buffer", kColorCubeWidth, kColorCubeHeight,
                      "ColorCubeRT");
}

bool PostProcessor::SetBloomEnabled(bool enabled)
{
    mFlags = enabled ? (mFlags | kBloomFlag) : (mFlags & ~kBloomFlag);
    return mRenderer != nullptr && BuildBloom();
}

bool PostProcessor::SetRimEnabled(bool enabled)
{
    mFlags = enabled ? (mFlags | kRimFlag) : (mFlags & ~kRimFlag);
    return mRenderer != nullptr && BuildRim();
}

bool PostProcessor::SetShadowsEnabled(bool enabled)
{
    mShadowsOn = enabled;
    return mRenderer != nullptr && BuildShadows();
}

bool PostProcessor::OnSystemEvent(const SystemEvent& event)
{
    if (event.mType != SystemEvent_WindowResized || mRenderer == nullptr)
        return false;
    // The window manager has set the new back-buffer size before the listeners after it hear the resize.
    const bool built = BuildBloom() && BuildScreenBlur();
    BuildRadialBlur();
    BuildRim();
    BuildShadows();
    if (!built && mDispatcher != nullptr)
        mDispatcher->Dispatch(SystemEvent(SystemEvent_Abort));
    return false;
}

void PostProcessor::ReleaseBuffers()
{
    if (mRenderer == nullptr)
        return;
    ReleaseBuffer(mColorCube);
    ReleaseBuffer(mShadow);
    ReleaseBuffer(mShadowBlur);
    ReleaseBuffer(mRim);
    zarn::ReleaseTextureHandle(*mRenderer, mRimDepth);
    ReleaseBuffer(mZoom);
    for (int32_t level = 0; level < kBloomLevels; ++level)
    {
        ReleaseBuffer(mBloom[level]);
        ReleaseBuffer(mBloomBlur[level]);
        ReleaseBuffer(mBloomDownsample[level]);
    }
    ReleaseBuffer(mBlur);
    ReleaseBuffer(mBlurBlur);
    zarn::ReleaseVertexDescriptionHandle(*mRenderer, mVertexDescription);
    zarn::ReleaseVertexBufferHandle(*mRenderer, mQuad);
    for (ResourceHandle& effect : mEffects)
        zarn::ReleaseEffectHandle(*mRenderer, effect);
}

void PostProcessor::SetColorCubeLerp(int32_t which, float value)
{
    if (which == 0)
        std::fill(mColorCubeLerp, mColorCubeLerp + 4, value);
    else if (which == 1 || which == 2)
        mColorCubeLayer[which - 1] = value;
}

void PostProcessor::SetColorCubePair(int32_t index, ResourceHandle source, ResourceHandle destination)
{
    if (index >= 0 && index < kColorCubePairs)
        mColorCubes[index] = {source, destination};
}

const PostProcessor::ColorCubePair& PostProcessor::GetColorCubePair(int32_t index) const
{
    static const ColorCubePair sNone;
    return index >= 0 && index < kColorCubePairs ? mColorCubes[index] : sNone;
}

void PostProcessor::SetExposure(float a, float b)
{
    mExposure[0] = a;
    mExposure[1] = b;
    mExposure[2] = 0.0f;
}

ResourceHandle PostProcessor::GetBloomTexture(int32_t level) const
{
    return level >= 0 && level < kBloomLevels ? mBloom[level].mTexture : INVALID_RESOURCE_HANDLE;
}

float PostProcessor::TexelStep(ResourceHandle texture, bool height)
{
    TextureManager* textures = mRenderer->GetTextureManager();
    const Texture* found =
        textures != nullptr && texture != INVALID_RESOURCE_HANDLE ? textures->GetTexture(texture) : nullptr;
    const int32_t size = found == nullptr ? 0 : height ? found->GetHeight() : found->GetWidth();
    if (!(height ? ZARN_ASSERT_TEXT(size > 0, "dims.y > 0") : ZARN_ASSERT_TEXT(size > 0, "dims.x > 0")))
        return 0.0f;
    return 1.0f / float(size);
}

void PostProcessor::Draw(Effect effect)
{
    mRenderer->SetVertexBuffer(mQuad);
    mRenderer->SetEffect(mEffects[effect]);
    mRenderer->DrawUntransformed(0, PrimitiveType_Triangles);
}

void PostProcessor::ApplyBloom()
{
    TextureManager* textures = mRenderer->GetTextureManager();
    const ResourceHandle secondary =
        textures != nullptr ? textures->FindHandle(kSecondaryBufferName) : INVALID_RESOURCE_HANDLE;
    // A blur whose source has its target's size puts every tap a whole number of texels from a pixel's own
    // texel centre, where the bilinear filter returns the texel alone: the point filter gives the same bytes and
    // costs a software rasteriser far less. Only the first level's horizontal blur, from the full-size image,
    // lands between texels.
    const uint32_t centredTaps = mPointTapsAllowed ? kPointClamp : kClampPointMip;
    for (int32_t level = 0; level < kBloomLevels; ++level)
    {
        float step[2] = {0.0f, 0.0f};
        if (level > 0)
        {
            mRenderer->PushRenderTarget(mBloomDownsample[level].mTarget, kWhollyDrawn);
            mRenderer->SetTexture(0, mBloom[level - 1].mTexture, kClampPointMip);
            Draw(Effect_BloomDownsample);
            mRenderer->PopRenderTarget();
            mRenderer->PushRenderTarget(mBloomBlur[level].mTarget, kWhollyDrawn);
            mRenderer->SetTexture(0, mBloomDownsample[level].mTexture, centredTaps);
            step[0] = TexelStep(mBloomDownsample[level].mTexture, false);
        }
        else
        {
            mRenderer->PushRenderTarget(mBloomBlur[0].mTarget, kWhollyDrawn);
            mRenderer->SetTexture(0, secondary, kClampPointMip);
            step[0] = TexelStep(secondary, false);
        }
        mRenderer->PushNamedShaderConstant(kPixelOffsetHash, 2, step);
        Draw(Effect_BloomBlur);
        mRenderer->PopRenderTarget();
        mRenderer->PopNamedShaderConstant(kPixelOffsetHash);

        const float vertical[2] = {0.0f, TexelStep(mBloomDownsample[level].mTexture, true)};
        mRenderer->PushNamedShaderConstant(kPixelOffsetHash, 2, vertical);
        mRenderer->PushRenderTarget(mBloom[level].mTarget, kWhollyDrawn);
        mRenderer->SetTexture(0, mBloomBlur[level].mTexture, centredTaps);
        Draw(Effect_BloomBlur);
        mRenderer->PopNamedShaderConstant(kPixelOffsetHash);
        mRenderer->PopRenderTarget();
    }
}

bool PostProcessor::Grades() const
{
    return mEnabled && mEffects[Effect_Composite] != INVALID_RESOURCE_HANDLE &&
           mColorCubes[0].mSource != INVALID_RESOURCE_HANDLE;
}

bool PostProcessor::ReadsRimBuffer() const
{
    // The blurs and the composite each take the rim in when it is on; without grading none of them runs.
    return mRenderer != nullptr && IsRimEnabled() && mRim.mTarget != INVALID_RESOURCE_HANDLE && Grades();
}

bool PostProcessor::AddsBloom() const
{
    return IsBloomEnabled() && (mBloomSourceDrawn || !mBlackBloomSkipAllowed || !std::isfinite(mBloomScale));
}

bool PostProcessor::ReadsSecondaryBuffer() const
{
    return mRenderer != nullptr && IsBloomEnabled() && Grades();
}

void PostProcessor::Apply(ResourceHandle input)
{
    if (mRenderer == nullptr)
        return;
    if (!Grades())
    {
        // Without colour cubes the composite has nothing to grade with; the world still reaches the screen.
        if (mEnabled && !mReportedNoColorCube)
        {
            LogPrintf(LogLevel_Warning, LogChannel_General,
                      "PostProcessor: no colour cube is set, the image is drawn without post-processing");
            mReportedNoColorCube = true;
        }
        mRenderer->SetBlendMode(BlendMode_None);
        // The quad samples every texel at its centre and the image is stored the way the view is, so a copy
        // leaves the same bytes.
        if (mCopyAllowed && !mRenderer->IsOpenGLES() && mRenderer->CopyToView(input))
            return;
        mRenderer->SetTexture(0, input, 0);
        Draw(Effect_None);
        return;
    }

    const uint32_t postParams = HashString(kPostParamsName);
    const float bloomScale[4] = {mBloomScale, 0.0f, 0.0f, 0.0f};
    mRenderer->PushNamedShaderConstant(kExposureHash, 4, mExposure);
    mRenderer->PushNamedShaderConstant(postParams, 4, mPostParams);
    mRenderer->PushNamedShaderConstant(kBloomScaleHash, 4, bloomScale);
    mRenderer->SetBlendMode(BlendMode_None);

    const bool bloom = AddsBloom();
    if (bloom)
        ApplyBloom();
    bool rim = IsRimEnabled() && mRimBufferDrawn;

    if (mBlurMode == BlurMode_Radial)
    {
        float zoom[4][4];
        ZoomBlurConstants(mRadialBlurStrength, zoom);
        for (uint32_t i = 0; i < 4; ++i)
            mRenderer->PushNamedShaderConstant(kZoomBlurHash0 + i, 4, zoom[i]);
        mRenderer->SetBlendMode(BlendMode_None);
        mRenderer->PushRenderTarget(mZoom.mTarget, RenderTargetClear_None);
        if (rim)
            mRenderer->SetTexture(1, mRim.mTexture, kPointMip);
        mRenderer->SetTexture(0, input, 0);
        Draw(rim ? Effect_RadialBlurRim : Effect_RadialBlur);
        mRenderer->PopRenderTarget();
        for (uint32_t i = 4; i-- > 0;)
            mRenderer->PopNamedShaderConstant(kZoomBlurHash0 + i);
        input = mZoom.mTexture;
        rim = false;
    }
    if (mBlurMode == BlurMode_Screen)
    {
        mRenderer->SetBlendMode(BlendMode_None);
        mRenderer->PushRenderTarget(mBlurBlur.mTarget, kWhollyDrawn);
        mRenderer->SetTexture(0, input, kPointMip);
        if (rim)
            mRenderer->SetTexture(1, mRim.mTexture, kPointMip);
        const float horizontal[4] = {mBlurWidth > 0.0f ? mBlurStrength / mBlurWidth : 0.0f, 0.0f, 0.0f, 0.0f};
        mRenderer->PushNamedShaderConstant(kPixelSizeHash, 4, horizontal);
        Draw(rim ? Effect_BlurHRim : Effect_BlurH);
        mRenderer->PopNamedShaderConstant(kPixelSizeHash);
        mRenderer->PopRenderTarget();
        mRenderer->PushRenderTarget(mBlur.mTarget, kWhollyDrawn);
        // The vertical step reads the horizontal one's target, of its own size: at a whole strength every tap is
        // on a texel centre (past the edges too, where both filters repeat), so the point filter gives the same
        // bytes.
        const bool centred = mPointTapsAllowed && mBlurStrength == std::floor(mBlurStrength) &&
                             std::fabs(mBlurStrength) <= kMaxWholeStrength;
        mRenderer->SetTexture(0, mBlurBlur.mTexture, centred ? kPoint : kPointMip);
        mRenderer->SetTexture(1, input, kPointMip);
        const float vertical[4] = {mBlurHeight > 0.0f ? mBlurStrength / mBlurHeight : 0.0f, 0.0f, 0.0f, 0.0f};
        mRenderer->PushNamedShaderConstant(kPixelSizeHash, 4, vertical);
        Draw(Effect_BlurV);
        mRenderer->PopNamedShaderConstant(kPixelSizeHash);
        mRenderer->PopRenderTarget();
        input = mBlur.mTexture;
        rim = false;
    }

    const Effect effect = Effect(Effect_Composite + (bloom ? 1 : 0) + (rim ? 2 : 0));
    if (mEffects[effect] != INVALID_RESOURCE_HANDLE)
    {
        const uint32_t lerpHash = HashString(kColorCubeLerpName);
        const uint32_t layerHash = HashString(kColorCubeLayerName);
        const bool third = mColorCubes[2].mSource != INVALID_RESOURCE_HANDLE;
        float layer[4] = {mColorCubeLayer[0], mColorCubeLayer[1], mColorCubeLayer[2], mColorCubeLayer[3]};
        if (!third)
            layer[1] = 0.0f;
        mRenderer->SetBlendMode(BlendMode_None);
        mRenderer->PushRenderTarget(mColorCube.mTarget, RenderTargetClear_None);
        mRenderer->PushNamedShaderConstant(lerpHash, 4, mColorCubeLerp);
        mRenderer->PushNamedShaderConstant(layerHash, 4, layer);
        mRenderer->SetTexture(0, mColorCubes[0].mSource, 0);
        mRenderer->SetTexture(1, mColorCubes[0].mDestination, 0);
        mRenderer->SetTexture(2, mColorCubes[1].mSource, 0);
        mRenderer->SetTexture(3, mColorCubes[1].mDestination, 0);
        if (third)
        {
            mRenderer->SetTexture(4, mColorCubes[2].mSource, kPointClamp);
            mRenderer->SetTexture(5, mColorCubes[2].mDestination, kPointClamp);
        }
        Draw(Effect_CombineColorCubes);
        mRenderer->PopNamedShaderConstant(layerHash);
        mRenderer->PopNamedShaderConstant(lerpHash);
        mRenderer->PopRenderTarget();

        mRenderer->SetBlendMode(BlendMode_None);
        mRenderer->SetTexture(0, input, kPoint);
        mRenderer->SetTexture(1, mColorCube.mTexture, 0);
        if (rim)
            mRenderer->SetTexture(2, mRim.mTexture, kPointMip);
        if (bloom)
            for (int32_t level = 0; level < kBloomLevels; ++level)
                mRenderer->SetTexture(3 + level, mBloom[level].mTexture, kPointMip);
        Draw(effect);
    }

    mRenderer->PopNamedShaderConstant(kBloomScaleHash);
    mRenderer->PopNamedShaderConstant(postParams);
    mRenderer->PopNamedShaderConstant(kExposureHash);
}

void PostProcessor::BlurShadows()
{
    // Shadows off: there is no buffer to blur.
    if (mRenderer == nullptr || mShadow.mTarget == INVALID_RESOURCE_HANDLE)
        return;
    mRenderer->SetBlendMode(BlendMode_None);
    mRenderer->PushRenderTarget(mShadowBlur.mTarget, kWhollyDrawn);
    mRenderer->SetTexture(0, mShadow.mTexture, kPoint);
    const float horizontal[4] = {mShadowWidth > 0.0f ? mShadowSoftness / mShadowWidth : 0.0f, 0.0f, 0.0f, 0.0f};
    mRenderer->PushNamedShaderConstant(kPixelSizeHash, 4, horizontal);
    Draw(Effect_ShadowBlurH);
    mRenderer->PopNamedShaderConstant(kPixelSizeHash);
    mRenderer->PopRenderTarget();
    mRenderer->PushRenderTarget(mShadow.mTarget, kWhollyDrawn);
    mRenderer->SetTexture(0, mShadowBlur.mTexture, kPoint);
    const float vertical[4] = {mShadowHeight > 0.0f ? mShadowSoftness / mShadowHeight : 0.0f, 0.0f, 0.0f, 0.0f};
    mRenderer->PushNamedShaderConstant(kPixelSizeHash, 4, vertical);
    Draw(Effect_ShadowBlurV);
    mRenderer->PopNamedShaderConstant(kPixelSizeHash);
    mRenderer->PopRenderTarget();
}
