#version 330 core
// A physics shape's corner on the ground plane: Box2D's x and y are the world's x and z.
in vec2 a_position;
in vec4 a_color0;
out vec4 v_color0;
uniform mat4 matrixv;
uniform mat4 matrixp;

void main()
{
    gl_Position = matrixp * (matrixv * vec4(a_position.x, 0.0, a_position.y, 1.0));
    v_color0 = a_color0;
}
