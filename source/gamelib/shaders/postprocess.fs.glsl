#version 330 core
// The composite of the image alone.
#include "postprocess.glsli"

void main()
{
    vec4 image = texture(SAMPLER0, v_texcoord0);
    o_color = Composite(image.rgb, image.a);
}
