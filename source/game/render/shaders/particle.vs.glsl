#version 330 core
// A particle quad corner: the particle's place goes into view space, where the corner offset, turned by the
// particle's rotation, keeps the quad facing the screen. Ground-projected emitters simulate with y and z
// exchanged; emitters with a local frame simulate around the origin and are placed at the emitter here.
in vec3 a_position;
in vec4 a_texcoord1;
in vec2 a_texcoord0;
in vec4 a_color0;
out vec2 v_texcoord0;
out vec4 v_color0;
uniform mat4 matrixw;
uniform mat4 matrixv;
uniform mat4 matrixp;
uniform vec4 emitter_position;

void main()
{
    vec3 place = a_position + emitter_position.xyz;
    if (emitter_position.w > 0.5)
        place = place.xzy;
    vec4 viewPlace = matrixv * (matrixw * vec4(place, 1.0));
    float c = cos(a_texcoord1.z);
    float s = sin(a_texcoord1.z);
    vec2 corner = vec2(a_texcoord1.x * c - a_texcoord1.y * s, a_texcoord1.x * s + a_texcoord1.y * c);
    gl_Position = matrixp * (viewPlace + vec4(corner, 0.0, 0.0));
    v_texcoord0 = a_texcoord0;
    v_color0 = a_color0;
}
