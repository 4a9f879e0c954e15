// The recording back end: what a draw is logged with, execution order, handle reuse, transient capacity,
// uniforms by name, memory release and reuse, and the checks on untrusted sizes.

#include "gfx_test_support.h"
#include "platform/gfx/context.h"
#include "platform/gfx/draw_log.h"
#include "platform/gfx/memory_block.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <thread>
#include <vector>

namespace
{

using namespace gfxtest;

// Drives the layer through its own calls and reads back what it kept: draw records after a frame,
// traces and screenshots caught by the callback, buffer bytes, block counts and statistics. The
// fixture starts the layer at 320x200 without a window, so a test begins with it running, and
// TearDown stops it. A test that needs other limits or a fresh start goes through Restart, and one
// that shuts the layer down itself starts it again before it ends. Work submitted by a test is
// checked after frame() has run, since that call executes draws and lets go of destroyed handles
// and lent memory.
class RecordingTest : public ::testing::Test
{
protected:
    // A default Init carries the layer's own limits; Start fills in the rest.
    void SetUp() override { Start(bgfx::Init{}); }
    void TearDown() override { bgfx::shutdown(); }

    // The type, size and callback are overwritten whatever the caller set, so only other fields
    // such as the transient limits come through. The fatal check leaves this function only: a test
    // body that called Restart runs on after a failed init.
    void Start(bgfx::Init init)
    {
        init.type = bgfx::RendererType::Direct3D11;
        init.resolution.width = 320;
        init.resolution.height = 200;
        init.callback = &mCallback;
        ASSERT_TRUE(bgfx::init(init));
    }

    // The running layer has to stop first, because init refuses a second start. Handles made
    // before the call belong to the stopped layer and must not be used after it.
    void Restart(bgfx::Init init)
    {
        bgfx::shutdown();
        Start(init);
    }

    // No pixels are given and there is no mip chain, so this takes 4 * 4 * 4 = 64 bytes, the
    // figure the statistics test expects.
    bgfx::TextureHandle Texture() { return bgfx::createTexture2D(4, 4, false, 1, bgfx::TextureFormat::BGRA8); }

    // The layer holds a pointer to this from init on. TearDown shuts the layer down before the
    // fixture's members are destroyed, so the pointer stays good for the layer's whole run.
    cTestCallback mCallback;
};

TEST_F(RecordingTest, ReportsDirect3D11WithBc7)
{
    EXPECT_EQ(bgfx::getRendererType(), bgfx::RendererType::Direct3D11);
    const bgfx::Caps* caps = bgfx::getCaps();
    ASSERT_NE(caps, nullptr);
    EXPECT_EQ(caps->rendererType, bgfx::RendererType::Direct3D11);
    // A format's entry is a set of capability bits, so the 2D bit is masked out rather than the
    // whole value compared.
    EXPECT_NE(caps->formats[bgfx::TextureFormat::BC7] & BGFX_CAPS_FORMAT_TEXTURE_2D, 0);
    EXPECT_FALSE(caps->originBottomLeft);
    EXPECT_EQ(caps->limits.maxFBAttachments, 8u);
}

TEST_F(RecordingTest, AutomaticChoiceWithoutWindowRecordsAndNoopStaysNoop)
{
    // SetUp has already started a layer, and it must be gone before the type can be chosen anew.
    bgfx::shutdown();
    // The type stays at its default and no window is given, which is the combination that leads to
    // the recording back end. A type named outright, as with Noop below, is kept.
    bgfx::Init automatic;
    automatic.callback = &mCallback;
    ASSERT_TRUE(bgfx::init(automatic));
    EXPECT_EQ(bgfx::getRendererType(), bgfx::RendererType::Direct3D11);
    bgfx::shutdown();
    bgfx::Init noop;
    noop.type = bgfx::RendererType::Noop;
    ASSERT_TRUE(bgfx::init(noop));
    EXPECT_EQ(bgfx::getRendererType(), bgfx::RendererType::Noop);
    EXPECT_FALSE(bgfx::init(noop)) << "a second init while running";
    bgfx::shutdown();
    bgfx::Init vulkan;
    vulkan.type = bgfx::RendererType::Vulkan;
    vulkan.callback = &mCallback;
    // A type the layer does not offer makes init fail instead of falling back to another. The
    // failure leaves nothing running, so the Start below succeeds.
    EXPECT_FALSE(bgfx::init(vulkan));
    Start(bgfx::Init{});
}

TEST_F(RecordingTest, DrawIsLoggedWithExactlyWhatWasSubmitted)
{
    const bgfx::ProgramHandle program = LoadProgram("gfxtest_textured.vs", "gfxtest_textured.fs");
    ASSERT_TRUE(bgfx::isValid(program));
    const bgfx::UniformHandle sampler = bgfx::createUniform("s_tex", bgfx::UniformType::Sampler);
    const bgfx::UniformHandle tint = bgfx::createUniform("u_tint", bgfx::UniformType::Vec4);
    const bgfx::TextureHandle texture = Texture();

    // Bits from many parts of the state word are mixed, so a record that dropped or rewrote a part
    // of it would no longer equal what was set.
    const uint64_t state = BGFX_STATE_WRITE_RGB | BGFX_STATE_WRITE_A | UINT64_C(0x246565000) |
                           BGFX_STATE_DEPTH_TEST_LEQUAL | BGFX_STATE_WRITE_Z | BGFX_STATE_CULL_CCW |
                           BGFX_STATE_PT_TRISTRIP | BGFX_STATE_MSAA;
    const float tintValue[4] = {0.25f, -1.5f, 3.0f, 0.125f};
    const float model[16] = {1, 0, 0, 0, 0, 2, 0, 0, 0, 0, 3, 0, 7, 8, 9, 1};
    bgfx::setState(state, 0x11223344);
    // Front and back get different values, so that swapping them or copying one over the other
    // would show. The four scissor numbers below differ for the same reason.
    bgfx::setStencil(0x2113FF01, 0x80000000 | BGFX_STENCIL_TEST_LESS);
    bgfx::setScissor(10, 20, 30, 40);
    bgfx::setTransform(model);
    // The flags are passed explicitly, so the record must carry this call's value and not one
    // taken from the texture.
    bgfx::setTexture(0, sampler, texture, 0x42A);
    bgfx::setUniform(tint, tintValue);
    // The submit closes the draw: what was set above is attached to it, with view 3 and depth 77.
    // The record itself is read after frame().
    bgfx::submit(3, program, 77);
    const uint32_t frameNumber = bgfx::frame();

    const bgfx::DrawLog& log = bgfx::getDrawLog();
    // Fatal, because the next line takes a reference to the first record and an empty log would
    // make that invalid.
    ASSERT_EQ(log.draws.size(), 1u);
    const bgfx::DrawRecord& draw = log.draws[0];
    EXPECT_EQ(draw.frame, frameNumber);
    EXPECT_EQ(draw.view, 3);
    EXPECT_EQ(draw.program.idx, program.idx);
    EXPECT_EQ(draw.state, state);
    EXPECT_EQ(draw.rgba, 0x11223344u);
    EXPECT_EQ(draw.stencilFront, 0x2113FF01u);
    EXPECT_EQ(draw.stencilBack, 0x80000000u | BGFX_STENCIL_TEST_LESS);
    ASSERT_TRUE(draw.scissorSet);
    EXPECT_EQ(std::vector<uint16_t>(draw.scissor, draw.scissor + 4), (std::vector<uint16_t>{10, 20, 30, 40}));
    EXPECT_EQ(draw.depth, 77u);
    EXPECT_TRUE(draw.transformSet);
    EXPECT_EQ(std::memcmp(draw.transform, model, sizeof(model)), 0);
    EXPECT_EQ(draw.bindings[0].kind, bgfx::DrawBinding::Texture);
    EXPECT_EQ(draw.bindings[0].handle, texture.idx);
    EXPECT_EQ(draw.bindings[0].sampler.idx, sampler.idx);
    EXPECT_EQ(draw.bindings[0].flags, 0x42Au);
    // Only stage 0 was bound, so a texture that leaked into another stage would be found here.
    for (int stage = 1; stage < bgfx::kMaxDrawStages; ++stage)
    {
        EXPECT_EQ(draw.bindings[stage].kind, bgfx::DrawBinding::None) << stage;
    }
    // A uniform's values are not in the draw record: the lookup goes by draw and handle to an
    // entry, and uniformValues turns that entry into a pointer to the floats. It gives null for a
    // uniform without values, so test it before use.
    const bgfx::RecordedUniform* recorded = log.findUniform(draw, tint);
    ASSERT_NE(recorded, nullptr);
    EXPECT_TRUE(recorded->set);
    // The count is in floats, not in vectors: one Vec4 gives 4. The byte comparison below relies
    // on it.
    ASSERT_EQ(recorded->valueCount, 4u);
    EXPECT_EQ(std::memcmp(log.uniformValues(*recorded), tintValue, sizeof(tintValue)), 0);
    EXPECT_EQ(log.findUniform(draw, sampler), nullptr) << "samplers are bindings, not values";

    bgfx::destroy(texture);
    bgfx::destroy(tint);
    bgfx::destroy(sampler);
    bgfx::destroy(program);
}

// Three submits show both sides of the discard. The first keeps its settings, so the second draws
// with them too; the second uses the default discard, so the third starts from the defaults.
// Uniform values are outside this and reach all three.
TEST_F(RecordingTest, SubmitDiscardsStateUnlessAskedToKeepIt)
{
    const bgfx::ProgramHandle program = LoadProgram("gfxtest_color.vs", "gfxtest_tint.fs");
    const bgfx::UniformHandle tint = bgfx::createUniform("u_tint", bgfx::UniformType::Vec4);
    const bgfx::UniformHandle sampler = bgfx::createUniform("s_any", bgfx::UniformType::Sampler);
    const bgfx::TextureHandle texture = Texture();
    const float first[4] = {1, 2, 3, 4};

    bgfx::setState(BGFX_STATE_WRITE_RGB);
    bgfx::setStencil(0x1234);
    bgfx::setTexture(2, sampler, texture);
    bgfx::setUniform(tint, first);
    bgfx::submit(0, program, 0, BGFX_DISCARD_NONE); // kept for the next draw
    bgfx::submit(0, program);                       // everything dropped after this one
    bgfx::submit(0, program);
    bgfx::frame();

    const bgfx::DrawLog& log = bgfx::getDrawLog();
    ASSERT_EQ(log.draws.size(), 3u);
    EXPECT_EQ(log.draws[1].state, BGFX_STATE_WRITE_RGB);
    EXPECT_EQ(log.draws[1].stencilFront, 0x1234u);
    EXPECT_EQ(log.draws[1].bindings[2].handle, texture.idx);
    EXPECT_EQ(log.draws[2].state, BGFX_STATE_DEFAULT);
    EXPECT_EQ(log.draws[2].stencilFront, BGFX_STENCIL_NONE);
    EXPECT_EQ(log.draws[2].bindings[2].kind, bgfx::DrawBinding::None);
    // A uniform keeps its value until it is set again, also across frames.
    for (const bgfx::DrawRecord& draw : log.draws)
    {
        const bgfx::RecordedUniform* value = log.findUniform(draw, tint);
        ASSERT_NE(value, nullptr);
        EXPECT_EQ(log.uniformValues(*value)[3], 4.0f);
    }
    // Nothing is set before this draw, so the value it is logged with must have lived through the
    // frame() above. The log is read through the reference taken earlier.
    bgfx::submit(0, program);
    bgfx::frame();
    EXPECT_EQ(log.uniformValues(*log.findUniform(log.draws[0], tint))[0], 1.0f);

    bgfx::destroy(texture);
    bgfx::destroy(sampler);
    bgfx::destroy(tint);
    bgfx::destroy(program);
}

TEST_F(RecordingTest, ViewsRunInAscendingIdAndDrawsInSubmissionOrder)
{
    const bgfx::ProgramHandle program = LoadProgram("gfxtest_color.vs", "gfxtest_color.fs");
    // The second number is the depth, used here as a tag for the submission order, 1 to 5. Views
    // come out as 0, 1, 1, 5, 5, and within a view the lower tag stays first.
    const std::vector<std::pair<bgfx::ViewId, uint32_t>> submitted = {{5, 1}, {1, 2}, {5, 3}, {0, 4}, {1, 5}};
    for (const auto& [view, depth] : submitted)
    {
        bgfx::submit(view, program, depth);
    }
    // The mode applies to view 7 alone. Its depths 3, 9, 1, 9 must come out as 9, 9, 3, 1.
    bgfx::setViewMode(7, bgfx::ViewMode::DepthDescending);
    for (uint32_t depth : {3u, 9u, 1u, 9u})
    {
        bgfx::submit(7, program, depth);
    }
    bgfx::frame();

    std::vector<std::pair<bgfx::ViewId, uint32_t>> executed;
    std::vector<uint32_t> sequences;
    for (const bgfx::DrawRecord& draw : bgfx::getDrawLog().draws)
    {
        executed.emplace_back(draw.view, draw.depth);
        sequences.push_back(draw.sequence);
    }
    const std::vector<std::pair<bgfx::ViewId, uint32_t>> expected = {{0, 4}, {1, 2}, {1, 5}, {5, 1}, {5, 3},
                                                                     {7, 9}, {7, 9}, {7, 3}, {7, 1}};
    EXPECT_EQ(executed, expected);
    // Entries 5 and 6 are the two draws of depth 9. Their view and depth are the same, so the
    // comparison above cannot tell them apart and only the sequence number shows which was
    // submitted first.
    EXPECT_LT(sequences[5], sequences[6]) << "equal depths keep submission order";
    bgfx::destroy(program);
}

TEST_F(RecordingTest, DrawsOfAWorkerEncoderJoinTheFrame)
{
    const bgfx::ProgramHandle program = LoadProgram("gfxtest_color.vs", "gfxtest_color.fs");
    std::thread worker(
        [program]()
        {
            // The argument asks for an encoder for a thread other than the main one. The worker
            // must use this encoder and not the global calls, which belong to the main thread.
            bgfx::Encoder* encoder = bgfx::begin(true);
            ASSERT_NE(encoder, nullptr);
            encoder->setState(BGFX_STATE_WRITE_A);
            encoder->submit(2, program, 5);
            // The encoder has to be handed back before the frame runs, or its draws are not ready
            // to join it. The join below makes sure of that order.
            bgfx::end(encoder);
        });
    worker.join();
    // Submitted after the worker's draw but to a lower view, so it executes first and the worker's
    // draw is record 1.
    bgfx::submit(1, program);
    bgfx::frame();
    const bgfx::DrawLog& log = bgfx::getDrawLog();
    ASSERT_EQ(log.draws.size(), 2u);
    EXPECT_EQ(log.draws[1].view, 2);
    EXPECT_EQ(log.draws[1].state, BGFX_STATE_WRITE_A);
    bgfx::destroy(program);
}

// A handle is only an index, so giving it out again while a submitted draw still names it would
// make that draw use the wrong texture. The index is therefore held back until frame() has run,
// and then used for the next texture.
TEST_F(RecordingTest, ReleasedHandleIsReusedOnceTheFrameHasExecuted)
{
    const bgfx::ProgramHandle program = LoadProgram("gfxtest_color.vs", "gfxtest_color.fs");
    const bgfx::UniformHandle sampler = bgfx::createUniform("s_any", bgfx::UniformType::Sampler);
    const bgfx::TextureHandle first = Texture();
    bgfx::setTexture(0, sampler, first);
    bgfx::submit(0, program);
    bgfx::destroy(first);

    const bgfx::TextureHandle during = Texture();
    EXPECT_NE(during.idx, first.idx) << "the frame still draws with the destroyed texture";
    bgfx::frame();
    const bgfx::DrawLog& log = bgfx::getDrawLog();
    ASSERT_EQ(log.draws.size(), 1u);
    EXPECT_EQ(log.draws[0].bindings[0].handle, first.idx);

    const bgfx::TextureHandle after = Texture();
    EXPECT_EQ(after.idx, first.idx);
    mCallback.ClearTraces();
    // `after` and `first` now hold the same index, so this call also ends `after`, which is why
    // there is no separate destroy for it below.
    bgfx::destroy(first); // the old name of the new texture: destroys the new one
    bgfx::destroy(first);
    EXPECT_TRUE(mCallback.Traced("invalid texture")) << "a second destroy is refused";
    bgfx::destroy(during);
    bgfx::destroy(sampler);
    bgfx::destroy(program);
}

TEST_F(RecordingTest, TransientAllocationPastCapacityFailsCleanly)
{
    bgfx::Init init;
    // With a stride of 16 bytes this is 1600 bytes. The index limit is ten 16-bit indices. Small
    // limits let the test reach the exact edge with few elements.
    init.limits.transientVbSize = 16 * 100; // 100 vertices of PosColorVertex
    init.limits.transientIbSize = 2 * 10;
    Restart(init);
    const bgfx::VertexLayout layout = PosColorLayout();
    ASSERT_EQ(layout.getStride(), 16);

    // The query is capped at what is left: 1000 are asked for and 100 are there.
    EXPECT_EQ(bgfx::getAvailTransientVertexBuffer(1000, layout), 100u);
    bgfx::TransientVertexBuffer tvb;
    bgfx::allocTransientVertexBuffer(&tvb, 60, layout);
    ASSERT_NE(tvb.data, nullptr);
    EXPECT_EQ(tvb.size, 60u * 16);
    EXPECT_EQ(bgfx::getAvailTransientVertexBuffer(1000, layout), 40u);

    bgfx::TransientVertexBuffer tooMany;
    // One more than the 40 left. The allocation is not cut down to fit; it fails as a whole with
    // null data, size 0 and an invalid handle, so a caller must look at the result before writing.
    bgfx::allocTransientVertexBuffer(&tooMany, 41, layout);
    EXPECT_EQ(tooMany.data, nullptr);
    EXPECT_EQ(tooMany.size, 0u);
    EXPECT_FALSE(bgfx::isValid(tooMany.handle));
    EXPECT_EQ(bgfx::getAvailTransientVertexBuffer(1000, layout), 40u) << "a failed allocation takes nothing";

    bgfx::TransientIndexBuffer tib;
    bgfx::TransientVertexBuffer both;
    // The 40 vertices would fit but 11 indices do not fit in 10. Had the vertices been taken
    // before the indices were checked, the next query would give 0 instead of 40.
    EXPECT_FALSE(bgfx::allocTransientBuffers(&both, layout, 40, &tib, 11));
    EXPECT_EQ(bgfx::getAvailTransientVertexBuffer(1000, layout), 40u) << "both or neither";
    EXPECT_EQ(bgfx::getAvailTransientIndexBuffer(1000), 10u);
    // This takes exactly what is left of both. The vertices start at 60 because the first
    // allocation used 0 to 59.
    EXPECT_TRUE(bgfx::allocTransientBuffers(&both, layout, 40, &tib, 10));
    EXPECT_EQ(both.startVertex, 60u);
    EXPECT_EQ(bgfx::getAvailTransientVertexBuffer(1, layout), 0u);

    // Drawing with the failed buffer draws no vertices.
    const bgfx::ProgramHandle program = LoadProgram("gfxtest_color.vs", "gfxtest_color.fs");
    // The draw is still logged, so a failed allocation shows up as a record with no vertices
    // rather than as a lost draw.
    bgfx::setVertexBuffer(0, &tooMany);
    bgfx::submit(0, program);
    bgfx::frame();
    ASSERT_EQ(bgfx::getDrawLog().draws.size(), 1u);
    EXPECT_EQ(bgfx::getDrawLog().draws[0].numVertices, 0u);
    EXPECT_EQ(bgfx::getAvailTransientVertexBuffer(1000, layout), 100u) << "the next frame has the capacity again";
    bgfx::destroy(program);
}

TEST_F(RecordingTest, UniformsAreOneHandlePerName)
{
    const bgfx::UniformHandle a = bgfx::createUniform("u_tint", bgfx::UniformType::Vec4);
    // Asking again for a known name and type gives the existing handle and raises its count from 1
    // to 3, which the first handle then reports as well.
    const bgfx::UniformHandle b = bgfx::createUniform("u_tint", bgfx::UniformType::Vec4, 3);
    EXPECT_EQ(a.idx, b.idx);
    bgfx::UniformInfo info;
    bgfx::getUniformInfo(a, info);
    EXPECT_STREQ(info.name, "u_tint");
    EXPECT_EQ(info.num, 3) << "the larger count wins";
    // The same name with another type cannot share the handle, so the call fails with a trace and
    // leaves the existing uniform alone.
    EXPECT_FALSE(bgfx::isValid(bgfx::createUniform("u_tint", bgfx::UniformType::Mat4)));
    EXPECT_TRUE(mCallback.Traced("exists with type"));
    EXPECT_NE(bgfx::createUniform("U_TINT", bgfx::UniformType::Vec4).idx, a.idx) << "names are case sensitive";

    // The shader's own table names the same handle.
    const bgfx::ShaderHandle shader = LoadShader("gfxtest_textured.fs");
    // Room for 8 handles, of which two are filled. Only the entries below the returned count may
    // be read.
    bgfx::UniformHandle table[8];
    const uint16_t count = bgfx::getShaderUniforms(shader, table, 8);
    ASSERT_EQ(count, 2);
    std::vector<std::string> names;
    for (uint16_t i = 0; i < count; ++i)
    {
        bgfx::getUniformInfo(table[i], info);
        names.push_back(info.name);
        if (names.back() == "u_tint")
        {
            EXPECT_EQ(table[i].idx, a.idx);
        }
    }
    EXPECT_EQ(names, (std::vector<std::string>{"s_tex", "u_tint"}));
    bgfx::destroy(shader);
}

TEST_F(RecordingTest, MemoryIsReleasedOnceTheFrameHasExecuted)
{
    struct Released
    {
        int count = 0;
    } released;
    // The callback captures nothing, so it can be passed as a plain function pointer. The counter
    // reaches it through the user pointer and must therefore outlive the frame that releases the
    // memory.
    auto release = [](void*, void* user) { ++static_cast<Released*>(user)->count; };
    static uint8_t pixels[4 * 4 * 4];
    const bgfx::TextureHandle good = bgfx::createTexture2D(4, 4, false, 1, bgfx::TextureFormat::BGRA8, 0,
                                                           bgfx::makeRef(pixels, sizeof(pixels), release, &released));
    // An 8x8 texture of 4 bytes a pixel needs 256 bytes and gets 64. The refused call still takes
    // over the memory, so its release callback runs too and the count ends at 2, not 1.
    const bgfx::TextureHandle bad = bgfx::createTexture2D(8, 8, false, 1, bgfx::TextureFormat::BGRA8, 0,
                                                          bgfx::makeRef(pixels, sizeof(pixels), release, &released));
    EXPECT_TRUE(bgfx::isValid(good));
    EXPECT_FALSE(bgfx::isValid(bad)) << "64 bytes for an 8x8 texture";
    EXPECT_TRUE(mCallback.Traced("64 bytes given, 256 needed"));
    EXPECT_EQ(released.count, 0) << "the caller's data stays in use until the frame";
    bgfx::frame();
    EXPECT_EQ(released.count, 2);
    bgfx::destroy(good);
}

// Tests read the bytes a buffer was made with for as long as it lives, whether the layer owned the block
// (alloc, copy) or only borrowed it (makeRef with a release callback, whose owner gets it back when the buffer
// goes, whether or not its bytes were read).
TEST_F(RecordingTest, BufferBytesStayReadableUntilTheBufferIsDestroyed)
{
    bgfx::VertexLayout layout;
    layout.begin().add(bgfx::Attrib::Position, 1, bgfx::AttribType::Float).end();
    struct Borrowed
    {
        uint8_t bytes[8] = {9, 8, 7, 6, 5, 4, 3, 2};
        int released = 0;
    } borrowed;
    // Giving the memory back overwrites it with 0xEE, so that a buffer still reading from the
    // lender after its release would return the wrong bytes.
    auto release = [](void* data, void* user)
    {
        auto* lender = static_cast<Borrowed*>(user);
        ++lender->released;
        std::memset(data, 0xEE, sizeof(lender->bytes));
    };
    // The block belongs to the layer once createVertexBuffer has taken it, so the test fills it
    // first and does not release it.
    const bgfx::Memory* filled = bgfx::alloc(8);
    for (uint8_t i = 0; i < 8; ++i)
        filled->data[i] = uint8_t(10 + i);
    const uint16_t indices[4] = {0, 1, 1, 0};
    const bgfx::VertexBufferHandle owned = bgfx::createVertexBuffer(filled, layout);
    const bgfx::VertexBufferHandle lent =
        bgfx::createVertexBuffer(bgfx::makeRef(borrowed.bytes, 8, release, &borrowed), layout);
    const bgfx::IndexBufferHandle index = bgfx::createIndexBuffer(bgfx::copy(indices, sizeof(indices)));
    ASSERT_TRUE(bgfx::isValid(owned) && bgfx::isValid(lent) && bgfx::isValid(index));
    const std::vector<uint8_t> ownedBytes{10, 11, 12, 13, 14, 15, 16, 17};
    const std::vector<uint8_t> lentBytes{9, 8, 7, 6, 5, 4, 3, 2};

    // The check comes before frame(), so the bytes are read once before a frame has run and again
    // after one and after two.
    for (int frame = 0; frame < 3; ++frame)
    {
        SCOPED_TRACE(frame);
        const std::vector<uint8_t>* bytes = bgfx::getVertexBufferBytes(owned);
        ASSERT_NE(bytes, nullptr);
        EXPECT_EQ(*bytes, ownedBytes);
        bytes = bgfx::getVertexBufferBytes(lent);
        ASSERT_NE(bytes, nullptr);
        EXPECT_EQ(*bytes, lentBytes);
        const std::vector<uint8_t>* indexBytes = bgfx::getIndexBufferBytes(index);
        ASSERT_NE(indexBytes, nullptr);
        ASSERT_EQ(indexBytes->size(), sizeof(indices));
        EXPECT_EQ(std::memcmp(indexBytes->data(), indices, sizeof(indices)), 0);
        bgfx::frame();
    }
    EXPECT_EQ(borrowed.released, 0) << "reading the bytes leaves the lender's memory with the live buffer";
    bgfx::destroy(lent);
    bgfx::frame();
    EXPECT_EQ(borrowed.released, 1) << "the lender's memory goes back once, with its buffer";

    // A buffer whose bytes were never asked for, then destroyed: its handle's next buffer reads its own bytes.
    const bgfx::VertexBufferHandle unread = bgfx::createVertexBuffer(bgfx::copy(ownedBytes.data(), 8), layout);
    bgfx::destroy(owned);
    bgfx::destroy(unread);
    bgfx::destroy(index);
    bgfx::frame();
    EXPECT_EQ(bgfx::getVertexBufferBytes(owned), nullptr);
    EXPECT_EQ(bgfx::getVertexBufferBytes(unread), nullptr);
    EXPECT_EQ(bgfx::getIndexBufferBytes(index), nullptr);
    const uint8_t next[4] = {1, 2, 3, 4};
    // The new buffer holds 4 bytes where the old ones held 8, and other values, so bytes left over
    // from a former owner of the index would show in size and content.
    const bgfx::VertexBufferHandle reused = bgfx::createVertexBuffer(bgfx::copy(next, 4), layout);
    ASSERT_TRUE(reused.idx == owned.idx || reused.idx == unread.idx);
    const std::vector<uint8_t>* bytes = bgfx::getVertexBufferBytes(reused);
    ASSERT_NE(bytes, nullptr);
    EXPECT_EQ(*bytes, (std::vector<uint8_t>{1, 2, 3, 4}));
    // Left alive: the layer's shutdown frees what it kept.
}

// A block given back is handed out again for a request of its size; only blocks of other sizes and very large
// ones come from the heap. A block counts as made once.
TEST_F(RecordingTest, MemoryGivenBackIsReusedForTheSameSize)
{
    // Requests are grouped by size, so a block made for 100 bytes also serves 90, while one for
    // 4096 does not serve 2048 although it is large enough. Just under 4 MiB is still kept for
    // reuse; 5 MiB is not, even when asked for twice.
    const struct
    {
        uint32_t first;
        uint32_t second;
        bool reused;
    } cases[] = {
        {1, 1, true},
        {100, 90, true},
        {5000, 5000, true},
        {600000, 600000, true},
        {(4u << 20) - 4096, (4u << 20) - 4096, true},
        {4096, 2048, false},
        {600000, 300000, false},
        {5u << 20, 5u << 20, false},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.first << " then " << c.second);
        // Blocks kept from earlier cases are dropped, so the first alloc has to make one. Without
        // this it could be served from a leftover and the count below would be too low.
        zarn::gfx::TrimMemoryBlocks();
        const uint64_t before = bgfx::getMemoryBlocksMade();
        const bgfx::Memory* first = bgfx::alloc(c.first);
        ASSERT_NE(first, nullptr);
        EXPECT_EQ(first->size, c.first);
        std::memset(first->data, 0xAB, c.first);
        // The block must be given back before the second alloc, or there would be nothing to
        // reuse.
        bgfx::release(first);
        const bgfx::Memory* second = bgfx::alloc(c.second);
        ASSERT_NE(second, nullptr);
        EXPECT_EQ(second->size, c.second);
        EXPECT_EQ(reinterpret_cast<uintptr_t>(second->data) % 16, 0u) << "room for vectors";
        std::memset(second->data, 0xCD, c.second);
        // The counter only goes up, so the difference is what this case made: 1 when the second
        // request got the first block back, 2 when it needed its own.
        EXPECT_EQ(bgfx::getMemoryBlocksMade() - before, c.reused ? 1u : 2u);
        bgfx::release(second);
    }
}

// Buffers made and destroyed every frame, from owned, copied and lent memory, take their blocks from the ones
// the frames before gave back.
TEST_F(RecordingTest, BuffersMadeEveryFrameTakeNoNewMemoryOnceTheFirstFramesHaveRun)
{
    bgfx::VertexLayout layout;
    layout.begin().add(bgfx::Attrib::Position, 4, bgfx::AttribType::Float).end();
    static const uint8_t lent[256] = {};
    std::vector<uint8_t> indices(600, 0);
    uint64_t madeAfterWarmUp = 0;
    std::vector<bgfx::VertexBufferHandle> vertexBuffers;
    std::vector<bgfx::IndexBufferHandle> indexBuffers;
    for (int frame = 0; frame < 12; ++frame)
    {
        // Taken before frame 4 allocates. Frames 0 to 3 are the warm-up, in which each of the
        // three size steps occurs at least once; the eight frames after it must make no block.
        if (frame == 4)
            madeAfterWarmUp = bgfx::getMemoryBlocksMade();
        // The buffers of the last frame go first, but their memory comes back once a frame has
        // executed. Old and new blocks are thus out at the same time, and the warm-up has to build
        // up enough for both.
        for (bgfx::VertexBufferHandle handle : vertexBuffers)
            bgfx::destroy(handle);
        for (bgfx::IndexBufferHandle handle : indexBuffers)
            bgfx::destroy(handle);
        vertexBuffers.clear();
        indexBuffers.clear();
        // Sizes that change a little from frame to frame, as a particle count does.
        for (uint32_t size : {1000u, 3000u, 9000u, 30000u})
        {
            // The step repeats every three frames: 1000, 1016, 1032, then 1000 again.
            const bgfx::Memory* owned = bgfx::alloc(size + 16 * uint32_t(frame % 3));
            std::memset(owned->data, 1, owned->size);
            vertexBuffers.push_back(bgfx::createVertexBuffer(owned, layout));
        }
        // The empty callback matters: it marks the memory as lent for the buffer's life. Without
        // it the bytes would be copied.
        vertexBuffers.push_back(bgfx::createVertexBuffer(bgfx::makeRef(lent, sizeof(lent), [](void*, void*) {}), layout));
        indexBuffers.push_back(bgfx::createIndexBuffer(bgfx::copy(indices.data(), uint32_t(indices.size()))));
        bgfx::frame();
    }
    EXPECT_EQ(bgfx::getMemoryBlocksMade(), madeAfterWarmUp);
    for (bgfx::VertexBufferHandle handle : vertexBuffers)
        bgfx::destroy(handle);
    for (bgfx::IndexBufferHandle handle : indexBuffers)
        bgfx::destroy(handle);
}

// A caller that reserved more room than it wrote hands over only what it wrote; a block never handed over goes
// back. Lent memory and sizes past the block cannot be shortened.
TEST_F(RecordingTest, ABlockIsHandedOverShorterThanItWasMade)
{
    bgfx::VertexLayout layout;
    layout.begin().add(bgfx::Attrib::Position, 1, bgfx::AttribType::Float).end();
    const bgfx::Memory* block = bgfx::alloc(64);
    for (uint8_t i = 0; i < 64; ++i)
        block->data[i] = i;
    // One byte past the block is refused and the size stays as it was.
    EXPECT_FALSE(bgfx::shorten(block, 65));
    EXPECT_EQ(block->size, 64u);
    ASSERT_TRUE(bgfx::shorten(block, 16));
    EXPECT_EQ(block->size, 16u);
    // The limit is the present size and not the room first reserved, so going from 16 back up to
    // 32 fails although 64 bytes were made.
    EXPECT_FALSE(bgfx::shorten(block, 32)) << "what was cut stays cut";
    // The buffer takes the block over here, so it is not released by the test; the two blocks
    // further down are never handed over and are.
    const bgfx::VertexBufferHandle handle = bgfx::createVertexBuffer(block, layout);
    ASSERT_TRUE(bgfx::isValid(handle));
    bgfx::frame();
    const std::vector<uint8_t>* bytes = bgfx::getVertexBufferBytes(handle);
    ASSERT_NE(bytes, nullptr);
    EXPECT_EQ(*bytes, (std::vector<uint8_t>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15}));
    EXPECT_EQ(bgfx::getStats()->numVertexBuffers, 1u);

    static uint8_t lent[8];
    const bgfx::Memory* reference = bgfx::makeRef(lent, sizeof(lent));
    EXPECT_FALSE(bgfx::shorten(reference, 4));
    // Null is accepted by both calls: shorten answers false, and release below does nothing.
    EXPECT_FALSE(bgfx::shorten(nullptr, 0));
    bgfx::release(reference);
    bgfx::release(bgfx::alloc(100));
    bgfx::release(nullptr);
    bgfx::destroy(handle);
}

// Memory lent with a release callback stays the layer's while the buffer lives and nobody reads its bytes, as a
// GPU layer keeps what it still draws from: no copy is made, and the lender has it back when the buffer goes.
// Memory lent without a callback is only good until the frame has run, so it is copied at once.
TEST_F(RecordingTest, LentBufferMemoryIsKeptUntilTheBufferGoesUnlessItHasNoReleaseCallback)
{
    bgfx::VertexLayout layout;
    layout.begin().add(bgfx::Attrib::Position, 1, bgfx::AttribType::Float).end();
    struct Lender
    {
        uint8_t bytes[8] = {1, 2, 3, 4, 5, 6, 7, 8};
        int released = 0;
    } kept, copied;
    auto release = [](void*, void* user) { ++static_cast<Lender*>(user)->released; };
    // The two buffers differ only in the release callback. This one keeps pointing at the lender's
    // bytes until it is destroyed and a frame has run; the next one has its own copy from the
    // start.
    const bgfx::VertexBufferHandle lent =
        bgfx::createVertexBuffer(bgfx::makeRef(kept.bytes, 8, release, &kept), layout);
    const bgfx::VertexBufferHandle borrowed = bgfx::createVertexBuffer(bgfx::makeRef(copied.bytes, 8), layout);
    ASSERT_TRUE(bgfx::isValid(lent) && bgfx::isValid(borrowed));
    bgfx::frame();
    bgfx::frame();
    EXPECT_EQ(kept.released, 0) << "the layer still holds the bytes of a live buffer";
    // The lender reuses its memory while the buffer lives. A buffer that still pointed there would
    // now read zeros.
    std::memset(copied.bytes, 0, sizeof(copied.bytes));
    const std::vector<uint8_t>* bytes = bgfx::getVertexBufferBytes(borrowed);
    ASSERT_NE(bytes, nullptr);
    EXPECT_EQ(*bytes, (std::vector<uint8_t>{1, 2, 3, 4, 5, 6, 7, 8})) << "copied when it was made";

    bgfx::destroy(lent);
    bgfx::destroy(borrowed);
    bgfx::frame();
    EXPECT_EQ(kept.released, 1);
    EXPECT_EQ(copied.released, 0);
}

TEST_F(RecordingTest, UntrustedSizesAndIndicesAreRefused)
{
    // With mips this has levels 0 to 3, of 8, 4, 2 and 1 pixels a side, and layers 0 and 1. The
    // cases below step just past these limits.
    const bgfx::TextureHandle texture = bgfx::createTexture2D(8, 8, true, 2, bgfx::TextureFormat::RGBA8);
    ASSERT_TRUE(bgfx::isValid(texture));
    struct Case
    {
        const char* what;
        uint16_t layer;
        uint8_t mip;
        uint16_t x, y, w, h;
        uint32_t bytes;
        uint16_t pitch;
    };
    // A pitch of UINT16_MAX means tightly packed rows. In the first case x 2 plus width 3 is 5,
    // past a width of 4. A 4x4 block needs 64 bytes and gets 63. Two rows of 2 pixels at pitch 16
    // need 16 + 8 = 24 and get 23. A row of 4 pixels takes 16 bytes, more than a pitch of 8.
    const Case cases[] = {
        {"outside the mip", 0, 1, 2, 0, 3, 1, 12, UINT16_MAX}, // mip 1 is 4x4
        {"no such layer", 2, 0, 0, 0, 1, 1, 4, UINT16_MAX},    {"no such mip", 0, 4, 0, 0, 1, 1, 4, UINT16_MAX},
        {"short memory", 0, 0, 0, 0, 4, 4, 63, UINT16_MAX},    {"short for its pitch", 0, 0, 0, 0, 2, 2, 23, 16},
        {"pitch below a row", 0, 0, 0, 0, 4, 1, 16, 8},
    };
    for (const Case& c : cases)
    {
        // Traces are cleared for each case, so a message from an earlier one cannot make a later
        // one pass.
        mCallback.ClearTraces();
        bgfx::updateTexture2D(texture, c.layer, c.mip, c.x, c.y, c.w, c.h, bgfx::alloc(c.bytes), c.pitch);
        EXPECT_FALSE(mCallback.Traces().empty()) << c.what;
    }
    mCallback.ClearTraces();
    // The last layer and the last mip with exactly enough bytes: the checks must refuse what is
    // past the end without refusing the end itself.
    bgfx::updateTexture2D(texture, 1, 3, 0, 0, 1, 1, bgfx::alloc(4));
    EXPECT_TRUE(mCallback.Traces().empty()) << "the 1x1 mip of layer 1";

    bgfx::Attachment nine[9];
    for (bgfx::Attachment& at : nine)
    {
        at.init(texture);
    }
    // Nine attachments are one more than the limit of 8 that the caps report.
    EXPECT_FALSE(bgfx::isValid(bgfx::createFrameBuffer(9, nine)));
    nine[0].init(texture, bgfx::Access::Write, 2);
    EXPECT_FALSE(bgfx::isValid(bgfx::createFrameBuffer(1, nine))) << "layer 2 of 2";
    EXPECT_FALSE(bgfx::isValid(bgfx::createTexture2D(0, 4, false, 1, bgfx::TextureFormat::RGBA8)));
    EXPECT_FALSE(bgfx::isValid(bgfx::createTexture2D(4, 4, false, 1, bgfx::TextureFormat::Unknown)));
    EXPECT_FALSE(bgfx::isValid(bgfx::createTexture2D(4, 4, false, 1, bgfx::TextureFormat::Count)));

    // Stages, streams and views past their ends are refused, not written.
    const bgfx::UniformHandle sampler = bgfx::createUniform("s_any", bgfx::UniformType::Sampler);
    mCallback.ClearTraces();
    bgfx::setTexture(16, sampler, texture);
    bgfx::setVertexBuffer(4, bgfx::VertexBufferHandle{0});
    bgfx::submit(300, bgfx::ProgramHandle{0});
    // Exactly one trace for each of the three calls, and the frame below has no draw, so the
    // refused submit left nothing behind.
    EXPECT_EQ(mCallback.Traces().size(), 3u);
    bgfx::frame();
    EXPECT_TRUE(bgfx::getDrawLog().draws.empty());
    bgfx::destroy(sampler);
    bgfx::destroy(texture);
}

TEST_F(RecordingTest, MalformedShadersAreRefused)
{
    // The Direct3D 11 binary is read because that is the renderer the recording back end reports.
    const std::vector<uint8_t> good =
        ReadBytes(std::string(ZARN_SOURCE_DIR) + "/data/shaders/dx11/gfxtest_textured.fs.bin");
    ASSERT_GT(good.size(), 10u);
    const bgfx::ShaderHandle whole = bgfx::createShader(bgfx::copy(good.data(), uint32_t(good.size())));
    EXPECT_TRUE(bgfx::isValid(whole));
    // Cutting the file at every length from 0 up puts the end inside each field in turn, so a read
    // that is not checked against the remaining size would be caught wherever it is.
    for (size_t length = 0; length < good.size(); ++length)
    {
        EXPECT_FALSE(bgfx::isValid(bgfx::createShader(bgfx::copy(good.data(), uint32_t(length))))) << length;
    }
    std::vector<uint8_t> longName = good;
    longName[8] = 0xff; // the first uniform's name runs past the end
    EXPECT_FALSE(bgfx::isValid(bgfx::createShader(bgfx::copy(longName.data(), uint32_t(longName.size())))));
    // The first argument must be a vertex shader. The refused program leaves the shader alive, so
    // it is destroyed once below.
    EXPECT_FALSE(bgfx::isValid(bgfx::createProgram(whole, whole))) << "two fragment shaders";
    bgfx::destroy(whole);
}

TEST_F(RecordingTest, ScreenshotIsDeliveredAtTheBackBufferSize)
{
    // An invalid handle asks for the back buffer rather than a frame buffer. The request only
    // waits; the picture reaches the callback during frame().
    bgfx::requestScreenShot(BGFX_INVALID_HANDLE, "shot");
    EXPECT_TRUE(mCallback.mScreenShots.empty());
    bgfx::frame();
    ASSERT_EQ(mCallback.mScreenShots.size(), 1u);
    const Image& image = mCallback.mScreenShots[0];
    EXPECT_EQ(image.filePath, "shot");
    EXPECT_EQ(image.width, 320u);
    EXPECT_EQ(image.height, 200u);
    // Rows have no padding: 320 pixels of 4 bytes are 1280 bytes, and 200 of them make 256000.
    EXPECT_EQ(image.pitch, 320u * 4);
    EXPECT_EQ(image.bgra.size(), 320u * 200 * 4);
    EXPECT_FALSE(image.yflip);
}

TEST_F(RecordingTest, DrawLogFileGetsOneLinePerDraw)
{
    // The process id keeps test processes that run at the same time from writing to one file.
    const std::filesystem::path path =
        std::filesystem::temp_directory_path() / ("gfx_drawlog_" + std::to_string(::getpid()) + ".txt");
    std::filesystem::remove(path);
    ::setenv(bgfx::kDrawLogEnvironmentVariable, path.c_str(), 1);
    // The variable is read when the layer starts, so a restart is needed to open the log. It is
    // unset right after, which keeps later starts from writing there.
    Restart(bgfx::Init{});
    ::unsetenv(bgfx::kDrawLogEnvironmentVariable);

    const bgfx::ProgramHandle program = LoadProgram("gfxtest_color.vs", "gfxtest_tint.fs");
    const bgfx::UniformHandle tint = bgfx::createUniform("u_tint", bgfx::UniformType::Vec4);
    const float value[4] = {1, 0.5f, 0, 1};
    bgfx::setUniform(tint, value);
    bgfx::setState(BGFX_STATE_WRITE_RGB);
    bgfx::submit(4, program);
    bgfx::frame();
    bgfx::submit(5, program);
    bgfx::frame();
    bgfx::destroy(tint);
    bgfx::destroy(program);
    // The layer is stopped before the file is read, so that its lines have been written out by
    // then. Start at the end gives TearDown a running layer again.
    bgfx::shutdown();

    std::ifstream in(path);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);)
    {
        lines.push_back(line);
    }
    std::filesystem::remove(path);
    ASSERT_EQ(lines.size(), 2u);
    // The space after the number ends the match, so view 40 would not pass for view 4.
    EXPECT_NE(lines[0].find("view=4 "), std::string::npos) << lines[0];
    // Writing red, green and blue is the three lowest bits, 1 + 2 + 4 = 7.
    EXPECT_NE(lines[0].find("state=0x0000000000000007"), std::string::npos) << lines[0];
    EXPECT_NE(lines[0].find("uniforms=u_tint[1,0.5,0,1]"), std::string::npos) << lines[0];
    EXPECT_NE(lines[1].find("view=5 "), std::string::npos) << lines[1];
    Start(bgfx::Init{});
}

TEST_F(RecordingTest, StatisticsCountLiveResources)
{
    const bgfx::TextureHandle texture = Texture();
    const bgfx::TextureHandle target =
        bgfx::createTexture2D(8, 8, false, 1, bgfx::TextureFormat::BGRA8, BGFX_TEXTURE_RT);
    // The last argument passes the texture to the frame buffer, so the test destroys only the
    // frame buffer and leaves `target` alone.
    const bgfx::FrameBufferHandle frameBuffer = bgfx::createFrameBuffer(1, &target, true);
    ASSERT_TRUE(bgfx::isValid(frameBuffer));
    const bgfx::Stats* stats = bgfx::getStats();
    EXPECT_EQ(stats->numTextures, 2);
    EXPECT_EQ(stats->numFrameBuffers, 1);
    // Plain textures and render targets are counted apart: 4 * 4 * 4 = 64 bytes here, 8 * 8 * 4 =
    // 256 for the target. Both are in the texture count of 2.
    EXPECT_EQ(stats->textureMemoryUsed, 64);
    EXPECT_EQ(stats->rtMemoryUsed, 256);
    EXPECT_EQ(stats->gpuMemoryUsed, -INT64_MAX);
    bgfx::destroy(frameBuffer);
    bgfx::destroy(texture);
    // The handles are let go once the frame has run, so the count is read after it.
    bgfx::frame();
    EXPECT_EQ(bgfx::getStats()->numTextures, 0) << "the frame buffer took its texture along";
}

TEST_F(RecordingTest, VsyncMakesFramesWaitForTheRefreshesOfASixtyHertzDisplay)
{
    using Clock = std::chrono::steady_clock;
    // Integer division gives 16666666 ns, slightly under a true 60th of a second, so the lower
    // bounds below do not ask for too much.
    const auto refresh = std::chrono::nanoseconds(1000000000 / 60);
    bgfx::reset(320, 200, BGFX_RESET_VSYNC);
    const Clock::time_point start = Clock::now();
    // The first frame starts the display's clock and each frame returns at a refresh of its own, so the k-th
    // returns no sooner than k + 1 refreshes after the first began.
    for (int k = 0; k < 4; ++k)
    {
        bgfx::frame();
        // Only a lower bound is checked, so a slow machine cannot fail it: frame 0 returns after
        // at least 16.7 ms and frame 3 after at least 66.7 ms.
        EXPECT_GE(Clock::now() - start, (k + 1) * refresh) << "frame " << k;
    }

    // Without the flag nothing waits: thirty frames take less than thirty refreshes would.
    bgfx::reset(320, 200, BGFX_RESET_NONE);
    const Clock::time_point unpaced = Clock::now();
    for (int k = 0; k < 30; ++k)
        bgfx::frame();
    // The bound is about 500 ms for thirty empty frames.
    EXPECT_LT(Clock::now() - unpaced, 30 * refresh);
}

// Frames of a fixed cost on a clock of the test's own: with no display to wait for, each frame starts a 60th of
// a second after the last one began, and one that is late starts at once: never at the next whole refresh.
TEST_F(RecordingTest, WithoutADisplayFramesArePacedFromTheLastFramesStart)
{
    constexpr int64_t kMs = 1000000;
    constexpr int64_t kRefresh = 1000000000 / 60;
    // An interval is the larger of the cost and one refresh. A 25 ms frame gives 25 ms, not two
    // refreshes of 33.3 ms; a 5 ms frame waits until 16.7 ms. After the 40 ms frame the next ones
    // are paced from its end, without hurrying to make up the lost time.
    const struct
    {
        const char* name;
        std::vector<int64_t> costs;     // of each frame's work after the first, in milliseconds
        std::vector<int64_t> intervals; // from the start of each of those frames to that of the next
    } cases[] = {
        {"25 ms frames", {25, 25, 25}, {25 * kMs, 25 * kMs, 25 * kMs}},
        {"quick frames", {5, 5, 5}, {kRefresh, kRefresh, kRefresh}},
        {"one late frame", {40, 5, 5}, {40 * kMs, kRefresh, kRefresh}},
        {"just over a refresh", {17, 17}, {17 * kMs, 17 * kMs}},
    };
    for (const auto& c : cases)
    {
        // A fresh layer for each case, so that the pace of the last one does not carry over. The
        // hooks live in the context and have to be set again after it.
        Restart(bgfx::Init{});
        bgfx::reset(320, 200, BGFX_RESET_VSYNC);
        int64_t now = 1000 * kMs;
        // Both hooks hold a reference to `now`, a local of this pass, so no frame may run with
        // them once the pass is over.
        zarn::gfx::sContext->mPaceNow = [&now] { return now; };
        // Instead of sleeping, the clock jumps to the asked time, which makes the intervals exact.
        // A late frame must not call this, since the moment it would wait for has passed.
        zarn::gfx::sContext->mPaceSleepUntil = [&now](int64_t until)
        {
            EXPECT_GT(until, now) << "a wait into the past";
            now = until;
        };
        // The first frame starts the pace; its own start is the moment its frame call returns.
        bgfx::frame();
        std::vector<int64_t> intervals;
        int64_t lastStart = now;
        for (const int64_t cost : c.costs)
        {
            // The frame's work is played by moving the clock; frame() then adds the wait, if there
            // is one, and its return is the start of the next frame.
            now += cost * kMs;
            bgfx::frame();
            intervals.push_back(now - lastStart);
            lastStart = now;
        }
        EXPECT_EQ(intervals, c.intervals) << c.name;
    }
}

} // namespace
