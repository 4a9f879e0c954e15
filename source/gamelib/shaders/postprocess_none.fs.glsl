#version 330 core
// The image as it is: the frame without post-processing, and a bloom level taken from the one above it (the
// bilinear filter of the half-size target averages its texels).
in vec2 v_texcoord0;
out vec4 o_color;
uniform sampler2D SAMPLER0;

void main()
{
    o_color = texture(SAMPLER0, v_texcoord0);
}
