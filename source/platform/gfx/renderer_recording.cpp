// The recording back end: creates nothing on a device and keeps, per executed frame, what each draw was
// submitted with and the values its program's uniforms had, optionally appending it to a file.

#include "platform/gfx/context.h"
#include "platform/gfx/draw_log.h"
#include "platform/gfx/memory_block.h"
#include "platform/gfx/texture_format.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <utility>
#include <vector>

namespace bgfx
{

namespace
{
DrawLog sDrawLog;

// The bytes of a live buffer. Most buffers are made from a block the layer owns: that block is kept rather
// than copied, since only tests ever read the bytes, and turned into the vector they read on the first
// request. Memory lent with a release callback stays lent for as long as the buffer lives, as a GPU keeps
// drawing from it, so a read copies it and keeps it; memory lent without a callback is copied at once, as
// its owner takes it back after the frame.
// A kept block is released with its entry, also when the tables go at exit without a shutdown of the
// layer (a start-up that failed).
struct KeptBytes
{
    // Owned by this entry, which hands it to ReleaseMemory in Forget. It is null for bytes that
    // were copied at creation or already turned into the vector; for lent memory that has been
    // read, both block and bytes are filled.
    const Memory* block = nullptr;
    std::vector<uint8_t> bytes;

    KeptBytes() = default;
    // Growing a table moves its entries. The source must lose its pointer, or the destructor of
    // the moved-from entry would release a block the new entry still points to.
    KeptBytes(KeptBytes&& other) noexcept : block(other.block), bytes(std::move(other.bytes)) { other.block = nullptr; }
    KeptBytes& operator=(KeptBytes&& other) noexcept
    {
        if (this != &other)
        {
            // The block held so far is released before its pointer is overwritten. The
            // self-assignment check above keeps this from releasing the very block that is being
            // assigned.
            Forget();
            block = other.block;
            bytes = std::move(other.bytes);
            other.block = nullptr;
        }
        return *this;
    }
    KeptBytes(const KeptBytes&) = delete;
    KeptBytes& operator=(const KeptBytes&) = delete;
    ~KeptBytes() { Forget(); }

    void Forget()
    {
        zarn::gfx::ReleaseMemory(block);
        block = nullptr;
        bytes.clear();
    }
};

// By handle index; an entry with neither a block nor bytes is a buffer that does not exist.
std::vector<KeptBytes> sVertexBufferBytes;
std::vector<KeptBytes> sIndexBufferBytes;

// Returns null for a handle past the table and for an entry without bytes. The result points into
// the table entry, so it holds only until the buffer is destroyed or created again, or until a
// KeepBytes with a higher handle grows the table and moves the entries.
const std::vector<uint8_t>* FindBytes(std::vector<KeptBytes>& table, uint16_t handle)
{
    if (handle >= table.size())
        return nullptr;
    KeptBytes& kept = table[handle];
    // The copy is made on the first read only. Later reads return that same copy, even if the
    // owner of lent memory has changed its contents since.
    if (kept.block != nullptr && kept.bytes.empty())
    {
        kept.bytes.assign(kept.block->data, kept.block->data + kept.block->size);
        // Once the bytes are in the vector, an owned block is a duplicate and goes back at once. A
        // reference block stays until Forget, because releasing it here would end the loan while
        // the buffer still lives.
        if (!zarn::gfx::ToBlock(kept.block)->reference)
        {
            zarn::gfx::ReleaseMemory(kept.block);
            kept.block = nullptr;
        }
    }
    return kept.bytes.empty() ? nullptr : &kept.bytes;
}

// Stores the contents of a new buffer under its handle. The table grows on demand: handle 5 on an
// empty table makes six entries, of which the first five stay empty and read as buffers that do
// not exist.
void KeepBytes(std::vector<KeptBytes>& table, uint16_t handle, const Memory* mem, zarn::gfx::cContext& context)
{
    if (handle >= table.size())
        table.resize(size_t(handle) + 1);
    KeptBytes& kept = table[handle];
    // A handle can come round again, so whatever its previous buffer left is released before the
    // new contents go in.
    kept.Forget();
    // When TakeBack returns true the block belongs to this entry and must be released by it.
    // Otherwise the block is not this entry's to keep, and its bytes are copied while they can
    // still be read.
    if (context.TakeBack(mem))
        kept.block = mem;
    else
        kept.bytes.assign(mem->data, mem->data + mem->size);
}

void ForgetBytes(std::vector<KeptBytes>& table, uint16_t handle)
{
    if (handle < table.size())
        table[handle].Forget();
}

// Runs from Init, Shutdown and the renderer's destructor. A repeated call finds empty tables and
// does nothing.
void ForgetAllBytes()
{
    for (std::vector<KeptBytes>* table : {&sVertexBufferBytes, &sIndexBufferBytes})
    {
        for (KeptBytes& kept : *table)
            kept.Forget();
        table->clear();
    }
}
} // namespace

// The log is one shared object that Execute overwrites and Init resets, so a caller that wants to
// compare frames must copy what it needs before the next Execute.
const DrawLog& getDrawLog()
{
    return sDrawLog;
}

const std::vector<uint8_t>* getVertexBufferBytes(VertexBufferHandle handle)
{
    return FindBytes(sVertexBufferBytes, handle.idx);
}

const std::vector<uint8_t>* getIndexBufferBytes(IndexBufferHandle handle)
{
    return FindBytes(sIndexBufferBytes, handle.idx);
}

} // namespace bgfx

namespace zarn::gfx
{

namespace
{

using bgfx::DrawBinding;
using bgfx::DrawRecord;
using bgfx::RecordedUniform;

// Execute walks a frame's draws in submission order, folds each draw's uniform updates into
// mValues, then writes a DrawRecord with a snapshot of those values into the shared log. The log
// and the buffer bytes live in file-level variables rather than in the object, so the free
// functions above can read them and two live renderers would share them.
class cRecordingRenderer final : public cRenderer
{
public:
    cRecordingRenderer(cContext& context, bgfx::RendererType::Enum reported) : mContext(context), mType(reported) {}
    ~cRecordingRenderer() override
    {
        CloseFile();
        bgfx::ForgetAllBytes();
    }

    bgfx::RendererType::Enum Type() const override { return mType; }

    // The value tables get one entry per possible uniform handle, so the other methods index them
    // by handle without growing them; Init must therefore run before any uniform is created. A log
    // file that cannot be opened is only traced, and recording in memory goes on.
    bool Init(const bgfx::Init&) override
    {
        bgfx::sDrawLog = bgfx::DrawLog{};
        bgfx::ForgetAllBytes();
        mValues.assign(kMaxUniforms, {});
        mSet.assign(kMaxUniforms, false);
        const char* path = std::getenv(bgfx::kDrawLogEnvironmentVariable);
        if (path != nullptr && path[0] != '\0')
        {
            // Append mode keeps the lines that earlier runs wrote to the same path.
            mFile = std::fopen(path, "a");
            if (mFile == nullptr)
            {
                mContext.Trace(__FILE__, __LINE__, "draw log: cannot open '%s' for appending\n", path);
            }
        }
        return true;
    }

    void Shutdown() override
    {
        CloseFile();
        bgfx::ForgetAllBytes();
    }

    // Formats are reported by class: compressed ones can only be sampled, depth formats can also
    // be framebuffer attachments, and the remaining colour formats add mip generation and vertex
    // sampling.
    void FillCaps(bgfx::Caps& caps) override
    {
        caps.supported = BGFX_CAPS_INDEX32 | BGFX_CAPS_TEXTURE_2D_ARRAY | BGFX_CAPS_TEXTURE_3D |
                         BGFX_CAPS_TEXTURE_CUBE_ARRAY | BGFX_CAPS_VERTEX_ATTRIB_HALF | BGFX_CAPS_VERTEX_ATTRIB_UINT10 |
                         BGFX_CAPS_FRAGMENT_DEPTH | BGFX_CAPS_TEXTURE_COMPARE_ALL | BGFX_CAPS_HIDPI;
        caps.homogeneousDepth = false;
        caps.originBottomLeft = false;
        for (int format = 0; format < bgfx::TextureFormat::Count; ++format)
        {
            const auto f = bgfx::TextureFormat::Enum(format);
            if (f == bgfx::TextureFormat::Unknown || f == bgfx::TextureFormat::UnknownDepth)
            {
                caps.formats[format] = BGFX_CAPS_FORMAT_TEXTURE_NONE;
                continue;
            }
            uint16_t bits = BGFX_CAPS_FORMAT_TEXTURE_2D | BGFX_CAPS_FORMAT_TEXTURE_3D | BGFX_CAPS_FORMAT_TEXTURE_CUBE;
            if (!IsCompressedFormat(f))
            {
                bits |= BGFX_CAPS_FORMAT_TEXTURE_FRAMEBUFFER;
                if (!IsDepthFormat(f))
                {
                    bits |= BGFX_CAPS_FORMAT_TEXTURE_MIP_AUTOGEN | BGFX_CAPS_FORMAT_TEXTURE_VERTEX;
                }
            }
            caps.formats[format] = bits;
        }
    }

    void Reset(const bgfx::Resolution&) override {}

    bool CreateTexture(uint16_t, const cTextureRecord&, const uint8_t*) override { return true; }
    void UpdateTexture(uint16_t, const cTextureRecord&, uint16_t, uint8_t, uint16_t, uint16_t, uint16_t, uint16_t,
                       uint16_t, uint16_t, const uint8_t*, uint32_t) override
    {
    }
    void DestroyTexture(uint16_t) override {}
    bool CreateFrameBuffer(uint16_t, const cFrameBufferRecord&) override { return true; }
    void DestroyFrameBuffer(uint16_t) override {}
    bool CreateVertexBuffer(uint16_t handle, const bgfx::Memory* mem, const bgfx::VertexLayout&, uint16_t) override
    {
        bgfx::KeepBytes(bgfx::sVertexBufferBytes, handle, mem, mContext);
        return true;
    }
    void DestroyVertexBuffer(uint16_t handle) override { bgfx::ForgetBytes(bgfx::sVertexBufferBytes, handle); }
    bool CreateIndexBuffer(uint16_t handle, const bgfx::Memory* mem, uint16_t) override
    {
        bgfx::KeepBytes(bgfx::sIndexBufferBytes, handle, mem, mContext);
        return true;
    }
    void DestroyIndexBuffer(uint16_t handle) override { bgfx::ForgetBytes(bgfx::sIndexBufferBytes, handle); }
    bool CreateShader(uint16_t, const ShaderContainer&) override { return true; }
    void DestroyShader(uint16_t) override {}
    bool CreateProgram(uint16_t, uint16_t, uint16_t) override { return true; }
    void DestroyProgram(uint16_t) override {}

    void CreateUniform(uint16_t handle, const cUniformRecord& record) override
    {
        // New words start at zero. If the uniform already has storage, resize keeps its current
        // floats and only changes the length, and its set flag is left alone.
        mValues[handle].resize(UniformWords(record.type, record.num), 0.0f);
    }

    void DestroyUniform(uint16_t handle) override
    {
        // Both the values and the flag are cleared, so that a later uniform under the same handle
        // starts from zeros and as not set.
        mValues[handle].clear();
        mSet[handle] = false;
    }

    void Execute(const cFrame& frame) override
    {
        bgfx::DrawLog& log = bgfx::sDrawLog;
        // Records are overwritten in place: clearing and re-initialising them costs more than the recording.
        if (log.draws.size() < frame.numOrdered)
        {
            // This is the upper limit, since draws without a program get no record; the surplus is
            // cut off after the loop.
            log.draws.resize(frame.numOrdered);
        }
        log.uniforms.clear();
        log.values.clear();
        log.frame = frame.number;
        uint32_t recorded = 0;
        for (uint32_t i = 0; i < frame.numOrdered; ++i)
        {
            const cDrawCall& draw = frame.draws[frame.order[i]];
            // This comes before the program check because uniform values persist: a draw that is
            // skipped below may still carry updates that later draws rely on.
            ApplyUniforms(frame, draw);
            if (draw.program == bgfx::kInvalidHandle)
            {
                continue;
            }
            // Records stay contiguous while i may run ahead. With three ordered draws of which the
            // second has no program, the records are 0 and 1, and the resize after the loop leaves
            // two.
            DrawRecord& record = log.draws[recorded++];
            Record(frame, draw, log, record);
            if (mFile != nullptr)
            {
                std::fputs(bgfx::formatDrawRecord(log, record).c_str(), mFile);
                std::fputc('\n', mFile);
            }
        }
        log.draws.resize(recorded);
        if (mFile != nullptr)
        {
            // Flushing once per frame leaves the file complete up to the last executed frame, even
            // if the process then ends abruptly.
            std::fflush(mFile);
        }
        DeliverScreenShots(frame);
    }

private:
    void CloseFile()
    {
        if (mFile != nullptr)
        {
            std::fclose(mFile);
            mFile = nullptr;
        }
    }

    // Walks the draw's slice of the frame's uniform stream, where each update is a header word
    // followed by its values. The header holds the handle in its low half and the element count in
    // its high half: 0x00020007 is handle 7 with two elements. If those take 8 words, the values
    // sit at at + 1 to at + 8 and the next header is at at + 9.
    void ApplyUniforms(const cFrame& frame, const cDrawCall& draw)
    {
        uint32_t at = draw.uniformBegin;
        while (at < draw.uniformEnd)
        {
            const uint32_t header = frame.uniforms[at];
            const uint16_t handle = uint16_t(header & 0xffff);
            const uint16_t num = uint16_t(header >> 16);
            const uint32_t words = UniformWords(mContext.mUniforms[handle].type, num);
            std::vector<float>& values = mValues[handle];
            // The copy stops at the storage made by CreateUniform, so a longer update cannot write
            // past it. The position still advances by the full word count, or the next header
            // would be read from the middle of the values.
            std::memcpy(values.data(), frame.uniforms + at + 1, std::min<size_t>(words, values.size()) * 4);
            mSet[handle] = true;
            at += 1 + words;
        }
    }

    void Record(const cFrame& frame, const cDrawCall& draw, bgfx::DrawLog& log, DrawRecord& record)
    {
        static const DrawBinding sUnbound[kMaxStages] = {};
        // The record may hold a draw of an earlier frame and the loop below writes only the bound
        // stages, so all of them are reset first. For the same reason every optional field below
        // is written in both cases.
        std::memcpy(record.bindings, sUnbound, sizeof(sUnbound));
        record.frame = frame.number;
        record.sequence = draw.sequence;
        record.view = draw.view;
        record.program.idx = draw.program;
        record.state = draw.state;
        record.rgba = draw.rgba;
        record.stencilFront = draw.stencilFront;
        record.stencilBack = draw.stencilBack;
        // UINT16_MAX is the index that means no scissor. It must be tested before it is used to
        // index frame.scissors.
        record.scissorSet = draw.scissor != UINT16_MAX;
        if (record.scissorSet)
        {
            const cRect& rect = frame.scissors[draw.scissor];
            record.scissor[0] = rect.x;
            record.scissor[1] = rect.y;
            record.scissor[2] = rect.width;
            record.scissor[3] = rect.height;
        }
        else
        {
            std::memset(record.scissor, 0, sizeof(record.scissor));
        }
        record.depth = draw.depth;
        // Each round takes the lowest set bit and then clears it, so only bound stages are
        // visited: a mask of binary 1010 gives stage 1, then stage 3. The loop condition also
        // keeps zero away from __builtin_ctz, whose result is undefined for it.
        for (uint32_t mask = draw.bindMask; mask != 0; mask &= mask - 1)
        {
            const int stage = __builtin_ctz(mask);
            const cBinding& source = draw.bindings[stage];
            DrawBinding& binding = record.bindings[stage];
            binding.kind = DrawBinding::Kind(source.kind);
            binding.handle = source.handle;
            binding.sampler.idx = source.sampler;
            binding.flags = source.flags;
        }
        record.transformSet = draw.numMatrices != 0;
        if (record.transformSet)
        {
            // The matrix index counts matrices of 16 floats, so index 3 starts at float 48. A draw
            // without matrices gets the identity instead, and transformSet tells that apart from
            // an identity that was submitted.
            std::memcpy(record.transform, frame.matrices + size_t(draw.matrix) * 16, sizeof(record.transform));
        }
        else
        {
            static const float sIdentity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
            std::memcpy(record.transform, sIdentity, sizeof(record.transform));
        }
        // Only stream 0 is recorded; a draw that uses other streams alone shows zero for its
        // vertex range.
        const bool hasStream = (draw.streamMask & 1) != 0;
        record.startVertex = hasStream ? draw.streams[0].startVertex : 0;
        record.numVertices = hasStream ? draw.streams[0].numVertices : 0;
        record.indexed = draw.indexHandle != bgfx::kInvalidHandle;
        record.startIndex = record.indexed ? draw.startIndex : 0;
        record.numIndices = record.indexed ? draw.numIndices : 0;

        // Draws refer to the shared uniforms and values arrays by index, as these reallocate while
        // they grow. If the first draw lists three uniforms, it gets begin 0 and count 3, and the
        // next draw begins at 3.
        record.uniformBegin = uint32_t(log.uniforms.size());
        for (uint16_t handle : mContext.mPrograms[draw.program].uniforms)
        {
            const cUniformRecord& uniform = mContext.mUniforms[handle];
            if (uniform.type == bgfx::UniformType::Sampler)
            {
                continue;
            }
            // These are the values as of this draw, including ones set by earlier draws or frames.
            // They are copied into the log because a later draw may overwrite them.
            const std::vector<float>& values = mValues[handle];
            RecordedUniform& recorded = log.uniforms.emplace_back();
            recorded.handle.idx = handle;
            recorded.type = uniform.type;
            recorded.num = uniform.num;
            recorded.valueOffset = uint32_t(log.values.size());
            recorded.valueCount = uint32_t(values.size());
            // Distinguishes a uniform that was given zeros from one that still has its initial
            // zeros.
            recorded.set = mSet[handle];
            log.values.insert(log.values.end(), values.begin(), values.end());
        }
        record.uniformCount = uint32_t(log.uniforms.size()) - record.uniformBegin;
    }

    // Answers each request through the callback during the same Execute; without a callback the
    // requests are passed over. The pixel buffer is local to the loop, so the callback must use or
    // copy it before returning. A 640 by 480 target gives a pitch of 2560 and 1228800 bytes.
    void DeliverScreenShots(const cFrame& frame)
    {
        if (mContext.mCallback == nullptr)
        {
            return;
        }
        for (const cScreenShotRequest& request : *frame.screenShots)
        {
            uint16_t width = 0;
            uint16_t height = 0;
            mContext.TargetSize(request.frameBuffer, width, height);
            // Nothing is rendered here: the image is the right size and black.
            std::vector<uint8_t> pixels(size_t(width) * height * 4, 0);
            mContext.mCallback->screenShot(request.filePath.c_str(), width, height, uint32_t(width) * 4, pixels.data(),
                                           uint32_t(pixels.size()), false);
        }
    }

    cContext& mContext;
    bgfx::RendererType::Enum mType;
    // Current values by uniform handle, sized by CreateUniform and carried over from draw to draw
    // and frame to frame.
    std::vector<std::vector<float>> mValues;
    std::vector<bool> mSet;
    // Null whenever no file is being written; CloseFile resets it, so Shutdown followed by the
    // destructor closes the file once.
    std::FILE* mFile = nullptr;
};

} // namespace

std::unique_ptr<cRenderer> CreateRecordingRenderer(cContext& context, bgfx::RendererType::Enum reported)
{
    return std::make_unique<cRecordingRenderer>(context, reported);
}

} // namespace zarn::gfx
