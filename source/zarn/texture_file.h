#pragma once
// The ".tex" texture file: "QTEX" files of raw pixel data (version 1). Reference records ("PLAX") and image
// containers are not read here yet; they give no texture.

#include "zarn/textures.h"
#include "zarn_sys/stream.h"

#include <memory>

namespace zarninternal
{

// The texture in the stream (read from its start), or null. Init thread only: it creates the bgfx texture.
std::unique_ptr<Texture> ReadTextureFile(zarn::Stream& stream, const char* name);

} // namespace zarninternal
