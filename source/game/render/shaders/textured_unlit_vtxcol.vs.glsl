#version 330 core
// A corner of a flat interface mesh (the radial fill): a position in the node's plane and a texture
// coordinate, carried to clip space by "matrixpvw", which holds the node's world matrix too.
in vec2 a_position;
in vec2 a_texcoord0;
out vec2 v_texcoord0;
uniform mat4 matrixpvw;

void main()
{
    gl_Position = matrixpvw * vec4(a_position, 0.0, 1.0);
    v_texcoord0 = a_texcoord0;
}
