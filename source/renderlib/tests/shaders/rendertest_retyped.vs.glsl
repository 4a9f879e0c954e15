#version 330 core
// The uniforms test's "pair_params" declared as a matrix, for a uniform name that comes back with another type.
in vec3 a_position;
out vec4 v_color0;
uniform mat4 u_modelViewProj;
uniform mat4 pair_params;

void main()
{
    gl_Position = u_modelViewProj * (pair_params * vec4(a_position, 1.0));
    v_color0 = vec4(1.0);
}
