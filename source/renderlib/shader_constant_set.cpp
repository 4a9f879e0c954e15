/*
 * Keeps stacks of shader constant values whose floats are taken from one fixed pool by moving a
 * single free index. Names are found by binary search in a list sorted by hash, which leads to an
 * index into the constants; pushes by name or by index then meet in PushValue, and pops in
 * PopValue. Reset empties everything and pushes the built-in table through the same path, so float
 * pointers read earlier must not be used after it. Pops in the reverse order of the pushes give
 * the pool its room back; floats popped out of order stay taken until the next Reset.
 */
#include "renderlib/shader_constant_set.h"

#include "util/logger.h"
#include "util/string_hash.h"

#include <algorithm>

namespace
{

constexpr float kIdentity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
constexpr float kZeros[16] = {};
constexpr float kOnes[4] = {1, 1, 1, 1};
constexpr float kSceneFade[4] = {1, 1, 1, 0};

// The value must point to at least numFloats floats, since that many are copied; color_vec, for
// one, takes the first 3 of the 16 zeros.
struct BuiltIn
{
    const char* name;
    uint32_t numFloats;
    const float* value;
};

// In index order: callers reach some of them by index.
constexpr BuiltIn kBuiltIns[ShaderConstantSet::kBuiltInCount] = {
    {"color_vec", 3, kZeros},
    {"color_mat", 16, kIdentity},
    {"bloom_color_mat", 16, kIdentity},
    {"matrixv", 16, kIdentity},
    {"matrixp", 16, kIdentity},
    {"matrixw", 16, kIdentity},
    {"matrixpvw", 16, kIdentity},
    {"static_world_matrix", 16, kIdentity},
    {"params", 4, kZeros},
    {"ground_col0", 4, kOnes},
    {"ground_col1", 4, kOnes},
    {"ground_col2", 4, kOnes},
    {"ground_params", 4, kOnes},
    {"screen_params", 4, kZeros},
    {"sprite_params", 4, kOnes},
    {"shadow_blends", 4, kOnes},
    {"ambient_light", 4, kOnes},
    {"scene_fade", 4, kSceneFade},
    {"zoffset", 4, kZeros},
    {"outlinecolor", 4, kZeros},
    {"saturation", 4, kOnes},
    {"tint_mult", 4, kOnes},
    {"tint_add", 4, kZeros},
    {"uv_params", 4, kOnes},
};

// The hashes of the built-in names, made once.
const uint32_t* BuiltInHashes()
{
    // Built on first use and never changed afterwards, so the returned pointer stays good. The
    // order is that of kBuiltIns, which lets Reset pair the two by position.
    static const auto hashes = []
    {
        std::vector<uint32_t> made;
        for (const BuiltIn& builtIn : kBuiltIns)
            made.push_back(HashString(builtIn.name));
        return made;
    }();
    return hashes.data();
}

// Compares an entry with a bare hash, in the argument order std::lower_bound uses.
bool HashLess(const std::pair<uint32_t, uint32_t>& entry, uint32_t hash)
{
    return entry.first < hash;
}

// Shared by every set, so that an index read from one set is never taken for good in another.
uint32_t sLayoutSerialCounter = 0;

} // namespace

ShaderConstantSet::ShaderConstantSet()
{
    mIndexMap.reserve(64);
    mConstants.reserve(64);
    Reset();
}

// Counts before it stores, so the first layout is 1 and a reader may start from 0 as "nothing
// looked up yet" until the counter wraps.
void ShaderConstantSet::NextLayout()
{
    mLayoutSerial = ++sLayoutSerialCounter;
}

// With the lists emptied, each built-in name is new to PushNamed and gets its table position as
// index. Together they take 3 + 7 x 16 + 16 x 4 = 179 floats, leaving 8013 for the frame.
void ShaderConstantSet::Reset()
{
    NextLayout();
    mIndexMap.clear();
    if (mConstants.capacity() < 32)
        mConstants.reserve(32);
    mConstants.clear();
    mFreeConstantIdx = 0;
    const uint32_t* hashes = BuiltInHashes();
    for (uint32_t i = 0; i < kBuiltInCount; ++i)
        PushNamed(hashes[i], kBuiltIns[i].numFloats, kBuiltIns[i].value, kBuiltInSerial);
}

float* ShaderConstantSet::Take(uint32_t numFloats, const float* data)
{
    float* floats = mPool + mFreeConstantIdx;
    mFreeConstantIdx += numFloats;
    std::copy(data, data + numFloats, floats);
    return floats;
}

// The free index never passes the pool's size, so the subtraction cannot wrap either. With 8190
// floats taken, 2 more fit and 3 are refused.
bool ShaderConstantSet::HasRoomFor(uint32_t num_floats) const
{
    // Written so that a huge count cannot wrap the sum.
    if (num_floats <= MAX_NUM_FLOATS - mFreeConstantIdx)
        return true;
    ReportAssertFailure("mFreeConstantIdx + num_floats <= MAX_NUM_FLOATS", __LINE__, __FILE__);
    zarn::DebugBreakIfDebugging();
    return false;
}

bool ShaderConstantSet::PushValue(Constant& data_vec_info, uint32_t num_floats, const float* data, uint32_t serial)
{
    // A count that differs would read past the caller's data or write past the constant's floats in the pool.
    if (!ZARN_ASSERT(num_floats == data_vec_info.mNumFloats) || !ZARN_ASSERT(data != nullptr))
        return false;
    StaticVector<Value, kMaxValues>& values = data_vec_info.mValues;
    // The same serial as the top value means the same floats: the new entry points at the existing
    // copy and data is not read. Callers must therefore not reuse a serial for different values.
    if (!values.empty() && values.back().mSerial == serial)
        return values.push_back(values.back());
    if (!HasRoomFor(num_floats))
        return false;
    // A full stack is refused before any floats are taken.
    if (values.full())
        return values.push_back({});
    values.push_back({serial, Take(num_floats, data)});
    return true;
}

bool ShaderConstantSet::Push(uint32_t index, uint32_t numFloats, const float* data, uint32_t serial)
{
    if (!ZARN_ASSERT(index < mConstants.size()))
        return false;
    return PushValue(mConstants[index], numFloats, data, serial);
}

bool ShaderConstantSet::PushNamed(uint32_t hash, uint32_t numFloats, const float* data, uint32_t serial)
{
    // Also the place to insert at when the hash is missing. It stays valid until the insert, as
    // nothing in between touches the index map.
    auto found = std::lower_bound(mIndexMap.begin(), mIndexMap.end(), hash, HashLess);
    if (found != mIndexMap.end() && found->first == hash)
        return PushValue(mConstants[found->second], numFloats, data, serial);
    if (!ZARN_ASSERT(data != nullptr) || !HasRoomFor(numFloats))
        return false;
    Constant constant;
    constant.mNumFloats = numFloats;
    constant.mValues.push_back({serial, Take(numFloats, data)});
    // Taken before the constant is appended, when the size is still the index it will get.
    const auto index = static_cast<uint32_t>(mConstants.size());
    mIndexMap.insert(found, {hash, index});
    mConstants.push_back(constant);
    // Indexes found earlier still hold, but a name that was looked up as -1 may exist now, so
    // readers have to look again.
    NextLayout();
    return true;
}

void ShaderConstantSet::PopValue(Constant& constant)
{
    StaticVector<Value, kMaxValues>& values = constant.mValues;
    if (values.empty())
    {
        // Reported by the stack itself; nothing changes.
        values.pop_back();
        return;
    }
    const size_t top = values.size() - 1;
    // A shared copy belongs to the value below as well.
    const bool shared = values.size() >= 2 && values[top].mSerial == values[top - 1].mSerial;
    // Only the last floats taken can go back. If A takes floats 179 to 182 and B 183 to 186,
    // popping A first frees nothing, since 183 is not the free index 187; popping B then brings
    // the index back to 183.
    if (!shared && values[top].mFloats + constant.mNumFloats == mPool + mFreeConstantIdx)
        mFreeConstantIdx -= constant.mNumFloats;
    values.pop_back();
}

void ShaderConstantSet::Pop(uint32_t index)
{
    if (!ZARN_ASSERT(index < mConstants.size()))
        return;
    PopValue(mConstants[index]);
}

void ShaderConstantSet::PopNamed(uint32_t hash)
{
    auto i = std::lower_bound(mIndexMap.begin(), mIndexMap.end(), hash, HashLess);
    // The search may stop at a neighbouring hash; turning that into the end lets one assertion
    // cover both ways of not finding the name.
    if (i != mIndexMap.end() && i->first != hash)
        i = mIndexMap.end();
    if (!ZARN_ASSERT(i != mIndexMap.end()))
        return;
    PopValue(mConstants[i->second]);
}

// A missing name is an ordinary answer here and is not reported, unlike in PopNamed.
int32_t ShaderConstantSet::FindIndex(uint32_t hash) const
{
    auto found = std::lower_bound(mIndexMap.begin(), mIndexMap.end(), hash, HashLess);
    return found != mIndexMap.end() && found->first == hash ? static_cast<int32_t>(found->second) : -1;
}

// An unknown name passes on as -1, which FindAt answers with null, leaving numFloats as the caller
// had it.
const float* ShaderConstantSet::Find(uint32_t hash, uint32_t& numFloats) const
{
    return FindAt(FindIndex(hash), numFloats);
}
