#version 330 core
// A symbol vertex of collated builds: only the draw's number and the vertex's index into "CollatedVB" are
// streamed; the build vertex (x, y, packed u|v, packed atlas|material) is read from the shared buffer, whose
// UVs already point into the packed page when the textures were re-atlased; the page and its layer (the
// vertex's material and atlas halves) go to the page-sampling fragment shaders.
in vec2 a_texcoord0;
out vec2 v_texcoord0;
flat out int v_instance;
flat out vec2 v_page;
uniform mat4 u_viewProj;
layout(binding = 8) uniform samplerBuffer b_instances;
#include "anim_light_vertex.glsli"
layout(binding = 9) uniform samplerBuffer b_collated;

void main()
{
    int base = int(floatBitsToUint(a_texcoord0.x)) * 20;
    vec4 vertex = texelFetch(b_collated, int(floatBitsToUint(a_texcoord0.y)));
    mat4 world = mat4(texelFetch(b_instances, base), texelFetch(b_instances, base + 1),
                      texelFetch(b_instances, base + 2), texelFetch(b_instances, base + 3));
    uint uv = floatBitsToUint(vertex.z);
    vec4 at = world * vec4(vertex.xy, 0.0, 1.0);
    gl_Position = u_viewProj * at;
    PassLight(at);
    v_texcoord0 = vec2(float(uv & 0xFFFFu), float(uv >> 16)) / 65535.0;
    v_instance = base;
    uint pageWord = floatBitsToUint(vertex.w);
    v_page = vec2(float(pageWord & 0xFFFFu), float(pageWord >> 16));
}
