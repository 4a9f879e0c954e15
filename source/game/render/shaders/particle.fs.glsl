#version 330 core
// The texel tinted by the particle's colour. The erode bias fades the texture's thin parts away as it drops
// below 1; bloom and the light override brighten the result.
in vec2 v_texcoord0;
in vec4 v_color0;
out vec4 o_color;
uniform sampler2D SAMPLER0;
uniform vec4 bloom;
uniform vec4 erode_bias;
uniform vec4 params;

void main()
{
    vec4 texel = texture(SAMPLER0, v_texcoord0);
    float erode = clamp(erode_bias.x, 0.0, 1.0);
    float alpha = clamp(texel.a - (1.0 - erode), 0.0, 1.0) / max(erode, 0.001);
    vec4 colour = vec4(texel.rgb, alpha) * v_color0;
    colour.rgb *= 1.0 + bloom.x + params.x;
    o_color = colour;
}
