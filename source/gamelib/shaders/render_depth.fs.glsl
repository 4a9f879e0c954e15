#version 330 core
// The depth of the wall geometry as a grey level.
in float v_depth;
out vec4 o_color;

void main()
{
    o_color = vec4(vec3(v_depth * 0.5 + 0.5), 1.0);
}
