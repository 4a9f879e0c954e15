// The game's side of what the scripts set and load for drawing: the sky gradient, the window inset, the
// renderer's textures and effects, fonts, atlases and animation events. Each forwards to the renderer or
// manager that holds the thing, and does nothing while that one is missing.

#include "animlib/anim_manager.h"
#include "game/render/atlas_manager.h"
#include "game/render/bitmap_font_manager.h"
#include "gamelib/game.h"
#include "gamelib/game_renderer.h"
#include "gamelib/imgui_glue.h"
#include "renderlib/effect_manager.h"
#include "renderlib/texture_manager.h"

#include <algorithm>

// Indices outside the table are dropped: the stop must be 0 to kSkyGradientStops - 1 and the
// channel 0 to 3, or the write would land outside the array. The value itself is stored as given,
// without clamping.
void cGame::SetSkyGradientStop(int32_t stop, int32_t channel, float value)
{
    if (stop >= 0 && stop < kSkyGradientStops && channel >= 0 && channel < 4)
        mSkyGradient[stop][channel] = value;
}

// Without a renderer the base class answers instead, so the call is passed on in both cases.
void cGame::GetWindowInset(int32_t inset[4]) const
{
    if (mRenderer != nullptr)
        mRenderer->GetWindowInset(inset);
    else
        cSimulationGame::GetWindowInset(inset);
}

// Each manager is checked by itself, so a missing one does not keep the others from reloading:
// with no renderer, the atlases and animations are still reloaded.
void cGame::HotReloadAssets()
{
    if (mRenderer != nullptr && mRenderer->GetEffectManager() != nullptr)
        mRenderer->GetEffectManager()->HotReload(false);
    if (mRenderer != nullptr && mRenderer->GetTextureManager() != nullptr)
        mRenderer->GetTextureManager()->HotReload(false);
    if (mAtlasManager != nullptr)
        mAtlasManager->HotReload(false);
    if (mAnimManager != nullptr)
        mAnimManager->HotReload(false);
    if (mRenderer != nullptr && mRenderer->GetFontManager() != nullptr)
        mRenderer->GetFontManager()->HotReload(false);
}

void cGame::ToggleBGFXStatsDisplay()
{
    ImGui_ToggleBGFXStatsDisplay();
}

int32_t cGame::FindTextureHandle(const char* name)
{
    TextureManager* textures = mRenderer != nullptr ? mRenderer->GetTextureManager() : nullptr;
    return textures != nullptr ? textures->FindHandle(name) : INVALID_RESOURCE_HANDLE;
}

// Looks the name up as a handle, then asks the texture behind it. Both sizes are zeroed first, so
// a caller that ignores a false result reads 0 by 0 and not its own old values.
bool cGame::GetTextureSize(const char* name, uint32_t& width, uint32_t& height)
{
    width = height = 0;
    TextureManager* textures = mRenderer != nullptr ? mRenderer->GetTextureManager() : nullptr;
    if (textures == nullptr)
        return false;
    // A name that is not loaded has no texture to ask; asking with -1 would only fail the manager's check.
    const ResourceHandle handle = textures->FindHandle(name);
    if (handle == INVALID_RESOURCE_HANDLE)
        return false;
    const Texture* texture = textures->GetTexture(handle);
    if (texture == nullptr)
        return false;
    // Negative sizes become 0 before the cast; -1 would otherwise turn into 4294967295. The result
    // is still true then, so true does not promise a size above 0.
    width = static_cast<uint32_t>(std::max(texture->GetWidth(), 0));
    height = static_cast<uint32_t>(std::max(texture->GetHeight(), 0));
    return true;
}

void cGame::PrintTextureInfo(const char* file)
{
    if (TextureManager* textures = mRenderer != nullptr ? mRenderer->GetTextureManager() : nullptr)
        textures->WriteTextureInfo(file);
}

void cGame::PrintLoadedTextureInfo()
{
    if (TextureManager* textures = mRenderer != nullptr ? mRenderer->GetTextureManager() : nullptr)
        textures->PrintLoadedTextureInfo();
}

int32_t cGame::FindEffectHandle(const char* name)
{
    EffectManager* effects = mRenderer != nullptr ? mRenderer->GetEffectManager() : nullptr;
    return effects != nullptr ? effects->FindHandle(name) : INVALID_RESOURCE_HANDLE;
}

// Only the renderer is checked here; its own method checks the pass and drops one outside 0 to 3
// with a warning.
void cGame::SetRenderPassDefaultEffect(int32_t pass, int32_t effect)
{
    if (mRenderer != nullptr)
        mRenderer->SetRenderPassDefaultEffect(pass, effect);
}

// Registering alone does not count as success: the handle it yields is looked up again, and true
// means the manager has a font behind it. On false, nothing is unregistered here.
bool cGame::LoadFont(const char* file, uint32_t aliasHash, float a, float b, float c, bool flag)
{
    BitmapFontManager* fonts = mRenderer != nullptr ? mRenderer->GetFontManager() : nullptr;
    if (fonts == nullptr)
        return false;
    return fonts->GetResource(fonts->RegisterFont(file, aliasHash, a, b, c, flag).mFont) != nullptr;
}

void cGame::UnloadFont(uint32_t aliasHash)
{
    if (BitmapFontManager* fonts = mRenderer != nullptr ? mRenderer->GetFontManager() : nullptr)
        fonts->UnregisterFont(aliasHash);
}

void cGame::AddFontFallback(uint32_t aliasHash, uint32_t fallbackHash)
{
    if (BitmapFontManager* fonts = mRenderer != nullptr ? mRenderer->GetFontManager() : nullptr)
        fonts->AddFontFallback(aliasHash, fallbackHash);
}

void cGame::AdjustFontAdvance(uint32_t aliasHash, float advance)
{
    if (BitmapFontManager* fonts = mRenderer != nullptr ? mRenderer->GetFontManager() : nullptr)
        fonts->AdjustFontAdvance(aliasHash, advance);
}

int32_t cGame::LoadAtlas(const char* name)
{
    return mAtlasManager != nullptr ? mAtlasManager->Load(name, true, false) : INVALID_RESOURCE_HANDLE;
}

// Without an atlas manager the list stays as the caller passed it; it is not emptied.
void cGame::GetAtlasRegions(const char* atlas, std::vector<std::string>& regions)
{
    if (mAtlasManager != nullptr)
        mAtlasManager->GetAtlasRegions(atlas, regions);
}

bool cGame::GetAtlasRegionUVs(uint32_t atlasHash, uint32_t regionHash, float uvs[4])
{
    return mAtlasManager != nullptr && mAtlasManager->GetRegionUVs(atlasHash, regionHash, uvs);
}

// False also stands for a missing atlas manager, so it does not prove that the atlas lacks the
// region.
bool cGame::AtlasContains(uint32_t atlasHash, uint32_t regionHash)
{
    return mAtlasManager != nullptr && mAtlasManager->AtlasContains(atlasHash, regionHash);
}

// With no animation manager the event is dropped, not kept for a manager made later.
void cGame::RegisterAnimationEvent(const char* bank, const char* anim, int32_t frame, const char* event)
{
    if (mAnimManager != nullptr)
        mAnimManager->RegisterAnimationEvent(bank, anim, frame, event);
}

void cGame::ClearRegisteredAnimEvents()
{
    if (mAnimManager != nullptr)
        mAnimManager->ClearRegisteredAnimEvents();
}

void cGame::ApplyRegisteredAnimEvents()
{
    if (mAnimManager != nullptr)
        mAnimManager->ApplyRegisteredAnimEvents();
}
