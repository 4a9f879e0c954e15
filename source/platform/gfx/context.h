#pragma once
// The layer's state between init and shutdown: resource records, view settings, the frame being recorded
// and the back end that executes it. Internal to the layer.

#include "platform/gfx/bgfx.h"
#include "platform/gfx/handle_alloc.h"
#include "platform/gfx/shader_container.h"

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

namespace zarn::gfx
{

constexpr uint16_t kMaxViews = 256;
constexpr uint8_t kMaxStages = 16;
constexpr uint8_t kMaxStreams = 4;
constexpr uint8_t kMaxAttachments = 8;
constexpr uint16_t kMaxTextures = 4096;
constexpr uint16_t kMaxFrameBuffers = 128;
constexpr uint16_t kMaxVertexLayouts = 64;
// The renderer keeps a released buffer until the second frame boundary after its release, so a frame that
// replaces its buffers holds about twice their number.
constexpr uint16_t kMaxVertexBuffers = 32768;
constexpr uint16_t kMaxIndexBuffers = 32768;
constexpr uint16_t kMaxShaders = 512;
constexpr uint16_t kMaxPrograms = 512;
constexpr uint16_t kMaxUniforms = 512;
constexpr uint32_t kMaxDrawCalls = 65535;
constexpr uint16_t kMaxMatricesPerDraw = 32;
// Handle of the frame's transient vertex or index buffer.
constexpr uint16_t kTransientHandle = 0xfffe;

struct cRect
{
    uint16_t x, y, width, height;
};

struct cBinding
{
    uint16_t handle;
    uint16_t sampler;
    uint32_t flags;
    uint8_t kind; // bgfx::DrawBinding::Kind
};

struct cStream
{
    uint16_t handle;
    uint16_t layout;
    uint32_t startVertex;
    uint32_t numVertices;
};

struct cDrawCall
{
    uint64_t state;
    uint32_t rgba;
    uint32_t stencilFront;
    uint32_t stencilBack;
    uint32_t depth;
    uint32_t sequence;     // position in the frame's draws; worker draws follow the API thread's
    uint32_t uniformBegin; // words of the uniform stream
    uint32_t uniformEnd;
    uint32_t matrix; // first of numMatrices in the frame's matrices; numMatrices 0: identity
    uint16_t numMatrices;
    uint16_t scissor; // UINT16_MAX: none
    uint16_t view;
    uint16_t program;    // kInvalidHandle: a touch, or the copy of copySource
    uint16_t copySource; // kInvalidHandle: none
    uint16_t bindMask;
    uint8_t streamMask;
    bool index32;
    uint16_t indexHandle; // kInvalidHandle: not indexed
    uint32_t startIndex;
    uint32_t numIndices;
    cStream streams[kMaxStreams];
    cBinding bindings[kMaxStages];
};

// What one encoder records into during a frame.
struct cEncoderData
{
    std::vector<cDrawCall> draws;
    std::vector<uint32_t> uniforms; // per update: handle | num << 16, then the value words
    std::vector<float> matrices;
    std::vector<cRect> scissors;

    void Clear()
    {
        draws.clear();
        uniforms.clear();
        matrices.clear();
        scissors.clear();
    }
};

struct cView
{
    cRect rect{0, 0, 0, 0};
    uint16_t clearFlags = BGFX_CLEAR_NONE;
    uint32_t clearRgba = 0x000000ff;
    float clearDepth = 1.0f;
    uint8_t clearStencil = 0;
    uint8_t planeClearMask = 0; // bit i: colour plane i clears to planeClearRgba[i]
    uint32_t planeClearRgba[8] = {};
    bgfx::ViewMode::Enum mode = bgfx::ViewMode::Default;
    uint16_t frameBuffer = bgfx::kInvalidHandle;
    float view[16];
    float proj[16];
    std::string name;

    cView();
};

struct cTextureRecord
{
    bool alive = false;
    bgfx::TextureInfo info{};
    uint64_t flags = 0;
};

struct cFrameBufferRecord
{
    bool alive = false;
    uint8_t num = 0;
    bgfx::Attachment attachments[kMaxAttachments]{};
    bool destroyTextures = false;
    uint16_t width = 0;
    uint16_t height = 0;
    uint32_t flags = ZARN_FRAME_BUFFER_NONE;
    std::string name;
};

struct cLayoutRecord
{
    bool alive = false;
    uint32_t refs = 0;
    bgfx::VertexLayout layout;
};

struct cVertexBufferRecord
{
    bool alive = false;
    uint16_t layout = bgfx::kInvalidHandle;
    uint16_t flags = 0;
    uint32_t size = 0;
    uint32_t numVertices = 0;
};

struct cIndexBufferRecord
{
    bool alive = false;
    uint16_t flags = 0;
    uint32_t size = 0;
    uint32_t numIndices = 0;
};

struct cShaderRecord
{
    bool alive = false;
    uint32_t refs = 0;
    ShaderStage stage = ShaderStage::Vertex;
    std::vector<uint16_t> uniforms;
    std::vector<ShaderBuffer> buffers;
};

struct cProgramRecord
{
    bool alive = false;
    uint16_t vsh = bgfx::kInvalidHandle;
    uint16_t fsh = bgfx::kInvalidHandle;
    std::vector<uint16_t> uniforms; // of both shaders, ascending, without duplicates
};

struct cUniformRecord
{
    bool alive = false;
    uint32_t refs = 0;
    std::string name;
    bgfx::UniformType::Enum type = bgfx::UniformType::Vec4;
    uint16_t num = 1;
};

struct cScreenShotRequest
{
    uint16_t frameBuffer;
    std::string filePath;
};

// A frame as the back end executes it.
struct cFrame
{
    uint32_t number = 0;
    uint32_t debug = 0;
    const cDrawCall* draws = nullptr;
    const uint32_t* order = nullptr; // indices into draws, in execution order (touches included)
    uint32_t numOrdered = 0;
    const uint32_t* uniforms = nullptr;
    const float* matrices = nullptr;
    const cRect* scissors = nullptr;
    const uint8_t* transientVb = nullptr;
    uint32_t transientVbUsed = 0;
    const uint8_t* transientIb = nullptr;
    uint32_t transientIbUsed = 0;
    const cView* views = nullptr;
    const std::vector<cScreenShotRequest>* screenShots = nullptr;
};

class cContext;

// One back end: creates its own objects beside the context's records and executes frames.
class cRenderer
{
public:
    virtual ~cRenderer() = default;
    virtual bgfx::RendererType::Enum Type() const = 0;
    virtual bool Init(const bgfx::Init& init) = 0;
    virtual void Shutdown() = 0;
    virtual void FillCaps(bgfx::Caps& caps) = 0;
    virtual void Reset(const bgfx::Resolution& resolution) = 0;

    virtual bool CreateTexture(uint16_t handle, const cTextureRecord& record, const uint8_t* data) = 0;
    // layer counts cube sides (layer * 6 + side); z and depth are 3D slices.
    virtual void UpdateTexture(uint16_t handle, const cTextureRecord& record, uint16_t layer, uint8_t mip, uint16_t x,
                               uint16_t y, uint16_t z, uint16_t width, uint16_t height, uint16_t depth,
                               const uint8_t* data, uint32_t pitch) = 0;
    virtual void DestroyTexture(uint16_t handle) = 0;
    virtual bool CreateFrameBuffer(uint16_t handle, const cFrameBufferRecord& record) = 0;
    virtual void DestroyFrameBuffer(uint16_t handle) = 0;
    // The memory is the block the caller handed over; a back end that keeps the bytes past the frame may take
    // it back from the context (cContext::TakeBack) rather than copy them, and one that copies them at once may
    // give it back then (cContext::GiveBackCopied): the layer reads the memory no more once these return.
    virtual bool CreateVertexBuffer(uint16_t handle, const bgfx::Memory* mem, const bgfx::VertexLayout& layout,
                                    uint16_t flags) = 0;
    virtual void DestroyVertexBuffer(uint16_t handle) = 0;
    virtual bool CreateIndexBuffer(uint16_t handle, const bgfx::Memory* mem, uint16_t flags) = 0;
    virtual void DestroyIndexBuffer(uint16_t handle) = 0;
    virtual bool CreateShader(uint16_t handle, const ShaderContainer& container) = 0;
    virtual void DestroyShader(uint16_t handle) = 0;
    virtual bool CreateProgram(uint16_t handle, uint16_t vsh, uint16_t fsh) = 0;
    virtual void DestroyProgram(uint16_t handle) = 0;
    // Called again with a larger num when a later creation asks for more elements.
    virtual void CreateUniform(uint16_t handle, const cUniformRecord& record) = 0;
    virtual void DestroyUniform(uint16_t handle) = 0;

    virtual void Execute(const cFrame& frame) = 0;
    // True when presenting a frame waits for the display, so that frame() needs no pacing of its own.
    virtual bool IsPacedByDisplay() const { return false; }
};

// 32-bit words of a uniform value of num elements; inline, as every uniform update of a draw asks.
inline uint32_t UniformWords(bgfx::UniformType::Enum type, uint16_t num)
{
    switch (type)
    {
    case bgfx::UniformType::Vec4:
        return 4u * num;
    case bgfx::UniformType::Mat3:
        return 9u * num;
    case bgfx::UniformType::Mat4:
        return 16u * num;
    default:
        return num;
    }
}

std::unique_ptr<cRenderer> CreateRecordingRenderer(cContext& context, bgfx::RendererType::Enum reported);
std::unique_ptr<cRenderer> CreateGlRenderer(cContext& context);

class cEncoderImpl;

class cContext
{
public:
    cContext();
    ~cContext();

    void Trace(const char* file, int line, const char* format, ...) __attribute__((format(printf, 4, 5)));

    // Memory handed to the layer, released once the next frame has executed.
    void Consume(const bgfx::Memory* mem);
    // Takes a block handed to Consume this frame out of the frame's release, for a caller that then frees it
    // itself (ReleaseMemory, which calls a reference's release callback). False, and nothing changes, for a
    // reference without a callback: its owner lends the memory only until the layer is done with the frame.
    bool TakeBack(const bgfx::Memory* mem);
    // For a back end that has copied the bytes of a block handed to Consume this frame and reads it no more:
    // the block goes back for reuse at once, so that the next one of its size is made in lines still cached.
    // A reference without a callback stays lent until the frame has run, as TakeBack keeps it. The memory is
    // not to be read afterwards.
    void GiveBackCopied(const bgfx::Memory* mem);

    bgfx::Init mInit;
    bgfx::CallbackI* mCallback = nullptr;
    std::unique_ptr<cRenderer> mRenderer;
    bgfx::Caps mCaps{};
    bgfx::Stats mStats{};
    bgfx::Resolution mResolution;
    // Nanoseconds on the pacing clock at which the last frame started; 0 while the stand-in display does not run.
    int64_t mLastFrameStart = 0;
    // The pacing clock (steady nanoseconds) and a wait until one of its moments; tests give their own.
    std::function<int64_t()> mPaceNow;
    std::function<void(int64_t)> mPaceSleepUntil;
    uint32_t mDebug = 0;
    uint32_t mFrameNumber = 0;

    std::vector<cTextureRecord> mTextures;
    std::vector<cFrameBufferRecord> mFrameBuffers;
    std::vector<cLayoutRecord> mLayouts;
    std::vector<cVertexBufferRecord> mVertexBuffers;
    std::vector<cIndexBufferRecord> mIndexBuffers;
    std::vector<cShaderRecord> mShaders;
    std::vector<cProgramRecord> mPrograms;
    std::vector<cUniformRecord> mUniforms;
    std::unordered_map<std::string, uint16_t> mUniformsByName;
    std::unordered_map<uint32_t, uint16_t> mLayoutsByHash;

    cHandleAlloc mTextureHandles;
    cHandleAlloc mFrameBufferHandles;
    cHandleAlloc mLayoutHandles;
    cHandleAlloc mVertexBufferHandles;
    cHandleAlloc mIndexBufferHandles;
    cHandleAlloc mShaderHandles;
    cHandleAlloc mProgramHandles;
    cHandleAlloc mUniformHandles;

    enum class Kind : uint8_t
    {
        Texture,
        FrameBuffer,
        Layout,
        VertexBuffer,
        IndexBuffer,
        Shader,
        Program,
        Uniform
    };
    struct cPendingDestroy
    {
        Kind kind;
        uint16_t handle;
    };
    std::vector<cPendingDestroy> mPendingDestroys;
    std::vector<const bgfx::Memory*> mPendingMemory;

    cView mViews[kMaxViews];
    std::vector<cScreenShotRequest> mScreenShots;

    // The frame being recorded: the API thread's encoder writes here directly.
    cEncoderData mFrameData;
    std::unique_ptr<cEncoderImpl> mMainEncoder;
    std::vector<std::unique_ptr<cEncoderImpl>> mThreadEncoders;
    std::vector<cEncoderImpl*> mFreeThreadEncoders;
    std::vector<cEncoderImpl*> mEndedThreadEncoders;
    std::mutex mEncoderMutex;
    std::atomic<bool> mDrawLimitReported{false};

    std::vector<uint8_t> mTransientVb;
    std::vector<uint8_t> mTransientIb;
    std::atomic<uint32_t> mTransientVbOffset{0};
    std::atomic<uint32_t> mTransientIbOffset{0};

    std::vector<uint32_t> mOrder;
    std::vector<uint32_t> mViewCounts;
    // Each view's next place in mOrder while the frame is ordered; kept so that a frame allocates nothing.
    std::vector<uint32_t> mViewNext;

    // Resource lookups that tolerate any handle value.
    bool IsTexture(uint16_t h) const { return h < mTextures.size() && mTextures[h].alive; }
    bool IsFrameBuffer(uint16_t h) const { return h < mFrameBuffers.size() && mFrameBuffers[h].alive; }
    bool IsLayout(uint16_t h) const { return h < mLayouts.size() && mLayouts[h].alive; }
    bool IsVertexBuffer(uint16_t h) const { return h < mVertexBuffers.size() && mVertexBuffers[h].alive; }
    bool IsIndexBuffer(uint16_t h) const { return h < mIndexBuffers.size() && mIndexBuffers[h].alive; }
    bool IsShader(uint16_t h) const { return h < mShaders.size() && mShaders[h].alive; }
    bool IsProgram(uint16_t h) const { return h < mPrograms.size() && mPrograms[h].alive; }
    bool IsUniform(uint16_t h) const { return h < mUniforms.size() && mUniforms[h].alive; }

    // The size of a view's target: its frame buffer's, or the back buffer's.
    void TargetSize(uint16_t frameBuffer, uint16_t& width, uint16_t& height) const;

    // Takes a reference to the layout with this layout's hash, registering it when new.
    uint16_t AcquireLayout(const bgfx::VertexLayout& layout);
    void ReleaseLayout(uint16_t handle);
    void ReleaseUniform(uint16_t handle);
    void ReleaseShader(uint16_t handle);

    uint32_t ExecuteFrame();
    // With vsync on and no display to wait for, returns a 60th of a second after the last frame started, as a
    // display's refresh would; a frame that is already late starts at once, and the next is paced from it.
    void WaitForVerticalBlank();
};

// The context between init and shutdown; null otherwise.
extern cContext* sContext;

} // namespace zarn::gfx

#define ZARN_GFX_TRACE(...) ::zarn::gfx::sContext->Trace(__FILE__, __LINE__, __VA_ARGS__)
