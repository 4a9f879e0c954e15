#version 330 core
// The screen blur's vertical step, blended with the unblurred image by the blur blend (POST_PARAMS.z).
in vec2 v_texcoord0;
out vec4 o_color;
uniform sampler2D SAMPLER0;
uniform sampler2D SAMPLER1;
uniform vec4 pixel_size;
uniform vec4 POST_PARAMS;
#include "blur_taps.glsli"

void main()
{
    vec4 blurred = BlurTaps(SAMPLER0, v_texcoord0, vec2(0.0, pixel_size.x));
    o_color = mix(texture(SAMPLER1, v_texcoord0), blurred, clamp(POST_PARAMS.z, 0.0, 1.0));
}
