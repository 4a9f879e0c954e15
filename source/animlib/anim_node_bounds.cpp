#include "animlib/anim_node_bounds.h"

#include "animlib/anim_file.h"

#include <cmath>
#include <cstddef>
#include <cstring>

#if defined(__SSE2__) || defined(_M_X64)
#include <emmintrin.h>
#endif

namespace
{

uint32_t Bits(float value)
{
    uint32_t bits;
    std::memcpy(&bits, &value, sizeof(bits));
    return bits;
}

// A translation's word in the shape: its sign bit, and bit 0 set when it is zero.
uint32_t TranslationClass(uint32_t bits)
{
    return (bits & 0x80000000u) | ((bits << 1) == 0 ? 1u : 0u);
}

bool SameShape(const AnimNodeBounds::Shape& a, const AnimNodeBounds::Shape& b)
{
#if defined(__SSE2__) || defined(_M_X64)
    __m128i differ = _mm_setzero_si128();
    for (int i = 0; i < AnimNodeBounds::Shape::kWords; i += 4)
        differ = _mm_or_si128(differ, _mm_xor_si128(_mm_load_si128(reinterpret_cast<const __m128i*>(a.words + i)),
                                                    _mm_load_si128(reinterpret_cast<const __m128i*>(b.words + i))));
    return _mm_movemask_epi8(_mm_cmpeq_epi8(differ, _mm_setzero_si128())) == 0xFFFF;
#else
    uint32_t differ = 0;
    for (int i = 0; i < AnimNodeBounds::Shape::kWords; ++i)
        differ |= a.words[i] ^ b.words[i];
    return differ == 0;
#endif
}

} // namespace

AnimNodeBounds::Shape AnimNodeBounds::MakeShape(const zarn::Matrix4& world, const zarn::Matrix4* view, float heading,
                                                const float scale[2], uint32_t facing, uint32_t orientation,
                                                bool mirrored)
{
    // The matrices are copied whole and the words of their translations then given to the other inputs: a copy
    // of rows is a few vector moves where picking out terms one by one is a load and a store each.
    Shape shape;
    std::memcpy(shape.words, world.mElements, sizeof(world.mElements));
    for (int axis = 0; axis < 3; ++axis)
        shape.words[axis * 4 + 3] = TranslationClass(shape.words[axis * 4 + 3]);
    if (view != nullptr)
        std::memcpy(shape.words + 16, view->mElements, 12 * sizeof(float));
    else
        std::memset(shape.words + 16, 0, 12 * sizeof(float));
    shape.words[19] = mirrored ? 1u : 0u;
    shape.words[23] = facing;
    shape.words[27] = orientation;
    shape.words[28] = Bits(heading);
    shape.words[29] = Bits(scale[0]);
    shape.words[30] = Bits(scale[1]);
    shape.words[31] = 0;
    return shape;
}

bool AnimNodeBounds::SameFrame(const AnimFrame& frame) const
{
    uint64_t bounds[3];
    uint64_t kept[3];
    std::memcpy(bounds, &frame.mBounds, sizeof(bounds));
    std::memcpy(kept, mFrameBounds, sizeof(kept));
    return mFrame == &frame && ((bounds[0] ^ kept[0]) | (bounds[1] ^ kept[1]) | (bounds[2] ^ kept[2])) == 0;
}

void AnimNodeBounds::NoteFrame(const AnimFrame& frame)
{
    mFrame = &frame;
    std::memcpy(mFrameBounds, &frame.mBounds, sizeof(mFrameBounds));
    zarn::TransformAffineExtent(mExtent, mNode.mElements, frame.mBounds);
}

bool AnimNodeBounds::Translate(const zarn::Matrix4& world, zarn::AABB& out) const
{
    // A translation that is not zero is the node matrix's own: each other term of its sum is a finite term times
    // a zero. A zero one leaves the zero the kept matrix holds, of the same sign for the same shape.
    float t[3];
    for (int axis = 0; axis < 3; ++axis)
    {
        const float own = world[axis * 4 + 3];
        t[axis] = own != 0.0f ? own : ((mNegativeZeros >> axis & 1) != 0 ? -0.0f : 0.0f);
    }
    return zarn::TranslateAffineExtent(out, mExtent, t[0], t[1], t[2]);
}

bool AnimNodeBounds::Take(const Shape& shape, const AnimFrame& frame, const zarn::Matrix4& world, zarn::AABB& out)
{
    static_assert(offsetof(AnimNodeBounds, mShape) == 64, "what Take reads besides the shape fills the first line");
    if (!mKept || !SameShape(shape, mShape))
        return false;
    if (!SameFrame(frame))
        NoteFrame(frame);
    return Translate(world, out);
}

void AnimNodeBounds::Keep(const Shape& shape, const AnimFrame& frame, const zarn::Matrix4& world,
                          const zarn::Matrix4& node, const zarn::AABB& box)
{
    mKept = false;
    // Only a matrix without projection, finite, whose translation is world's (or, where world's is zero, a zero)
    // gives its box in the two steps; a box that the steps would not give to the bit is not kept either.
    if (node[12] != 0.0f || node[13] != 0.0f || node[14] != 0.0f || node[15] != 1.0f)
        return;
    for (float term : node.mElements)
        if (!std::isfinite(term))
            return;
    for (int axis = 0; axis < 3; ++axis)
    {
        const float own = world[axis * 4 + 3];
        const float made = node[axis * 4 + 3];
        if (own != 0.0f ? Bits(own) != Bits(made) : made != 0.0f)
            return;
    }
    mShape = shape;
    mNode = node;
    mNegativeZeros = 0;
    for (int axis = 0; axis < 3; ++axis)
        mNegativeZeros |= uint8_t((Bits(node[axis * 4 + 3]) >> 31) << axis);
    NoteFrame(frame);
    zarn::AABB again;
    if (!Translate(world, again) || std::memcmp(&again, &box, sizeof(box)) != 0)
        return;
    mKept = true;
}
