#version 330 core
// The shadow pass: black where the symbol covers, scaled by the draw's shadow blend (slot 3, row 3).
in vec2 v_texcoord0;
flat in int v_instance;
out vec4 o_color;
uniform sampler2D SAMPLER0;
layout(binding = 8) uniform samplerBuffer b_instances;

void main()
{
    float coverage = texture(SAMPLER0, v_texcoord0).a;
    o_color = vec4(0.0, 0.0, 0.0, coverage) * texelFetch(b_instances, v_instance + 15);
}
