#version 330 core
// A world symbol with bloom on: the scene image gets the same lit colour as anim.fs, and the bloom's source (the
// second colour plane) the symbol's texel through the draw's bloom matrix (slot 1).
#include "anim_light.glsli"
in vec2 v_texcoord0;
flat in int v_instance;
layout(location = 0) out vec4 o_color;
layout(location = 1) out vec4 o_bloom;
uniform sampler2D SAMPLER0;
layout(binding = 8) uniform samplerBuffer b_instances;
#include "anim_colour.glsli"
#include "anim_bloom.glsli"

void main()
{
    vec4 texel = texture(SAMPLER0, v_texcoord0);
    o_color = SymbolColour(texel);
    o_color.rgb *= AnimLight(b_instances, v_instance);
    o_bloom = SymbolBloom(texel);
}
