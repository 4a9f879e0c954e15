#version 330 core
// A light's quad on the ground, seen through the light pass's camera. The matrix's name is the one whose string
// hash the light pass pushes it under; the tail only makes that hash come out.
in vec3 a_position;
in vec2 a_texcoord0;
out vec2 v_texcoord0;
out vec3 v_world;
uniform mat4 u_model;
uniform mat4 lightmap_matrix_htdeb52;

void main()
{
    vec4 world = u_model * vec4(a_position, 1.0);
    v_world = world.xyz;
    v_texcoord0 = a_texcoord0;
    gl_Position = lightmap_matrix_htdeb52 * world;
}
