#version 330 core
// Ground seen below the surface: the plain ground, dimmed.
in vec2 v_mask_uv;
in vec2 v_noise_uv;
in vec2 v_screen;
in float v_cliff;
out vec4 o_color;
uniform sampler2D SAMPLER0;
uniform sampler2D SAMPLER1;
uniform vec4 tint_mult;

void main()
{
    float alpha = texture(SAMPLER0, v_mask_uv).a * tint_mult.a;
    vec3 color = texture(SAMPLER1, v_noise_uv).rgb * tint_mult.rgb * 0.5;
    o_color = vec4(color * alpha, alpha);
}
