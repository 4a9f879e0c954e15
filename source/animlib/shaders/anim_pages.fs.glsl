#version 330 core
// Re-atlased symbols: the texel from the packed page and layer the vertex names (page 0 on stage 0,
// page 1 on stage 1), coloured and lit as in anim.fs.
#include "anim_pages.glsli"
#include "anim_light.glsli"
#include "anim_colour.glsli"

void main()
{
    o_color = SymbolColour(PageTexel());
    o_color.rgb *= AnimLight(b_instances, v_instance);
}
