#version 330 core
// Uniforms of each size the back end fills from the shader constants, and two whose constants do not fit.
in vec3 a_position;
out vec4 v_color0;
uniform mat4 u_modelViewProj;
uniform mat4 matrixw;
uniform vec4 params;
uniform vec4 color_vec;
uniform vec4 pair_params;
uniform vec4 mismatch_params;
uniform mat4 wrong_matrix;

void main()
{
    gl_Position = u_modelViewProj * (matrixw * wrong_matrix * vec4(a_position, 1.0));
    v_color0 = params + color_vec + pair_params + mismatch_params;
}
