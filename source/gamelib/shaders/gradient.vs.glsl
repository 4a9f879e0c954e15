#version 330 core
// The sky gradient comes in clip space, one colour per vertex: it is drawn behind the world without a camera.
in vec3 a_position;
in vec4 a_color0;
out vec4 v_color0;

void main()
{
    gl_Position = vec4(a_position, 1.0);
    v_color0 = a_color0;
}
