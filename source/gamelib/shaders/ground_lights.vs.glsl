#version 330 core
// A map chunk seen through the light pass's camera, as the lights' quads are.
in vec3 a_position;
in vec2 a_texcoord0;
out vec2 v_mask_uv;
uniform mat4 u_model;
uniform mat4 lightmap_matrix_htdeb52;

void main()
{
    v_mask_uv = a_texcoord0;
    gl_Position = lightmap_matrix_htdeb52 * (u_model * vec4(a_position, 1.0));
}
