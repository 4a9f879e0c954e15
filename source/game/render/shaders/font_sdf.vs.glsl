#version 330 core
// A glyph corner in text space, carried through the world, view and projection; the page, the two
// distance-field cut-offs and the channel mask go on to the fragment unchanged.
in vec2 a_position;
in vec3 a_texcoord1;
in vec4 a_color0;
in vec2 a_texcoord0;
in vec4 a_texcoord2;
out vec2 v_texcoord0;
out vec3 v_texcoord1;
out vec4 v_color0;
out vec4 v_texcoord2;
uniform mat4 matrixw;
uniform mat4 matrixv;
uniform mat4 matrixp;

void main()
{
    gl_Position = matrixp * (matrixv * (matrixw * vec4(a_position, 0.0, 1.0)));
    v_texcoord0 = a_texcoord0;
    v_texcoord1 = a_texcoord1;
    v_color0 = a_color0;
    v_texcoord2 = a_texcoord2;
}
