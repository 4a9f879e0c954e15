#version 330 core
// A model vertex: "matrixpvw" takes its position to clip space; "uv_params" is the rectangle of the texture
// the mesh's coordinates span (u min, v min, u max, v max), so that an atlas region maps like a whole texture.
in vec3 a_position;
in vec2 a_texcoord0;
out vec2 v_texcoord0;
uniform mat4 matrixpvw;
uniform vec4 uv_params;

void main()
{
    gl_Position = matrixpvw * vec4(a_position, 1.0);
    v_texcoord0 = mix(uv_params.xy, uv_params.zw, a_texcoord0);
}
