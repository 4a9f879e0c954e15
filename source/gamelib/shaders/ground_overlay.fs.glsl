#version 330 core
// The ground under an overlay: the three overlay weights (rising one after the other with the overlay lerp) blend
// the ground towards the overlay colours, the last through the overlay texture. The weights' name is the one
// whose string hash the map renderer pushes them under; the tail only makes that hash come out.
#include "ground.glsli"
uniform sampler2D SAMPLER1;
uniform sampler2D SAMPLER2;
uniform sampler2D SAMPLER5;
uniform vec4 ground_col0;
uniform vec4 ground_col1;
uniform vec4 ground_col2;
uniform vec4 overlay_weights_9r6ra1u;

void main()
{
    float alpha = GroundAlpha();
    vec3 color = LitGroundColor(SAMPLER1);
    color = mix(color, color * ground_col0.rgb, overlay_weights_9r6ra1u.x);
    color = mix(color, ground_col1.rgb, overlay_weights_9r6ra1u.y);
    color = mix(color, texture(SAMPLER2, v_noise_uv).rgb * ground_col2.rgb, overlay_weights_9r6ra1u.z);
    color *= texture(SAMPLER5, v_screen).r;
    o_color = vec4(color * alpha, alpha);
}
