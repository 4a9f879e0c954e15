#version 330 core
// The ground of one layer without its shadow textures, its mask read.
#include "ground.glsli"
#include "ground_unshadowed.glsli"
