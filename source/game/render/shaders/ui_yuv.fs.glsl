#version 330 core
// A video frame from its three planes (Y, U and V on samplers 0 to 2, full range, BT.601), opaque, tinted by
// the corner's colour and through the colour matrix as "ui" does.
in vec4 v_texcoord0;
in vec4 v_color0;
out vec4 o_color;
uniform sampler2D SAMPLER0;
uniform sampler2D SAMPLER1;
uniform sampler2D SAMPLER2;
uniform mat4 color_mat;

void main()
{
    float y = texture(SAMPLER0, v_texcoord0.xy).r;
    float u = texture(SAMPLER1, v_texcoord0.xy).r - 0.5;
    float v = texture(SAMPLER2, v_texcoord0.xy).r - 0.5;
    vec3 rgb = clamp(vec3(y + 1.402 * v, y - 0.344136 * u - 0.714136 * v, y + 1.772 * u), 0.0, 1.0);
    o_color = (vec4(rgb, 1.0) * v_color0) * color_mat;
}
