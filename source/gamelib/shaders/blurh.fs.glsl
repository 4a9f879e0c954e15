#version 330 core
// One horizontal blur step, of the screen blur and of the shadow buffer; the pixel size holds the step in u.
in vec2 v_texcoord0;
out vec4 o_color;
uniform sampler2D SAMPLER0;
uniform vec4 pixel_size;
#include "blur_taps.glsli"

void main()
{
    o_color = BlurTaps(SAMPLER0, v_texcoord0, vec2(pixel_size.x, 0.0));
}
