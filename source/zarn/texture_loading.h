#pragma once
// Textures by file name: a finished preload is used, a running one waited for, anything else read at once;
// and preloads, which read a file on the loading thread and make its texture at the end of a frame.

#include "zarn/engine_ids.h"

#include <cstdint>

namespace zarn
{

// A new reference of the file's texture; the DEFAULT texture (id 0) when the file is missing or is no
// texture; -1 when a preload of it never gave a texture.
TextureID LoadTexture(const char* fileName);
// A new reference of the file's texture id at once: a texture already registered, or a new entry whose file
// the loading thread reads (its texture is made by a later frame); the DEFAULT texture when the file is
// missing.
TextureID LoadTextureAsync(const char* fileName);

} // namespace zarn

namespace zarninternal
{

// Turns finished preloads into textures for about the budget; at least one is handled per call.
void UpdatePreloads(int32_t budgetMilliseconds);

} // namespace zarninternal
