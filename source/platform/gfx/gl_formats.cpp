/*
 * Maps each bgfx texture format to the OpenGL internal format, upload format and type, with flags
 * for how it can be used. GetGlFormat is the one table, and small constexpr builders fill the
 * flags so that a row names only its enums. DecodedStorage asks that table first and then picks an
 * uncompressed replacement for some block formats on a software rasteriser. IsSoftwareRenderer
 * judges the renderer's name alone and keeps no state.
 */
#include "platform/gfx/gl_formats.h"

#include <GL/glext.h>

#include <string>

namespace zarn::gfx
{

namespace
{

using bgfx::TextureFormat;

// The answer for a format that cannot be held: callers must test internalFormat against 0 before
// they use the other fields.
constexpr cGlFormat None = {0, 0, 0, false, false, false, false};

// Normalised, float and depth formats share this builder; despite its name it only leaves the
// compressed, integer and alphaOnly flags off.
constexpr cGlFormat Colour(GLenum internalFormat, GLenum format, GLenum type, bool renderable = true)
{
    return {internalFormat, format, type, false, false, false, renderable};
}

// The GL_*_INTEGER upload formats keep values as whole numbers: a byte of 255 stays 255 in
// GL_R8UI, where GL_R8 would make it 1.0. Shaders must read these through integer samplers.
constexpr cGlFormat Integer(GLenum internalFormat, GLenum format, GLenum type)
{
    return {internalFormat, format, type, false, true, false, true};
}

// Format and type are 0 because compressed uploads pass the internal format and a byte count
// instead. Block formats cannot be drawn into, so renderable is false.
constexpr cGlFormat Compressed(GLenum internalFormat)
{
    return {internalFormat, 0, 0, true, false, false, false};
}

} // namespace

cGlFormat GetGlFormat(bgfx::TextureFormat::Enum format, const cGlFeatures& features)
{
    switch (format)
    {
    case TextureFormat::BC1:
        return features.s3tc ? Compressed(GL_COMPRESSED_RGBA_S3TC_DXT1_EXT) : None;
    case TextureFormat::BC2:
        return features.s3tc ? Compressed(GL_COMPRESSED_RGBA_S3TC_DXT3_EXT) : None;
    case TextureFormat::BC3:
        return features.s3tc ? Compressed(GL_COMPRESSED_RGBA_S3TC_DXT5_EXT) : None;
    // BC4 and BC5 need no feature flag: RGTC has been part of core OpenGL since 3.0, unlike the
    // S3TC, BPTC and ETC2 rows around them.
    case TextureFormat::BC4:
        return Compressed(GL_COMPRESSED_RED_RGTC1);
    case TextureFormat::BC5:
        return Compressed(GL_COMPRESSED_RG_RGTC2);
    case TextureFormat::BC6H:
        return features.bptc ? Compressed(GL_COMPRESSED_RGB_BPTC_UNSIGNED_FLOAT) : None;
    case TextureFormat::BC7:
        return features.bptc ? Compressed(GL_COMPRESSED_RGBA_BPTC_UNORM) : None;
    // ETC2 decoders read ETC1 blocks unchanged, so both formats share one internal format.
    case TextureFormat::ETC1:
    case TextureFormat::ETC2:
        return features.etc2 ? Compressed(GL_COMPRESSED_RGB8_ETC2) : None;
    case TextureFormat::ETC2A:
        return features.etc2 ? Compressed(GL_COMPRESSED_RGBA8_ETC2_EAC) : None;
    case TextureFormat::ETC2A1:
        return features.etc2 ? Compressed(GL_COMPRESSED_RGB8_PUNCHTHROUGH_ALPHA1_ETC2) : None;
    // Core OpenGL has no alpha-only format, so the value is stored in red and alphaOnly tells the
    // user of this row to move it to alpha when sampling.
    case TextureFormat::A8:
        return {GL_R8, GL_RED, GL_UNSIGNED_BYTE, false, false, true, true};
    case TextureFormat::R8:
        return Colour(GL_R8, GL_RED, GL_UNSIGNED_BYTE);
    case TextureFormat::R8I:
        return Integer(GL_R8I, GL_RED_INTEGER, GL_BYTE);
    case TextureFormat::R8U:
        return Integer(GL_R8UI, GL_RED_INTEGER, GL_UNSIGNED_BYTE);
    // The signed normalised rows pass false for renderable, as OpenGL does not require a context
    // to accept them as colour attachments.
    case TextureFormat::R8S:
        return Colour(GL_R8_SNORM, GL_RED, GL_BYTE, false);
    case TextureFormat::R16:
        return Colour(GL_R16, GL_RED, GL_UNSIGNED_SHORT);
    case TextureFormat::R16I:
        return Integer(GL_R16I, GL_RED_INTEGER, GL_SHORT);
    case TextureFormat::R16U:
        return Integer(GL_R16UI, GL_RED_INTEGER, GL_UNSIGNED_SHORT);
    case TextureFormat::R16F:
        return Colour(GL_R16F, GL_RED, GL_HALF_FLOAT);
    case TextureFormat::R16S:
        return Colour(GL_R16_SNORM, GL_RED, GL_SHORT, false);
    case TextureFormat::R32I:
        return Integer(GL_R32I, GL_RED_INTEGER, GL_INT);
    case TextureFormat::R32U:
        return Integer(GL_R32UI, GL_RED_INTEGER, GL_UNSIGNED_INT);
    case TextureFormat::R32F:
        return Colour(GL_R32F, GL_RED, GL_FLOAT);
    case TextureFormat::RG8:
        return Colour(GL_RG8, GL_RG, GL_UNSIGNED_BYTE);
    case TextureFormat::RG8I:
        return Integer(GL_RG8I, GL_RG_INTEGER, GL_BYTE);
    case TextureFormat::RG8U:
        return Integer(GL_RG8UI, GL_RG_INTEGER, GL_UNSIGNED_BYTE);
    case TextureFormat::RG8S:
        return Colour(GL_RG8_SNORM, GL_RG, GL_BYTE, false);
    case TextureFormat::RG16:
        return Colour(GL_RG16, GL_RG, GL_UNSIGNED_SHORT);
    case TextureFormat::RG16I:
        return Integer(GL_RG16I, GL_RG_INTEGER, GL_SHORT);
    case TextureFormat::RG16U:
        return Integer(GL_RG16UI, GL_RG_INTEGER, GL_UNSIGNED_SHORT);
    case TextureFormat::RG16F:
        return Colour(GL_RG16F, GL_RG, GL_HALF_FLOAT);
    case TextureFormat::RG16S:
        return Colour(GL_RG16_SNORM, GL_RG, GL_SHORT, false);
    case TextureFormat::RG32I:
        return Integer(GL_RG32I, GL_RG_INTEGER, GL_INT);
    case TextureFormat::RG32U:
        return Integer(GL_RG32UI, GL_RG_INTEGER, GL_UNSIGNED_INT);
    case TextureFormat::RG32F:
        return Colour(GL_RG32F, GL_RG, GL_FLOAT);
    case TextureFormat::RGB8:
        return Colour(GL_RGB8, GL_RGB, GL_UNSIGNED_BYTE);
    case TextureFormat::RGB8I:
        return Integer(GL_RGB8I, GL_RGB_INTEGER, GL_BYTE);
    case TextureFormat::RGB8U:
        return Integer(GL_RGB8UI, GL_RGB_INTEGER, GL_UNSIGNED_BYTE);
    case TextureFormat::RGB8S:
        return Colour(GL_RGB8_SNORM, GL_RGB, GL_BYTE, false);
    // The three channels share one exponent, a layout that can be sampled but not drawn into.
    case TextureFormat::RGB9E5F:
        return Colour(GL_RGB9_E5, GL_RGB, GL_UNSIGNED_INT_5_9_9_9_REV, false);
    // The texture itself is plain GL_RGBA8; GL_BGRA only describes the byte order of the uploaded
    // pixels, which the driver swaps on the way in.
    case TextureFormat::BGRA8:
        return Colour(GL_RGBA8, GL_BGRA, GL_UNSIGNED_BYTE);
    case TextureFormat::RGBA8:
        return Colour(GL_RGBA8, GL_RGBA, GL_UNSIGNED_BYTE);
    case TextureFormat::RGBA8I:
        return Integer(GL_RGBA8I, GL_RGBA_INTEGER, GL_BYTE);
    case TextureFormat::RGBA8U:
        return Integer(GL_RGBA8UI, GL_RGBA_INTEGER, GL_UNSIGNED_BYTE);
    case TextureFormat::RGBA8S:
        return Colour(GL_RGBA8_SNORM, GL_RGBA, GL_BYTE, false);
    case TextureFormat::RGBA16:
        return Colour(GL_RGBA16, GL_RGBA, GL_UNSIGNED_SHORT);
    case TextureFormat::RGBA16I:
        return Integer(GL_RGBA16I, GL_RGBA_INTEGER, GL_SHORT);
    case TextureFormat::RGBA16U:
        return Integer(GL_RGBA16UI, GL_RGBA_INTEGER, GL_UNSIGNED_SHORT);
    case TextureFormat::RGBA16F:
        return Colour(GL_RGBA16F, GL_RGBA, GL_HALF_FLOAT);
    case TextureFormat::RGBA16S:
        return Colour(GL_RGBA16_SNORM, GL_RGBA, GL_SHORT, false);
    case TextureFormat::RGBA32I:
        return Integer(GL_RGBA32I, GL_RGBA_INTEGER, GL_INT);
    case TextureFormat::RGBA32U:
        return Integer(GL_RGBA32UI, GL_RGBA_INTEGER, GL_UNSIGNED_INT);
    case TextureFormat::RGBA32F:
        return Colour(GL_RGBA32F, GL_RGBA, GL_FLOAT);
    // The two 565 rows differ only in the packed type. With _REV red sits in the low five bits, so
    // 0x001F uploads as pure red; with the plain type below, the same value is pure blue.
    case TextureFormat::B5G6R5:
        return Colour(GL_RGB565, GL_RGB, GL_UNSIGNED_SHORT_5_6_5_REV);
    case TextureFormat::R5G6B5:
        return Colour(GL_RGB565, GL_RGB, GL_UNSIGNED_SHORT_5_6_5);
    case TextureFormat::RGBA4:
        return Colour(GL_RGBA4, GL_RGBA, GL_UNSIGNED_SHORT_4_4_4_4);
    case TextureFormat::RGB5A1:
        return Colour(GL_RGB5_A1, GL_RGBA, GL_UNSIGNED_SHORT_5_5_5_1);
    // _REV puts red in the lowest ten bits and alpha in the top two.
    case TextureFormat::RGB10A2:
        return Colour(GL_RGB10_A2, GL_RGBA, GL_UNSIGNED_INT_2_10_10_10_REV);
    case TextureFormat::RG11B10F:
        return Colour(GL_R11F_G11F_B10F, GL_RGB, GL_UNSIGNED_INT_10F_11F_11F_REV);
    case TextureFormat::D16:
        return Colour(GL_DEPTH_COMPONENT16, GL_DEPTH_COMPONENT, GL_UNSIGNED_SHORT);
    case TextureFormat::D24:
        return Colour(GL_DEPTH_COMPONENT24, GL_DEPTH_COMPONENT, GL_UNSIGNED_INT);
    case TextureFormat::D24S8:
        return Colour(GL_DEPTH24_STENCIL8, GL_DEPTH_STENCIL, GL_UNSIGNED_INT_24_8);
    case TextureFormat::D32:
        return Colour(GL_DEPTH_COMPONENT32, GL_DEPTH_COMPONENT, GL_UNSIGNED_INT);
    // The smaller float depth formats have no OpenGL counterpart, so all three get 32-bit float
    // depth, which loses no precision.
    case TextureFormat::D16F:
    case TextureFormat::D24F:
    case TextureFormat::D32F:
        return Colour(GL_DEPTH_COMPONENT32F, GL_DEPTH_COMPONENT, GL_FLOAT);
    default:
        return None;
    }
}

cGlFormat DecodedStorage(bgfx::TextureFormat::Enum format, const cGlFeatures& features)
{
    // A format the context lacks stays unavailable here too: BC1 without s3tc gives None instead
    // of RGBA8, so this never widens what GetGlFormat offers.
    if (!features.softwareRasteriser || GetGlFormat(format, features).internalFormat == 0)
        return None;
    switch (format)
    {
    case TextureFormat::BC1:
    case TextureFormat::BC2:
    case TextureFormat::BC3:
    case TextureFormat::BC7:
        return Colour(GL_RGBA8, GL_RGBA, GL_UNSIGNED_BYTE);
    // One- and two-channel BC4 and BC5, the float BC6H and the ETC formats fall through to here
    // and stay compressed.
    default:
        return None;
    }
}

bool IsSoftwareRenderer(const char* renderer)
{
    // glGetString returns null on an error, and building a std::string from null is undefined.
    if (renderer == nullptr)
        return false;
    const std::string name = renderer;
    // The names are searched for inside the string, since drivers add details around them, such as
    // the vector width after llvmpipe. The match is case-sensitive.
    for (const char* software : {"llvmpipe", "softpipe", "Software Rasterizer"})
        if (name.find(software) != std::string::npos)
            return true;
    return false;
}

} // namespace zarn::gfx
