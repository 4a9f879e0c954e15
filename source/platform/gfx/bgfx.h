#pragma once
// The GPU layer, in the shape of the bgfx calls the engine makes: start-up and frames, views, textures and
// frame buffers, vertex layouts, static and transient buffers, shaders, programs and uniforms, staged draw
// state, submission through encoders, screenshots, capabilities and statistics.
//
// Two back ends sit behind it:
// - recording (RendererType::Direct3D11, or Noop): no window, executes nothing, keeps a log of the draws each
//   frame executes (platform/gfx/draw_log.h). It reports Direct3D 11 and every texture format, BC7 included,
//   so shader paths read "shaders/dx11/".
// - OpenGL 3.3 core (RendererType::OpenGL) through SDL's GL context on the SDL_Window* given as
//   PlatformData::nwh (the window must have been created with SDL_WINDOW_OPENGL). It renders for real,
//   headless too with SDL_VIDEODRIVER=offscreen.
// Init::type == RendererType::Count picks OpenGL when the window given has SDL_WINDOW_OPENGL, else recording.
//
// Both present Direct3D's conventions: texture row 0 is the top row, render targets are stored the same way,
// Caps::originBottomLeft is false and screenshots arrive top row first. Clip-space depth follows the back end:
// Caps::homogeneousDepth is true on OpenGL (-1..1) and false on the recording back end (0..1).
//
// Execution model: every call is made on the thread that called init (the API thread), except that encoders
// from begin(true) may record draws on other threads between begin and end, and allocate transient buffers
// there with vertex layouts the API thread has already used (while the API thread creates no resources). frame()
// executes the recorded frame on the calling thread: views in ascending id, draws within a view in submission order
// (depth order in the DepthAscending/DepthDescending modes), then screenshots, then destruction of the resources
// destroyed during the frame. A destroyed handle stays usable by the frame's draws and becomes free for reuse once that
// frame() has returned; freed handles are handed out again last-freed first.
//
// Memory given to create and update calls is owned by the layer from then on and released (the makeRef
// release callback called) once the next frame() has executed, even when the call failed.
//
// Failures return invalid handles or false and are reported through CallbackI::traceVargs (to stderr when no
// callback was given); the layer never calls CallbackI::fatal for a recoverable error.

#include "platform/gfx/bgfx_defines.h"

#include <cstdarg>
#include <cstdint>

namespace bx
{
// Accepted in Init for the engine's sake; the layer allocates through the C++ library.
struct AllocatorI;
} // namespace bx

namespace bgfx
{

constexpr uint16_t kInvalidHandle = UINT16_MAX;

using ViewId = uint16_t;

struct DynamicIndexBufferHandle
{
    uint16_t idx;
};
struct DynamicVertexBufferHandle
{
    uint16_t idx;
};
struct FrameBufferHandle
{
    uint16_t idx;
};
struct IndexBufferHandle
{
    uint16_t idx;
};
struct ProgramHandle
{
    uint16_t idx;
};
struct ShaderHandle
{
    uint16_t idx;
};
struct TextureHandle
{
    uint16_t idx;
};
struct UniformHandle
{
    uint16_t idx;
};
struct VertexBufferHandle
{
    uint16_t idx;
};
struct VertexLayoutHandle
{
    uint16_t idx;
};

#define BGFX_INVALID_HANDLE                                                                                            \
    {                                                                                                                  \
        bgfx::kInvalidHandle                                                                                           \
    }

template <typename Handle> inline bool isValid(Handle handle)
{
    return handle.idx != kInvalidHandle;
}

struct Fatal
{
    enum Enum
    {
        DebugCheck,
        InvalidShader,
        UnableToInitialize,
        UnableToCreateTexture,
        DeviceLost,
        Count
    };
};

// The numbering of this build: the engine's shader folder table is indexed by these values.
struct RendererType
{
    enum Enum
    {
        Noop,       // 0
        Agc,        // 1
        Direct3D9,  // 2
        Direct3D11, // 3
        Direct3D12, // 4
        Gnm,        // 5
        Metal,      // 6
        Nvn,        // 7
        OpenGLES,   // 8
        OpenGL,     // 9
        Vulkan,     // 10
        WebGPU,     // 11
        Count
    };
};

struct Access
{
    enum Enum
    {
        Read,
        Write,
        ReadWrite,
        Count
    };
};

struct Attrib
{
    enum Enum
    {
        Position,
        Normal,
        Tangent,
        Bitangent,
        Color0,
        Color1,
        Color2,
        Color3,
        Indices,
        Weight,
        TexCoord0,
        TexCoord1,
        TexCoord2,
        TexCoord3,
        TexCoord4,
        TexCoord5,
        TexCoord6,
        TexCoord7,
        Count
    };
};

struct AttribType
{
    enum Enum
    {
        Uint8,
        Uint10,
        Int16,
        Half,
        Float,
        Count
    };
};

struct TextureFormat
{
    enum Enum
    {
        BC1,
        BC2,
        BC3,
        BC4,
        BC5,
        BC6H,
        BC7,
        ETC1,
        ETC2,
        ETC2A,
        ETC2A1,
        PTC12,
        PTC14,
        PTC12A,
        PTC14A,
        PTC22,
        PTC24,
        ATC,
        ATCE,
        ATCI,
        ASTC4x4,
        ASTC5x4,
        ASTC5x5,
        ASTC6x5,
        ASTC6x6,
        ASTC8x5,
        ASTC8x6,
        ASTC8x8,
        ASTC10x5,
        ASTC10x6,
        ASTC10x8,
        ASTC10x10,
        ASTC12x10,
        ASTC12x12,
        Unknown, // 34: the block-compressed formats end here
        R1,
        A8,
        R8,
        R8I,
        R8U,
        R8S,
        R16,
        R16I,
        R16U,
        R16F,
        R16S,
        R32I,
        R32U,
        R32F,
        RG8,
        RG8I,
        RG8U,
        RG8S,
        RG16,
        RG16I,
        RG16U,
        RG16F,
        RG16S,
        RG32I,
        RG32U,
        RG32F,
        RGB8,
        RGB8I,
        RGB8U,
        RGB8S,
        RGB9E5F,
        BGRA8, // 66
        RGBA8,
        RGBA8I,
        RGBA8U,
        RGBA8S,
        RGBA16,
        RGBA16I,
        RGBA16U,
        RGBA16F,
        RGBA16S,
        RGBA32I,
        RGBA32U,
        RGBA32F,
        B5G6R5,
        R5G6B5,
        BGRA4,
        RGBA4,
        BGR5A1,
        RGB5A1,
        RGB10A2,
        RG11B10F,
        UnknownDepth, // 87: the depth formats follow
        D16,
        D24,
        D24S8,
        D32,
        D16F,
        D24F,
        D32F,
        D0S8,
        Count // 96
    };
};

struct UniformType
{
    enum Enum
    {
        Sampler, // 0
        End,     // 1
        Vec4,    // 2
        Mat3,    // 3
        Mat4,    // 4
        Count
    };
};

struct Topology
{
    enum Enum
    {
        TriList,
        TriStrip,
        LineList,
        LineStrip,
        PointList,
        Count
    };
};

struct ViewMode
{
    enum Enum
    {
        Default,         // submission order here
        Sequential,      // submission order
        DepthAscending,  // by submit depth, ties in submission order
        DepthDescending, // by submit depth, ties in submission order
        Count
    };
};

// The back end's calls into the application. screenShot runs inside frame() on the API thread.
struct CallbackI
{
    virtual ~CallbackI() = default;
    virtual void fatal(const char* filePath, uint16_t line, Fatal::Enum code, const char* str) = 0;
    virtual void traceVargs(const char* filePath, uint16_t line, const char* format, va_list argList) = 0;
    virtual void profilerBegin(const char* name, uint32_t abgr, const char* filePath, uint16_t line) = 0;
    virtual void profilerBeginLiteral(const char* name, uint32_t abgr, const char* filePath, uint16_t line) = 0;
    virtual void profilerEnd() = 0;
    virtual uint32_t cacheReadSize(uint64_t id) = 0;
    virtual bool cacheRead(uint64_t id, void* data, uint32_t size) = 0;
    virtual void cacheWrite(uint64_t id, const void* data, uint32_t size) = 0;
    // 32-bit BGRA pixels, rows of pitch bytes; yflip false: the first row is the top row.
    virtual void screenShot(const char* filePath, uint32_t width, uint32_t height, uint32_t pitch, const void* data,
                            uint32_t size, bool yflip) = 0;
    virtual void captureBegin(uint32_t width, uint32_t height, uint32_t pitch, TextureFormat::Enum format,
                              bool yflip) = 0;
    virtual void captureEnd() = 0;
    virtual void captureFrame(const void* data, uint32_t size) = 0;
};

struct PlatformData
{
    void* ndt = nullptr;
    void* nwh = nullptr; // the SDL_Window*
    void* context = nullptr;
    void* backBuffer = nullptr;
    void* backBufferDS = nullptr;
};

struct Resolution
{
    TextureFormat::Enum format = TextureFormat::RGBA8;
    uint32_t width = 1280;
    uint32_t height = 720;
    uint32_t reset = BGFX_RESET_NONE;
    uint8_t numBackBuffers = 2;
    uint8_t maxFrameLatency = 0;
    uint8_t debugTextScale = 0;
};

struct Init
{
    RendererType::Enum type = RendererType::Count;
    uint16_t vendorId = BGFX_PCI_ID_NONE;
    uint16_t deviceId = 0;
    uint64_t capabilities = UINT64_MAX;
    bool debug = false;
    bool profile = false;
    PlatformData platformData;
    Resolution resolution;
    struct Limits
    {
        uint16_t maxEncoders = 8;
        uint32_t minResourceCbSize = 64 << 10;
        uint32_t transientVbSize = 6 << 20; // bytes of transient vertices per frame
        uint32_t transientIbSize = 2 << 20; // bytes of transient indices per frame
    } limits;
    CallbackI* callback = nullptr;
    bx::AllocatorI* allocator = nullptr;
};

struct Caps
{
    RendererType::Enum rendererType;
    uint64_t supported;
    uint16_t vendorId;
    uint16_t deviceId;
    bool homogeneousDepth;
    bool originBottomLeft;
    uint8_t numGPUs;
    struct GPU
    {
        uint16_t vendorId;
        uint16_t deviceId;
    } gpu[4];
    struct Limits
    {
        uint32_t maxDrawCalls;
        uint32_t maxBlits;
        uint32_t maxTextureSize;
        uint32_t maxTextureLayers;
        uint32_t maxViews;
        uint32_t maxFrameBuffers;
        uint32_t maxFBAttachments;
        uint32_t maxPrograms;
        uint32_t maxShaders;
        uint32_t maxTextures;
        uint32_t maxTextureSamplers;
        uint32_t maxComputeBindings;
        uint32_t maxVertexLayouts;
        uint32_t maxVertexStreams;
        uint32_t maxIndexBuffers;
        uint32_t maxVertexBuffers;
        uint32_t maxDynamicIndexBuffers;
        uint32_t maxDynamicVertexBuffers;
        uint32_t maxUniforms;
        uint32_t maxOcclusionQueries;
        uint32_t maxEncoders;
        uint32_t minResourceCbSize;
        uint32_t transientVbSize;
        uint32_t transientIbSize;
    } limits;
    uint16_t formats[TextureFormat::Count]; // BGFX_CAPS_FORMAT_TEXTURE_* bits per format
};

struct ViewStats
{
    char name[256];
    ViewId view;
    int64_t cpuTimeBegin;
    int64_t cpuTimeEnd;
    int64_t gpuTimeBegin;
    int64_t gpuTimeEnd;
    uint32_t gpuFrameNum;
};

struct EncoderStats
{
    int64_t cpuTimeBegin;
    int64_t cpuTimeEnd;
};

// Figures of the last executed frame. GPU memory is unknown here (-INT64_MAX); per-view and per-encoder
// timings are not kept (numViews and numEncoders are 0).
struct Stats
{
    int64_t cpuTimeFrame;
    int64_t cpuTimeBegin;
    int64_t cpuTimeEnd;
    int64_t cpuTimerFreq;
    int64_t gpuTimeBegin;
    int64_t gpuTimeEnd;
    int64_t gpuTimerFreq;
    int64_t waitRender;
    int64_t waitSubmit;
    uint32_t numDraw;
    uint32_t numCompute;
    uint32_t numBlit;
    uint32_t maxGpuLatency;
    uint32_t gpuFrameNum;
    uint16_t numDynamicIndexBuffers;
    uint16_t numDynamicVertexBuffers;
    uint16_t numFrameBuffers;
    uint16_t numIndexBuffers;
    uint16_t numOcclusionQueries;
    uint16_t numPrograms;
    uint16_t numShaders;
    uint16_t numTextures;
    uint16_t numUniforms;
    uint16_t numVertexBuffers;
    uint16_t numVertexLayouts;
    int64_t textureMemoryUsed;
    int64_t rtMemoryUsed;
    int32_t transientVbUsed;
    int32_t transientIbUsed;
    uint32_t numPrims[Topology::Count];
    int64_t gpuMemoryMax;
    int64_t gpuMemoryUsed;
    uint16_t width;
    uint16_t height;
    uint16_t textWidth;
    uint16_t textHeight;
    uint16_t numViews;
    ViewStats* viewStats;
    uint8_t numEncoders;
    EncoderStats* encoderStats;
};

struct Memory
{
    uint8_t* data;
    uint32_t size;
};

typedef void (*ReleaseFn)(void* ptr, void* userData);

struct TextureInfo
{
    TextureFormat::Enum format;
    uint32_t storageSize;
    uint16_t width;
    uint16_t height;
    uint16_t depth;
    uint16_t numLayers;
    uint8_t numMips;
    uint8_t bitsPerPixel;
    bool cubeMap;
};

struct UniformInfo
{
    char name[256];
    UniformType::Enum type;
    uint16_t num;
};

struct Attachment
{
    // layer: array layer, cube side (layer * 6 + side for cube arrays) or 3D slice.
    void init(TextureHandle handle, Access::Enum access = Access::Write, uint16_t layer = 0, uint16_t numLayers = 1,
              uint16_t mip = 0, uint8_t resolve = BGFX_RESOLVE_AUTO_GEN_MIPS);

    Access::Enum access;
    TextureHandle handle;
    uint16_t mip;
    uint16_t layer;
    uint16_t numLayers;
    uint8_t resolve; // BGFX_RESOLVE_AUTO_GEN_MIPS: mips are regenerated after each view drawn into it
};

struct TransientVertexBuffer
{
    uint8_t* data;
    uint32_t size;
    uint32_t startVertex;
    uint16_t stride;
    VertexBufferHandle handle;
    VertexLayoutHandle layoutHandle;
};

struct TransientIndexBuffer
{
    uint8_t* data;
    uint32_t size;
    uint32_t startIndex;
    IndexBufferHandle handle;
    bool isIndex16;
};

class VertexLayout
{
public:
    VertexLayout();
    VertexLayout& begin(RendererType::Enum renderer = RendererType::Noop);
    void end();
    VertexLayout& add(Attrib::Enum attrib, uint8_t num, AttribType::Enum type, bool normalized = false,
                      bool asInt = false);
    VertexLayout& skip(uint8_t num);
    void decode(Attrib::Enum attrib, uint8_t& num, AttribType::Enum& type, bool& normalized, bool& asInt) const;
    bool has(Attrib::Enum attrib) const { return mAttributes[attrib] != UINT16_MAX; }
    uint16_t getOffset(Attrib::Enum attrib) const { return mOffset[attrib]; }
    uint16_t getStride() const { return mStride; }
    uint32_t getSize(uint32_t num) const { return num * mStride; }

    uint32_t mHash;
    uint16_t mStride;
    uint16_t mOffset[Attrib::Count];
    uint16_t mAttributes[Attrib::Count]; // packed description, UINT16_MAX when absent
};

// Records draws. The API thread's own encoder backs the free functions below; begin(true) hands out another
// one for a worker thread, whose draws join the frame at end().
class Encoder
{
public:
    void setMarker(const char* marker);
    void setState(uint64_t state, uint32_t rgba = 0);
    void setStencil(uint32_t fstencil, uint32_t bstencil = BGFX_STENCIL_NONE);
    uint16_t setScissor(uint16_t x, uint16_t y, uint16_t width, uint16_t height);
    void setScissor(uint16_t cache = UINT16_MAX);
    uint32_t setTransform(const void* mtx, uint16_t num = 1);
    void setTransform(uint32_t cache, uint16_t num = 1);
    void setUniform(UniformHandle handle, const void* value, uint16_t num = 1);
    void setIndexBuffer(IndexBufferHandle handle);
    void setIndexBuffer(IndexBufferHandle handle, uint32_t firstIndex, uint32_t numIndices);
    void setIndexBuffer(const TransientIndexBuffer* tib);
    void setIndexBuffer(const TransientIndexBuffer* tib, uint32_t firstIndex, uint32_t numIndices);
    void setVertexBuffer(uint8_t stream, VertexBufferHandle handle);
    void setVertexBuffer(uint8_t stream, VertexBufferHandle handle, uint32_t startVertex, uint32_t numVertices,
                         VertexLayoutHandle layoutHandle = {kInvalidHandle});
    void setVertexBuffer(uint8_t stream, const TransientVertexBuffer* tvb);
    void setVertexBuffer(uint8_t stream, const TransientVertexBuffer* tvb, uint32_t startVertex, uint32_t numVertices,
                         VertexLayoutHandle layoutHandle = {kInvalidHandle});
    void setTexture(uint8_t stage, UniformHandle sampler, TextureHandle handle, uint32_t flags = UINT32_MAX);
    // Compute-read buffer: read in GLSL through a samplerBuffer declared with layout(binding = stage).
    void setBuffer(uint8_t stage, VertexBufferHandle handle, Access::Enum access);
    void touch(ViewId id);
    void submit(ViewId id, ProgramHandle program, uint32_t depth = 0, uint8_t flags = BGFX_DISCARD_ALL);
    // Copies mip 0 of a 2D colour texture over the view's rectangle, in the view's draw order and in place of
    // a draw: the target's colour gets the texels as they are (stretched when the sizes differ), its depth and
    // stencil stay, and state, scissor and blending play no part. The staged draw is discarded. Needs
    // BGFX_CAPS_TEXTURE_BLIT; without it, or for another kind of texture, nothing is recorded.
    void copyToView(ViewId id, TextureHandle source);
    void discard(uint8_t flags = BGFX_DISCARD_ALL);

protected:
    Encoder() = default;
    ~Encoder() = default;
    Encoder(const Encoder&) = delete;
    Encoder& operator=(const Encoder&) = delete;
};

// Start-up, frames, shutdown.
bool init(const Init& init = {});
void shutdown();
void reset(uint32_t width, uint32_t height, uint32_t flags = BGFX_RESET_NONE,
           TextureFormat::Enum format = TextureFormat::Count);
Encoder* begin(bool forThread = false);
void end(Encoder* encoder);
uint32_t frame(bool capture = false); // the number of frames executed so far
void setDebug(uint32_t debug);
RendererType::Enum getRendererType();
const char* getRendererName(RendererType::Enum type);
const Caps* getCaps();
const Stats* getStats();

// Memory handed to create and update calls.
const Memory* alloc(uint32_t size);
const Memory* copy(const void* data, uint32_t size);
const Memory* makeRef(const void* data, uint32_t size, ReleaseFn releaseFn = nullptr, void* userData = nullptr);
// A block from alloc or copy not yet handed to a create call may be handed over shorter than it was made, for a
// caller that reserved room before it knew what it would write: false, and nothing changes, for a reference or a
// size past the block's. release gives back a block that is never handed over.
bool shorten(const Memory* mem, uint32_t size);
void release(const Memory* mem);
// Blocks of memory taken from the heap so far (a block made again from one given back does not count), for tests
// of code that makes memory every frame.
uint64_t getMemoryBlocksMade();

// Views (0 .. Caps::limits.maxViews - 1). Settings persist across frames until changed or reset.
void setViewName(ViewId id, const char* name);
// A rectangle of zero width or height covers the whole target.
void setViewRect(ViewId id, uint16_t x, uint16_t y, uint16_t width, uint16_t height);
void setViewClear(ViewId id, uint16_t flags, uint32_t rgba = 0x000000ff, float depth = 1.0f, uint8_t stencil = 0);
// Colour plane `plane` (1 .. 7) of the view's frame buffer clears to rgba of its own wherever the view's clear
// clears colour, instead of the view's clear colour; kept until the view is reset.
void setViewClearPlane(ViewId id, uint8_t plane, uint32_t rgba);
void setViewMode(ViewId id, ViewMode::Enum mode = ViewMode::Default);
void setViewFrameBuffer(ViewId id, FrameBufferHandle handle);         // invalid handle: the back buffer
void setViewTransform(ViewId id, const void* view, const void* proj); // null: identity
void resetView(ViewId id);
void touch(ViewId id);

// Textures. Memory holds, for each layer (each cube side within a layer), each mip from the largest, in the
// layout calcTextureSize describes; it must hold all of them.
void calcTextureSize(TextureInfo& info, uint16_t width, uint16_t height, uint16_t depth, bool cubeMap, bool hasMips,
                     uint16_t numLayers, TextureFormat::Enum format);
bool isTextureValid(uint16_t depth, bool cubeMap, uint16_t numLayers, TextureFormat::Enum format, uint64_t flags);
TextureHandle createTexture2D(uint16_t width, uint16_t height, bool hasMips, uint16_t numLayers,
                              TextureFormat::Enum format, uint64_t flags = BGFX_TEXTURE_NONE | BGFX_SAMPLER_NONE,
                              const Memory* mem = nullptr);
TextureHandle createTexture3D(uint16_t width, uint16_t height, uint16_t depth, bool hasMips, TextureFormat::Enum format,
                              uint64_t flags = BGFX_TEXTURE_NONE | BGFX_SAMPLER_NONE, const Memory* mem = nullptr);
TextureHandle createTextureCube(uint16_t size, bool hasMips, uint16_t numLayers, TextureFormat::Enum format,
                                uint64_t flags = BGFX_TEXTURE_NONE | BGFX_SAMPLER_NONE, const Memory* mem = nullptr);
// pitch UINT16_MAX: rows are tightly packed.
void updateTexture2D(TextureHandle handle, uint16_t layer, uint8_t mip, uint16_t x, uint16_t y, uint16_t width,
                     uint16_t height, const Memory* mem, uint16_t pitch = UINT16_MAX);
void updateTexture3D(TextureHandle handle, uint8_t mip, uint16_t x, uint16_t y, uint16_t z, uint16_t width,
                     uint16_t height, uint16_t depth, const Memory* mem);
void updateTextureCube(TextureHandle handle, uint16_t layer, uint8_t side, uint8_t mip, uint16_t x, uint16_t y,
                       uint16_t width, uint16_t height, const Memory* mem, uint16_t pitch = UINT16_MAX);
void destroy(TextureHandle handle);
// This layer's own: what a live texture was created as; null for a handle that names no live texture.
const TextureInfo* getTextureInfo(TextureHandle handle);

// Frame buffers of 1 to Caps::limits.maxFBAttachments (8) attachments.
FrameBufferHandle createFrameBuffer(uint16_t width, uint16_t height, TextureFormat::Enum format,
                                    uint64_t textureFlags = BGFX_SAMPLER_U_CLAMP | BGFX_SAMPLER_V_CLAMP);
FrameBufferHandle createFrameBuffer(uint8_t num, const TextureHandle* handles, bool destroyTextures = false);
FrameBufferHandle createFrameBuffer(uint8_t num, const Attachment* attachment, bool destroyTextures = false,
                                    uint32_t flags = ZARN_FRAME_BUFFER_NONE);
TextureHandle getTexture(FrameBufferHandle handle, uint8_t attachment = 0);
// The name the back end's reports give the frame buffer.
void setName(FrameBufferHandle handle, const char* name);
void destroy(FrameBufferHandle handle);

// Vertex layouts and static buffers. The same layout twice gives the same handle (reference counted).
VertexLayoutHandle createVertexLayout(const VertexLayout& layout);
void destroy(VertexLayoutHandle handle);
// BGFX_BUFFER_COMPUTE_READ makes a buffer that shaders read by stage (Encoder::setBuffer).
VertexBufferHandle createVertexBuffer(const Memory* mem, const VertexLayout& layout, uint16_t flags = BGFX_BUFFER_NONE);
void destroy(VertexBufferHandle handle);
IndexBufferHandle createIndexBuffer(const Memory* mem, uint16_t flags = BGFX_BUFFER_NONE);
void destroy(IndexBufferHandle handle);

// Transient buffers: valid until the next frame(); the per-frame capacity is Init::limits.
uint32_t getAvailTransientVertexBuffer(uint32_t num, const VertexLayout& layout);
uint32_t getAvailTransientIndexBuffer(uint32_t num, bool index32 = false);
// When the frame's capacity cannot hold num elements the buffer comes back with null data, size 0 and an
// invalid handle; drawing with it draws nothing.
void allocTransientVertexBuffer(TransientVertexBuffer* tvb, uint32_t num, const VertexLayout& layout);
void allocTransientIndexBuffer(TransientIndexBuffer* tib, uint32_t num, bool index32 = false);
bool allocTransientBuffers(TransientVertexBuffer* tvb, const VertexLayout& layout, uint32_t numVertices,
                           TransientIndexBuffer* tib, uint32_t numIndices, bool index32 = false);

// Shaders: a compiled-shader container (platform/gfx/shader_container.h). Creating a shader creates (or
// references) the uniforms of its uniform table.
ShaderHandle createShader(const Memory* mem);
uint16_t getShaderUniforms(ShaderHandle handle, UniformHandle* uniforms = nullptr, uint16_t max = 0);
void destroy(ShaderHandle handle);
ProgramHandle createProgram(ShaderHandle vsh, ShaderHandle fsh, bool destroyShaders = false);
void destroy(ProgramHandle handle);
// One name, one handle: a second creation of the same name references the first (a type mismatch fails).
UniformHandle createUniform(const char* name, UniformType::Enum type, uint16_t num = 1);
void getUniformInfo(UniformHandle handle, UniformInfo& info);
void destroy(UniformHandle handle);

// Draw state of the API thread's encoder (see Encoder).
void setMarker(const char* marker);
void setState(uint64_t state, uint32_t rgba = 0);
void setStencil(uint32_t fstencil, uint32_t bstencil = BGFX_STENCIL_NONE);
uint16_t setScissor(uint16_t x, uint16_t y, uint16_t width, uint16_t height);
void setScissor(uint16_t cache = UINT16_MAX);
uint32_t setTransform(const void* mtx, uint16_t num = 1);
void setTransform(uint32_t cache, uint16_t num = 1);
void setUniform(UniformHandle handle, const void* value, uint16_t num = 1);
void setIndexBuffer(IndexBufferHandle handle);
void setIndexBuffer(IndexBufferHandle handle, uint32_t firstIndex, uint32_t numIndices);
void setIndexBuffer(const TransientIndexBuffer* tib);
void setIndexBuffer(const TransientIndexBuffer* tib, uint32_t firstIndex, uint32_t numIndices);
void setVertexBuffer(uint8_t stream, VertexBufferHandle handle);
void setVertexBuffer(uint8_t stream, VertexBufferHandle handle, uint32_t startVertex, uint32_t numVertices,
                     VertexLayoutHandle layoutHandle = {kInvalidHandle});
void setVertexBuffer(uint8_t stream, const TransientVertexBuffer* tvb);
void setVertexBuffer(uint8_t stream, const TransientVertexBuffer* tvb, uint32_t startVertex, uint32_t numVertices,
                     VertexLayoutHandle layoutHandle = {kInvalidHandle});
void setTexture(uint8_t stage, UniformHandle sampler, TextureHandle handle, uint32_t flags = UINT32_MAX);
void setBuffer(uint8_t stage, VertexBufferHandle handle, Access::Enum access);
void submit(ViewId id, ProgramHandle program, uint32_t depth = 0, uint8_t flags = BGFX_DISCARD_ALL);
void copyToView(ViewId id, TextureHandle source);
void discard(uint8_t flags = BGFX_DISCARD_ALL);

// Screenshot of the back buffer (invalid handle) or of a frame buffer's first colour attachment, delivered to
// CallbackI::screenShot when the frame executes.
void requestScreenShot(FrameBufferHandle handle, const char* filePath);

} // namespace bgfx
