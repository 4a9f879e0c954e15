#version 330 core
// The distance-field glyph of font_sdf, brightened by the draw's brightness map: the map's texel at the
// fragment's place along the region (params: u1, v1, u2, value) scales the colour.
#include "font_sdf.glsli"
uniform sampler2D SAMPLER7;
uniform vec4 params;

void main()
{
    vec4 colour = GlyphColour();
    vec2 along = vec2(mix(params.x, params.z, v_texcoord0.x), params.y);
    colour.rgb *= texture(SAMPLER7, along).rgb * (1.0 + params.w);
    o_color = colour * color_mat;
}
