#version 330 core
// A world symbol: its colour (see anim_colour.glsli) in the light it stands in.
#include "anim_light.glsli"
in vec2 v_texcoord0;
flat in int v_instance;
out vec4 o_color;
uniform sampler2D SAMPLER0;
layout(binding = 8) uniform samplerBuffer b_instances;
#include "anim_colour.glsli"

void main()
{
    o_color = SymbolColour(texture(SAMPLER0, v_texcoord0));
    o_color.rgb *= AnimLight(b_instances, v_instance);
}
