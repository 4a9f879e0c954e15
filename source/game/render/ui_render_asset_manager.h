#pragma once
// The GPU assets the interface and the 2D nodes share: the interface effects, a vertex description and a
// unit-quad vertex buffer of its layout, and the quad batcher. The game renderer makes it in its second
// initialisation and deletes it with itself. The animation effect comes in the variant of the animation
// optimisation level, chosen once, when the manager is made.

#include "systemlib/resource_manager.h"

#include <cstdint>
#include <memory>

class Batcher;
class GameRenderer;

// One unit-quad corner: position, texture coordinate and colour (bytes R, G, B, A in memory).
struct UIQuadVertex
{
    float x, y, z;
    float u, v;
    uint32_t colour;
};
static_assert(sizeof(UIQuadVertex) == 24, "the vertex description \"UIRenderAssetManagerVD\" is 24 bytes a vertex");

class UIRenderAssetManager
{
public:
    static constexpr const char* kVertexDescriptionName = "UIRenderAssetManagerVD";
    static constexpr const char* kVertexBufferName = "UIRenderAssetManagerVB";
    static constexpr int32_t kQuadVertexCount = 6;

    // A failed effect load is logged by the effect manager and leaves that handle -1; the others load.
    explicit UIRenderAssetManager(GameRenderer* renderer);
    virtual ~UIRenderAssetManager();
    UIRenderAssetManager(const UIRenderAssetManager&) = delete;
    UIRenderAssetManager& operator=(const UIRenderAssetManager&) = delete;

    Batcher* GetBatcher() const { return mBatcher.get(); }
    // "shaders/ui.qsh", "shaders/ui_gradient.qsh", "shaders/ui_yuv.qsh", the level's variant of
    // "shaders/ui_anim.qsh" and "shaders/ui_anim_gradient.qsh".
    ResourceHandle GetUIEffect() const { return mUIEffect; }
    ResourceHandle GetGradientEffect() const { return mGradientEffect; }
    ResourceHandle GetYUVEffect() const { return mYUVEffect; }
    ResourceHandle GetAnimEffect() const { return mAnimEffect; }
    ResourceHandle GetAnimGradientEffect() const { return mAnimGradientEffect; }
    ResourceHandle GetVertexDescription() const { return mVertexDescription; }
    ResourceHandle GetQuadVertexBuffer() const { return mQuadVertexBuffer; }

private:
    ResourceHandle LoadEffect(const char* path);
    // The effect of the path with the suffix of the animation optimisation level.
    ResourceHandle LoadVariantEffect(const char* path);

    GameRenderer* mRenderer;
    ResourceHandle mVertexDescription = INVALID_RESOURCE_HANDLE;
    ResourceHandle mUIEffect = INVALID_RESOURCE_HANDLE;
    ResourceHandle mGradientEffect = INVALID_RESOURCE_HANDLE;
    ResourceHandle mYUVEffect = INVALID_RESOURCE_HANDLE;
    ResourceHandle mAnimEffect = INVALID_RESOURCE_HANDLE;
    ResourceHandle mAnimGradientEffect = INVALID_RESOURCE_HANDLE;
    ResourceHandle mQuadVertexBuffer = INVALID_RESOURCE_HANDLE;
    std::unique_ptr<Batcher> mBatcher;
};
