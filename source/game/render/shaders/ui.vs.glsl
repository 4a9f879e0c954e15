#version 330 core
// An interface corner. "matrixpvw" carries the whole way to clip space: the batcher places its corners itself
// and pushes the stage's projection and view, a node drawing a mesh of its own pushes them times its world
// matrix. Both texture coordinate pairs travel on.
in vec3 a_position;
in vec4 a_texcoord0;
in vec4 a_color0;
out vec4 v_texcoord0;
out vec4 v_color0;
uniform mat4 matrixpvw;

void main()
{
    gl_Position = matrixpvw * vec4(a_position, 1.0);
    v_texcoord0 = a_texcoord0;
    v_color0 = a_color0;
}
