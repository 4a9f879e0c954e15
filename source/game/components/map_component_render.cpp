// The Map component's drawing: its two scene nodes (the rebuild node sorts first and updates the meshes, the map
// node draws), the ground-shadow pass and the ground, and the ground's part of the light pass.

#include "game/components/map_component.h"
#include "game/components/physics_world.h"

#include "game/components/map_layer_manager_component.h"
#include "game/components/transform_component.h"
#include "game/render/batcher.h"
#include "game/render/camera.h"
#include "game/render/scene_graph_node.h"
#include "game/render/ui_render_asset_manager.h"
#include "gamelib/game.h"
#include "gamelib/game_renderer.h"
#include "gamelib/map_renderer.h"
#include "gamelib/post_processor.h"
#include "mathlib/intersections.h"
#include "mathlib/matrix4.h"
#include "renderlib/render_target_manager.h"
#include "simlib/entity.h"
#include "simlib/entity_host.h"
#include "simlib/entity_manager.h"
#include "util/logger.h"
#include "zarn/views.h"

namespace
{

constexpr float kTileScale[4] = {0.0625f, 0.0f, 0.0f, 0.0f};
constexpr uint32_t kOverlayColorConstants[3] = {9, 10, 11};
constexpr uint32_t kWhite = 0xFFFFFFFFu;
constexpr float kEmptyBounds = 3.4028235e38f;

cGame* GameOf(const cEntity* entity)
{
    IEntityHost* host =
        entity != nullptr && entity->GetManager() != nullptr ? entity->GetManager()->GetHost() : nullptr;
    return host != nullptr ? host->GetGame() : nullptr;
}

} // namespace

// Draws the map; transparent, in the stage after the rebuild node's.
class cMapComponent::MapNode final : public SceneGraphNode
{
public:
    explicit MapNode(cMapComponent* map) : mMap(map)
    {
        mRenderStage = 3;
        mWorldBounds = {{-10000.0f, -10000.0f, -10000.0f}, {10000.0f, 10000.0f, 10000.0f}};
    }
    bool IsTransparent() const override { return true; }
    bool IsOpaque() const override { return false; }
    zarn::AABB ComputeBounds(const zarn::Matrix4&, const zarn::Matrix4&) const override
    {
        return {{-10000.0f, -10000.0f, -10000.0f}, {10000.0f, 10000.0f, 10000.0f}};
    }
    void Render(GameRenderer* renderer, const zarn::Matrix4& world, const SceneRenderView& view,
                const SceneScissorRect*, uint8_t, int32_t, bool) override
    {
        mMap->Render(renderer, world, view, false);
    }

private:
    cMapComponent* mMap;
};

// Updates the meshes before anything of the map draws; opaque, in stage 1.
class cMapComponent::RebuildNode final : public SceneGraphNode
{
public:
    explicit RebuildNode(cMapComponent* map) : mMap(map) { mRenderStage = 1; }
    bool IsTransparent() const override { return false; }
    bool IsOpaque() const override { return true; }
    void Render(GameRenderer* renderer, const zarn::Matrix4& world, const SceneRenderView& view,
                const SceneScissorRect*, uint8_t, int32_t, bool) override
    {
        mMap->Render(renderer, world, view, true);
    }

private:
    cMapComponent* mMap;
};

// Made and destroyed here, where the node types are complete.
cMapComponent::cMapComponent()
{
    for (MapLayerColor& color : mOverlayColors)
        color = MapLayerColor{1.0f, 1.0f, 1.0f, 1.0f};
    mBounds.min = {kEmptyBounds, kEmptyBounds, kEmptyBounds};
    mBounds.max = {-kEmptyBounds, -kEmptyBounds, -kEmptyBounds};
}

cMapComponent::~cMapComponent()
{
    // The world outlives every component; the entity may already be reset, but its address is what the walls
    // hold.
    if (mWallWorld != nullptr)
        mWallWorld->ForgetWallEntity(GetEntity());
    if (cEntity* entity = GetEntity(); entity != nullptr && entity->GetBoundsProvider() == this)
        entity->SetBoundsProvider(nullptr);
    mRebuildNode.reset();
    ReleaseRenderers();
    mMapNode.reset();
}

void cMapComponent::OnAddedToEntity()
{
    cEntity* entity = GetEntity();
    if (entity == nullptr || mMapNode != nullptr)
        return;
    mTransform = entity->GetComponent<cTransformComponent>();
    if (mTransform == nullptr)
        ReportAssertFailure("mTransform", __LINE__, __FILE__);
    mMapNode = std::make_unique<MapNode>(this);
    mRebuildNode = std::make_unique<RebuildNode>(this);
    entity->CreateWorldNode();
    if (SceneGraphNode* node = entity->GetWorldNode())
    {
        node->AddChild(mMapNode.get(), -1);
        node->AddChild(mRebuildNode.get(), -1);
    }
    cGame* game = GameOf(entity);
    mRenderer = game != nullptr ? game->GetRenderer() : nullptr;
    if (mRenderer != nullptr)
    {
        mGroundRenderer = std::make_unique<MapRenderer>(mRenderer, "shaders/groundshadow.qsh", "shaders/ground.qsh",
                                                        "shaders/ground_overlay.qsh", "shaders/ground_underground.qsh",
                                                        "shaders/ground_shadow.qsh", "shaders/ground_unshadowed.qsh");
        mGroundRenderer->LoadMaskOpaqueEffects("shaders/groundshadow_mask_opaque.qsh",
                                               "shaders/ground_mask_opaque.qsh",
                                               "shaders/ground_unshadowed_mask_opaque.qsh");
        mLightsRenderer = std::make_unique<MapRenderer>(mRenderer, "shaders/ground_lights.qsh",
                                                        "shaders/ground_lights.qsh", "shaders/ground_lights.qsh",
                                                        "shaders/ground_lights.qsh", "shaders/ground_shadow.qsh");
        mLightsRenderer->LoadMaskOpaqueEffects("shaders/ground_lights_mask_opaque.qsh",
                                               "shaders/ground_lights_mask_opaque.qsh", nullptr);
    }
    mMapNode->SetTransform(zarn::Matrix4());
    entity->SetBoundsProvider(this);
}

void cMapComponent::SetClearColor(uint32_t rgba)
{
    if (cGame* game = GameOf(GetEntity()))
        game->SetClearColour(rgba);
}

void cMapComponent::DrawLayers(int32_t drawLayer, MapRenderer& renderer, int32_t pass, FrameRenderer* frame,
                               const zarn::Matrix4& world, const SceneRenderView& view)
{
    // The renderer holds the manager only for this draw: it is looked up afresh each frame.
    renderer.SetLayerManager(GetLayerManager());
    renderer.Draw(pass, frame, world, view, mRenderLayers[drawLayer], INVALID_RESOURCE_HANDLE, true);
    renderer.Draw(pass, frame, world, view, mRenderLayers[drawLayer], INVALID_RESOURCE_HANDLE, false);
}

void cMapComponent::Render(FrameRenderer* renderer, const zarn::Matrix4& world, const SceneRenderView& view,
                           bool rebuild)
{
    auto* game = dynamic_cast<GameRenderer*>(renderer);
    // What the interface and the animations queued before the map draws first.
    if (game != nullptr)
    {
        if (UIRenderAssetManager* ui = game->GetUIRenderAssetManager())
            ui->GetBatcher()->Flush();
        game->FlushFastAnims();
    }
    if (renderer == nullptr || (game != nullptr && game->GetCurrentPass() != RenderPassType_Normal))
        return;
    // Nothing is built or drawn before the scripts have finalized the map.
    if (!mFinalized || mGroundRenderer == nullptr)
        return;

    zarn::Matrix4 viewWorld;
    zarn::Matrix4::Multiply(viewWorld, view.mView, world);
    zarn::Matrix4 pvw;
    zarn::Matrix4::Multiply(pvw, view.mProjection, viewWorld);
    const uint32_t pvwHash = HashString("matrixpvw");
    renderer->PushNamedShaderConstantMatrix(pvwHash, pvw);
    renderer->PushNamedShaderConstant(kTileScaleHash, 4, kTileScale);
    renderer->SetBlendMode(BlendMode_Premultiplied);
    for (int32_t i = 0; i < 3; ++i)
    {
        const float color[4] = {mOverlayColors[i].r, mOverlayColors[i].g, mOverlayColors[i].b, mOverlayColors[i].a};
        renderer->PushShaderConstant(kOverlayColorConstants[i], 4, color);
    }
    cGame* owner = GameOf(GetEntity());
    const PostProcessor* post = owner != nullptr ? owner->GetPostProcessor() : nullptr;
    // A shadow buffer this frame drew nothing into is black, no shadow: the ground need not read it.
    mGroundRenderer->SetEntityShadowTexture(post != nullptr && post->IsShadowBufferDrawn() ? post->GetShadowBuffer()
                                                                                           : INVALID_RESOURCE_HANDLE);
    mGroundRenderer->SetGroundShadowTexture(owner != nullptr ? owner->GetGroundShadowRenderBuffer()
                                                             : INVALID_RESOURCE_HANDLE);
    mGroundRenderer->PushOverlayLerp(renderer);

    if (rebuild)
    {
        UpdateMeshes(renderer);
    }
    else
    {
        // The shadow layers go into the ground-shadow target, cleared to white, and the ground then reads it.
        const ResourceHandle previous = renderer->GetCurrentRenderTarget();
        if (previous != INVALID_RESOURCE_HANDLE)
            renderer->PopRenderTarget();
        const uint32_t clear = renderer->GetClearColor();
        renderer->SetClearColor(kWhite);
        // The game made the target under this name; looking it up adds no reference.
        RenderTargetManager* targets = renderer->GetRenderTargetManager();
        const ResourceHandle shadowTarget =
            targets != nullptr ? targets->FindHandle("GroundShadow RT") : INVALID_RESOURCE_HANDLE;
        renderer->PushRenderTarget(shadowTarget, RenderTargetClear_All);
        renderer->SetClearColor(clear);
        const uint64_t submittedBefore = zarninternal::GetSubmitCount();
        DrawLayers(DrawLayer_Shadow, *mGroundRenderer, 1, renderer, world, view);
        // No shadow layer drawn: the target holds its white alone, and the ground need not read it.
        mGroundRenderer->SetGroundShadowClear(shadowTarget != INVALID_RESOURCE_HANDLE &&
                                              zarninternal::GetSubmitCount() == submittedBefore);
        // Always back out of the shadow target, so the ground never draws into the texture it reads.
        renderer->PopRenderTarget();
        if (previous != INVALID_RESOURCE_HANDLE)
            renderer->PushRenderTarget(previous, RenderTargetClear_None);
        renderer->SetBlendMode(BlendMode_Premultiplied);
        DrawLayers(DrawLayer_Ground, *mGroundRenderer, 0, renderer, world, view);
    }

    mGroundRenderer->PopOverlayLerp(renderer);
    for (int32_t i = 2; i >= 0; --i)
        renderer->PopShaderConstant(kOverlayColorConstants[i]);
    renderer->PopNamedShaderConstant(kTileScaleHash);
    renderer->PopNamedShaderConstant(pvwHash);
}

void cMapComponent::RenderToLightBuffer(Renderer* renderer, const zarn::Matrix4& world, const SceneRenderView& view)
{
    auto* frame = dynamic_cast<FrameRenderer*>(renderer);
    if (!mFinalized || frame == nullptr || mLightsRenderer == nullptr)
        return;
    frame->PushNamedShaderConstant(kTileScaleHash, 4, kTileScale);
    mLightsRenderer->PushOverlayLerp(frame);
    DrawLayers(DrawLayer_Ground, *mLightsRenderer, 0, frame, world, view);
    mLightsRenderer->PopOverlayLerp(frame);
    frame->PopNamedShaderConstant(kTileScaleHash);
}

bool cMapComponent::HitTest(bool worldQuery, const zarn::Vector2& point, zarn::Vector3& hit)
{
    if (!worldQuery || mMapNode == nullptr)
        return false;
    cEntity* entity = GetEntity();
    IEntityHost* host =
        entity != nullptr && entity->GetManager() != nullptr ? entity->GetManager()->GetHost() : nullptr;
    cCamera* camera = host != nullptr ? host->GetActiveCamera() : nullptr;
    if (camera == nullptr)
        return false;
    zarn::Vector3 origin;
    zarn::Vector3 direction;
    camera->ScreenToWorldRay(point, origin, direction);
    return zarn::RayIntersectsTransformedAABB(origin, direction, mMapNode->GetWorldTransform(), mBounds, hit);
}
