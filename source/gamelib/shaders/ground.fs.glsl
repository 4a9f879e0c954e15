#version 330 core
// The ground of one layer: the mask atlas gives the tile's shape (its alpha), the noise its colour, the tint
// scales both, cliff tiles are shaded darker, and the ground-shadow texture darkens what lies in shadow. The
// result is premultiplied, as the map draws with premultiplied blending.
in vec2 v_mask_uv;
in vec2 v_noise_uv;
in vec2 v_screen;
in float v_cliff;
out vec4 o_color;
uniform sampler2D SAMPLER0;
uniform sampler2D SAMPLER1;
uniform sampler2D SAMPLER5;
uniform vec4 tint_mult;

void main()
{
    float alpha = texture(SAMPLER0, v_mask_uv).a * tint_mult.a;
    vec3 color = texture(SAMPLER1, v_noise_uv).rgb * tint_mult.rgb;
    color *= mix(0.6, 1.0, v_cliff);
    color *= texture(SAMPLER5, v_screen).r;
    o_color = vec4(color * alpha, alpha);
}
