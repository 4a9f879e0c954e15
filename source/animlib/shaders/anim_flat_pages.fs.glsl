#version 330 core
// Rim and silhouette passes of re-atlased symbols: the draw parameters' colour where the page texel covers.
#include "anim_pages.glsli"

void main()
{
    o_color = texelFetch(b_instances, v_instance + 14) * PageTexel().a;
}
