#pragma once
// Named shader constants on value stacks. Each constant has a fixed float count and a stack of at most eight
// values; the values live in one pool of 8192 floats taken front to back during a frame. A reset, at the start
// of every frame, forgets every constant and registers the 24 built-in ones again, so a constant pushed during
// a frame is gone at the next. Pushing and popping never allocate; only a constant new in a frame adds an
// entry to the name index (whose room is kept from frame to frame).
//
// Two pushes that carry the same serial share one copy of the floats; the renderer gives every push its own
// serial, and the built-in values carry kBuiltInSerial.

#include "util/static_vector.h"

#include <cstdint>
#include <utility>
#include <vector>

class ShaderConstantSet
{
public:
    static constexpr uint32_t MAX_NUM_FLOATS = 8192;
    static constexpr uint32_t kMaxValues = 8;
    static constexpr uint32_t kBuiltInSerial = 0xFFFFFFFFu;
    static constexpr uint32_t kBuiltInCount = 24;

    struct Value
    {
        uint32_t mSerial = 0;
        float* mFloats = nullptr;
    };
    struct Constant
    {
        uint32_t mNumFloats = 0;
        StaticVector<Value, kMaxValues> mValues;
    };

    ShaderConstantSet();
    ShaderConstantSet(const ShaderConstantSet&) = delete;
    ShaderConstantSet& operator=(const ShaderConstantSet&) = delete;

    // Forgets every constant and registers the built-in ones with their start values.
    void Reset();

    // Pushes onto the constant at the index. Refused, with the assertion reported and nothing read, when the
    // index names no constant, numFloats differs from the constant's count, data is null, the stack is full or
    // the pool has no room.
    bool Push(uint32_t index, uint32_t numFloats, const float* data, uint32_t serial);
    // Pushes onto the constant of the name hash, making it when it does not exist.
    bool PushNamed(uint32_t hash, uint32_t numFloats, const float* data, uint32_t serial);
    // Drops the top value; its floats go back to the pool only when they are the last taken.
    void Pop(uint32_t index);
    void PopNamed(uint32_t hash);

    // The top value's floats of the named constant, with their count; null when the name is unknown or its stack
    // is empty.
    const float* Find(uint32_t hash, uint32_t& numFloats) const;
    // The index of the named constant; -1 when unknown.
    int32_t FindIndex(uint32_t hash) const;
    // The top value's floats of the constant at the index, with their count; null for -1, an index past the
    // constants or an empty stack.
    const float* FindAt(int32_t index, uint32_t& numFloats) const;
    // Changes whenever the name index does (a reset, or a constant new in the frame), so an index found for a
    // name stays good while the serial is unchanged. No two sets ever give the same serial.
    uint32_t GetLayoutSerial() const { return mLayoutSerial; }
    const Constant* GetConstant(uint32_t index) const { return index < mConstants.size() ? &mConstants[index] : nullptr; }
    size_t GetCount() const { return mConstants.size(); }
    uint32_t GetFreeConstantIdx() const { return mFreeConstantIdx; }

private:
    // The caller has checked the pool's room.
    float* Take(uint32_t numFloats, const float* data);
    bool HasRoomFor(uint32_t num_floats) const;
    bool PushValue(Constant& data_vec_info, uint32_t num_floats, const float* data, uint32_t serial);
    void PopValue(Constant& constant);

    void NextLayout();

    uint32_t mFreeConstantIdx = 0;
    uint32_t mLayoutSerial = 0;
    float mPool[MAX_NUM_FLOATS];
    // Name hash to constant index, sorted by hash.
    std::vector<std::pair<uint32_t, uint32_t>> mIndexMap;
    std::vector<Constant> mConstants;
};

// Here, as every uniform of every draw reads through it.
inline const float* ShaderConstantSet::FindAt(int32_t index, uint32_t& numFloats) const
{
    if (index < 0 || static_cast<size_t>(index) >= mConstants.size())
        return nullptr;
    const Constant& constant = mConstants[static_cast<size_t>(index)];
    if (constant.mValues.empty())
        return nullptr;
    numFloats = constant.mNumFloats;
    return constant.mValues.back().mFloats;
}
