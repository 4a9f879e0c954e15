#version 330 core
// The distance-field glyph of font_sdf for a font of one page.
#define FONT_ONE_PAGE
#include "font_sdf.glsli"

void main()
{
    o_color = GlyphColour() * color_mat;
}
