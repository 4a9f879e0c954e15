#version 330 core
// The shadow buffer's vertical blur; the pixel size holds the softness over the buffer's height.
in vec2 v_texcoord0;
out vec4 o_color;
uniform sampler2D SAMPLER0;
uniform vec4 pixel_size;
#include "blur_taps.glsli"

void main()
{
    o_color = BlurTaps(SAMPLER0, v_texcoord0, vec2(0.0, pixel_size.x));
}
