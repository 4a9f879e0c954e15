#version 330 core
// The radial blur of the image.
in vec2 v_texcoord0;
out vec4 o_color;
uniform sampler2D SAMPLER0;
#include "zoomblur.glsli"

void main()
{
    o_color = ZoomBlur(SAMPLER0, v_texcoord0);
}
