#version 330 core
// The shadow pass of re-atlased symbols: black where the page texel covers, by the shadow blend.
#include "anim_pages.glsli"

void main()
{
    o_color = vec4(0.0, 0.0, 0.0, PageTexel().a) * texelFetch(b_instances, v_instance + 15);
}
