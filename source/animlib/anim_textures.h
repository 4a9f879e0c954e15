#pragma once
// References to textures that are already loaded, taken by name so that a build can release them with itself.

#include "systemlib/resource_manager.h"

class TextureManager;

// One more reference to the loaded texture of that name; -1 (and nothing loaded) when there is none.
ResourceHandle ReferenceLoadedTexture(TextureManager* textures, const char* name);
