#version 330 core
// An interface symbol: its colour (see anim_colour.glsli); the interface stands in no light.
in vec2 v_texcoord0;
flat in int v_instance;
out vec4 o_color;
uniform sampler2D SAMPLER0;
layout(binding = 8) uniform samplerBuffer b_instances;
#include "anim_colour.glsli"

void main()
{
    o_color = SymbolColour(texture(SAMPLER0, v_texcoord0));
}
