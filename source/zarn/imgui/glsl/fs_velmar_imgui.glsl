#version 330 core
// The texel times the vertex colour, as ImGui's draw data expects.
in vec2 v_texcoord0;
in vec4 v_color0;
out vec4 o_color;
uniform sampler2D s_tex;

void main()
{
    o_color = texture(s_tex, v_texcoord0) * v_color0;
}
