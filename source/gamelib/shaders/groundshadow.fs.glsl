#version 330 core
// The ground with the entities' shadows: as the plain ground, darkened further by the entity-shadow texture.
// That texture holds how much shadow falls on each pixel: the shadow pass clears it to opaque black (no
// shadow) and the casters lay their coverage into its colour, so the ground keeps 1 - that amount of its light.
#include "ground.glsli"
uniform sampler2D SAMPLER1;
uniform sampler2D SAMPLER4;
uniform sampler2D SAMPLER5;

void main()
{
    float alpha = GroundAlpha();
    vec3 color = LitGroundColor(SAMPLER1);
    color *= texture(SAMPLER5, v_screen).r * (1.0 - texture(SAMPLER4, v_screen).r);
    o_color = vec4(color * alpha, alpha);
}
