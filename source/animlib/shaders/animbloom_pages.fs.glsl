#version 330 core
// Re-atlased symbols with bloom on: the page texel coloured and lit as in anim_pages.fs into the scene image, and
// through the draw's bloom matrix into the bloom's source.
#include "anim_pages.glsli"
#include "anim_light.glsli"
#include "anim_colour.glsli"
#include "anim_bloom.glsli"
layout(location = 1) out vec4 o_bloom;

void main()
{
    vec4 texel = PageTexel();
    o_color = SymbolColour(texel);
    o_color.rgb *= AnimLight(b_instances, v_instance);
    o_bloom = SymbolBloom(texel);
}
