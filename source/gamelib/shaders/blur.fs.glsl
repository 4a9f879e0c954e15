#version 330 core
// One direction of a bloom level's blur: five taps along the pixel offset, binomially weighted.
in vec2 v_texcoord0;
out vec4 o_color;
uniform sampler2D SAMPLER0;
uniform vec4 pixel_offset;
#include "blur_taps.glsli"

void main()
{
    o_color = BlurTaps(SAMPLER0, v_texcoord0, pixel_offset.xy);
}
