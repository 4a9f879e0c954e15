#pragma once
// The light pass: at the start of each world render it draws the scene's lights into a half-size light
// texture, which the world's shaders read through texture slot 3. Each Light component is a quad on the ground
// (y = 0) added onto a target cleared to the ambient colour, shaped by a cookie texture when it has one. Lights
// are drawn in three layers; after each layer the light-map component (the Map, when the scripts switched it
// on) draws the map's own lighting into the same texture. The pass looks through a copy of the game camera
// turned slightly and widened, so that lights just outside the view still reach the texture. Main thread only.

#include "game/render/scene_graph_node.h"
#include "systemlib/resource_manager.h"
#include "zarn/system_event_dispatcher.h"

#include <cstdint>

class cCamera;
class cEntityManager;
class cLightEmitterComponent;
class cMapComponent;
class FrameRenderer;

class LightBuffer final : public SystemEventListener
{
public:
    // Shader constants of the pass, by the string hash of the names the effect files give them.
    static constexpr uint32_t kLightMapMatrixHash = 0xACC7C60Du;
    static constexpr uint32_t kLightPositionHash = 0x6123EECBu;
    static constexpr uint32_t kLightColorHash = 0x1FFF157Au;
    static constexpr uint32_t kLightParametersHash = 0xEA9A81B3u;
    static constexpr uint32_t kLightFalloffHash = 0xE8035A46u;
    static constexpr uint32_t kCanopyHash = 0x84C021C8u;
    // The slot the world passes read the light texture from, and its sampler: clamped, point mips.
    static constexpr int32_t kLightTextureSlot = 3;
    static constexpr uint32_t kLightTextureSamplerFlags = 0x42Au;
    static constexpr uint32_t kCookieSamplerFlags = 0x400u;
    // How far the pass's camera turns from the game camera, and how much wider it sees.
    static constexpr float kTurnRadians = 0.05f;
    static constexpr float kFieldOfViewScale = 1.15f;

    // Registers for window resizes, makes the quad and its layout, loads the three effects and builds the
    // texture at the back buffer's size.
    LightBuffer(FrameRenderer* renderer, SystemEventDispatcher* dispatcher);
    ~LightBuffer() override;
    LightBuffer(const LightBuffer&) = delete;
    LightBuffer& operator=(const LightBuffer&) = delete;

    // Builds "LightingRT" and its texture again at half the back buffer's size; false (and none) when the
    // texture cannot be made.
    bool CreateBuffers();
    // A resize rebuilds the buffers; when that fails the game is asked to abort.
    bool OnSystemEvent(const SystemEvent& event) override;

    // The pass over the entities' Light components: ambient is the clear colour (bytes in memory R, G, B, A),
    // the camera the game camera. Leaves the light-map matrix pushed and the light texture bound to slot 3.
    void Render(cEntityManager* entities, uint32_t ambient, const cCamera& camera);
    // Pops the light-map matrix that Render left pushed, once the world is drawn.
    void PopMatrix();

    // Whether the Map component draws into the light texture: the first map there is is taken at the next
    // pass and held until disabled, or until its entity goes (the next map is then taken).
    void EnableLightMapComponent() { mAcquireLightMap = true; }
    void DisableLightMapComponent();
    bool IsLightMapComponentEnabled() const { return mAcquireLightMap || mLightMap != nullptr; }
    cMapComponent* GetLightMap() const { return mLightMap; }

    ResourceHandle GetLightTexture() const { return mLightTexture; }
    ResourceHandle GetRenderTarget() const { return mRenderTarget; }
    // The pass's camera view of the last Render.
    const SceneRenderView& GetLightView() const { return mLightView; }

    // Stored for the scripts; the pass does not read it.
    float mLightmapExpansion = 0.0f;

private:
    void ReleaseBuffers();
    void DrawLight(const cLightEmitterComponent& light);
    // Forgets a held map that is no longer a live Map component of the entities.
    void CheckLightMap(cEntityManager* entities);
    void DrawLightMap(cEntityManager* entities);

    FrameRenderer* mRenderer;
    bool mAcquireLightMap = false;
    cMapComponent* mLightMap = nullptr;
    ResourceHandle mLightTexture = INVALID_RESOURCE_HANDLE;
    ResourceHandle mRenderTarget = INVALID_RESOURCE_HANDLE;
    ResourceHandle mVertexBuffer = INVALID_RESOURCE_HANDLE;
    ResourceHandle mVertexDescription = INVALID_RESOURCE_HANDLE;
    ResourceHandle mLightingEffect = INVALID_RESOURCE_HANDLE;
    ResourceHandle mCookieEffect = INVALID_RESOURCE_HANDLE;
    ResourceHandle mCanopyEffect = INVALID_RESOURCE_HANDLE;
    SystemEventDispatcher* mDispatcher;
    SceneRenderView mLightView;
    uint32_t mAmbient = 0;
    bool mMatrixPushed = false;
};
