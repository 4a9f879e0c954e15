#version 330 core
// The ground with the entities' shadows over tiles whose mask is opaque, the mask left unread.
#define GROUND_MASK_OPAQUE
#include "ground.glsli"
#include "groundshadow.glsli"
