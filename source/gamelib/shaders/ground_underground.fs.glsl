#version 330 core
// Ground seen below the surface: the plain ground, dimmed.
#include "ground.glsli"
uniform sampler2D SAMPLER1;

void main()
{
    float alpha = GroundAlpha();
    vec3 color = texture(SAMPLER1, v_noise_uv).rgb * tint_mult.rgb * 0.5;
    o_color = vec4(color * alpha, alpha);
}
