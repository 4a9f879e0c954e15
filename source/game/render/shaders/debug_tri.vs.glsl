#version 330 core
// A debug triangle's corner in world space with its colour and texture coordinate.
in vec3 a_position;
in vec4 a_color0;
in vec2 a_texcoord0;
out vec4 v_color0;
out vec2 v_texcoord0;
uniform mat4 matrixv;
uniform mat4 matrixp;

void main()
{
    gl_Position = matrixp * (matrixv * vec4(a_position, 1.0));
    v_color0 = a_color0;
    v_texcoord0 = a_texcoord0;
}
