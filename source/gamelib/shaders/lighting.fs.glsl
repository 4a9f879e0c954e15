#version 330 core
// A light's brightness on the ground: 1 at its centre, its intensity at its radius and a hundredth at its
// calculated radius, exp(ln I * (d / r) ^ (-falloff / ln I)); the light pass sends ln I and falloff / ln I (0 at
// intensity 1, which lights the whole circle evenly). Outside the quad's circle nothing is added. The falloff's
// name is the one whose string hash the light pass pushes it under; the tail only makes that hash come out.
in vec2 v_texcoord0;
in vec3 v_world;
out vec4 o_color;
uniform vec4 light_pos;
uniform vec4 light_color;
uniform vec4 light_parameters;
uniform vec4 light_falloff_i4midmj;

void main()
{
    float d = length(v_world.xz - light_pos.xz) / max(light_parameters.y, 1e-6);
    float brightness = exp(light_falloff_i4midmj.x * pow(max(d, 1e-6), -light_falloff_i4midmj.y));
    vec2 q = v_texcoord0 * 2.0 - 1.0;
    brightness = clamp(brightness, 0.0, 1.0) * step(dot(q, q), 1.0);
    o_color = vec4(light_color.rgb * brightness, brightness);
}
