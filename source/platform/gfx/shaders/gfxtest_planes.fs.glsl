#version 330 core
// Both colour planes: the vertex colour into the first and, turned about, into the second.
in vec4 v_color0;
layout(location = 0) out vec4 o_color;
layout(location = 1) out vec4 o_second;

void main()
{
    o_color = v_color0;
    o_second = v_color0.gbar;
}
