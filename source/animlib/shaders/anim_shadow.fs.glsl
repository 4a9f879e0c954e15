#version 330 core
// The shadow pass: the amount of shadow the symbol casts where it covers, scaled by the draw's shadow blend
// (slot 3, row 3), premultiplied. The shadow texture starts opaque black (no shadow anywhere), so the amount
// goes into the colour, which the shadowed ground reads.
in vec2 v_texcoord0;
flat in int v_instance;
out vec4 o_color;
uniform sampler2D SAMPLER0;
layout(binding = 8) uniform samplerBuffer b_instances;

void main()
{
    float shadow = texture(SAMPLER0, v_texcoord0).a * texelFetch(b_instances, v_instance + 15).a;
    o_color = vec4(shadow);
}
