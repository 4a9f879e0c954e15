#version 330 core
// The ground of one layer: the mask atlas gives the tile's shape (its alpha), the noise its colour, the tint
// scales both, cliff tiles are shaded darker, the light texture lights it, and the ground-shadow texture darkens
// what lies in shadow. The result is premultiplied, as the map draws with premultiplied blending.
#include "ground.glsli"
uniform sampler2D SAMPLER1;
uniform sampler2D SAMPLER5;

void main()
{
    float alpha = GroundAlpha();
    vec3 color = LitGroundColor(SAMPLER1);
    color *= texture(SAMPLER5, v_screen).r;
    o_color = vec4(color * alpha, alpha);
}
