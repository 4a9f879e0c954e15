#pragma once
// What an animation node keeps of its last box: a walking entity moves every frame while the shape of its box
// (its build's frame under the node's scale and orientation) stays the same for many, so a move redoes only the
// box's translation. Everything the box hangs on besides the translation is kept as its bits and compared as
// bits, so a kept box is the box made anew to the bit: the node's public settings change without a setter to
// tell it.

#include "mathlib/aabb.h"
#include "mathlib/matrix4.h"

#include <cstdint>

struct AnimFrame;

class alignas(64) AnimNodeBounds
{
public:
    // The inputs of a node's box other than its frame and its world translation. The translation's sign and
    // whether it is zero are part of it: a zero translation leaves the node matrix a zero whose sign its other
    // terms decide, and each term that multiplies the translation by a zero takes its sign.
    struct Shape
    {
        static constexpr int kWords = 32;
        alignas(16) uint32_t words[kWords];
    };
    // world's terms other than its translation; view's rotation when the node faces the camera (else none);
    // the camera heading when the node turns with it (else 0).
    static Shape MakeShape(const zarn::Matrix4& world, const zarn::Matrix4* view, float heading, const float scale[2],
                           uint32_t facing, uint32_t orientation, bool mirrored);

    // The box of the frame under the node matrix that the kept shape made, moved to world's translation; false
    // when nothing is kept for the shape or the box would not be finite, where the caller makes it anew.
    bool Take(const Shape& shape, const AnimFrame& frame, const zarn::Matrix4& world, zarn::AABB& out);
    // Keeps the node matrix made for the shape and the frame, when the box it made (box, from world) is one that
    // Take would give back to the bit; else keeps nothing.
    void Keep(const Shape& shape, const AnimFrame& frame, const zarn::Matrix4& world, const zarn::Matrix4& node,
              const zarn::AABB& box);
    void Forget() { mKept = false; }

private:
    bool SameFrame(const AnimFrame& frame) const;
    void NoteFrame(const AnimFrame& frame);
    // Take's box from what is kept, for world's translation.
    bool Translate(const zarn::Matrix4& world, zarn::AABB& out) const;

    // What Take reads for every node that moved comes first and fills one line: a walking crowd asks it of
    // every node each frame, where the node matrix is read only when the frame changes.
    // The frame the extent is of, and its bounds' bits when it was made: a frame reloaded in place is another.
    const AnimFrame* mFrame = nullptr;
    uint32_t mFrameBounds[6] = {};
    zarn::AffineExtent mExtent{};
    bool mKept = false;
    // Bit a set where the node matrix's translation on axis a is -0: where world's translation is zero, the
    // kept matrix's own (a zero, see Keep) is the box's, and its sign is all there is to it.
    uint8_t mNegativeZeros = 0;
    Shape mShape;
    zarn::Matrix4 mNode;
};
