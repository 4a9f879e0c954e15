/*
 * Draws the scene's lights into a texture half the size of the back buffer and binds it for later
 * drawing. Each render derives a slightly wider camera from the game's, publishes its matrix as a
 * shader constant, clears the target to the ambient colour and draws the lights layer by layer,
 * with the map's own lighting after each layer. The matrix stays pushed after the render returns,
 * until it is popped explicitly or by the next render. The map component is borrowed, so its
 * pointer is checked against the live components on each render before use. A window resize
 * rebuilds the texture and its target.
 */
#include "gamelib/light_buffer.h"

#include "game/components/light_emitter_component.h"
#include "game/components/map_component.h"
#include "game/render/camera.h"
#include "gamelib/pass_resources.h"
#include "gamelib/render_handles.h"
#include "renderlib/effect_manager.h"
#include "renderlib/frame_renderer.h"
#include "renderlib/texture.h"
#include "renderlib/texture_manager.h"
#include "simlib/entity.h"
#include "simlib/entity_manager.h"
#include "simlib/update_list.h"

#include <cmath>
#include <initializer_list>

namespace
{

// A corner of the quad over -1..1, laid on the ground.
constexpr PassQuadVertex MakeVertex(float x, float z)
{
    // Maps x to u and z to a flipped v: corner (-1, 1) gets (0, 0) and corner (1, -1) gets (1, 1).
    return {x, 0.0f, z, (x + 1.0f) / 2.0f, (1.0f - z) / 2.0f};
}

// False as soon as one value is infinite or not a number.
bool AllFinite(std::initializer_list<float> values)
{
    for (float value : values)
        if (!std::isfinite(value))
            return false;
    return true;
}

bool AllFinite(const zarn::Matrix4& m)
{
    for (float value : m.mElements)
        if (!std::isfinite(value))
            return false;
    return true;
}

// Turns v about the unit axis by the angle (right-hand rule).
zarn::Vector3 Rotate(const zarn::Vector3& v, const zarn::Vector3& axis, float radians)
{
    const float c = std::cos(radians);
    const float s = std::sin(radians);
    // Rodrigues' rotation formula. It holds only for an axis of length 1, so the caller normalizes
    // the side vector first. Turning (0, 0, 1) about (1, 0, 0) by a quarter turn gives (0, -1, 0).
    return v * c + zarn::Cross(axis, v) * s + axis * (zarn::Dot(axis, v) * (1.0f - c));
}

// The game camera turned up by a little about its side axis, seeing a little wider.
cCamera MakeLightCamera(const cCamera& camera)
{
    cCamera light = camera;
    const zarn::Vector3& direction = camera.GetDirection();
    zarn::Vector3 side = zarn::Cross(camera.GetUp(), direction);
    // An up vector along the view direction gives no side: any axis across the direction serves.
    if (zarn::Length(side) == 0.0f)
        side = zarn::Cross(std::fabs(direction.x) < std::fabs(direction.z) ? zarn::Vector3(1, 0, 0) : zarn::Vector3(0, 0, 1),
                           direction);
    const zarn::Vector3 turned = Rotate(direction, zarn::Normalized(side), LightBuffer::kTurnRadians);
    // The order of the operands keeps up pointing the same way as before: with direction (0, 0, 1)
    // and up (0, 1, 0) the side is (1, 0, 0), and without any turn this product gives (0, 1, 0)
    // again.
    const zarn::Vector3 up = zarn::Cross(turned, side);
    light.SetDirection(turned);
    light.SetUp(up);
    light.SetFOV(camera.GetFOV() * LightBuffer::kFieldOfViewScale);
    return light;
}

} // namespace

// With a null renderer nothing is created, and Render, PopMatrix and the destructor return early.
LightBuffer::LightBuffer(FrameRenderer* renderer, SystemEventDispatcher* dispatcher)
    : mRenderer(renderer), mDispatcher(dispatcher)
{
    if (dispatcher != nullptr)
        dispatcher->RegisterListener(this, SystemEvent_WindowResized);
    if (mRenderer == nullptr)
        return;
    // Comes first because the vertex buffer is created with this handle.
    mVertexDescription = zarn::AddPassVertexDescription(*mRenderer, "LightBufferVD", true);
    PassQuadVertex quad[6];
    for (int i = 0; i < 6; ++i)
        quad[i] = MakeVertex(zarn::kPassQuadCorners[i][0], zarn::kPassQuadCorners[i][1]);
    mVertexBuffer =
        mRenderer->CreateVertexBuffer(9, 6, sizeof(PassQuadVertex), quad, "LightBufferVB", mVertexDescription);
    if (EffectManager* effects = mRenderer->GetEffectManager())
    {
        mLightingEffect = effects->Load("shaders/lighting.qsh", true, false);
        mCookieEffect = effects->Load("shaders/lighting_cookie.qsh", true, false);
        mCanopyEffect = effects->Load("shaders/canopy.qsh", true, false);
    }
    CreateBuffers();
}

LightBuffer::~LightBuffer()
{
    if (mRenderer == nullptr)
        return;
    ReleaseBuffers();
    zarn::ReleaseVertexDescriptionHandle(*mRenderer, mVertexDescription);
    zarn::ReleaseVertexBufferHandle(*mRenderer, mVertexBuffer);
    for (ResourceHandle* effect : {&mLightingEffect, &mCookieEffect, &mCanopyEffect})
        zarn::ReleaseEffectHandle(*mRenderer, *effect);
}

// The renderer must not be null; both callers test it. The target goes before the texture it draws
// into. The constructor reaches this through CreateBuffers before anything exists, so the release
// helpers have to accept handles that were never filled.
void LightBuffer::ReleaseBuffers()
{
    zarn::ReleaseRenderTargetHandle(*mRenderer, mRenderTarget);
    zarn::ReleaseTextureHandle(*mRenderer, mLightTexture);
}

bool LightBuffer::CreateBuffers()
{
    if (mRenderer == nullptr || mRenderer->GetTextureManager() == nullptr)
        return false;
    ReleaseBuffers();
    // A back buffer of 1920 by 1080 gives 960 by 540; odd sizes round down, so 1365 becomes 682.
    auto* texture = new Texture(mRenderer, int32_t(mRenderer->GetBackBufferWidth() / 2),
                                int32_t(mRenderer->GetBackBufferHeight() / 2), TextureFormat::BGRA8,
                                TextureUsage::RenderTarget);
    texture->SetName("light_buffer");
    // Until AddByName registers it, the texture belongs to this method, so a failure has to delete
    // it here.
    if (!mRenderer->InitializeTexture(texture, 0, nullptr))
    {
        delete texture;
        return false;
    }
    mLightTexture = mRenderer->GetTextureManager()->AddByName(texture, "lighting_buffer");
    mRenderTarget = mRenderer->CreateRenderTarget(&mLightTexture, 1, "LightingRT");
    // Success is judged by the texture alone; Render tests the target handle for itself.
    return mLightTexture != INVALID_RESOURCE_HANDLE;
}

bool LightBuffer::OnSystemEvent(const SystemEvent& event)
{
    if (event.mType != SystemEvent_WindowResized)
        return false;
    // The old buffers are released before the new ones are made, so a failed rebuild leaves
    // nothing to fall back on and an abort is dispatched. The event counts as handled either way.
    if (!CreateBuffers() && mDispatcher != nullptr)
        mDispatcher->Dispatch(SystemEvent(SystemEvent_Abort));
    return true;
}

// The flag has to be cleared along with the pointer, or DrawLightMap would pick up a map again.
// The component itself is not deleted.
void LightBuffer::DisableLightMapComponent()
{
    mAcquireLightMap = false;
    mLightMap = nullptr;
}

void LightBuffer::Render(cEntityManager* entities, uint32_t ambient, const cCamera& camera)
{
    if (mRenderer == nullptr || mRenderTarget == INVALID_RESOURCE_HANDLE)
        return;
    cCamera lightCamera = MakeLightCamera(camera);
    mLightView = SceneRenderView(lightCamera.GetProjectionMatrix(), lightCamera.GetViewMatrix());
    mAmbient = ambient;
    // Takes off the matrix left by the previous call, so that this object has at most one on the
    // renderer's stack.
    if (mMatrixPushed)
        PopMatrix();
    mRenderer->PushNamedShaderConstantMatrix(kLightMapMatrixHash, mLightView.mViewProjection);
    mMatrixPushed = true;

    // Set before the target is pushed with its clear flags, so places no light reaches keep the
    // ambient colour.
    mRenderer->SetClearColor(ambient);
    mRenderer->PushRenderTarget(mRenderTarget, RenderTargetClear_All);
    // Runs even when there are no lights, so a pointer to a removed map does not outlive this
    // call.
    CheckLightMap(entities);
    const UpdateList* lights =
        entities != nullptr ? entities->FindUpdateList(cLightEmitterComponent::ComponentID()) : nullptr;
    // The map's lighting is drawn inside the layer loop, so without any light component it is not
    // drawn either.
    if (lights != nullptr && lights->mAll.size() > 0)
    {
        mRenderer->SetVertexBuffer(mVertexBuffer);
        mRenderer->SetEffect(mLightingEffect);
        for (int32_t layer = 0; layer < cLightEmitterComponent::kLayerCount; ++layer)
        {
            for (cComponent* component : lights->mAll)
            {
                const auto* light = static_cast<const cLightEmitterComponent*>(component);
                if (light->GetLightLayer() == layer && light->IsEnabled() && !light->IsEntityRetired())
                    DrawLight(*light);
            }
            DrawLightMap(entities);
        }
    }
    // The target is popped before its texture is bound for reading. The binding happens without
    // lights too, and the texture then holds plain ambient colour.
    mRenderer->PopRenderTarget();
    mRenderer->SetTexture(kLightTextureSlot, mLightTexture, kLightTextureSamplerFlags);
}

void LightBuffer::DrawLight(const cLightEmitterComponent& light)
{
    const zarn::Matrix4 entityWorld = light.GetEntity()->GetWorldTransform();
    // The translation sits in elements 3, 7 and 11, the same places that are written into the
    // world matrix below.
    const zarn::Vector3 position{entityWorld[3], entityWorld[7], entityWorld[11]};
    const float radius = light.GetDrawRadius();
    const zarn::Vector3& displace = light.GetAmbientDisplace();
    // Only x and z of the displacement are used. It moves the quad, while the shader still
    // receives the undisplaced position.
    const zarn::Vector3 centre{position.x + displace.x, position.y, position.z + displace.z};
    // The finite test comes first so that the frustum test gets only real numbers. Culling looks
    // at the draw radius alone, also for a light whose quad is sized by its cookie scale.
    if (!AllFinite({centre.x, centre.y, centre.z, radius}) ||
        !mLightView.mFrustum.IntersectsSphere(centre.x, centre.y, centre.z, radius))
        return;

    zarn::Matrix4 world;
    if (!light.HasCookie())
    {
        // The quad spans -1 to 1, so a radius of 5 covers a square 10 wide.
        zarn::Matrix4::MakeScaleXYZ(world, radius, 1.0f, radius);
        mRenderer->SetEffect(mLightingEffect);
        mRenderer->SetBlendMode(BlendMode_AddColorBlendAlpha);
    }
    else
    {
        zarn::Matrix4 rotation;
        zarn::Matrix4 scale;
        zarn::Matrix4::MakeRotationY(rotation, light.GetCookieRotation());
        zarn::Matrix4::MakeScaleXYZ(scale, light.GetCookieScaleX(), 1.0f, light.GetCookieScaleY());
        zarn::Matrix4::Multiply(world, rotation, scale);
        mRenderer->SetTexture(0, light.GetCookie(), kCookieSamplerFlags);
        mRenderer->SetEffect(light.IsShadow() ? mCanopyEffect : mCookieEffect);
        // A shadow is blended over what is already in the buffer, while a light is added to it.
        mRenderer->SetBlendMode(light.IsShadow() ? BlendMode_Alpha : BlendMode_AddColorBlendAlpha);
    }
    // Written after scaling and rotation, so the position itself is neither scaled nor turned.
    world[3] = centre.x;
    world[7] = centre.y;
    world[11] = centre.z;

    const zarn::Vector3 color = light.GetColorVector();
    const float parameters[3] = {light.GetIntensity(), light.GetRadius(), light.GetFalloff()};
    const zarn::Vector3 falloff = light.GetFalloffConstants();
    // The ambient colour is unpacked from the lowest byte up: 0xFF804020 gives 32, 64 and 128 over
    // 255, about 0.125, 0.251 and 0.502. The top byte is ignored, and the fourth value carries the
    // canopy strength.
    const float canopy[4] = {float(mAmbient & 0xFFu) / 255.0f, float((mAmbient >> 8) & 0xFFu) / 255.0f,
                             float((mAmbient >> 16) & 0xFFu) / 255.0f, light.GetCanopyStrength()};
    // Nothing that is not a number reaches the shaders: such a light is not drawn.
    if (!AllFinite(world) || !AllFinite({position.x, position.y, position.z, parameters[0], parameters[1], parameters[2],
                                        falloff.x, falloff.y, canopy[3]}))
        return;

    const float positionValues[3] = {position.x, position.y, position.z};
    const float colorValues[3] = {color.x, color.y, color.z};
    const float falloffValues[3] = {falloff.x, falloff.y, falloff.z};
    // No constant is pushed before the last early return, so each push here meets its pop below.
    // The pops run in reverse order, and the canopy constant is pushed and popped under the same
    // condition.
    mRenderer->PushNamedShaderConstant(kLightPositionHash, 3, positionValues);
    mRenderer->PushNamedShaderConstant(kLightColorHash, 3, colorValues);
    mRenderer->PushNamedShaderConstant(kLightParametersHash, 3, parameters);
    mRenderer->PushNamedShaderConstant(kLightFalloffHash, 3, falloffValues);
    const bool shadow = light.HasCookie() && light.IsShadow();
    if (shadow)
        mRenderer->PushNamedShaderConstant(kCanopyHash, 4, canopy);
    mRenderer->Draw(world, 0, PrimitiveType_Triangles);
    if (shadow)
        mRenderer->PopNamedShaderConstant(kCanopyHash);
    mRenderer->PopNamedShaderConstant(kLightFalloffHash);
    mRenderer->PopNamedShaderConstant(kLightParametersHash);
    mRenderer->PopNamedShaderConstant(kLightColorHash);
    mRenderer->PopNamedShaderConstant(kLightPositionHash);
}

// The stored pointer may belong to a component that is gone, so it is only compared with the
// entries of the live list and never followed here; the retired test is made on the list's own
// entry.
void LightBuffer::CheckLightMap(cEntityManager* entities)
{
    if (mLightMap == nullptr)
        return;
    const UpdateList* maps = entities != nullptr ? entities->FindUpdateList(cMapComponent::ComponentID()) : nullptr;
    if (maps != nullptr)
        for (cComponent* component : maps->mAll)
            if (component == mLightMap && !component->IsEntityRetired())
                return;
    // The scripts still want the map's lighting: the next map is taken.
    mLightMap = nullptr;
    mAcquireLightMap = true;
}

void LightBuffer::DrawLightMap(cEntityManager* entities)
{
    // The search runs only while a map is wanted and none is held. The first map whose entity is
    // not retired is taken and the flag cleared, so later layers and frames reuse it until
    // CheckLightMap drops it.
    if (mAcquireLightMap && mLightMap == nullptr && entities != nullptr)
    {
        // Found by its exact type: the next pool up is not a map.
        const UpdateList* maps = entities->FindUpdateList(cMapComponent::ComponentID());
        if (maps != nullptr)
            for (cComponent* component : maps->mAll)
                if (!component->IsEntityRetired())
                {
                    mLightMap = static_cast<cMapComponent*>(component);
                    mAcquireLightMap = false;
                    break;
                }
    }
    if (mLightMap != nullptr)
        mLightMap->RenderToLightBuffer(mRenderer, zarn::Matrix4(), mLightView);
}

void LightBuffer::PopMatrix()
{
    // The flag makes a second call do nothing, so callers may pop without knowing whether Render
    // has run.
    if (!mMatrixPushed || mRenderer == nullptr)
        return;
    mRenderer->PopNamedShaderConstant(kLightMapMatrixHash);
    mMatrixPushed = false;
}
