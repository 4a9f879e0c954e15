#version 330 core
// The colour cube the composite grades with: each pair blended by its lerp value (CC_LERP_PARAMS), the second
// pair over the first by the first layer value and a third pair, when set, by the second (CC_LAYER_PARAMS).
in vec2 v_texcoord0;
out vec4 o_color;
uniform sampler2D SAMPLER0;
uniform sampler2D SAMPLER1;
uniform sampler2D SAMPLER2;
uniform sampler2D SAMPLER3;
uniform sampler2D SAMPLER4;
uniform sampler2D SAMPLER5;
uniform vec4 CC_LERP_PARAMS;
uniform vec4 CC_LAYER_PARAMS;

void main()
{
    vec2 uv = v_texcoord0;
    vec4 base = mix(texture(SAMPLER0, uv), texture(SAMPLER1, uv), CC_LERP_PARAMS.x);
    vec4 second = mix(texture(SAMPLER2, uv), texture(SAMPLER3, uv), CC_LERP_PARAMS.y);
    vec4 third = mix(texture(SAMPLER4, uv), texture(SAMPLER5, uv), CC_LERP_PARAMS.z);
    base = mix(base, second, CC_LAYER_PARAMS.x);
    o_color = mix(base, third, CC_LAYER_PARAMS.y);
}
