#pragma once
// How each texture format is stored in OpenGL, and which of them the current context can hold.

#include "platform/gfx/bgfx.h"

#include <GL/glcorearb.h>

namespace zarn::gfx
{

struct cGlFormat
{
    GLenum internalFormat; // 0: not available
    GLenum format;
    GLenum type;
    bool compressed;
    bool integer;
    bool alphaOnly; // sampled as (0, 0, 0, r)
    bool renderable;
};

struct cGlFeatures
{
    int version = 0; // major * 10 + minor
    bool s3tc = false;
    bool bptc = false;
    bool etc2 = false;
    // The rasteriser runs on the processor and decodes a block of a compressed texture for every texel it
    // reads: such textures are stored decoded (see DecodedStorage).
    bool softwareRasteriser = false;
};

// The storage of a format, with internalFormat 0 when the context cannot hold it.
cGlFormat GetGlFormat(bgfx::TextureFormat::Enum format, const cGlFeatures& features);

// The uncompressed storage a compressed format is kept in when the context's rasteriser is a software one
// (internalFormat 0 to keep it compressed): the four-channel 8-bit block formats become RGBA8, so that a texel
// read is a load instead of a block decode, with the texels the driver's own decoder gives.
cGlFormat DecodedStorage(bgfx::TextureFormat::Enum format, const cGlFeatures& features);

// Whether the OpenGL renderer's name (GL_RENDERER) is one of Mesa's software rasterisers.
bool IsSoftwareRenderer(const char* renderer);

} // namespace zarn::gfx
