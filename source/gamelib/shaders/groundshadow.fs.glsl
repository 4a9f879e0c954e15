#version 330 core
// The ground with the entities' shadows: as the plain ground, darkened further by the entity-shadow texture.
#include "ground.glsli"
uniform sampler2D SAMPLER1;
uniform sampler2D SAMPLER4;
uniform sampler2D SAMPLER5;

void main()
{
    float alpha = GroundAlpha();
    vec3 color = texture(SAMPLER1, v_noise_uv).rgb * tint_mult.rgb;
    color *= mix(0.6, 1.0, v_cliff);
    color *= texture(SAMPLER5, v_screen).r * texture(SAMPLER4, v_screen).r;
    o_color = vec4(color * alpha, alpha);
}
