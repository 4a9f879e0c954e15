#version 330 core
// The texel times a tint.
in vec2 v_texcoord0;
out vec4 o_color;
uniform sampler2D s_tex;
uniform vec4 u_tint;

void main()
{
    o_color = texture(s_tex, v_texcoord0) * u_tint;
}
