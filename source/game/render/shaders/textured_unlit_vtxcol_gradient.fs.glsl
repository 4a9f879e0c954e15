#version 330 core
// The texel as the plain flat-mesh effect draws it, brightened by a brightness map: sampler 1 holds the map's
// atlas and "params" the map region's u1, v1, u2 and the brightness. The mesh has one texture coordinate, so
// the map is read across its row at the texel's horizontal place in the texture.
in vec2 v_texcoord0;
out vec4 o_color;
uniform sampler2D SAMPLER0;
uniform sampler2D SAMPLER1;
uniform mat4 color_mat;
uniform vec4 params;

void main()
{
    vec4 colour = texture(SAMPLER0, v_texcoord0) * color_mat;
    float along = mix(params.x, params.z, clamp(v_texcoord0.x, 0.0, 1.0));
    float map = texture(SAMPLER1, vec2(along, params.y)).r;
    o_color = vec4(colour.rgb * (map * params.w), colour.a);
}
