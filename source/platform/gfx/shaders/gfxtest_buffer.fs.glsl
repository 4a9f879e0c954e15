#version 330 core
// Element 1 of a compute-read buffer as the colour.
out vec4 o_color;
layout(binding = 3) uniform samplerBuffer b_colors;

void main()
{
    o_color = texelFetch(b_colors, 1);
}
