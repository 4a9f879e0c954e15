#version 330 core
// The ground of one layer without its shadow textures over tiles whose mask is opaque, the mask left unread.
#define GROUND_MASK_OPAQUE
#include "ground.glsli"
#include "ground_unshadowed.glsli"
