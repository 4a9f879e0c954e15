// Vertex layouts: attributes packed as count, type and flags, with offsets in the Direct3D element sizes.

#include "platform/gfx/bgfx.h"

#include <algorithm>

namespace bgfx
{

namespace
{

// Bytes of 1 to 4 elements per attribute type.
const uint8_t sAttribSizes[AttribType::Count][4] = {
    {1, 2, 4, 4},   // Uint8
    {4, 4, 4, 4},   // Uint10
    {2, 4, 8, 8},   // Int16
    {2, 4, 8, 8},   // Half
    {4, 8, 12, 16}, // Float
};

// Hashes with 32-bit FNV-1a, feeding every 16-bit value low byte first so the result doesn't
// depend on the machine's byte order. Unused slots are mixed in too, which makes the slot an
// attribute sits in count.
uint32_t HashLayout(const VertexLayout& layout)
{
    uint32_t hash = 2166136261u;
    auto mix = [&hash](uint16_t value)
    {
        hash = (hash ^ (value & 0xff)) * 16777619u;
        hash = (hash ^ (value >> 8)) * 16777619u;
    };
    for (int i = 0; i < Attrib::Count; ++i)
    {
        mix(layout.mAttributes[i]);
        mix(layout.mOffset[i]);
    }
    mix(layout.mStride);
    return hash;
}

} // namespace

VertexLayout::VertexLayout()
{
    begin();
}

VertexLayout& VertexLayout::begin(RendererType::Enum)
{
    mHash = 0;
    mStride = 0;
    std::fill_n(mOffset, int(Attrib::Count), uint16_t(0));
    // All bits set marks an attribute as absent. A packed value from add() uses bits 0 to 8 only,
    // so it can't equal this mark.
    std::fill_n(mAttributes, int(Attrib::Count), uint16_t(UINT16_MAX));
    return *this;
}

void VertexLayout::end()
{
    mHash = HashLayout(*this);
}

VertexLayout& VertexLayout::add(Attrib::Enum attrib, uint8_t num, AttribType::Enum type, bool normalized, bool asInt)
{
    if (attrib < 0 || attrib >= Attrib::Count || type < 0 || type >= AttribType::Count)
    {
        return *this;
    }
    num = uint8_t(std::clamp<int>(num, 1, 4));
    // Three elements of type 4 with no flags pack to 2 | (4 << 3) = 34, and the stride then grows
    // by 12.
    mAttributes[attrib] =
        uint16_t((num - 1) | (uint16_t(type) << 3) | (normalized ? 1u << 7 : 0u) | (asInt ? 1u << 8 : 0u));
    mOffset[attrib] = mStride;
    mStride = uint16_t(mStride + sAttribSizes[type][num - 1]);
    return *this;
}

VertexLayout& VertexLayout::skip(uint8_t num)
{
    mStride = uint16_t(mStride + num);
    return *this;
}

// Reverses the packing in add(). An absent attribute comes out as 4 elements of type 7 with both
// flags set.
void VertexLayout::decode(Attrib::Enum attrib, uint8_t& num, AttribType::Enum& type, bool& normalized,
                          bool& asInt) const
{
    const uint16_t value = mAttributes[attrib];
    num = uint8_t((value & 3) + 1);
    type = AttribType::Enum((value >> 3) & 7);
    normalized = (value & (1u << 7)) != 0;
    asInt = (value & (1u << 8)) != 0;
}

} // namespace bgfx
