#version 330 core
// A shadow layer into the ground-shadow texture, which starts white: the layer's shape darkens it, by its
// tint's alpha.
#include "ground.glsli"

void main()
{
    o_color = vec4(0.0, 0.0, 0.0, GroundAlpha());
}
