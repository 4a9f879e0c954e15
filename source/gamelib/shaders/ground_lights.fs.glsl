#version 330 core
// The ground's own light: the layer's tint over its shape, premultiplied.
in vec2 v_mask_uv;
out vec4 o_color;
uniform sampler2D SAMPLER0;
uniform vec4 tint_mult;

void main()
{
    float alpha = texture(SAMPLER0, v_mask_uv).a * tint_mult.a;
    o_color = vec4(tint_mult.rgb * alpha, alpha);
}
