// The layer's lifecycle: init with the choice of back end, reset, the frame step that orders and executes the
// recorded draws and then retires destroyed resources, shutdown, capabilities and statistics.

#include "platform/gfx/context.h"
#include "platform/gfx/encoder_impl.h"
#include "platform/gfx/memory_block.h"

#include <SDL2/SDL.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <thread>

namespace zarn::gfx
{

// Keeps one global context from init to shutdown and drives its frames. Between frames, API calls
// and encoders fill lists of draws, uniforms and matrices; ExecuteFrame merges the worker
// encoders' lists, orders the draws by view and passes bare pointers to the back end. Only after
// the back end returns are destroyed resources, parked handles and consumed memory released and
// the lists cleared, and that order must hold. Layouts, uniforms and shaders are reference
// counted, and their last release goes through the same deferred queue. Pacing to the display
// follows as a separate step after the frame.
cContext* sContext = nullptr;

namespace
{

// The steady clock does not jump with the wall clock, and WaitForVerticalBlank turns these counts
// back into time points of that same clock.
int64_t NowNanoseconds()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

void TraceTo(bgfx::CallbackI* callback, const char* file, int line, const char* format, va_list args)
{
    if (callback != nullptr)
    {
        callback->traceVargs(file, uint16_t(line), format, args);
    }
    else
    {
        std::fprintf(stderr, "%s (%d): ", file, line);
        std::vfprintf(stderr, format, args);
    }
}

// Serves init, which must report errors before a context exists. The attribute has the compiler
// check the arguments from the fifth on against the format in the fourth place.
void TraceWithout(bgfx::CallbackI* callback, const char* file, int line, const char* format, ...)
    __attribute__((format(printf, 4, 5)));

void TraceWithout(bgfx::CallbackI* callback, const char* file, int line, const char* format, ...)
{
    va_list args;
    va_start(args, format);
    TraceTo(callback, file, line, format, args);
    va_end(args);
}

} // namespace

cView::cView()
{
    for (int i = 0; i < 16; ++i)
    {
        // Elements 0, 5, 10 and 15 are the diagonal of a 4x4 matrix, so a view that was never set
        // has identity transforms.
        view[i] = (i % 5 == 0) ? 1.0f : 0.0f;
        proj[i] = view[i];
    }
}

cContext::cContext()
    : mTextureHandles(kMaxTextures), mFrameBufferHandles(kMaxFrameBuffers), mLayoutHandles(kMaxVertexLayouts),
      mVertexBufferHandles(kMaxVertexBuffers), mIndexBufferHandles(kMaxIndexBuffers), mShaderHandles(kMaxShaders),
      mProgramHandles(kMaxPrograms), mUniformHandles(kMaxUniforms)
{
    // Sized once, so that worker encoders can read records while the API thread creates resources.
    mTextures.resize(kMaxTextures);
    mFrameBuffers.resize(kMaxFrameBuffers);
    mLayouts.resize(kMaxVertexLayouts);
    mVertexBuffers.resize(kMaxVertexBuffers);
    mIndexBuffers.resize(kMaxIndexBuffers);
    mShaders.resize(kMaxShaders);
    mPrograms.resize(kMaxPrograms);
    mUniforms.resize(kMaxUniforms);
    // The main encoder records straight into the frame's lists, whereas worker encoders fill lists
    // of their own that ExecuteFrame appends.
    mMainEncoder = std::make_unique<cEncoderImpl>(&mFrameData);
    // Reserving only spares early reallocations; the lists may grow past these sizes.
    mFrameData.draws.reserve(1024);
    mFrameData.uniforms.reserve(4096);
}

cContext::~cContext()
{
    // Blocks consumed since the last frame have no further ExecuteFrame to release them. Shutdown
    // destroys the back end before the context, so it no longer reads them here.
    for (const bgfx::Memory* mem : mPendingMemory)
    {
        ReleaseMemory(mem);
    }
}

void cContext::Trace(const char* file, int line, const char* format, ...)
{
    va_list args;
    va_start(args, format);
    TraceTo(mCallback, file, line, format, args);
    va_end(args);
}

void cContext::Consume(const bgfx::Memory* mem)
{
    // From here the context owns the block until ExecuteFrame releases it or TakeBack removes it.
    // Null is accepted so that creators can consume before they check their arguments.
    if (mem != nullptr)
    {
        mPendingMemory.push_back(mem);
    }
}

bool cContext::TakeBack(const bgfx::Memory* mem)
{
    // A reference without a release callback is lent only until the frame has run; one with a callback stays
    // the layer's until the layer calls it, as long as it keeps reading the bytes.
    if (mem == nullptr || (ToBlock(mem)->reference && ToBlock(mem)->release == nullptr))
    {
        return false;
    }
    // The block was consumed by the create call that hands it on, so it is normally the last one.
    for (auto it = mPendingMemory.rbegin(); it != mPendingMemory.rend(); ++it)
    {
        if (*it == mem)
        {
            // A reverse iterator's base lies one past its element, so the step forward comes
            // first. With blocks A, B, C and it at C, it.base() is the end and next(it).base() is
            // C.
            mPendingMemory.erase(std::next(it).base());
            return true;
        }
    }
    // The block is not pending, so the caller has gained no ownership and must not release it.
    return false;
}

void cContext::GiveBackCopied(const bgfx::Memory* mem)
{
    // Releases only what has left the pending list; otherwise ExecuteFrame would release the same
    // block a second time.
    if (TakeBack(mem))
    {
        ReleaseMemory(mem);
    }
}

void cContext::TargetSize(uint16_t frameBuffer, uint16_t& width, uint16_t& height) const
{
    if (IsFrameBuffer(frameBuffer))
    {
        width = mFrameBuffers[frameBuffer].width;
        height = mFrameBuffers[frameBuffer].height;
        return;
    }
    // Without a live frame buffer the size is that of the main resolution. Clamping keeps a large
    // value from wrapping: 70000 becomes 65535 instead of 4464.
    width = uint16_t(std::min<uint32_t>(mResolution.width, UINT16_MAX));
    height = uint16_t(std::min<uint32_t>(mResolution.height, UINT16_MAX));
}

uint16_t cContext::AcquireLayout(const bgfx::VertexLayout& layout)
{
    // The hash alone decides whether two layouts are the same; the first one registered supplies
    // the stored copy.
    auto found = mLayoutsByHash.find(layout.mHash);
    if (found != mLayoutsByHash.end())
    {
        ++mLayouts[found->second].refs;
        return found->second;
    }
    const uint16_t handle = mLayoutHandles.Alloc();
    if (handle == bgfx::kInvalidHandle)
    {
        Trace(__FILE__, __LINE__, "vertex layout: all %u handles in use\n", kMaxVertexLayouts);
        return handle;
    }
    cLayoutRecord& record = mLayouts[handle];
    record.alive = true;
    record.refs = 1;
    // The copy also keeps the hash that ReleaseLayout needs to remove the map entry.
    record.layout = layout;
    mLayoutsByHash[layout.mHash] = handle;
    return handle;
}

void cContext::ReleaseLayout(uint16_t handle)
{
    if (!IsLayout(handle))
    {
        return;
    }
    cLayoutRecord& record = mLayouts[handle];
    if (--record.refs > 0)
    {
        return;
    }
    record.alive = false;
    // Removed at once, so an equal layout acquired later in this frame gets a new handle instead
    // of reviving the parked one.
    mLayoutsByHash.erase(record.layout.mHash);
    mPendingDestroys.push_back({Kind::Layout, handle});
    mLayoutHandles.Park(handle);
}

void cContext::ReleaseUniform(uint16_t handle)
{
    if (!IsUniform(handle))
    {
        return;
    }
    cUniformRecord& record = mUniforms[handle];
    if (--record.refs > 0)
    {
        return;
    }
    record.alive = false;
    // The name is free again immediately, while the back-end uniform and its handle last until the
    // frame has run.
    mUniformsByName.erase(record.name);
    mPendingDestroys.push_back({Kind::Uniform, handle});
    mUniformHandles.Park(handle);
}

void cContext::ReleaseShader(uint16_t handle)
{
    if (!IsShader(handle))
    {
        return;
    }
    cShaderRecord& record = mShaders[handle];
    if (--record.refs > 0)
    {
        return;
    }
    record.alive = false;
    // A shader gives back one reference for each uniform it lists, so a uniform shared with
    // another shader survives.
    for (uint16_t uniform : record.uniforms)
    {
        ReleaseUniform(uniform);
    }
    // Cleared so that a later shader reusing this record does not start with uniforms already
    // given back.
    record.uniforms.clear();
    mPendingDestroys.push_back({Kind::Shader, handle});
    mShaderHandles.Park(handle);
}

uint32_t cContext::ExecuteFrame()
{
    const int64_t begin = NowNanoseconds();

    // Draws of worker encoders join the frame's lists after the API thread's, their offsets moved along.
    {
        // Guards the lists of ended and free worker encoders while encoders move from one to the
        // other.
        std::lock_guard<std::mutex> lock(mEncoderMutex);
        for (cEncoderImpl* encoder : mEndedThreadEncoders)
        {
            cEncoderData& own = encoder->mOwnData;
            // The bases are taken before the lists grow, since they are the positions where this
            // encoder's entries will begin. Matrices are counted in units of 16 elements: with 32
            // present the base is 2, and the encoder's matrix 1 becomes matrix 3.
            const uint32_t uniformBase = uint32_t(mFrameData.uniforms.size());
            const uint32_t matrixBase = uint32_t(mFrameData.matrices.size() / 16);
            const size_t scissorBase = mFrameData.scissors.size();
            mFrameData.uniforms.insert(mFrameData.uniforms.end(), own.uniforms.begin(), own.uniforms.end());
            mFrameData.matrices.insert(mFrameData.matrices.end(), own.matrices.begin(), own.matrices.end());
            mFrameData.scissors.insert(mFrameData.scissors.end(), own.scissors.begin(), own.scissors.end());
            for (cDrawCall draw : own.draws)
            {
                // At the limit the rest of this encoder's draws are dropped; its uniforms,
                // matrices and scissors have already joined and simply go unused.
                if (mFrameData.draws.size() >= kMaxDrawCalls)
                {
                    break;
                }
                draw.uniformBegin += uniformBase;
                draw.uniformEnd += uniformBase;
                draw.matrix += matrixBase;
                // UINT16_MAX stands for no scissor index and must not be shifted. An index that no
                // longer fits in 16 bits after the shift falls back to the same value.
                if (draw.scissor != UINT16_MAX)
                {
                    draw.scissor =
                        scissorBase + draw.scissor < UINT16_MAX ? uint16_t(scissorBase + draw.scissor) : UINT16_MAX;
                }
                // Renumbered to the position in the merged list, because the encoder's own
                // numbering began apart from the frame's.
                draw.sequence = uint32_t(mFrameData.draws.size());
                mFrameData.draws.push_back(draw);
            }
            // Emptied before the encoder joins the free list, so its next use starts without old
            // draws.
            own.Clear();
            mFreeThreadEncoders.push_back(encoder);
        }
        mEndedThreadEncoders.clear();
    }

    // Views in ascending id, each view's draws in submission order: a stable bucket pass by view.
    const std::vector<cDrawCall>& draws = mFrameData.draws;
    const uint32_t count = uint32_t(draws.size());
    // Counts are stored one place up, so that after the summation entry v is where view v begins
    // and entry v + 1 where it ends. Draws in views 0, 2, 0 give 0, 2, 2, 3: view 0 has positions
    // 0 and 1, view 2 has position 2.
    mViewCounts.assign(kMaxViews + 1, 0);
    for (const cDrawCall& draw : draws)
    {
        ++mViewCounts[draw.view + 1];
    }
    for (uint32_t view = 0; view < kMaxViews; ++view)
    {
        mViewCounts[view + 1] += mViewCounts[view];
    }
    mOrder.resize(count);
    // A separate copy serves as write cursors, since the sorting below still needs the unchanged
    // bounds.
    mViewNext.assign(mViewCounts.begin(), mViewCounts.end() - 1);
    for (uint32_t i = 0; i < count; ++i)
    {
        // Going through the draws in ascending index keeps submission order within a view. For
        // views 0, 2, 0 the order becomes 0, 2, 1. Only indices move, so the draws stay where they
        // are.
        mOrder[mViewNext[draws[i].view]++] = i;
    }
    for (uint32_t view = 0; view < kMaxViews; ++view)
    {
        const uint32_t first = mViewCounts[view];
        const uint32_t last = mViewCounts[view + 1];
        // Empty views and single draws need no sorting, which skips most of the work when few
        // views are used.
        if (last - first < 2)
        {
            continue;
        }
        auto bucketBegin = mOrder.begin() + first;
        auto bucketEnd = mOrder.begin() + last;
        const bgfx::ViewMode::Enum mode = mViews[view].mode;
        if (mode == bgfx::ViewMode::DepthAscending)
        {
            // Stable, so draws of equal depth keep their submission order and do not swap from
            // frame to frame.
            std::stable_sort(bucketBegin, bucketEnd,
                             [&](uint32_t a, uint32_t b) { return draws[a].depth < draws[b].depth; });
        }
        else if (mode == bgfx::ViewMode::DepthDescending)
        {
            std::stable_sort(bucketBegin, bucketEnd,
                             [&](uint32_t a, uint32_t b) { return draws[a].depth > draws[b].depth; });
        }
    }

    cFrame frame;
    // The frame carries its number in advance; mFrameNumber itself moves only at the end, once
    // everything is retired.
    frame.number = mFrameNumber + 1;
    frame.debug = mDebug;
    frame.draws = draws.data();
    frame.order = mOrder.data();
    frame.numOrdered = count;
    frame.uniforms = mFrameData.uniforms.data();
    frame.matrices = mFrameData.matrices.data();
    frame.scissors = mFrameData.scissors.data();
    frame.transientVb = mTransientVb.data();
    frame.transientVbUsed = std::min<uint32_t>(mTransientVbOffset.load(), uint32_t(mTransientVb.size()));
    frame.transientIb = mTransientIb.data();
    frame.transientIbUsed = std::min<uint32_t>(mTransientIbOffset.load(), uint32_t(mTransientIb.size()));
    frame.views = mViews;
    frame.screenShots = &mScreenShots;
    // The frame points into the context's lists without copying them, so they must not change
    // until this returns.
    mRenderer->Execute(frame);

    uint32_t numDraw = 0;
    for (const cDrawCall& draw : draws)
    {
        // Entries without a program are executed but not counted: 10 entries of which 2 have none
        // are reported as 8 draws.
        numDraw += draw.program != bgfx::kInvalidHandle ? 1 : 0;
    }

    // The frame no longer needs what was destroyed during it.
    for (const cPendingDestroy& pending : mPendingDestroys)
    {
        switch (pending.kind)
        {
        case Kind::Texture:
            mRenderer->DestroyTexture(pending.handle);
            break;
        case Kind::FrameBuffer:
            mRenderer->DestroyFrameBuffer(pending.handle);
            break;
        // The back end gets no call for a layout; releasing its parked handle below completes the
        // retirement.
        case Kind::Layout:
            break;
        case Kind::VertexBuffer:
            mRenderer->DestroyVertexBuffer(pending.handle);
            break;
        case Kind::IndexBuffer:
            mRenderer->DestroyIndexBuffer(pending.handle);
            break;
        case Kind::Shader:
            mRenderer->DestroyShader(pending.handle);
            break;
        case Kind::Program:
            mRenderer->DestroyProgram(pending.handle);
            break;
        case Kind::Uniform:
            mRenderer->DestroyUniform(pending.handle);
            break;
        }
    }
    mPendingDestroys.clear();
    // Parked handles become available only after the destroy calls above. Released earlier, an
    // index could be given to a new resource that the queue would then destroy.
    for (cHandleAlloc* alloc : {&mTextureHandles, &mFrameBufferHandles, &mLayoutHandles, &mVertexBufferHandles,
                                &mIndexBufferHandles, &mShaderHandles, &mProgramHandles, &mUniformHandles})
    {
        alloc->ReleaseParked();
    }
    // Released after Execute, because the back end may read referenced bytes up to the end of the
    // frame.
    for (const bgfx::Memory* mem : mPendingMemory)
    {
        ReleaseMemory(mem);
    }
    mPendingMemory.clear();

    const int64_t end = NowNanoseconds();
    // Covers this function only, not the wait for the display that follows, and is in nanoseconds
    // to match cpuTimerFreq.
    mStats.cpuTimeFrame = end - begin;
    mStats.cpuTimeBegin = begin;
    mStats.cpuTimeEnd = end;
    mStats.numDraw = numDraw;
    mStats.transientVbUsed = int32_t(frame.transientVbUsed);
    mStats.transientIbUsed = int32_t(frame.transientIbUsed);

    mFrameData.Clear();
    // Follows the clearing of the lists, since the main encoder records into them.
    mMainEncoder->BeginFrame();
    mScreenShots.clear();
    // From here the transient space is handed out again from the start, so pointers obtained
    // during the finished frame must no longer be written through.
    mTransientVbOffset.store(0);
    mTransientIbOffset.store(0);
    mDrawLimitReported.store(false);
    mFrameNumber = frame.number;
    return mFrameNumber;
}

void cContext::WaitForVerticalBlank()
{
    if ((mResolution.reset & BGFX_RESET_VSYNC) == 0 || mRenderer->IsPacedByDisplay())
    {
        // Zero means that no frame has been paced yet, so pacing starts afresh when it is next
        // needed instead of from an old time.
        mLastFrameStart = 0;
        return;
    }
    constexpr int64_t kRefresh = 1000000000 / 60;
    // Both the clock and the sleep can be replaced through the context's hooks, and they must then
    // agree on the same time base.
    const int64_t now = mPaceNow ? mPaceNow() : NowNanoseconds();
    // Waiting for the next boundary of a fixed 60 Hz clock instead would round every late frame up to a whole
    // number of refreshes: a 25 ms frame would take 33.
    // The first paced frame counts as started now, so it too is shown at a refresh of its own.
    if (mLastFrameStart == 0)
        mLastFrameStart = now;
    // At least one refresh, about 16.67 ms, separates two starts. After a start at 100 ms, a frame
    // ready at 110 ms waits until 116.67 ms, and one ready at 125 ms goes on at once.
    const int64_t start = std::max(now, mLastFrameStart + kRefresh);
    if (start > now)
    {
        if (mPaceSleepUntil)
            mPaceSleepUntil(start);
        else
            std::this_thread::sleep_until(std::chrono::steady_clock::time_point(std::chrono::nanoseconds(start)));
    }
    // The planned start is stored, not the time of waking, so that oversleeping does not add up
    // over the frames.
    mLastFrameStart = start;
}

} // namespace zarn::gfx

namespace bgfx
{

using zarn::gfx::cContext;
using zarn::gfx::sContext;

bool init(const Init& desc)
{
    // Only one context can exist; a second init fails and leaves the running one untouched.
    if (sContext != nullptr)
    {
        zarn::gfx::TraceWithout(desc.callback, __FILE__, __LINE__, "init: already initialised\n");
        return false;
    }
    RendererType::Enum type = desc.type;
    SDL_Window* window = static_cast<SDL_Window*>(desc.platformData.nwh);
    // Count asks for an automatic choice: OpenGL if the window was created with the SDL OpenGL
    // flag, otherwise Direct3D 11, also when there is no window.
    if (type == RendererType::Count)
    {
        type = (window != nullptr && (SDL_GetWindowFlags(window) & SDL_WINDOW_OPENGL) != 0) ? RendererType::OpenGL
                                                                                            : RendererType::Direct3D11;
    }
    if (type != RendererType::Noop && type != RendererType::Direct3D11 && type != RendererType::OpenGL)
    {
        zarn::gfx::TraceWithout(desc.callback, __FILE__, __LINE__, "init: renderer %s is not available here\n",
                                getRendererName(type));
        return false;
    }

    auto context = std::make_unique<cContext>();
    context->mInit = desc;
    context->mCallback = desc.callback;
    context->mResolution = desc.resolution;
    // Keeps the number within 1 to 64: a request for 0 becomes 1 and one for 200 becomes 64.
    context->mInit.limits.maxEncoders = std::max<uint16_t>(1, std::min<uint16_t>(desc.limits.maxEncoders, 64));
    // Transient buffers hand out pointers into this storage, so it must not be resized while a
    // frame is being recorded.
    context->mTransientVb.resize(desc.limits.transientVbSize);
    context->mTransientIb.resize(desc.limits.transientIbSize);
    // Makes the context reachable while the back end is created and started. The unique_ptr still
    // owns it, so a failed start has to clear this pointer before returning.
    sContext = context.get();

    // Only OpenGL has a back end of its own here; Noop and Direct3D 11 both use the recording one,
    // which is told the type.
    context->mRenderer = type == RendererType::OpenGL ? zarn::gfx::CreateGlRenderer(*context)
                                                      : zarn::gfx::CreateRecordingRenderer(*context, type);
    if (!context->mRenderer->Init(desc))
    {
        ZARN_GFX_TRACE("init: the %s back end did not start\n", getRendererName(type));
        context->mRenderer.reset();
        sContext = nullptr;
        return false;
    }

    Caps& caps = context->mCaps;
    caps = Caps{};
    caps.rendererType = context->mRenderer->Type();
    caps.numGPUs = 1;
    Caps::Limits& limits = caps.limits;
    limits.maxDrawCalls = zarn::gfx::kMaxDrawCalls;
    // A zero limit, here and below, tells callers that the feature is not offered.
    limits.maxBlits = 0;
    limits.maxTextureSize = 16384;
    limits.maxTextureLayers = 2048;
    limits.maxViews = zarn::gfx::kMaxViews;
    limits.maxFrameBuffers = zarn::gfx::kMaxFrameBuffers;
    limits.maxFBAttachments = zarn::gfx::kMaxAttachments;
    limits.maxPrograms = zarn::gfx::kMaxPrograms;
    limits.maxShaders = zarn::gfx::kMaxShaders;
    limits.maxTextures = zarn::gfx::kMaxTextures;
    limits.maxTextureSamplers = zarn::gfx::kMaxStages;
    limits.maxComputeBindings = zarn::gfx::kMaxStages;
    limits.maxVertexLayouts = zarn::gfx::kMaxVertexLayouts;
    limits.maxVertexStreams = zarn::gfx::kMaxStreams;
    limits.maxIndexBuffers = zarn::gfx::kMaxIndexBuffers;
    limits.maxVertexBuffers = zarn::gfx::kMaxVertexBuffers;
    limits.maxDynamicIndexBuffers = 0;
    limits.maxDynamicVertexBuffers = 0;
    limits.maxUniforms = zarn::gfx::kMaxUniforms;
    limits.maxOcclusionQueries = 0;
    limits.maxEncoders = context->mInit.limits.maxEncoders;
    limits.minResourceCbSize = desc.limits.minResourceCbSize;
    limits.transientVbSize = desc.limits.transientVbSize;
    limits.transientIbSize = desc.limits.transientIbSize;
    // Comes after the general values so that the back end can replace them with its own.
    context->mRenderer->FillCaps(caps);

    Stats& stats = context->mStats;
    stats = Stats{};
    stats.cpuTimerFreq = 1000000000;
    stats.gpuTimerFreq = 1000000000;
    stats.gpuMemoryMax = -INT64_MAX;
    stats.gpuMemoryUsed = -INT64_MAX;
    // Ownership passes to sContext only once nothing can fail any more; shutdown takes it back
    // into a unique_ptr.
    context.release();
    return true;
}

void shutdown()
{
    if (sContext == nullptr)
    {
        return;
    }
    std::unique_ptr<cContext> context(sContext);
    // The back end stops and is destroyed while the context is still whole and reachable, since it
    // was created with a reference to it.
    context->mRenderer->Shutdown();
    context->mRenderer.reset();
    sContext = nullptr;
    context.reset();
    // Last, because the context's destructor has just released its pending blocks.
    zarn::gfx::TrimMemoryBlocks();
}

void reset(uint32_t width, uint32_t height, uint32_t flags, TextureFormat::Enum format)
{
    if (sContext == nullptr)
    {
        return;
    }
    Resolution& resolution = sContext->mResolution;
    // A size of zero is raised to 1, so the back end is not asked for an empty surface.
    resolution.width = std::max(width, 1u);
    resolution.height = std::max(height, 1u);
    resolution.reset = flags;
    // Count leaves the current format in place, so a caller can change only the size or the flags.
    if (format != TextureFormat::Count)
    {
        resolution.format = format;
    }
    sContext->mRenderer->Reset(resolution);
}

uint32_t frame(bool)
{
    if (sContext == nullptr)
    {
        return 0;
    }
    // Without a context the result is 0. The number is fixed before the wait, so pacing does not
    // affect it.
    const uint32_t frames = sContext->ExecuteFrame();
    sContext->WaitForVerticalBlank();
    return frames;
}

void setDebug(uint32_t debug)
{
    if (sContext != nullptr)
    {
        sContext->mDebug = debug;
    }
}

RendererType::Enum getRendererType()
{
    return sContext != nullptr ? sContext->mRenderer->Type() : RendererType::Noop;
}

const char* getRendererName(RendererType::Enum type)
{
    static const char* const sNames[] = {"Noop",  "AGC", "Direct3D 9", "Direct3D 11", "Direct3D 12", "GNM",
                                         "Metal", "NVN", "OpenGL ES",  "OpenGL",      "Vulkan",      "WebGPU"};
    // Catches a type added without a name; the names must also follow the order of the enum,
    // because the type is used as the index.
    static_assert(sizeof(sNames) / sizeof(sNames[0]) == RendererType::Count);
    return type >= 0 && type < RendererType::Count ? sNames[type] : "Unknown";
}

const Caps* getCaps()
{
    return sContext != nullptr ? &sContext->mCaps : nullptr;
}

const Stats* getStats()
{
    if (sContext == nullptr)
    {
        return nullptr;
    }
    // The pointer leads to the context's own statistics and ends with shutdown. Counts and memory
    // are refreshed on this call, while times and draw counts are those of the last executed
    // frame.
    Stats& stats = sContext->mStats;
    stats.numFrameBuffers = sContext->mFrameBufferHandles.Live();
    stats.numIndexBuffers = sContext->mIndexBufferHandles.Live();
    stats.numPrograms = sContext->mProgramHandles.Live();
    stats.numShaders = sContext->mShaderHandles.Live();
    stats.numTextures = sContext->mTextureHandles.Live();
    stats.numUniforms = sContext->mUniformHandles.Live();
    stats.numVertexBuffers = sContext->mVertexBufferHandles.Live();
    stats.numVertexLayouts = sContext->mLayoutHandles.Live();
    int64_t textureMemory = 0;
    int64_t rtMemory = 0;
    // Walks the whole texture table, dead slots included, so the cost does not depend on how many
    // textures live.
    for (const zarn::gfx::cTextureRecord& texture : sContext->mTextures)
    {
        if (texture.alive)
        {
            ((texture.flags & BGFX_TEXTURE_RT_MASK) != 0 ? rtMemory : textureMemory) += texture.info.storageSize;
        }
    }
    stats.textureMemoryUsed = textureMemory;
    stats.rtMemoryUsed = rtMemory;
    stats.width = uint16_t(std::min<uint32_t>(sContext->mResolution.width, UINT16_MAX));
    stats.height = uint16_t(std::min<uint32_t>(sContext->mResolution.height, UINT16_MAX));
    return &stats;
}

void requestScreenShot(FrameBufferHandle handle, const char* filePath)
{
    if (sContext == nullptr)
    {
        return;
    }
    // An invalid handle passes through as it is; only a handle that looks valid but names no live
    // frame buffer is refused.
    if (isValid(handle) && !sContext->IsFrameBuffer(handle.idx))
    {
        ZARN_GFX_TRACE("requestScreenShot: invalid frame buffer %u\n", handle.idx);
        return;
    }
    // Waits for the next ExecuteFrame, which passes the list to the back end and then clears it. A
    // null path becomes an empty one.
    sContext->mScreenShots.push_back({handle.idx, filePath != nullptr ? filePath : ""});
}

} // namespace bgfx
