#version 330 core
// The symbol's texel through the draw's colour matrix (slot 2), with the colour parameters (slot 3, row 0)
// added in proportion to its coverage, in the light it stands in; the texel is premultiplied.
#include "anim_light.glsli"
in vec2 v_texcoord0;
flat in int v_instance;
out vec4 o_color;
uniform sampler2D SAMPLER0;
layout(binding = 8) uniform samplerBuffer b_instances;

void main()
{
    int slot = v_instance + 8;
    mat4 colour = mat4(texelFetch(b_instances, slot), texelFetch(b_instances, slot + 1),
                       texelFetch(b_instances, slot + 2), texelFetch(b_instances, slot + 3));
    vec4 texel = texture(SAMPLER0, v_texcoord0);
    o_color = colour * texel + texelFetch(b_instances, v_instance + 12) * texel.a;
    o_color.rgb *= AnimLight(b_instances, v_instance);
}
