#version 330 core
// The texel tinted by the corner's colour, then through the colour matrix with the colour as a row vector:
// its diagonal scales the channels and its fourth row adds the transform's colour in proportion to the
// coverage. The identity passes the tinted texel through unchanged.
in vec4 v_texcoord0;
in vec4 v_color0;
out vec4 o_color;
uniform sampler2D SAMPLER0;
uniform mat4 color_mat;

void main()
{
    o_color = (texture(SAMPLER0, v_texcoord0.xy) * v_color0) * color_mat;
}
