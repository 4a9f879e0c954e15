#version 330 core
// Wall geometry for the depth pass.
in vec3 a_position;
out float v_depth;
uniform mat4 u_model;
uniform mat4 matrixpvw;

void main()
{
    gl_Position = matrixpvw * (u_model * vec4(a_position, 1.0));
    v_depth = gl_Position.z / max(gl_Position.w, 1e-6);
}
