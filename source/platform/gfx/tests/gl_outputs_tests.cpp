// The fragment outputs the OpenGL back end asks a linked program to place: found by name in the GLSL, whatever
// qualifiers, comments and functions surround them.

#include "platform/gfx/gl_outputs.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{

using zarn::gfx::FragmentOutputNames;

// Each case pairs a GLSL text with the names expected from it, in order of declaration. Only the
// name counts: type, qualifiers, layout and array size are dropped, so o_planes[2] is expected as
// o_planes.
TEST(FragmentOutputNames, FindsEveryGlobalOutputAndNothingElse)
{
    const struct
    {
        const char* name;
        const char* glsl;
        // Stays empty where no output is complete, as for "out vec4", which ends before a name. An
        // output declared ahead of an unclosed comment still counts, while one inside it does not.
        std::vector<std::string> outputs;
    } cases[] = {
        {"one unplaced output",
         "#version 330 core\nin vec2 v_uv;\nout vec4 o_color;\nvoid main() { o_color = vec4(1); }",
         {"o_color"}},
        {"two placed outputs",
         "layout(location = 0) out vec4 o_color;\nlayout (location=1) out vec4 o_bloom;\nvoid main() {}",
         {"o_color", "o_bloom"}},
        {"an array", "out vec4 o_planes[2];", {"o_planes"}},
        {"qualified", "layout(location = 2) flat out highp ivec4 o_id;", {"o_id"}},
        {"commented out", "// out vec4 o_old;\n/* out vec4 o_older;\n */ out vec4 o_color;", {"o_color"}},
        {"a preprocessor line", "#define OUT out vec4 o_fake;\nout vec4 o_color;", {"o_color"}},
        {"an out parameter", "void Split(vec4 c, out vec3 rgb, out float a);\nout vec4 o_color;", {"o_color"}},
        {"an out parameter in a definition",
         "void Split(vec4 c, out vec3 rgb) { rgb = c.rgb; }\nout vec4 o_color;",
         {"o_color"}},
        {"inputs and uniforms only",
         "in vec4 v_color;\nuniform sampler2D s_tex;\nlayout(std140) uniform B { vec4 x; };",
         {}},
        {"an unfinished declaration", "out vec4", {}},
        {"an unclosed comment", "out vec4 o_color; /* out vec4 o_lost;", {"o_color"}},
        {"empty", "", {}},
    };
    // EXPECT lets the remaining cases run after a mismatch, and the case name in the message tells
    // which text failed.
    for (const auto& c : cases)
        EXPECT_EQ(FragmentOutputNames(c.glsl), c.outputs) << c.name;
}

} // namespace
