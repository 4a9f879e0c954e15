#version 330 core
// Position and per-vertex colour, tinted by two of the renderer's built-in constants.
in vec3 a_position;
in vec4 a_color0;
out vec4 v_color0;
uniform mat4 u_modelViewProj;
uniform vec4 tint_mult;
uniform vec4 tint_add;

void main()
{
    gl_Position = u_modelViewProj * vec4(a_position, 1.0);
    v_color0 = a_color0 * tint_mult + tint_add;
}
