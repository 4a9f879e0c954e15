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
};

// The storage of a format, with internalFormat 0 when the context cannot hold it.
cGlFormat GetGlFormat(bgfx::TextureFormat::Enum format, const cGlFeatures& features);

} // namespace zarn::gfx
