// The renderer's seven managers: their order, their two-boundary release through the frames, the restart
// flush, render targets by name, what is left at shutdown, the calls that are programming errors, and what
// buffers made every frame cost.

#include "renderer_fixture.h"
#include "renderlib/buffer_block.h"
#include "renderlib/buffer_managers.h"
#include "renderlib/effect_manager.h"
#include "renderlib/render_target_manager.h"
#include "renderlib/texture_manager.h"
#include "renderlib/vertex_description.h"
#include "systemlib/memory_accounting.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

namespace
{

using renderertest::RecordingGpu;
using renderertest::TestRenderer;
using systemlibtest::MainLogCapture;
using testing::ElementsAre;
using testing::HasSubstr;
using testing::StartsWith;

// Lines from the first that starts with the marker on.
std::vector<std::string> LinesFrom(const MainLogCapture& log, const std::string& marker)
{
    // The search result and both ends of the returned range must belong to one vector, so the
    // lines are held in a local before they are searched.
    const std::vector<std::string> lines = log.Lines();
    // rfind with position 0 can match just at the start of the line, which makes it a prefix test.
    // When no line has the prefix, first equals end and the result is an empty vector, so callers
    // check the size before indexing.
    auto first =
        std::find_if(lines.begin(), lines.end(), [&](const std::string& line) { return line.rfind(marker, 0) == 0; });
    return std::vector<std::string>(first, lines.end());
}

// A started GPU layer, a renderer with its managers made, and one vertex description for the tests
// to build vertex buffers on. Tests call Frame to move releases forward, and call bgfx::frame
// alone when they want the GPU layer's counts brought up to date without passing a renderer frame
// boundary.
class RendererTest : public testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(mRenderer.InitializeOffMainThread());
        auto* description = new VertexDescription();
        // Three floats make 12 bytes, the stride the vertex buffer tests pass along with this
        // description.
        description->AddAttribute(VertexAttribute_Position, VertexElement_Float, 3);
        mDescription = mRenderer.GetVertexDescriptionManager()->InsertNamed(description, "PosVD");
    }

    // A frame as the game renders one, then the GPU layer's own frame, which frees its destroyed handles.
    void Frame()
    {
        // The managers' frame callbacks run inside the renderer's frame, so handles they destroy
        // are already queued when bgfx::frame executes. With bgfx::frame first, the buffer counts
        // would lag a frame behind the managers.
        mRenderer.BeginFrame();
        mRenderer.EndFrame();
        bgfx::frame();
    }

    // Makes a one-triangle buffer holding a single reference, so one Release lets it go. Inside
    // the fixture this name hides the global type, which is why the tests write ::VertexBuffer.
    ResourceHandle VertexBuffer(const char* name)
    {
        // Nine floats are three vertices of 12 bytes, matching the element count and stride passed
        // below.
        const float vertices[9] = {0, 0, 0, 1, 0, 0, 0, 1, 0};
        return mRenderer.CreateVertexBuffer(9, 3, 12, vertices, name, mDescription);
    }

    // Members are destroyed in reverse order, and that order matters: the renderer shuts down
    // first while the GPU layer still runs, then the layer stops, and the log capture goes last so
    // that it still receives what both write on the way out.
    MainLogCapture mLog;
    RecordingGpu mGpu;
    TestRenderer mRenderer;
    ResourceHandle mDescription = -1;
};

// The creation order checked here is also the reverse of the order in which Shutdown reports
// leftovers, so a change to it shows in the shutdown test too.
TEST_F(RendererTest, ManagersRunTheirFramesInCreationOrder)
{
    EXPECT_TRUE(mLog.Contains("Using HWRenderer"));
    const FrameCallbackList& callbacks = mRenderer.GetFrameCallbacks();
    // A fatal check, because the loop below indexes the list up to the number of expected
    // managers.
    ASSERT_EQ(callbacks.GetCount(), 7u);
    // The callbacks carry their manager as an untyped context pointer, so identity is compared by
    // address, position by position.
    const std::vector<void*> expected = {mRenderer.GetTextureManager(),           mRenderer.GetVertexBufferManager(),
                                         mRenderer.GetIndexBufferManager(),       mRenderer.GetComputeBufferManager(),
                                         mRenderer.GetVertexDescriptionManager(), mRenderer.GetEffectManager(),
                                         mRenderer.GetRenderTargetManager()};
    for (size_t i = 0; i < expected.size(); ++i)
        EXPECT_EQ(callbacks.GetContext(i), expected[i]) << "callback " << i;
    EXPECT_STREQ(mRenderer.GetVertexBufferManager()->GetTypeName(), "VBUF");
    // The same type name as the vertex buffers: compute buffers are resources of the same class,
    // told apart by their kind.
    EXPECT_STREQ(mRenderer.GetComputeBufferManager()->GetTypeName(), "VBUF");
    EXPECT_STREQ(mRenderer.GetIndexBufferManager()->GetTypeName(), "IBUF");
    EXPECT_STREQ(mRenderer.GetVertexDescriptionManager()->GetTypeName(), "VDESC");
    EXPECT_STREQ(mRenderer.GetEffectManager()->GetTypeName(), "QFX");
    EXPECT_STREQ(mRenderer.GetRenderTargetManager()->GetTypeName(), "RenderTarget");
    EXPECT_STREQ(mRenderer.GetTextureManager()->GetTypeName(), "TEX");

    // A second initialisation makes nothing new.
    mRenderer.InitializeOffMainThread();
    // The list was taken by reference, so a manager registered a second time would show here as a
    // count above seven.
    EXPECT_EQ(callbacks.GetCount(), 7u);
}

// Follows two buffers across two frame ends. The first end after the release leaves them usable,
// the second destroys them, and their slots then come back in reverse order of being freed.
TEST_F(RendererTest, AReleasedBufferLivesThroughOneFrameEndAndItsSlotIsReusedLastFreedFirst)
{
    const ResourceHandle first = VertexBuffer("first");
    const ResourceHandle second = VertexBuffer("second");
    VertexBufferManager& buffers = *mRenderer.GetVertexBufferManager();
    ::VertexBuffer* kept = buffers.GetResource(first);
    ASSERT_NE(kept, nullptr);
    EXPECT_NE(kept->GetHandle(), bgfx::kInvalidHandle);
    // The layer's statistics cover executed frames, so one frame has to run before the two new
    // buffers are counted.
    bgfx::frame();
    EXPECT_EQ(RecordingGpu::VertexBuffers(), 2u);

    // The releases fall inside an open frame, so the EndFrame below is the first of the two
    // boundaries they must pass.
    mRenderer.BeginFrame();
    buffers.Release(first);
    buffers.Release(second);
    mRenderer.EndFrame();
    bgfx::frame();
    // The kept pointer is compared but not followed, since after the second boundary it would
    // point at a destroyed object.
    EXPECT_EQ(buffers.GetResource(first), kept) << "usable through the frame after its release";
    EXPECT_EQ(RecordingGpu::VertexBuffers(), 2u);
    // The second boundary: the managers drop both resources, and the bgfx::frame inside the helper
    // brings the live count from 2 to 0.
    Frame();
    EXPECT_EQ(buffers.GetResource(first), nullptr);
    EXPECT_EQ(buffers.GetResource(second), nullptr);
    EXPECT_EQ(RecordingGpu::VertexBuffers(), 0u) << "the GPU buffers go with them";

    // Free slots work as a stack. The first slot is freed, then the second, so the third buffer
    // takes the second's slot and the fourth takes the first's.
    EXPECT_EQ(VertexBuffer("third"), second);
    EXPECT_EQ(VertexBuffer("fourth"), first);
}

// Between the last release and the second frame end the resource still exists, so a repeated
// Release reaches it. It must not be queued again, or its slot would be freed twice.
TEST_F(RendererTest, ASecondReleaseOfALastReferenceQueuesTheHandleOnce)
{
    const ResourceHandle handle = VertexBuffer("twice");
    VertexBufferManager& buffers = *mRenderer.GetVertexBufferManager();
    buffers.Release(handle);
    buffers.Release(handle);
    Frame();
    Frame();
    EXPECT_EQ(buffers.GetResource(handle), nullptr);
    // Freed once: the next two buffers take the slot and then a new one.
    EXPECT_EQ(VertexBuffer("a"), handle);
    // A slot listed twice as free would be handed to both new buffers, and two resources would
    // then share one handle.
    EXPECT_NE(VertexBuffer("b"), handle);
}

// Contrasts two groups of managers. Vertex, index, texture and description resources that wait for
// destruction are gone as soon as ReleaseAll returns, while compute buffers and render targets
// still need their two frame boundaries.
TEST_F(RendererTest, ReleaseAllDestroysAtOnceButComputeBuffersAndTargetsWaitForTheirFrames)
{
    Frame();
    Frame();
    // Eight floats are 32 bytes, the two elements of 16 bytes that the compute buffer below is
    // made of.
    const float data[8] = {};
    const uint16_t indices[3] = {0, 1, 2};
    const ResourceHandle vertices = VertexBuffer("vertices");
    const ResourceHandle index = mRenderer.CreateIndexBuffer(9, 3, 2, indices, "indices");
    const ResourceHandle compute = mRenderer.CreateComputeBuffer(9, 2, 16, data, "compute");
    const ResourceHandle target = mRenderer.CreateRenderTarget(nullptr, 0, "target");
    // A null pointer and no bytes still have to yield a valid handle, as the loop below asserts;
    // the rest of the test relies on it.
    const ResourceHandle texture = mRenderer.CreateTextureFromMemory(0, nullptr, "images/placeholder.tex");
    for (ResourceHandle handle : {vertices, index, compute, target, texture})
        ASSERT_NE(handle, INVALID_RESOURCE_HANDLE);

    // One release for each resource, the fixture's description included, so they are already
    // waiting when ReleaseAll runs.
    mRenderer.GetVertexBufferManager()->Release(vertices);
    mRenderer.GetIndexBufferManager()->Release(index);
    mRenderer.GetComputeBufferManager()->Release(compute);
    mRenderer.GetRenderTargetManager()->Release(target);
    mRenderer.GetTextureManager()->Release(texture);
    mRenderer.GetVertexDescriptionManager()->Release(mDescription);
    mRenderer.ReleaseAll();

    // The lines are taken once so that the second search can begin where the first one stopped.
    // Finding the finish line from there proves that it was logged after the start line.
    const std::vector<std::string> lines = mLog.Lines();
    const auto start = std::find(lines.begin(), lines.end(), "ReleaseAll");
    ASSERT_NE(start, lines.end());
    EXPECT_NE(std::find(start, lines.end(), "ReleaseAll Finished"), lines.end());
    EXPECT_EQ(mRenderer.GetVertexBufferManager()->GetResource(vertices), nullptr);
    EXPECT_EQ(mRenderer.GetIndexBufferManager()->GetResource(index), nullptr);
    EXPECT_EQ(mRenderer.GetTextureManager()->GetResource(texture), nullptr);
    EXPECT_EQ(mRenderer.GetVertexDescriptionManager()->GetResource(mDescription), nullptr);
    EXPECT_NE(mRenderer.GetComputeBufferManager()->GetResource(compute), nullptr);
    EXPECT_NE(mRenderer.GetRenderTargetManager()->GetResource(target), nullptr);
    // ReleaseAll does not count as a boundary for these two managers: the compute buffer survives
    // this frame and goes with the next.
    Frame();
    EXPECT_NE(mRenderer.GetComputeBufferManager()->GetResource(compute), nullptr);
    Frame();
    EXPECT_EQ(mRenderer.GetComputeBufferManager()->GetResource(compute), nullptr);
    EXPECT_EQ(mRenderer.GetRenderTargetManager()->GetResource(target), nullptr);
}

// Creation by name doubles as a lookup. The second call returns the existing handle and adds a
// reference, so the target needs as many releases as it had creations.
TEST_F(RendererTest, ARenderTargetUnderAKnownNameIsTheSameTargetWithOneMoreReference)
{
    // Plain numbers for which the test makes no textures; the target stores the handles and
    // returns them by index.
    const ResourceHandle textures[3] = {4, 7, 9};
    const ResourceHandle first = mRenderer.CreateRenderTarget(textures, 3, "PrimaryRT");
    RenderTarget* target = mRenderer.GetRenderTargetManager()->GetResource(first);
    ASSERT_NE(target, nullptr);
    EXPECT_EQ(target->GetTexture(0), 4);
    EXPECT_EQ(target->GetTexture(1), 7);
    EXPECT_EQ(target->GetEngineId(), -1);

    // A different texture on purpose of comparison: had the target been rebuilt, slot 0 would read
    // 1 instead of 4.
    const ResourceHandle other[1] = {1};
    EXPECT_EQ(mRenderer.CreateRenderTarget(other, 1, "PrimaryRT"), first);
    EXPECT_EQ(target->GetTexture(0), 4) << "nothing is built for the second creation";
    RenderTargetManager& targets = *mRenderer.GetRenderTargetManager();
    // Two creations gave two references. After this release one remains, so even two full frames
    // must leave the same object in place.
    targets.Release(first);
    Frame();
    Frame();
    EXPECT_EQ(targets.GetResource(first), target) << "one reference is left";
    targets.Release(first);
    Frame();
    Frame();
    EXPECT_EQ(targets.GetResource(first), nullptr);
}

// Leaves at least one resource in each of the seven managers and checks that Shutdown reports them
// in reverse creation order, render targets first and textures last.
TEST_F(RendererTest, ShutdownGoesFromRenderTargetsToTexturesAndReportsWhatWasLeft)
{
    // The test never deletes this object: once added, it is left to the manager, and its name
    // comes back in the shutdown report.
    Texture* texture = new Texture{"images/left.tex"};
    mRenderer.GetTextureManager()->AddByName(texture, "images/left.tex");
    const uint16_t indices[3] = {0, 1, 2};
    const float data[4] = {};
    VertexBuffer("left vertices");
    mRenderer.CreateIndexBuffer(9, 3, 2, indices, "left indices");
    mRenderer.CreateComputeBuffer(9, 1, 16, data, "left compute");
    mRenderer.GetEffectManager()->AddByName(new Effect{"shaders/left.qsh"}, "shaders/left.qsh");
    mRenderer.CreateRenderTarget(nullptr, 0, "LeftRT");
    // The repeated name adds a reference instead of a target, which is why the report reads
    // "LeftRT - 2" on a single line.
    mRenderer.CreateRenderTarget(nullptr, 0, "LeftRT");

    // The renderer's destructor calls Shutdown again when the fixture goes, so it must cope with
    // being called a second time.
    mRenderer.Shutdown();
    EXPECT_EQ(mRenderer.GetFrameCallbacks().GetCount(), 0u);
    const std::string unnamed = "Orphaned unnamed resource. This resource must have used Add( resource ) to insert "
                                "itself into the manager. ";
    const std::string header = " Manager - ORPHANED UNKNOWN RESOURCES:";
    std::vector<std::string> reports;
    // Keeps the header, the "name - count" lines and the unnamed-resource lines, and drops
    // whatever else is logged between them, so that the sequence can be compared exactly.
    for (const std::string& line : LinesFrom(mLog, header))
        if (line == header || line.find(" - ") != std::string::npos || line.rfind(unnamed, 0) == 0)
            reports.push_back(line);
    // Three headers appear for seven managers: they precede resources held under a name with a
    // count. The description and the three buffers are listed as unnamed and have no header,
    // though their own names still end the line.
    EXPECT_THAT(reports, ElementsAre(header, "LeftRT - 2", header, "shaders/left.qsh - 1", unnamed + "PosVD",
                                     unnamed + "left compute", unnamed + "left indices", unnamed + "left vertices",
                                     header, "images/left.tex - 1"));
}

// Covers misuse that must be reported without stopping the program: loading a buffer by name,
// passing a release function to the copying form, and initialising a texture without a size.
TEST_F(RendererTest, ProgrammingErrorsAreReportedAndRefused)
{
    struct Case
    {
        const char* what;
        ResourceHandle handle;
    };
    // Braced initialisers are evaluated left to right, so the break lines collected below come in
    // this order: vertex, index, compute.
    const Case loads[] = {
        {"vertex buffer", mRenderer.GetVertexBufferManager()->Load("vb", true, false)},
        {"index buffer", mRenderer.GetIndexBufferManager()->Load("ib", true, false)},
        {"compute buffer", mRenderer.GetComputeBufferManager()->Load("cb", true, false)},
    };
    for (const Case& load : loads)
        EXPECT_EQ(load.handle, INVALID_RESOURCE_HANDLE) << load.what;
    std::vector<std::string> breaks;
    // The whole log is searched, so the count of three also shows that setting up the fixture
    // logged no break.
    for (const std::string& line : mLog.Lines())
        if (line.rfind("Break at: ", 0) == 0)
            breaks.push_back(line);
    ASSERT_EQ(breaks.size(), 3u);
    // MatchesRegex has to match the complete line. The digits are left open so that edits which
    // move code in the managers' source do not fail the test.
    for (const std::string& line : breaks)
        EXPECT_THAT(line, testing::MatchesRegex("Break at: source/renderlib/buffer_managers\\.cpp\\([0-9]+\\) :"));
    EXPECT_NE(breaks[0], breaks[1]) << "each manager names its own place";

    // Without captures the lambda converts to a plain function pointer. It does nothing, because
    // what matters here is that passing it gets reported.
    auto release = [](void*, void*) {};
    const float vertices[3] = {};
    const ResourceHandle handle =
        mRenderer.CreateVertexBuffer(9, 1, 12, vertices, "with release", mDescription, release);
    EXPECT_NE(handle, INVALID_RESOURCE_HANDLE) << "the buffer is still made, from a copy";
    const std::vector<std::string> after = LinesFrom(mLog, "A release function was passed");
    // The second line is read next, so at least two must exist; the assertion line has to follow
    // its message directly.
    ASSERT_GE(after.size(), 2u);
    EXPECT_THAT(after[1], StartsWith("Assert failure 'false' at "));

    Texture empty{"empty"};
    EXPECT_FALSE(mRenderer.InitializeTexture(&empty, 0, nullptr));
    // The message arrives through the ReportError override of the test renderer. A size of exactly
    // one also shows that the misuse above went to the log and not to this channel.
    ASSERT_EQ(mRenderer.mErrors.size(), 1u);
    EXPECT_EQ(mRenderer.mErrors[0].first, "Graphics Error");
    EXPECT_EQ(mRenderer.mErrors[0].second,
              "Renderer::InitializeTexture failed while attempting to initialize a 0x0 texture");
}

// A buffer that cannot have a GPU object still gets a resource and a handle. Code that uses it
// must therefore test the GPU handle, as a valid resource says nothing about it.
TEST_F(RendererTest, BuffersWithoutElementsOrDataHaveNoGpuObject)
{
    const float data[3] = {};
    const uint16_t indices[2] = {0, 1};
    const ResourceHandle empty = mRenderer.CreateVertexBuffer(9, 0, 12, data, "empty", mDescription);
    const ResourceHandle noData = mRenderer.CreateVertexBuffer(9, 4, 12, nullptr, "no data", mDescription);
    // No description is made under 77, so the lookup of the layout fails although the count and
    // the data are good.
    const ResourceHandle noLayout = mRenderer.CreateVertexBuffer(9, 1, 12, data, "no layout", 77);
    for (ResourceHandle handle : {empty, noData, noLayout})
    {
        ::VertexBuffer* buffer = mRenderer.GetVertexBufferManager()->GetResource(handle);
        ASSERT_NE(buffer, nullptr);
        EXPECT_EQ(buffer->GetHandle(), bgfx::kInvalidHandle);
    }
    // The message carries the numbers of the call, 4 elements of 12 bytes, so the failing creation
    // can be found from the log.
    EXPECT_TRUE(mLog.Contains("Buffer no data: no data for 4 elements of 12 bytes"));
    EXPECT_TRUE(mLog.Contains("Buffer no layout: no vertex description"));

    // The element size chooses the index width: 2 bytes gives 16-bit indices and 4 bytes gives
    // 32-bit ones.
    const ResourceHandle small = mRenderer.CreateIndexBuffer(9, 2, 2, indices, "small");
    const uint32_t wide[2] = {0, 1};
    const ResourceHandle large = mRenderer.CreateIndexBuffer(9, 2, 4, wide, "large");
    EXPECT_FALSE(mRenderer.GetIndexBufferManager()->GetResource(small)->Is32Bit());
    EXPECT_TRUE(mRenderer.GetIndexBufferManager()->GetResource(large)->Is32Bit());
    bgfx::frame();
    EXPECT_EQ(RecordingGpu::IndexBuffers(), 2u);
}

// The in-place form hands the fill the buffer's own bytes, and only for a buffer that is made.
TEST_F(RendererTest, AVertexBufferFilledInPlaceHoldsWhatTheFillWrote)
{
    struct Fill
    {
        int calls = 0;
        // Writes a pattern that depends on the position. The last of the 36 bytes is 35 * 7 = 245,
        // so no value wraps or repeats, and a shifted or partial copy would be noticed.
        static void Write(void* out, uint32_t size, void* context)
        {
            ++static_cast<Fill*>(context)->calls;
            auto* bytes = static_cast<uint8_t*>(out);
            for (uint32_t i = 0; i < size; ++i)
                bytes[i] = uint8_t(i * 7);
        }
    } fill;
    const ResourceHandle handle =
        mRenderer.CreateVertexBufferInPlace(9, 3, 12, &Fill::Write, &fill, "in place", mDescription);
    ::VertexBuffer* buffer = mRenderer.GetVertexBufferManager()->GetResource(handle);
    ASSERT_NE(buffer, nullptr);
    const std::vector<uint8_t>* bytes = bgfx::getVertexBufferBytes(buffer->GetVertexBufferHandle());
    ASSERT_NE(bytes, nullptr);
    // Three vertices of 12 bytes. The size is a fatal check because the loop reads that many
    // bytes.
    ASSERT_EQ(bytes->size(), 36u);
    for (uint32_t i = 0; i < 36; ++i)
        EXPECT_EQ((*bytes)[i], uint8_t(i * 7)) << i;
    EXPECT_EQ(fill.calls, 1);

    // One pair has no elements but a good layout, the other has an element but an unknown layout;
    // either is enough to stop the buffer from being made.
    for (const auto& [count, layout] : {std::pair<uint32_t, ResourceHandle>{0, mDescription}, {1, 77}})
    {
        const ResourceHandle none =
            mRenderer.CreateVertexBufferInPlace(9, count, 12, &Fill::Write, &fill, "not made", layout);
        EXPECT_EQ(mRenderer.GetVertexBufferManager()->GetResource(none)->GetHandle(), bgfx::kInvalidHandle);
    }
    EXPECT_EQ(fill.calls, 1) << "no fill for a buffer that is not made";
}

// The referenced form draws the caller's own bytes and gives them back once, when the buffer goes; a buffer
// that is not made gives them back at once.
TEST_F(RendererTest, AVertexBufferMadeByReferenceGivesItsBytesBackOnceTheFrameHasRun)
{
    struct Owner
    {
        int released = 0;
        const void* releasedData = nullptr;
        // Counts the calls and records the pointer, so the test can tell a missing or repeated
        // hand-back from one made with the wrong address.
        static void Release(void* data, void* userData)
        {
            auto* owner = static_cast<Owner*>(userData);
            ++owner->released;
            owner->releasedData = data;
        }
    };
    // The layer reads this array in place, so it has to stay alive and unchanged until Release is
    // called. The values run from 1 to 176 without repeating.
    uint8_t source[36];
    for (uint32_t i = 0; i < 36; ++i)
        source[i] = uint8_t(i * 5 + 1);
    Owner owner;
    const ResourceHandle handle =
        mRenderer.CreateVertexBufferByReference(9, 3, 12, source, &Owner::Release, &owner, "lent", mDescription);
    ::VertexBuffer* buffer = mRenderer.GetVertexBufferManager()->GetResource(handle);
    ASSERT_NE(buffer, nullptr);
    const std::vector<uint8_t>* bytes = bgfx::getVertexBufferBytes(buffer->GetVertexBufferHandle());
    ASSERT_NE(bytes, nullptr);
    EXPECT_EQ(*bytes, std::vector<uint8_t>(source, source + 36));
    EXPECT_EQ(owner.released, 0) << "the layer still holds the bytes";
    // A frame passes while the buffer is live. Bytes handed back after the first upload, as for a
    // one-time copy, would fail the next check.
    Frame();
    EXPECT_EQ(owner.released, 0) << "the layer still draws from the bytes of a live buffer";
    mRenderer.GetVertexBufferManager()->Release(handle);
    // A released buffer is destroyed two frame boundaries later; its bytes go back with it.
    Frame();
    Frame();
    EXPECT_EQ(owner.released, 1);
    EXPECT_EQ(owner.releasedData, source);
    Frame();
    EXPECT_EQ(owner.released, 1) << "given back once";

    const struct
    {
        const char* why;
        uint32_t count;
        const void* data;
        ResourceHandle layout;
    } notMade[] = {{"no elements", 0, source, mDescription},
                   {"no data", 1, nullptr, mDescription},
                   {"an unknown layout", 1, source, 77}};
    for (const auto& c : notMade)
    {
        SCOPED_TRACE(c.why);
        // A fresh owner for each case, gone at the end of the iteration. A hand-back that came
        // later would write to a dead object, so the refusal must call Release before it returns.
        Owner refused;
        const ResourceHandle none = mRenderer.CreateVertexBufferByReference(9, c.count, 12, c.data, &Owner::Release,
                                                                            &refused, "not made", c.layout);
        EXPECT_EQ(mRenderer.GetVertexBufferManager()->GetResource(none)->GetHandle(), bgfx::kInvalidHandle);
        // No frame runs between the creation and this check, which shows that the call is
        // immediate. In the case without data the count is the sole evidence, since releasedData
        // starts out null as well.
        EXPECT_EQ(refused.released, 1);
        EXPECT_EQ(refused.releasedData, c.data);
        mRenderer.GetVertexBufferManager()->Release(none);
    }
}

// A buffer made from a block hands over the part written, without copying it; a count past the block makes no
// GPU object and leaves the block its room.
TEST_F(RendererTest, AComputeBufferFromABlockHoldsTheFirstBytesWrittenIntoIt)
{
    BufferBlock block;
    ASSERT_TRUE(block.Reserve(1024));
    ASSERT_EQ(block.Size(), 1024u);
    for (uint32_t i = 0; i < 1024; ++i)
        block.Data()[i] = uint8_t(i * 3);
    // Ten elements of 16 bytes take the first 160 of the 1024 bytes. The block must be filled
    // before the call, because its memory moves to the layer and is no longer reachable through
    // the block.
    const ResourceHandle handle = mRenderer.CreateComputeBufferFromBlock(0, 10, 16, block, "from a block");
    EXPECT_EQ(block.Data(), nullptr) << "the layer has the block now";
    const ::VertexBuffer* buffer = mRenderer.GetComputeBufferManager()->GetResource(handle);
    ASSERT_NE(buffer, nullptr);
    EXPECT_EQ(buffer->GetKind(), HWBufferKind_Compute);
    const std::vector<uint8_t>* bytes = bgfx::getVertexBufferBytes(buffer->GetVertexBufferHandle());
    ASSERT_NE(bytes, nullptr);
    ASSERT_EQ(bytes->size(), 160u);
    // The pattern wraps after byte 85, where 85 * 3 = 255, but it repeats only after 256 bytes, so
    // the 160 checked here are distinct.
    for (uint32_t i = 0; i < 160; ++i)
        ASSERT_EQ((*bytes)[i], uint8_t(i * 3)) << i;
    mRenderer.GetComputeBufferManager()->Release(handle);

    // The block gave its memory away above, so it needs new room. Five elements of 16 bytes then
    // ask for 80 bytes of a block of 64, and the creation is refused.
    ASSERT_TRUE(block.Reserve(64));
    const ResourceHandle tooLong = mRenderer.CreateComputeBufferFromBlock(0, 5, 16, block, "too long");
    EXPECT_EQ(mRenderer.GetComputeBufferManager()->GetResource(tooLong)->GetHandle(), bgfx::kInvalidHandle);
    EXPECT_EQ(block.Size(), 64u) << "the block keeps its room";
    EXPECT_EQ(mLog.Count("Buffer too long: 80 bytes asked of a block of 64"), 1u);
    mRenderer.GetComputeBufferManager()->Release(tooLong);
}

// Vertex, index and compute buffers made and released every frame, as the particles, texts and animations make
// them, cost no allocation and no new memory of the GPU layer once the first frames have given theirs back.
TEST_F(RendererTest, BuffersMadeAndReleasedEveryFrameAllocateNothingOnceWarm)
{
    struct Fill
    {
        static void Write(void* out, uint32_t size, void*) { std::memset(out, 7, size); }
    };
    // Large enough for the biggest request: 202 vertices of 12 bytes are 2424 bytes, 202 indices
    // are 404, and 101 compute elements are 1616.
    const std::vector<uint8_t> data(4096, 1);
    BufferBlock block;
    int64_t allocations = 0;
    uint64_t blocks = 0;
    for (int frame = 0; frame < 12; ++frame)
    {
        // Frames 0 to 3 warm up and frames 4 to 11 are measured. By then buffers from the earliest
        // frames have passed their two boundaries and returned their memory, and the counts 200,
        // 201 and 202 have each occurred.
        if (frame == 4)
        {
            allocations = GetAllocationCount();
            blocks = bgfx::getMemoryBlocksMade();
        }
        // A long name, as the batchers give theirs.
        const uint32_t count = 200 + uint32_t(frame % 3);
        // The handles sit in plain arrays because a container allocating inside the loop would be
        // counted against the renderer.
        const ResourceHandle made[] = {
            mRenderer.CreateVertexBuffer(9, count, 12, data.data(), "a per-frame vertex buffer", mDescription),
            mRenderer.CreateVertexBufferInPlace(9, count, 12, &Fill::Write, nullptr, "a per-frame fill",
                                                mDescription),
        };
        const ResourceHandle index = mRenderer.CreateIndexBuffer(0, count, 2, data.data(), "a per-frame index buffer");
        // The previous creation took the block's memory, so room is reserved anew each frame. Once
        // warm it has to come from memory that earlier buffers gave back.
        ASSERT_TRUE(block.Reserve(4096));
        const ResourceHandle compute[] = {
            mRenderer.CreateComputeBuffer(0, count / 2, 16, data.data(), "a per-frame compute buffer"),
            mRenderer.CreateComputeBufferFromBlock(0, count / 2, 16, block, "a per-frame compute block"),
        };
        for (ResourceHandle handle : made)
            mRenderer.GetVertexBufferManager()->Release(handle);
        mRenderer.GetIndexBufferManager()->Release(index);
        for (ResourceHandle handle : compute)
            mRenderer.GetComputeBufferManager()->Release(handle);
        Frame();
    }
    // Both differences span eight frames with five buffers each, so a single allocation per buffer
    // would show as 40.
    EXPECT_EQ(GetAllocationCount() - allocations, 0);
    EXPECT_EQ(bgfx::getMemoryBlocksMade() - blocks, 0u);
}

} // namespace
