#version 330 core
// A debug line's end in world space with its colour.
in vec3 a_position;
in vec4 a_color0;
out vec4 v_color0;
uniform mat4 matrixv;
uniform mat4 matrixp;

void main()
{
    gl_Position = matrixp * (matrixv * vec4(a_position, 1.0));
    v_color0 = a_color0;
}
