/*
 * Turns compiled shaders on disk into programs and submits two-triangle quads for the GPU tests.
 * LoadProgram goes through LoadShader, which asks the running renderer for its folder, so the back
 * end must be started first. The quad helpers fill transient buffers, stage them with the state
 * and submit, so uniforms, textures, buffers or a scissor the caller staged beforehand belong to
 * that same draw. Problems are reported as test failures rather than returned.
 */
#include "gfx_test_support.h"

#include <cstring>
#include <fstream>
#include <iterator>

namespace gfxtest
{

// A file that cannot be opened gives an empty vector, which LoadShader reports as missing.
std::vector<uint8_t> ReadBytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

bgfx::ShaderHandle LoadShader(const std::string& name)
{
    const char* folder = bgfx::getRendererType() == bgfx::RendererType::OpenGL ? "glsl" : "dx11";
    const std::string path = std::string(ZARN_SOURCE_DIR) + "/data/shaders/" + folder + "/" + name + ".bin";
    const std::vector<uint8_t> bytes = ReadBytes(path);
    // An ASSERT needs a function returning void, so a missing file is only recorded here and the
    // load goes on.
    EXPECT_FALSE(bytes.empty()) << "missing compiled shader " << path;
    return bgfx::createShader(bgfx::copy(bytes.data(), uint32_t(bytes.size())));
}

bgfx::ProgramHandle LoadProgram(const std::string& vertex, const std::string& fragment)
{
    // The program takes over both shader references, so a test destroys the program alone.
    return bgfx::createProgram(LoadShader(vertex), LoadShader(fragment), true);
}

// Matches PosColorVertex: 12 bytes of position and 4 of colour. The colour is normalised, so a
// byte of 255 reaches the shader as 1.0.
bgfx::VertexLayout PosColorLayout()
{
    bgfx::VertexLayout layout;
    layout.begin()
        .add(bgfx::Attrib::Position, 3, bgfx::AttribType::Float)
        .add(bgfx::Attrib::Color0, 4, bgfx::AttribType::Uint8, true)
        .end();
    return layout;
}

bgfx::VertexLayout PosUvLayout()
{
    bgfx::VertexLayout layout;
    layout.begin()
        .add(bgfx::Attrib::Position, 3, bgfx::AttribType::Float)
        .add(bgfx::Attrib::TexCoord0, 2, bgfx::AttribType::Float)
        .end();
    return layout;
}

void SubmitColorQuad(bgfx::ViewId view, bgfx::ProgramHandle program, float width, float height, float x0, float y0,
                     float x1, float y1, float z, uint32_t abgr, uint64_t state, uint32_t stencil)
{
    const bgfx::VertexLayout layout = PosColorLayout();
    bgfx::TransientVertexBuffer tvb;
    bgfx::TransientIndexBuffer tib;
    // A failed ASSERT leaves this helper only. The calling test runs on without the quad.
    ASSERT_TRUE(bgfx::allocTransientBuffers(&tvb, layout, 4, &tib, 6));
    // On a 64 x 32 target, x = 32 becomes 0 and y = 8 becomes 0.5.
    const float l = ClipX(x0, width), r = ClipX(x1, width), t = ClipY(y0, height), b = ClipY(y1, height);
    // Clockwise on screen: top-left, top-right, bottom-right, bottom-left.
    const PosColorVertex vertices[4] = {{l, t, z, abgr}, {r, t, z, abgr}, {r, b, z, abgr}, {l, b, z, abgr}};
    const uint16_t indices[6] = {0, 1, 2, 0, 2, 3};
    std::memcpy(tvb.data, vertices, sizeof(vertices));
    std::memcpy(tib.data, indices, sizeof(indices));
    bgfx::setVertexBuffer(0, &tvb);
    bgfx::setIndexBuffer(&tib);
    bgfx::setState(state);
    bgfx::setStencil(stencil);
    bgfx::submit(view, program);
}

// Takes clip-space corners, not pixels, with y0 as the top edge: -1, 1, 1, -1 covers the whole
// view.
void SubmitUvQuad(bgfx::ViewId view, bgfx::ProgramHandle program, float x0, float y0, float x1, float y1,
                  uint64_t state)
{
    const bgfx::VertexLayout layout = PosUvLayout();
    bgfx::TransientVertexBuffer tvb;
    bgfx::TransientIndexBuffer tib;
    ASSERT_TRUE(bgfx::allocTransientBuffers(&tvb, layout, 4, &tib, 6));
    // Clip-space corners; v = 0 at the top, as texture rows count.
    const PosUvVertex vertices[4] = {
        {x0, y0, 0.0f, 0.0f, 0.0f}, {x1, y0, 0.0f, 1.0f, 0.0f}, {x1, y1, 0.0f, 1.0f, 1.0f}, {x0, y1, 0.0f, 0.0f, 1.0f}};
    const uint16_t indices[6] = {0, 1, 2, 0, 2, 3};
    std::memcpy(tvb.data, vertices, sizeof(vertices));
    std::memcpy(tib.data, indices, sizeof(indices));
    bgfx::setVertexBuffer(0, &tvb);
    bgfx::setIndexBuffer(&tib);
    bgfx::setState(state);
    bgfx::submit(view, program);
}

} // namespace gfxtest
