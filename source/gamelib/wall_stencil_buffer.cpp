/*
 * Makes and owns the GPU resources of one mesh-and-depth-target set. The mesh, its layout and the
 * two effects are made once in the constructor, while the texture and target are remade by
 * CreateBuffers, first at construction and then on each resize event. The handles are the shared
 * state: CreateBuffers replaces two of them, and the destructor gives them all back to the
 * renderer.
 */
#include "gamelib/wall_stencil_buffer.h"

#include "gamelib/pass_resources.h"
#include "gamelib/render_handles.h"
#include "gamelib/render_target_textures.h"
#include "renderlib/effect_manager.h"
#include "renderlib/frame_renderer.h"

#include <cmath>

WallStencilBuffer::WallStencilBuffer(FrameRenderer* renderer, SystemEventDispatcher* dispatcher)
    : mRenderer(renderer), mDispatcher(dispatcher)
{
    if (dispatcher != nullptr)
        dispatcher->RegisterListener(this, SystemEvent_WindowResized);
    if (mRenderer == nullptr)
        return;
    // The layout comes first because the vertex buffer is created with its handle.
    mVertexDescription = zarn::AddPassVertexDescription(*mRenderer, "WallStencilBufferVD", false);
    const Geometry geometry = MakeGeometry();
    mVertexBuffer = mRenderer->CreateVertexBuffer(9, kVertexCount, sizeof(Vertex), geometry.data(),
                                                  "WallStencilBufferVB", mVertexDescription);
    // Without an effect manager both effect handles stay INVALID_RESOURCE_HANDLE, and the
    // destructor passes them on like that.
    if (EffectManager* effects = mRenderer->GetEffectManager())
    {
        mDepthEffect = effects->Load("shaders/render_depth.qsh", true, false);
        mDebugEffect = effects->Load("shaders/debug_tri.qsh", true, false);
    }
    CreateBuffers();
}

WallStencilBuffer::~WallStencilBuffer()
{
    if (mRenderer == nullptr)
        return;
    ReleaseBuffers();
    zarn::ReleaseVertexDescriptionHandle(*mRenderer, mVertexDescription);
    zarn::ReleaseVertexBufferHandle(*mRenderer, mVertexBuffer);
    zarn::ReleaseEffectHandle(*mRenderer, mDepthEffect);
    zarn::ReleaseEffectHandle(*mRenderer, mDebugEffect);
}

WallStencilBuffer::Geometry WallStencilBuffer::MakeGeometry()
{
    constexpr float kHalfPi = 1.5707964f;
    constexpr float kArcStart = -1.4137167f;
    constexpr float kArcStep = 0.15707964f;
    constexpr float kRingStep = 0.25132743f;
    Geometry vertices{};
    // One running index fills the whole array, so the loops must add up to kVertexCount: 1 + 19 *
    // 2 + 1 + 26 * 2 = 92. Changing a step count means changing the constant too.
    uint32_t index = 0;
    vertices[index++] = {std::cos(-kHalfPi), std::sin(-kHalfPi), -4.0f};
    // Nineteen steps of the arc from -0.45 pi to 0.45 pi, each a pair mirrored across y. They are counted: the
    // angle adds up in single precision, where the last one comes out a hair past 0.45 pi, and a bound on the
    // angle would leave the last pair unwritten.
    float a = kArcStart;
    for (int step = 0; step < 19; ++step, a += kArcStep)
    {
        vertices[index++] = {kHalfPi * std::sin(a), kHalfPi * std::cos(a), -4.0f};
        vertices[index++] = {kHalfPi * std::sin(a), -kHalfPi * std::cos(a), -4.0f};
    }
    vertices[index++] = {std::cos(kHalfPi), std::sin(kHalfPi), -4.0f};
    float b = 0.0f;
    // Twenty-six pairs for twenty-five steps: 25 * 0.25132743 is a full turn, so the last pair
    // lands on the first, up to rounding, and closes the ring. Each pair joins radius 1 at z -4 to
    // radius 4 at z 46.
    for (int i = 0; i <= 25; ++i, b += kRingStep)
    {
        vertices[index++] = {std::cos(b), std::sin(b), -4.0f};
        vertices[index++] = {4.0f * std::cos(b), 4.0f * std::sin(b), 46.0f};
    }
    return vertices;
}

void WallStencilBuffer::ReleaseBuffers()
{
    // The target goes before the texture it was built on, the reverse of the order in
    // CreateBuffers.
    zarn::ReleaseRenderTargetHandle(*mRenderer, mRenderTarget);
    zarn::ReleaseTextureHandle(*mRenderer, mDepthTexture);
}

bool WallStencilBuffer::CreateBuffers()
{
    if (mRenderer == nullptr)
        return false;
    ReleaseBuffers();
    // The size is read from the renderer, not from the resize event, so the renderer must already
    // hold the new back-buffer size, which WindowManager sets in its own resize handler.
    mDepthTexture = zarn::AddRenderTargetTexture(*mRenderer, "depth_buffer", "WallStencilDepthBuffer",
                                                 int32_t(mRenderer->GetBackBufferWidth()),
                                                 int32_t(mRenderer->GetBackBufferHeight()), TextureFormat::BGRA8,
                                                 TextureUsage::RenderTarget);
    if (mDepthTexture == INVALID_RESOURCE_HANDLE)
        return false;
    // If this fails the texture stays held until the next CreateBuffers or the destructor releases
    // it.
    mRenderTarget = mRenderer->CreateRenderTarget(&mDepthTexture, 1, "WallDepthRT");
    return mRenderTarget != INVALID_RESOURCE_HANDLE;
}

bool WallStencilBuffer::OnSystemEvent(const SystemEvent& event)
{
    if (event.mType != SystemEvent_WindowResized)
        return false;
    if (!CreateBuffers() && mDispatcher != nullptr)
        mDispatcher->Dispatch(SystemEvent(SystemEvent_Abort));
    return true;
}
