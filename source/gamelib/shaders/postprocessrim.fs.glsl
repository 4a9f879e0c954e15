#version 330 core
// The composite of the image with the rim light added.
#include "postprocess.glsli"
uniform sampler2D SAMPLER2;

void main()
{
    vec4 image = texture(SAMPLER0, v_texcoord0);
    vec4 rim = texture(SAMPLER2, v_texcoord0);
    o_color = Composite(image.rgb + rim.rgb * rim.a, image.a);
}
