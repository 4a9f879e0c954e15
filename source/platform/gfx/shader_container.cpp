/*
 * Converts a ShaderContainer to a flat byte block and back. The layout is the magic, version and
 * stage, a counted uniform table, a counted buffer table and the length-prefixed source. Writer
 * and reader go through these fields in the same order with no tags between them, so a change to
 * one side needs the same change to the other and a new version number. The writer emits what it
 * is given, while the reader checks each field as it arrives and stops at the first one that does
 * not fit.
 */
#include "platform/gfx/shader_container.h"

#include <cstring>

namespace zarn::gfx
{

namespace
{

constexpr char kMagic[4] = {'Z', 'S', 'H', 'D'};
constexpr uint8_t kMaxUniformType = 4; // bgfx::UniformType::Mat4

// Builds numbers from single bytes, low byte first, so the output does not depend on the byte
// order of the machine: U16 of 0x1234 appends 34, then 12.
class cWriter
{
public:
    void U8(uint8_t v) { mBytes.push_back(v); }
    void U16(uint16_t v)
    {
        U8(uint8_t(v));
        U8(uint8_t(v >> 8));
    }
    void U32(uint32_t v)
    {
        U16(uint16_t(v));
        U16(uint16_t(v >> 16));
    }
    void Bytes(const void* data, size_t size)
    {
        const uint8_t* bytes = static_cast<const uint8_t*>(data);
        mBytes.insert(mBytes.end(), bytes, bytes + size);
    }
    void Name(const std::string& name)
    {
        U8(uint8_t(name.size()));
        Bytes(name.data(), name.size());
    }
    std::vector<uint8_t> mBytes;
};

// Reads from memory it does not own, which must outlive it. Each read returns false when too few
// bytes are left. A failed multi-byte read may already have consumed some of them, so the caller
// has to give up rather than retry.
class cReader
{
public:
    cReader(const uint8_t* data, uint32_t size) : mData(data), mSize(size) {}

    bool U8(uint8_t& v)
    {
        if (mSize - mPos < 1)
        {
            return false;
        }
        v = mData[mPos++];
        return true;
    }
    bool U16(uint16_t& v)
    {
        uint8_t lo, hi;
        if (!U8(lo) || !U8(hi))
        {
            return false;
        }
        v = uint16_t(lo | hi << 8);
        return true;
    }
    bool U32(uint32_t& v)
    {
        uint16_t lo, hi;
        if (!U16(lo) || !U16(hi))
        {
            return false;
        }
        v = uint32_t(lo) | uint32_t(hi) << 16;
        return true;
    }
    bool Bytes(std::string& out, uint32_t count)
    {
        // mPos never exceeds mSize, so the subtraction cannot wrap. Testing mPos + count against
        // mSize instead could overflow for a large count taken from the data.
        if (mSize - mPos < count)
        {
            return false;
        }
        out.assign(reinterpret_cast<const char*>(mData + mPos), count);
        mPos += count;
        return true;
    }
    // The length is a single byte, so a name has 1 to 255 characters. An empty name counts as a
    // failed read.
    bool Name(std::string& out)
    {
        uint8_t length;
        return U8(length) && length != 0 && Bytes(out, length);
    }
    bool AtEnd() const { return mPos == mSize; }

private:
    const uint8_t* mData;
    uint32_t mSize;
    uint32_t mPos = 0;
};

} // namespace

std::vector<uint8_t> WriteShaderContainer(const ShaderContainer& container)
{
    cWriter out;
    out.Bytes(kMagic, sizeof(kMagic));
    out.U8(kShaderContainerVersion);
    out.U8(uint8_t(container.stage));
    out.U16(uint16_t(container.uniforms.size()));
    for (const ShaderUniform& uniform : container.uniforms)
    {
        out.Name(uniform.name);
        out.U8(uniform.type);
        out.U16(uniform.num);
    }
    out.U16(uint16_t(container.buffers.size()));
    for (const ShaderBuffer& buffer : container.buffers)
    {
        out.Name(buffer.name);
        out.U8(buffer.stage);
    }
    out.U32(uint32_t(container.source.size()));
    out.Bytes(container.source.data(), container.source.size());
    // mBytes is a member, not a local variable, so without the move the return would copy the
    // whole block.
    return std::move(out.mBytes);
}

// On failure error holds the reason and out may be partly filled, so callers must not use it then.
// On success error is left as it was.
bool ReadShaderContainer(const uint8_t* data, uint32_t size, ShaderContainer& out, std::string& error)
{
    out = ShaderContainer{};
    if (data == nullptr || size < sizeof(kMagic) || std::memcmp(data, kMagic, sizeof(kMagic)) != 0)
    {
        error = "bad magic";
        return false;
    }
    cReader in(data + sizeof(kMagic), size - uint32_t(sizeof(kMagic)));
    uint8_t version = 0;
    uint8_t stage = 0;
    if (!in.U8(version) || version != kShaderContainerVersion)
    {
        error = "unsupported version";
        return false;
    }
    if (!in.U8(stage) || (stage != uint8_t(ShaderStage::Vertex) && stage != uint8_t(ShaderStage::Fragment)))
    {
        error = "unknown stage";
        return false;
    }
    out.stage = ShaderStage(stage);
    uint16_t uniformCount = 0;
    if (!in.U16(uniformCount))
    {
        error = "truncated uniform table";
        return false;
    }
    for (uint16_t i = 0; i < uniformCount; ++i)
    {
        ShaderUniform uniform;
        if (!in.Name(uniform.name) || !in.U8(uniform.type) || !in.U16(uniform.num))
        {
            error = "truncated uniform table";
            return false;
        }
        // Accepts types 0, 2, 3 and 4. Type 1 is refused although it lies within the range, as is
        // a count of zero.
        if (uniform.type > kMaxUniformType || uniform.type == 1 || uniform.num == 0)
        {
            error = "uniform '" + uniform.name + "' has a bad type or count";
            return false;
        }
        out.uniforms.push_back(std::move(uniform));
    }
    uint16_t bufferCount = 0;
    if (!in.U16(bufferCount))
    {
        error = "truncated buffer table";
        return false;
    }
    for (uint16_t i = 0; i < bufferCount; ++i)
    {
        ShaderBuffer buffer;
        if (!in.Name(buffer.name) || !in.U8(buffer.stage))
        {
            error = "truncated buffer table";
            return false;
        }
        // Valid buffer stages are 0 to 15.
        if (buffer.stage >= 16)
        {
            error = "buffer '" + buffer.name + "' has a stage out of range";
            return false;
        }
        out.buffers.push_back(std::move(buffer));
    }
    uint32_t sourceLength = 0;
    // The limit is tested before Bytes, so an oversized length is refused without allocating a
    // string for it. It reports the same error as a source that is cut short.
    if (!in.U32(sourceLength) || sourceLength > kMaxShaderSourceBytes || !in.Bytes(out.source, sourceLength))
    {
        error = "truncated source";
        return false;
    }
    // The source must end exactly at the end of the block; even one extra byte makes the container
    // invalid.
    if (!in.AtEnd())
    {
        error = "trailing bytes";
        return false;
    }
    return true;
}

} // namespace zarn::gfx
