#version 330 core
// The radial blur of the image with the rim light added.
in vec2 v_texcoord0;
out vec4 o_color;
uniform sampler2D SAMPLER0;
uniform sampler2D SAMPLER1;
#include "zoomblur.glsli"

void main()
{
    vec4 rim = texture(SAMPLER1, v_texcoord0);
    o_color = ZoomBlur(SAMPLER0, v_texcoord0) + vec4(rim.rgb * rim.a, 0.0);
}
