/*
 * Connects prefab assets to the managers that hold them. The registry picks a manager by asset
 * type, loads the file there and hands back that manager's handle; releasing repeats the choice by
 * the same type and gives the handle back. A missing manager and an unknown type both yield the
 * invalid handle. The game object creates the registry, lends it out as the prefab owner and
 * deletes it.
 */
#include "gamelib/game_prefab_registry.h"

#include "animlib/anim_manager.h"
#include "game/render/atlas_manager.h"
#include "game/render/bitmap_font_manager.h"
#include "gamelib/game.h"
#include "gamelib/game_renderer.h"
#include "modellib/model_manager.h"
#include "renderlib/effect_manager.h"
#include "renderlib/texture_manager.h"
#include "soundlib/sound_system.h"
#include "systemlib/file_manager.h"

namespace
{

// A template, as it needs nothing from a manager but a Load of this shape. The flag is what
// separates the dynamic kinds of animation and atlas from the plain ones.
template <class Manager> int32_t LoadWith(Manager* manager, const std::string& file, bool flag)
{
    return manager != nullptr ? manager->Load(file.c_str(), true, flag) : INVALID_RESOURCE_HANDLE;
}

// Ignores the invalid handle, so an asset whose load failed can go through the same release path
// as the others.
template <class Manager> void ReleaseWith(Manager* manager, int32_t handle)
{
    if (manager != nullptr && handle != INVALID_RESOURCE_HANDLE)
        manager->Release(handle);
}

} // namespace

int32_t cGamePrefabRegistry::LoadPrefabAsset(int32_t type, const std::string& file, float param1, float param2,
                                             float param3)
{
    // Textures, effects and fonts belong to the renderer, which may not exist; their cases then
    // pass a null manager on.
    GameRenderer* renderer = mGame->GetRenderer();
    switch (type)
    {
    case PrefabAsset_Model:
        return LoadWith(mGame->GetModelManager(), file, false);
    case PrefabAsset_Anim:
        return LoadWith(mGame->GetAnimManager(), file, false);
    case PrefabAsset_DynamicAnim:
        return LoadWith(mGame->GetAnimManager(), file, true);
    // Does not go through LoadWith because it needs the three numbers. The build still lands in
    // the animation manager, so that is where it is released.
    case PrefabAsset_AtlasBuild:
        // The asset's numbers are the build's scale and anchor.
        return mGame->GetAnimManager() != nullptr
                   ? mGame->GetAnimManager()->AddBuildFromAtlas(file.c_str(), param1, param2, param3)
                   : INVALID_RESOURCE_HANDLE;
    case PrefabAsset_Sound:
    case PrefabAsset_SoundPackage:
        return LoadWith(mGame->GetSoundProjectManager(), file, false);
    case PrefabAsset_Image:
        return LoadWith(renderer != nullptr ? renderer->GetTextureManager() : nullptr, file, false);
    case PrefabAsset_File:
        return LoadWith(mGame->GetFileManager(), file, false);
    case PrefabAsset_Shader:
        return LoadWith(renderer != nullptr ? renderer->GetEffectManager() : nullptr, file, false);
    case PrefabAsset_Atlas:
        return LoadWith(mGame->GetAtlasManager(), file, false);
    case PrefabAsset_DynamicAtlas:
        return LoadWith(mGame->GetAtlasManager(), file, true);
    case PrefabAsset_Font:
        return LoadWith(renderer != nullptr ? renderer->GetFontManager() : nullptr, file, false);
    default:
        return INVALID_RESOURCE_HANDLE;
    }
}

// Must choose the same manager for a type as LoadPrefabAsset does, since a handle has meaning only
// to the manager that gave it. A new asset type therefore needs a case in both switches.
void cGamePrefabRegistry::ReleasePrefabAsset(int32_t type, int32_t handle)
{
    GameRenderer* renderer = mGame->GetRenderer();
    switch (type)
    {
    case PrefabAsset_Model:
        ReleaseWith(mGame->GetModelManager(), handle);
        break;
    // Three ways of loading share one release, as all of them took their handle from the animation
    // manager.
    case PrefabAsset_Anim:
    case PrefabAsset_DynamicAnim:
    case PrefabAsset_AtlasBuild:
        ReleaseWith(mGame->GetAnimManager(), handle);
        break;
    case PrefabAsset_Sound:
    case PrefabAsset_SoundPackage:
        ReleaseWith(mGame->GetSoundProjectManager(), handle);
        break;
    case PrefabAsset_Image:
        ReleaseWith(renderer != nullptr ? renderer->GetTextureManager() : nullptr, handle);
        break;
    case PrefabAsset_File:
        ReleaseWith(mGame->GetFileManager(), handle);
        break;
    case PrefabAsset_Shader:
        ReleaseWith(renderer != nullptr ? renderer->GetEffectManager() : nullptr, handle);
        break;
    case PrefabAsset_Atlas:
    case PrefabAsset_DynamicAtlas:
        ReleaseWith(mGame->GetAtlasManager(), handle);
        break;
    case PrefabAsset_Font:
        ReleaseWith(renderer != nullptr ? renderer->GetFontManager() : nullptr, handle);
        break;
    default:
        break;
    }
}

// Null before CreatePrefabRegistry and after DestroyPrefabRegistry. The game keeps ownership.
IPrefabOwner* cGame::GetPrefabOwner()
{
    return mPrefabRegistry;
}

// A repeated call keeps the existing registry together with the prefabs it holds.
void cGame::CreatePrefabRegistry()
{
    if (mPrefabRegistry == nullptr)
        mPrefabRegistry = new cGamePrefabRegistry(this);
}

// Deleting the registry releases its prefabs through this game's managers and renderer, so it has
// to happen before those are torn down. Calling it without a registry does nothing.
void cGame::DestroyPrefabRegistry()
{
    delete mPrefabRegistry;
    mPrefabRegistry = nullptr;
}
