#version 330 core
// A sampler whose name is no texture slot of the renderer.
in vec2 v_texcoord0;
out vec4 o_color;
uniform sampler2D SAMPLER9;

void main()
{
    o_color = texture(SAMPLER9, v_texcoord0);
}
