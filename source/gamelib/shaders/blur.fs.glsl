#version 330 core
// One direction of a bloom level's blur: five taps along the pixel offset, binomially weighted.
in vec2 v_texcoord0;
out vec4 o_color;
uniform sampler2D SAMPLER0;
uniform vec4 pixel_offset;

void main()
{
    vec2 step = pixel_offset.xy;
    o_color = texture(SAMPLER0, v_texcoord0) * 0.375 +
              (texture(SAMPLER0, v_texcoord0 + step) + texture(SAMPLER0, v_texcoord0 - step)) * 0.25 +
              (texture(SAMPLER0, v_texcoord0 + 2.0 * step) + texture(SAMPLER0, v_texcoord0 - 2.0 * step)) * 0.0625;
}
