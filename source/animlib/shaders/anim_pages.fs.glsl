#version 330 core
// Re-atlased symbols: the texel from the packed page and layer the vertex names (page 0 on stage 0,
// page 1 on stage 1), through the draw's colour matrix and in the light as in anim.fs.
#include "anim_pages.glsli"
#include "anim_light.glsli"

void main()
{
    int slot = v_instance + 8;
    mat4 colour = mat4(texelFetch(b_instances, slot), texelFetch(b_instances, slot + 1),
                       texelFetch(b_instances, slot + 2), texelFetch(b_instances, slot + 3));
    vec4 texel = PageTexel();
    o_color = colour * texel + texelFetch(b_instances, v_instance + 12) * texel.a;
    o_color.rgb *= AnimLight(b_instances, v_instance);
}
