#version 330 core
// The brightened glyph of font_sdf_gradient for a font of one page.
#define FONT_ONE_PAGE
#include "font_sdf.glsli"
#include "font_sdf_gradient.glsli"
