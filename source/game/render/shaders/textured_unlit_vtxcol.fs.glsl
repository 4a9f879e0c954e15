#version 330 core
// The texel through the colour matrix, as the interface's quads take it.
in vec2 v_texcoord0;
out vec4 o_color;
uniform sampler2D SAMPLER0;
uniform mat4 color_mat;

void main()
{
    o_color = texture(SAMPLER0, v_texcoord0) * color_mat;
}
