#version 330 core
// The ground of one layer over tiles whose mask is opaque, the mask left unread.
#define GROUND_MASK_OPAQUE
#include "ground.glsli"
#include "ground_base.glsli"
