#version 330 core
// A symbol vertex as the animation batcher streams it when builds are not collated: the build vertex itself
// (x, y, then the packed u|v and atlas|material words) in a_position and the draw's number in the first word
// of a_texcoord0. The draw's five matrix slots come from "FastAnimData".
in vec4 a_position;
in vec4 a_texcoord0;
out vec2 v_texcoord0;
flat out int v_instance;
uniform mat4 u_viewProj;
layout(binding = 8) uniform samplerBuffer b_instances;
#include "anim_light_vertex.glsli"

void main()
{
    int base = int(floatBitsToUint(a_texcoord0.x)) * 20;
    mat4 world = mat4(texelFetch(b_instances, base), texelFetch(b_instances, base + 1),
                      texelFetch(b_instances, base + 2), texelFetch(b_instances, base + 3));
    uint uv = floatBitsToUint(a_position.z);
    vec4 at = world * vec4(a_position.xy, 0.0, 1.0);
    gl_Position = u_viewProj * at;
    PassLight(at);
    v_texcoord0 = vec2(float(uv & 0xFFFFu), float(uv >> 16)) / 65535.0;
    v_instance = base;
}
