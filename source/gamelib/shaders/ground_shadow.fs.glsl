#version 330 core
// A shadow layer into the ground-shadow texture, which starts white: the layer's shape darkens it, by its
// tint's alpha.
in vec2 v_mask_uv;
in vec2 v_noise_uv;
in vec2 v_screen;
in float v_cliff;
out vec4 o_color;
uniform sampler2D SAMPLER0;
uniform vec4 tint_mult;

void main()
{
    o_color = vec4(0.0, 0.0, 0.0, texture(SAMPLER0, v_mask_uv).a * tint_mult.a);
}
