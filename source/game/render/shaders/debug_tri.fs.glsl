#version 330 core
// The triangle's image (the square or the circle) tinted by its colour.
in vec4 v_color0;
in vec2 v_texcoord0;
out vec4 o_color;
uniform sampler2D SAMPLER0;

void main()
{
    o_color = texture(SAMPLER0, v_texcoord0) * v_color0;
}
