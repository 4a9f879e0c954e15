#version 330 core
// A distance-field glyph through the draw's colour matrix, which applies last.
#include "font_sdf.glsli"

void main()
{
    o_color = GlyphColour() * color_mat;
}
