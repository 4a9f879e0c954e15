#pragma once
// The textures of builds: references to textures that are already loaded, taken by name so that a build can
// release them with itself, and build textures handed to the re-atlasser's cache.

#include "systemlib/resource_manager.h"

class Renderer;
class TextureManager;

// One more reference to the loaded texture of that name; -1 (and nothing loaded) when there is none.
ResourceHandle ReferenceLoadedTexture(TextureManager* textures, const char* name);
// The ".tex" bytes of a build texture decoded and added to the re-atlasser's cache under the name; -1, with a
// warning, when they hold no whole block-compressed chain.
ResourceHandle AddAnimTextureFromFile(Renderer* renderer, const void* bytes, uint32_t size, const char* name);
