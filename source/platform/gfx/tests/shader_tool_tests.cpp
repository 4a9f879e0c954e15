// The shader tool as the build runs it, and the container it writes.

#include "platform/gfx/shader_container.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

namespace
{

using zarn::gfx::ShaderContainer;

// The tests start the tool as a separate process, so the executable must already be built at this
// place under the binary directory.
const std::string kTool = std::string(ZARN_BINARY_DIR) + "/tools/shaderc/shaderc";

// One run of the tool with what it wrote. When the exit code is not zero, both containers are
// still in their default state and only the result means something.
struct Compiled
{
    zarntest::ProcessResult result;
    ShaderContainer glsl;
    ShaderContainer table;
};

// Writes the source into the test's directory, runs the tool for the given stage and parses both
// files it produced. A container that cannot be parsed is recorded as a failure without ending the
// test, so the caller still gets the struct back and its own checks run too.
Compiled Compile(const zarntest::TempDir& dir, const std::string& stage, const std::string& source)
{
    Compiled out;
    const std::string input = dir.Write("shader.glsl", source);
    const std::string glsl = dir.Str() + "/glsl/shader.bin";
    const std::string table = dir.Str() + "/dx11/shader.bin";
    out.result = zarntest::RunProcess(kTool, {stage, input, glsl, table});
    if (out.result.exitCode == 0)
    {
        std::string error;
        const std::string glslBytes = zarntest::ReadFile(glsl);
        const std::string tableBytes = zarntest::ReadFile(table);
        EXPECT_TRUE(zarn::gfx::ReadShaderContainer(reinterpret_cast<const uint8_t*>(glslBytes.data()),
                                                   uint32_t(glslBytes.size()), out.glsl, error))
            << error;
        EXPECT_TRUE(zarn::gfx::ReadShaderContainer(reinterpret_cast<const uint8_t*>(tableBytes.data()),
                                                   uint32_t(tableBytes.size()), out.table, error))
            << error;
    }
    return out;
}

// Covers the accepted declaration forms in one source: a list with an array, a precision
// qualifier, a sampler, a buffer with a binding and an input with a location. The declaration
// inside the comment must yield no entry.
TEST(ShaderTool, WritesTheUniformTableAndTheSource)
{
    zarntest::TempDir dir;
    const Compiled compiled = Compile(dir, "vertex", R"(#version 330 core
// uniform float u_commented; is not a declaration
uniform mat4 u_modelViewProj;
uniform highp vec4 u_params[3], u_colour;
uniform mat3 u_normalMatrix;
uniform sampler2DArray s_layers;
layout(binding = 5) uniform samplerBuffer b_bones;
layout(location = 0) in vec3 a_position;
void main() { gl_Position = u_modelViewProj * vec4(a_position, 1.0); }
)");
    ASSERT_EQ(compiled.result.exitCode, 0) << compiled.result.output;
    const ShaderContainer& glsl = compiled.glsl;
    EXPECT_EQ(glsl.stage, zarn::gfx::ShaderStage::Vertex);
    // Five plain uniforms are declared and u_modelViewProj is left out, which leaves four. The
    // check is fatal because the loop below indexes by position.
    ASSERT_EQ(glsl.uniforms.size(), 4u) << "u_modelViewProj is the layer's own";
    // Name, type code and element count, in the order of declaration. The single highp vec4 line
    // gives two entries: u_params with count 3 and u_colour with count 1.
    const std::vector<std::tuple<std::string, int, int>> expected = {
        {"u_params", 2, 3}, {"u_colour", 2, 1}, {"u_normalMatrix", 3, 1}, {"s_layers", 0, 1}};
    for (size_t i = 0; i < expected.size(); ++i)
    {
        EXPECT_EQ(glsl.uniforms[i].name, std::get<0>(expected[i]));
        EXPECT_EQ(glsl.uniforms[i].type, std::get<1>(expected[i])) << glsl.uniforms[i].name;
        EXPECT_EQ(glsl.uniforms[i].num, std::get<2>(expected[i])) << glsl.uniforms[i].name;
    }
    // A samplerBuffer is listed apart from the uniforms, and its binding, 5 here, becomes the
    // stage stored with it.
    ASSERT_EQ(glsl.buffers.size(), 1u);
    EXPECT_EQ(glsl.buffers[0].name, "b_bones");
    EXPECT_EQ(glsl.buffers[0].stage, 5);
    // Only the binding qualifier may go: the location on a_position and the bare declaration of
    // b_bones must both survive in the stored source.
    EXPECT_EQ(glsl.source.find("binding"), std::string::npos) << "GLSL 3.30 has no binding qualifier";
    EXPECT_NE(glsl.source.find("layout(location = 0) in vec3 a_position;"), std::string::npos);
    EXPECT_NE(glsl.source.find("uniform samplerBuffer b_bones;"), std::string::npos);

    // The second output carries the same table entries but no shader text.
    EXPECT_TRUE(compiled.table.source.empty());
    EXPECT_EQ(compiled.table.uniforms.size(), glsl.uniforms.size());
    EXPECT_EQ(compiled.table.buffers.size(), 1u);
}

// Each case must fail in three ways at once: a nonzero exit code, a message that names the reason
// and no GLSL container left behind.
TEST(ShaderTool, RefusesDeclarationsTheLayerCannotServe)
{
    struct Case
    {
        const char* what;
        const char* source;
        // A fragment to look for anywhere in the tool's output, not the whole message.
        const char* message;
    };
    const Case cases[] = {
        {"a float uniform", "#version 330 core\n\nuniform float u_scale;\nvoid main() {}\n", "line 3"},
        {"a buffer without its stage", "uniform samplerBuffer b_data;\nvoid main() {}\n", "binding"},
        {"a sampler with a binding", "layout(binding = 1) uniform sampler2D s_tex;\nvoid main() {}\n", "binding"},
        {"a uniform block", "uniform Block { vec4 a; } block;\nvoid main() {}\n", "uniform blocks"},
        {"a bad array size", "uniform vec4 u_x[N];\nvoid main() {}\n", "array size"},
        {"unbalanced braces", "void main() {\n", "unbalanced"},
    };
    for (const Case& c : cases)
    {
        // A new directory for each case keeps a file from one run from affecting the existence
        // check of the next.
        zarntest::TempDir dir;
        const Compiled compiled = Compile(dir, "fragment", c.source);
        EXPECT_NE(compiled.result.exitCode, 0) << c.what;
        EXPECT_NE(compiled.result.output.find(c.message), std::string::npos)
            << c.what << ": " << compiled.result.output;
        EXPECT_FALSE(std::filesystem::exists(dir.Path() / "glsl" / "shader.bin")) << c.what;
    }
}

// Writes a container, reads it back, then damages one field at a time and expects the reader to
// refuse each result.
TEST(ShaderContainer, RoundTripsAndRefusesOutOfRangeFields)
{
    ShaderContainer container;
    container.stage = zarn::gfx::ShaderStage::Fragment;
    container.uniforms = {{"u_a", 2, 4}, {"s_b", 0, 1}};
    // Stage 15 must be accepted here, while 16 is refused further down, so the two checks pin the
    // upper limit from both sides.
    container.buffers = {{"b_c", 15}};
    container.source = "void main() {}";
    std::vector<uint8_t> bytes = zarn::gfx::WriteShaderContainer(container);
    ShaderContainer read;
    std::string error;
    ASSERT_TRUE(zarn::gfx::ReadShaderContainer(bytes.data(), uint32_t(bytes.size()), read, error)) << error;
    EXPECT_EQ(read.uniforms[0].name, "u_a");
    EXPECT_EQ(read.uniforms[0].num, 4);
    EXPECT_EQ(read.buffers[0].stage, 15);
    EXPECT_EQ(read.source, container.source);

    struct Corruption
    {
        const char* what;
        size_t offset;
        uint8_t value;
    };
    // Offsets: magic 0-3, version 4, stage 5, uniform count 6-7, "u_a" length 8, type 12, count 13-14.
    const Corruption corruptions[] = {
        {"magic", 0, 'X'},    {"version", 4, 2},   {"stage", 5, 'c'},         {"uniform count", 6, 9},
        {"empty name", 8, 0}, {"type End", 12, 1}, {"type past Mat4", 12, 5}, {"zero elements", 13, 0},
    };
    for (const Corruption& c : corruptions)
    {
        // Every corruption starts from a copy of the good bytes, so a refusal can only come from
        // the field changed in this round.
        std::vector<uint8_t> bad = bytes;
        bad[c.offset] = c.value;
        // The element count spans two bytes, and both are cleared so that the whole value is zero.
        if (c.offset == 13)
        {
            bad[14] = 0;
        }
        EXPECT_FALSE(zarn::gfx::ReadShaderContainer(bad.data(), uint32_t(bad.size()), read, error)) << c.what;
    }
    std::vector<uint8_t> stage16 = bytes;
    // Counted from the end: the 14 characters of source and the four bytes before them are stepped
    // over, which lands on size - 19.
    stage16[bytes.size() - container.source.size() - 5] = 16; // the buffer's stage byte
    EXPECT_FALSE(zarn::gfx::ReadShaderContainer(stage16.data(), uint32_t(stage16.size()), read, error));
    // One byte after a complete container is enough for refusal, so the reader must account for
    // the full size it is given.
    bytes.push_back(0);
    EXPECT_FALSE(zarn::gfx::ReadShaderContainer(bytes.data(), uint32_t(bytes.size()), read, error)) << "trailing";
}

} // namespace
