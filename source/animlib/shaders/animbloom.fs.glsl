#version 330 core
// The bloom pass: the symbol's texel through the draw's bloom matrix (slot 1).
in vec2 v_texcoord0;
flat in int v_instance;
out vec4 o_color;
uniform sampler2D SAMPLER0;
layout(binding = 8) uniform samplerBuffer b_instances;

void main()
{
    int slot = v_instance + 4;
    mat4 bloom = mat4(texelFetch(b_instances, slot), texelFetch(b_instances, slot + 1),
                      texelFetch(b_instances, slot + 2), texelFetch(b_instances, slot + 3));
    o_color = bloom * texture(SAMPLER0, v_texcoord0);
}
