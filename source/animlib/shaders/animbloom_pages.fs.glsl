#version 330 core
// The bloom pass of re-atlased symbols: the page texel through the draw's bloom matrix.
#include "anim_pages.glsli"

void main()
{
    int slot = v_instance + 4;
    mat4 bloom = mat4(texelFetch(b_instances, slot), texelFetch(b_instances, slot + 1),
                      texelFetch(b_instances, slot + 2), texelFetch(b_instances, slot + 3));
    o_color = bloom * PageTexel();
}
