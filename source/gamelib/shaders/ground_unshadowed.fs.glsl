#version 330 core
// The ground of one layer where neither shadow texture holds anything but its clear colour (the ground-shadow
// texture white, the entity-shadow texture black): the lit ground as the shadowed effects would give it, their
// factors being exactly 1, without reading either texture.
#include "ground.glsli"
uniform sampler2D SAMPLER1;

void main()
{
    float alpha = GroundAlpha();
    vec3 color = LitGroundColor(SAMPLER1);
    o_color = vec4(color * alpha, alpha);
}
