#version 330 core
// The ground's own light over tiles whose mask is opaque, the mask left unread.
#define GROUND_MASK_OPAQUE
#include "ground_lights.glsli"
