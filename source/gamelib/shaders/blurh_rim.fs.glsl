#version 330 core
// The screen blur's horizontal step over the image with the rim light added.
in vec2 v_texcoord0;
out vec4 o_color;
uniform sampler2D SAMPLER0;
uniform sampler2D SAMPLER1;
uniform vec4 pixel_size;
#include "blur_taps.glsli"

void main()
{
    vec2 step = vec2(pixel_size.x, 0.0);
    vec4 rim = BlurTaps(SAMPLER1, v_texcoord0, step);
    o_color = BlurTaps(SAMPLER0, v_texcoord0, step) + vec4(rim.rgb * rim.a, 0.0);
}
