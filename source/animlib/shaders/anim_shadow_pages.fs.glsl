#version 330 core
// The shadow pass of re-atlased symbols: the amount of shadow where the page texel covers, by the shadow blend,
// into the colour of the shadow texture, which starts opaque black.
#include "anim_pages.glsli"

void main()
{
    o_color = vec4(PageTexel().a * texelFetch(b_instances, v_instance + 15).a);
}
