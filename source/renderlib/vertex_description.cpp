/*
 * Builds a bgfx vertex layout from the engine's attribute and element codes. The constructor opens
 * the layout, AddAttribute appends to it in call order, which fixes the offsets, and End closes it
 * and creates the handle that the destructor gives back. Attributes therefore belong between
 * construction and End.
 */
#include "renderlib/vertex_description.h"

#include "util/logger.h"

namespace
{

bgfx::Attrib::Enum ToGpuAttribute(int32_t attribute)
{
    switch (attribute)
    {
    case VertexAttribute_Position:
        return bgfx::Attrib::Position;
    case VertexAttribute_TexCoord0:
        return bgfx::Attrib::TexCoord0;
    case VertexAttribute_TexCoord1:
        return bgfx::Attrib::TexCoord1;
    case VertexAttribute_TexCoord2:
        return bgfx::Attrib::TexCoord2;
    case VertexAttribute_TexCoord7:
        return bgfx::Attrib::TexCoord7;
    case VertexAttribute_Normal:
        return bgfx::Attrib::Normal;
    case VertexAttribute_Color0:
        return bgfx::Attrib::Color0;
    case VertexAttribute_Color1:
        return bgfx::Attrib::Color1;
    default:
        LogPrintf(LogLevel_Normal, LogChannel_General, "Not found");
        return bgfx::Attrib::Position;
    }
}

// The arguments that bgfx's layout add takes after the attribute and the element count.
struct GpuElement
{
    bgfx::AttribType::Enum type;
    bool normalized;
    bool asInt;
};

GpuElement ToGpuElement(int32_t kind)
{
    switch (kind)
    {
    case VertexElement_Float:
        return {bgfx::AttribType::Float, false, false};
    case VertexElement_Uint8Normalized:
        // Normalized bytes reach the shader as fractions: 0 as 0.0 and 255 as 1.0.
        return {bgfx::AttribType::Uint8, true, false};
    case VertexElement_Int16:
        return {bgfx::AttribType::Int16, false, true};
    case VertexElement_Int16Normalized:
        return {bgfx::AttribType::Int16, true, false};
    default:
        LogPrintf(LogLevel_Normal, LogChannel_General, "Not found");
        return {bgfx::AttribType::Uint8, false, false};
    }
}

} // namespace

VertexDescription::VertexDescription()
{
    // bgfx needs begin before the first add, as it clears the offsets and the stride.
    mLayout.begin(bgfx::RendererType::Noop);
}

VertexDescription::~VertexDescription()
{
    // The handle stays invalid until End, so a description that was never ended has nothing to
    // destroy.
    if (bgfx::isValid(mHandle))
        bgfx::destroy(mHandle);
}

void VertexDescription::AddAttribute(int32_t attribute, int32_t elementKind, int32_t count)
{
    const bgfx::Attrib::Enum gpuAttribute = ToGpuAttribute(attribute);
    const GpuElement element = ToGpuElement(elementKind);
    // The GPU layer takes 1 to 4 elements; the count is kept in that range here so it cannot wrap.
    const int32_t elements = count < 1 ? 1 : (count > 4 ? 4 : count);
    // A count of 257 arrives here as 4, where a bare cast to uint8_t would have made it 1.
    mLayout.add(gpuAttribute, static_cast<uint8_t>(elements), element.type, element.normalized, element.asInt);
}

void VertexDescription::End()
{
    // Closing comes first because it computes the hash by which bgfx identifies a layout.
    mLayout.end();
    // A second end gives up the layout reference of the first.
    if (bgfx::isValid(mHandle))
        bgfx::destroy(mHandle);
    mHandle = bgfx::createVertexLayout(mLayout);
}
