#version 330 core
// The composite of the image with its bloom.
#include "postprocess.glsli"
#include "postprocess_bloom.glsli"

void main()
{
    vec4 image = texture(SAMPLER0, v_texcoord0);
    o_color = Composite(image.rgb + Bloom(v_texcoord0), image.a);
}
