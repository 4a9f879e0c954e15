#version 330 core
// Six uniforms from the renderer's built-in constants, as a typical effect reads them.
in vec3 a_position;
in vec4 a_color0;
out vec4 v_color0;
uniform mat4 u_modelViewProj;
uniform mat4 matrixw;
uniform vec4 params;
uniform vec4 scene_fade;
uniform vec4 tint_mult;
uniform vec4 tint_add;
uniform vec4 uv_params;

void main()
{
    gl_Position = u_modelViewProj * (matrixw * vec4(a_position, 1.0));
    v_color0 = (a_color0 * tint_mult + tint_add) * scene_fade + params * uv_params;
}
