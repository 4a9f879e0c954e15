#version 330 core
// Rim and silhouette passes: one colour, the draw parameters (slot 3, row 2), where the symbol covers.
in vec2 v_texcoord0;
flat in int v_instance;
out vec4 o_color;
uniform sampler2D SAMPLER0;
layout(binding = 8) uniform samplerBuffer b_instances;

void main()
{
    o_color = texelFetch(b_instances, v_instance + 14) * texture(SAMPLER0, v_texcoord0).a;
}
