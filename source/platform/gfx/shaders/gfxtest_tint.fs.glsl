#version 330 core
// A flat colour from a uniform.
out vec4 o_color;
uniform vec4 u_tint;

void main()
{
    o_color = u_tint;
}
